// SPDX-License-Identifier: MIT
// Code page conversions over the generated tables (see codepage.h).
#include "dos/ground/codepage.h"

#include <algorithm>

namespace dos::cp {
namespace {

// Index of lead byte l (an is_lead932 byte) among the 60 lead bytes.
size_t lead_index(uint8_t l) { return l <= 0x9F ? l - 0x81u : l - 0xE0u + 31u; }

}  // namespace

bool cp932_to_utf8(const char* s, size_t n, std::string* out) {
  // Characters are appended as they are converted, so the length on entry is what a later failure
  // cuts *out back to.
  const size_t was = out->size();
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    char32_t u;
    if (c < 0x80) {
      u = c;
    } else if (is_lead932(c)) {
      // A lead byte that ends the input gets trail 0, which lies outside 0x40-0xFC and so leads to
      // the failure below without a read past the end.
      const uint8_t t = i + 1 < n ? static_cast<uint8_t>(s[i + 1]) : 0;
      // Each lead byte has a row of 189 entries: 0x82 0xA0 is row 1, column 0x60, so entry 1 * 189
      // + 96 = 285.
      u = t >= 0x40 && t <= 0xFC ? table::CP932_DOUBLE[lead_index(c) * 189 + (t - 0x40u)] : 0;
      ++i;
    } else {
      u = table::CP932_SINGLE[c];
    }
    // The tables mark a missing character with 0, so only byte 0 itself may yield it.
    if (u == 0 && c != 0) {
      out->resize(was);
      return false;
    }
    append_utf8(out, u);
  }
  return true;
}

bool utf8_to_cp932(const char* s, size_t n, std::string* out) {
  const size_t was = out->size();
  auto fail = [&] {
    out->resize(was);
    return false;
  };
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      *out += static_cast<char>(c);
      ++i;
      continue;
    }
    // No UTF-8 (0), or past the BMP (four bytes), where code page 932 has
    // nothing.
    const size_t len = utf8_char_len(s + i, n - i);
    if (len == 0 || len == 4) return fail();
    // The mask keeps the first byte's payload bits, four when len is 3: E3 81 82 gives 3, then
    // 0xC1, then 0x3042. utf8_char_len has already checked the continuation bytes.
    char32_t u = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) u = u << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    const table::CodeOf* end = table::CP932_FROM + table::CP932_FROM_SIZE;
    const table::CodeOf* at = std::lower_bound(table::CP932_FROM, end, u,
                                               [](const table::CodeOf& e, char32_t v) { return e.u < v; });
    // lower_bound gives the first entry not below u, which for an unmapped character is another
    // character's entry or the end.
    if (at == end || at->u != u) return fail();
    if (at->code >= 0x100) *out += static_cast<char>(at->code >> 8);
    *out += static_cast<char>(at->code & 0xFF);
    i += len;
  }
  return true;
}

char32_t cp437_char(uint8_t c) { return c < 0x80 ? c : table::CP437_UPPER[c - 0x80]; }

void append_utf8(std::string* out, char32_t u) {
  if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | u >> 6);
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *out += static_cast<char>(0xE0 | u >> 12);
    *out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | u >> 18);
    *out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

size_t utf8_char_len(const char* s, size_t n) {
  if (n == 0) return 0;
  const auto c = static_cast<uint8_t>(s[0]);
  // C0 and C1 could begin only overlong forms, and F5 upwards only values past U+10FFFF, so they
  // get 0 as stray continuation bytes do.
  size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len <= 1 || len > n) return len <= 1 ? len : 0;
  char32_t u = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    u = u << 6 | (b & 0x3F);
  }
  // The smallest value each length may encode, indexed by len: E0 80 80 decodes to 0, below 0x800,
  // and is refused.
  static const char32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < MIN[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return len;
}

bool utf8_valid(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t len = utf8_char_len(s + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace dos::cp
