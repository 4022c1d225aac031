// SPDX-License-Identifier: MIT
// Strings that hold a secret (a passphrase, a key) and leave no copy of it
// behind in memory that is given up.
//
// A std::string keeps a short text inside the string object itself, and a
// move copies those bytes out without clearing them; a growing string copies
// its text into a larger buffer and releases the old one as it is. Whatever
// held a secret is therefore wiped explicitly, moved-from strings included,
// and a string that may hold one grows through reserveWiping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// Overwrites every byte the string owns with zeros: its whole capacity, so
// bytes past its size (left by a move, a shortening or an earlier content)
// go too. The size stays; the text is all zero bytes afterwards. The stores
// are volatile, so the compiler keeps them although the string may die next.
void wipe(std::string* text);

// Makes room for at least n bytes. When the text has to move to a larger
// buffer, the old buffer is wiped before it is released.
void reserveWiping(std::string* text, size_t n);

// Makes room for n more bytes as reserveWiping does, at least doubling the
// room when it grows, so appending a piece at a time stays linear.
void makeRoomWiping(std::string* text, size_t n);

// How much of the stack below the caller's frame wipeStack overwrites: well
// past the deepest any decoding of a request, or the askpass value's
// hexadecimal form, reaches in any build (a test measures that depth).
inline constexpr size_t kStackWipeBytes = size_t{32} * 1024;

// Overwrites with zeros the kStackWipeBytes of stack below the caller's
// frame: the frames of calls that have returned, where copies of a secret may
// remain that no string owns (the scanner of JSON strings, for one, copies
// blocks of sixteen bytes into a local where the compiler keeps it on the
// stack, as a debug build or the processor's vector width may have it). A dynamically linked engine
// is one case: the first call of a library function that is bound lazily saves all vector registers
// on the stack, and those may hold the bytes that a string function was just working on.
void wipeStack();

}  // namespace engine
