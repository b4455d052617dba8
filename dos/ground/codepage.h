// SPDX-License-Identifier: MIT
// Code pages 932 (Shift JIS) and 437 against Unicode, from tables made at
// build time out of the build machine's iconv (gencodepage), so that the
// programs convert without iconv and need no iconv module where they run.
// The conversions are iconv's: a sequence converts whole or not at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dos::cp {

// Whether c is a lead byte of code page 932 proper (0x81-0x9F, 0xE0-0xFC,
// the 60 rows of CP932_DOUBLE): narrower than the kit's reading of DOS
// bytes (dbcs.h), which counts 0x80 and 0xFD too.
constexpr bool is_lead932(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Converts the code page 932 bytes s[0..n) to UTF-8, appended to *out;
// false (and *out as it was) when any of them has no character, a lead
// byte without its trail byte included.
bool cp932_to_utf8(const char* s, size_t n, std::string* out);

// Converts the UTF-8 text s[0..n) to code page 932, appended to *out;
// false (and *out as it was) when it is no valid UTF-8 or a character has
// no code page 932 form.
bool utf8_to_cp932(const char* s, size_t n, std::string* out);

// The character of code page 437 byte c (bytes below 0x80 are ASCII).
char32_t cp437_char(uint8_t c);

// Appends the UTF-8 form of the character u.
void append_utf8(std::string* out, char32_t u);

// The length of the UTF-8 character that begins s[0..n): 1 to 4, or 0
// when no valid one does (a byte that starts none, a missing continuation
// byte, an overlong form, a surrogate, past U+10FFFF).
size_t utf8_char_len(const char* s, size_t n);
// Whether s[0..n) is valid UTF-8 throughout.
bool utf8_valid(const char* s, size_t n);

namespace table {  // the generated tables (codepage_tables.cc in the build)
struct CodeOf {
  char16_t u;     // a character
  uint16_t code;  // its code: one byte below 0x100, else lead << 8 | trail
};
extern const char16_t CP932_SINGLE[256];
extern const char16_t CP932_DOUBLE[60 * 189];
extern const CodeOf CP932_FROM[];  // ordered by character
extern const size_t CP932_FROM_SIZE;
extern const char16_t CP437_UPPER[128];
}  // namespace table

}  // namespace dos::cp
