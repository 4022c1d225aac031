// SPDX-License-Identifier: MIT
// A minimal Go host doing the same I/O as floor_host.c: read the frame, read
// the file named on the command line, write the reply frame.
package main

import (
	"encoding/binary"
	"io"
	"os"
)

func main() {
	var head [4]byte
	if _, err := io.ReadFull(os.Stdin, head[:]); err != nil {
		os.Exit(1)
	}
	body := make([]byte, binary.LittleEndian.Uint32(head[:]))
	if _, err := io.ReadFull(os.Stdin, body); err != nil {
		os.Exit(1)
	}
	data, err := os.ReadFile(os.Args[1])
	if err != nil {
		os.Exit(1)
	}
	reply := append(append([]byte("{\n  \"value\": \""), data...), "\"\n}"...)
	binary.LittleEndian.PutUint32(head[:], uint32(len(reply)))
	if _, err := os.Stdout.Write(head[:]); err != nil {
		os.Exit(1)
	}
	if _, err := os.Stdout.Write(reply); err != nil {
		os.Exit(1)
	}
}
