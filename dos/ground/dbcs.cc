// SPDX-License-Identifier: MIT
// See dbcs.h.
#include "dos/ground/dbcs.h"

namespace dos::dbcs {

bool ends_in_lead(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = char_len(s, i);
    // The character that reaches the end is the last; 0x81 0x81 is one pair (n is 2), so its
    // second byte is no lone lead.
    if (i + n == s.size()) return n == 1 && is_lead(static_cast<unsigned char>(s[i]));
    i += n;
  }
  return false;
}

size_t half_char(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += char_len(s, i)) {
    if (!is_lead(static_cast<unsigned char>(s[i]))) continue;
    if (i + 1 >= s.size() || !is_trail(static_cast<unsigned char>(s[i + 1]))) return i;
  }
  return npos;
}

size_t find(std::string_view s, unsigned char c, size_t from) {
  for (size_t i = from; i < s.size(); i += char_len(s, i))
    if (static_cast<unsigned char>(s[i]) == c) return i;
  return npos;
}

size_t rfind(std::string_view s, unsigned char c) {
  size_t hit = npos;
  // Walks forward and keeps the latest hit, since from the back a second byte cannot be told from
  // a character of its own.
  for (size_t i = 0; i < s.size(); i += char_len(s, i))
    if (static_cast<unsigned char>(s[i]) == c) hit = i;
  return hit;
}

size_t find_any(std::string_view s, std::string_view set) {
  // Only a character's first byte is looked up, so a lead byte in set matches double-byte
  // characters that begin with it.
  for (size_t i = 0; i < s.size(); i += char_len(s, i))
    if (set.find(s[i]) != std::string_view::npos) return i;
  return npos;
}

}  // namespace dos::dbcs
