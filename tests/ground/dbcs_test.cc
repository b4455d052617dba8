// SPDX-License-Identifier: MIT
// The one reading of DOS bytes: where a character ends, a lone lead byte at
// the end, searches that never look at a second byte.
#include <gtest/gtest.h>

#include <string>

#include "dos/ground/dbcs.h"

namespace {

using dos::dbcs::npos;

struct Row {
  const char* what;
  std::string text;
  bool ends_in_lead;
  size_t half;                                 // the first half character
  size_t first_sep, last_sep, first_special;  // '\\'; '\\'; any of "<>|\" "
};

// Each row one reading; the hand-made bytes are named in the comment.
const Row kRows[] = {
    {"plain path", "C:\\DEMO\\", false, npos, 2, 7, npos},
    {"lone lead byte 81 at the end", "C:\\DEMO\x81", true, 7, 2, 2, npos},
    {"lead bytes 80 and FD count too", "\x80", true, 0, npos, npos, npos},
    {"FD", "A\xFD", true, 1, npos, npos, npos},
    {"FE is a single byte", "A\xFE", false, npos, npos, npos, npos},
    {"katakana A0-DF are single bytes", "\xB1\xDF", false, npos, npos, npos, npos},
    {"a whole character at the end", "\x95\x5C", false, npos, npos, npos, npos},  // 表: trail 5C
    {"trail 5C is no separator", "\x95\x5C\\A", false, npos, 2, 2, npos},
    {"trail 7C is no bar", "\x83\x7C.LZH", false, npos, npos, npos, npos},  // ポ
    {"a bar after it is one", "\x83\x7C|", false, npos, npos, npos, 2},
    {"lead byte takes the blank after it", "7\x81 X", false, 1, npos, npos, npos},
    {"two lone-looking leads make one character", "\x81\x81", false, npos, npos, npos, npos},
    {"three: the last stands alone", "\x81\x81\x81", true, 2, npos, npos, npos},
    {"lead then separator then lone lead", "\x81\\\x81", true, 2, npos, npos, npos},
    {"a trail below 40 is half a character", "\x81" "1", false, 0, npos, npos, npos},
    {"so is 7F", "\x81\x7F", false, 0, npos, npos, npos},
    {"and FD", "\xE0\xFD", false, 0, npos, npos, npos},
    {"empty", "", false, npos, npos, npos, npos},
};

TEST(Dbcs, OneReadingOfEveryRow) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(dos::dbcs::ends_in_lead(r.text), r.ends_in_lead);
    EXPECT_EQ(dos::dbcs::half_char(r.text), r.half);
    EXPECT_EQ(dos::dbcs::find(r.text, '\\'), r.first_sep);
    EXPECT_EQ(dos::dbcs::rfind(r.text, '\\'), r.last_sep);
    EXPECT_EQ(dos::dbcs::find_any(r.text, "<>|\" "), r.first_special);
  }
}

TEST(Dbcs, ANulIsNeverASecondByte) {
  const std::string s("\x81\0A", 3);
  EXPECT_EQ(dos::dbcs::char_len(s, 0), 1u);
  EXPECT_EQ(dos::dbcs::char_len(s, 1), 1u);
  EXPECT_EQ(dos::dbcs::find(s, 'A'), 2u);
}

}  // namespace
