// SPDX-License-Identifier: MIT
// The code page tables made at build time convert as this machine's iconv
// does, code by code, in both directions; and the screen's code page 437
// shows the same characters.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "dos/ground/codepage.h"
#include "dos/screen/glyphs.h"

namespace {

// iconv's conversion of `in` as a whole, or nullopt-like false.
bool by_iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string ibuf = in;
  char obuf[32];
  char* ip = ibuf.data();
  char* op = obuf;
  size_t il = ibuf.size(), ol = sizeof obuf;
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  out->assign(obuf, static_cast<size_t>(op - obuf));
  return ok;
}

TEST(CodePage, Cp932AsIconvForEveryOneAndTwoByteCode) {
  int differ = 0;
  for (int a = 0x80; a < 0x100; ++a) {
    for (int b = -1; b < 0x100; ++b) {  // -1: the byte alone
      std::string in(1, static_cast<char>(a));
      if (b >= 0) in += static_cast<char>(b);
      std::string want, got;
      const bool want_ok = by_iconv("UTF-8", "CP932", in, &want);
      const bool got_ok = dos::cp::cp932_to_utf8(in.data(), in.size(), &got);
      if (want_ok != got_ok || (want_ok && want != got)) {
        if (++differ <= 5) ADD_FAILURE() << std::hex << a << " " << b << ": iconv " << want_ok << " '" << want
                                         << "', tables " << got_ok << " '" << got << "'";
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(CodePage, Utf8ToCp932AsIconvForEveryCharacterOfThePlane) {
  int differ = 0;
  for (char32_t u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string in, want, got;
    dos::cp::append_utf8(&in, u);
    const bool want_ok = by_iconv("CP932", "UTF-8", in, &want);
    const bool got_ok = dos::cp::utf8_to_cp932(in.data(), in.size(), &got);
    if (want_ok != got_ok || (want_ok && want != got)) {
      if (++differ <= 5) ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(u);
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(CodePage, KnownCodesAndRefusals) {
  struct Case {
    std::string cp932, utf8;
  };
  for (const Case& c : {Case{"\x95\x5C", "表"},      // trail byte 0x5C, not a backslash
                        Case{"\\", "\\"},            // 0x5C alone is the backslash, not the yen sign
                        Case{"\xB1", "ｱ"},           // half-width katakana
                        Case{"\x90\xE0\x96\xBE.TXT", "説明.TXT"}}) {
    std::string to, back;
    EXPECT_TRUE(dos::cp::cp932_to_utf8(c.cp932.data(), c.cp932.size(), &to));
    EXPECT_EQ(to, c.utf8);
    EXPECT_TRUE(dos::cp::utf8_to_cp932(c.utf8.data(), c.utf8.size(), &back));
    EXPECT_EQ(back, c.cp932);
  }
  std::string out = "kept";
  for (const std::string bad : {"\x81", "\x81\x20", "A\x81"}) {  // lone lead byte; trail below 0x40
    EXPECT_FALSE(dos::cp::cp932_to_utf8(bad.data(), bad.size(), &out));
    EXPECT_EQ(out, "kept");
  }
  for (const std::string bad : {"\xC3", "\xE8\xA1", "\xC0\xAF", "\xED\xA0\x80", "😀"}) {  // cut, overlong, surrogate, beyond the plane
    EXPECT_FALSE(dos::cp::utf8_to_cp932(bad.data(), bad.size(), &out));
    EXPECT_EQ(out, "kept");
  }
}

// The screen's glyphs of bytes 0x80-0xFF are code page 437's characters.
// What a strict decoder takes for UTF-8, which decides whether a script or
// an argument is read as UTF-8 or as Shift JIS bytes.
TEST(CodePage, Utf8AsAStrictDecoderTakesIt) {
  struct Row {
    const char* bytes;
    bool valid;
  } rows[] = {
      {"A\xE5\x87\xBA\xE5\x8A\x9B", true},   // A出力, ending in 0x9B
      {"\xF0\x9F\x98\x80", true},              // four bytes
      {"\x8F\x6F\x97\xCD", false},              // 出力 in Shift JIS
      {"\xC3\xBD", true},                         // ﾃｽ in Shift JIS, ý in UTF-8
      {"\xC0\xAF", false},                        // an overlong '/'
      {"\xE0\x80\xAF", false},                   // overlong in three bytes
      {"\xED\xA0\x80", false},                   // a surrogate
      {"\xF4\x90\x80\x80", false},              // past U+10FFFF
      {"\xE5\x87", false},                        // cut short
      {"\xE5\x87" "A", false},                    // a continuation byte missing
      {"\x80", false},                             // a lone continuation byte
  };
  for (const Row& r : rows)
    EXPECT_EQ(dos::cp::utf8_valid(r.bytes, std::strlen(r.bytes)), r.valid) << testing::PrintToString(r.bytes);
}

TEST(CodePage, ScreenGlyphsAreCp437) {
  for (int c = 0x80; c < 0x100; ++c) {
    std::string want;
    dos::cp::append_utf8(&want, dos::cp::cp437_char(static_cast<uint8_t>(c)));
    EXPECT_EQ(dos::display::cp437_utf8(static_cast<uint8_t>(c)), want) << std::hex << c;
  }
}

}  // namespace
