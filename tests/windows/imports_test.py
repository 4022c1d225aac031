#!/usr/bin/env python3
"""Each executable imports the system's known DLLs only.

Windows takes a known DLL (and what it imports) from the system's own copy
and looks for any other imported DLL in the program's folder first, where
another user may have put one of that name. The import directory of each PE
file given is read and every DLL it names must be a known DLL.
"""
import struct
import sys

# Known DLLs of Windows 10 and 11 (the list of the session manager) that a
# statically linked program may import.
KNOWN = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
         "sechost.dll", "shell32.dll", "user32.dll", "gdi32.dll", "combase.dll", "rpcrt4.dll",
         "ws2_32.dll", "shlwapi.dll", "imm32.dll", "comdlg32.dll", "setupapi.dll", "wldap32.dll",
         "psapi.dll", "normaliz.dll", "nsi.dll", "msctf.dll", "difxapi.dll", "clbcatq.dll",
         "imagehlp.dll", "gdiplus.dll", "coml2.dll", "shcore.dll"}


def imports(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", f"{path}: not a PE file"
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    assert struct.unpack_from("<H", data, opt)[0] == 0x20B, f"{path}: not PE32+"
    import_rva = struct.unpack_from("<I", data, opt + 112 + 8)[0]
    table = []
    for i in range(sections):
        s = opt + opt_size + 40 * i
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
        table.append((va, max(vsize, rawsize), raw))

    def offset(rva):
        for va, size, raw in table:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"{path}: RVA {rva:#x} in no section")

    names = []
    at = offset(import_rva)
    while True:
        entry = struct.unpack_from("<IIIII", data, at)
        if entry == (0, 0, 0, 0, 0):
            return names
        name_at = offset(entry[3])
        names.append(data[name_at:data.index(b"\0", name_at)].decode())
        at += 20


def main():
    failures = []
    for path in sys.argv[1:]:
        got = imports(path)
        if not got:
            failures.append(f"{path}: no imports read")
        for name in got:
            if name.lower() not in KNOWN:
                failures.append(f"{path} imports {name}, which is not a known DLL: Windows looks for it "
                                "in the program's folder first")
        print(f"{path}: {', '.join(got)}")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
