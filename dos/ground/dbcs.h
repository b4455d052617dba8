// SPDX-License-Identifier: MIT
// The one reading of DOS bytes for the whole kit.
//
// DOS texts (names, paths, command lines, script rows) are bytes in code
// page 932, where a double-byte character may stand among single-byte
// ones.  Every program of the kit, and the command interpreter between
// them, asks here where a character ends, where a word ends and what
// separates path components, so that a check made in one program and the
// use made of the same bytes in another can never read them differently.
//
//  - A lead byte is 0x80-0x9F or 0xE0-0xFD (wider than Shift JIS proper,
//    0x81-0x9F and 0xE0-0xFC, as the kit's programs have always counted).
//  - A lead byte and the byte after it are one character, whatever that
//    byte is, unless it is the end of the text (or a NUL): then the lead
//    byte stands alone.  A lone lead byte is only ever the last character.
//  - Bytes are tested only where a character begins: the second byte of a
//    double-byte character is never a separator, a blank or a quote, even
//    when it has the value of one (0x5C, the backslash of 表; 0x7C, the '|'
//    of ポ; 0x20 after a lead byte).
//  - Words of a command line end at a blank (space, tab, carriage return,
//    line feed) that begins a character.
//  - Path components are separated by '\\' and '/' (as the DOS kernel takes
//    both) that begin a character.
//
// A text whose last character is a lone lead byte cannot be followed by
// anything without changing its meaning: the next byte (a '\\' appended to
// a directory, the blank after a word) would become that character's second
// byte.  Such texts are refused where they are composed into a longer one.
// A lead byte followed by a byte that no code page 932 character has as its
// second byte (a blank, a digit, '"', '<', ...) is half a character too: one
// reader sees the two as one character, a person sees a word that ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace dos::dbcs {

constexpr size_t npos = std::string_view::npos;

// Whether byte c begins a double-byte character.
constexpr bool is_lead(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFD); }

// The bytes of the character that begins at s[i] (i < s.size()): 2 for a
// lead byte followed by a byte other than NUL, else 1.
constexpr size_t char_len(std::string_view s, size_t i) {
  return is_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() && s[i + 1] != 0 ? 2 : 1;
}

// Whether byte c can be the second byte of a code page 932 character:
// 0x40-0x7E and 0x80-0xFC.
constexpr bool is_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Whether the last character of s is a lone lead byte.
bool ends_in_lead(std::string_view s);

// The position of the first half character of s: a lead byte at the end,
// or one whose second byte fails is_trail; npos when there is none.
size_t half_char(std::string_view s);

// A blank that ends a word of a command line: space, tab, CR, LF.
constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A path separator: '\\' or '/'.
constexpr bool is_separator(unsigned char c) { return c == '\\' || c == '/'; }

// The position of the first character of s, from position `from` (a
// character's start) on, that is the single byte c; npos when there is none.
size_t find(std::string_view s, unsigned char c, size_t from = 0);
// The same for the last such character.
size_t rfind(std::string_view s, unsigned char c);
// The first character that is one of the bytes of `set`.
size_t find_any(std::string_view s, std::string_view set);

}  // namespace dos::dbcs
