// SPDX-License-Identifier: MIT
// The double-byte-aware string functions and the two DOS helpers.
//
// Byte strings are written as C literals split where a hex escape would run
// on ("\x82" "a").  Lead bytes are 0x80-0x9F and 0xE0-0xFD, the edges 0x80
// and 0xFD included; 0xA0-0xDF (katakana), 0xFE and 0xFF are single bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dos/fs/dir.h"
#include "dos/ground/env.h"
#include "dos/fs/path.h"
#include "expak/util.h"
#include "tests/testutil.h"

using namespace expak;

namespace {

std::string hex(const std::string& s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    r += b;
  }
  return r;
}

struct Conv {
  const char* in;
  const char* want;
};

TEST(JStrupr, UpperCasesSingleBytesOnly) {
  const Conv cases[] = {
      {"ab\x82" "ac", "AB\x82" "aC"},     // trail byte 61 stays lower case
      {"a\x81", "A\x81"},                 // lone lead byte before the terminator
      {"\xB1" "f\xFE\xFF", "\xB1" "F\xFE\xFF"},  // katakana, FE, FF are single bytes
      {"\x80" "ab", "\x80" "aB"},         // 0x80 is a lead byte
      {"\xFD" "ab", "\xFD" "aB"},         // 0xFD is a lead byte
      {"\x9F" "zq\xE0" "zq", "\x9F" "zQ\xE0" "zQ"},  // range edges 9F and E0
      {"\xA0" "a\xDF" "a", "\xA0" "A\xDF" "A"},      // A0 and DF are not
      {"\x82\x82" "a", "\x82\x82" "A"},   // a trail byte with a lead value is no lead
      {"\x95\\a", "\x95\\A"},             // trail byte 5C, then a
      {"z{`@", "Z{`@"},                   // only a-z change
      {"", ""},
  };
  for (const Conv& c : cases) {
    char buf[32] = {};
    std::strcpy(buf, c.in);
    buf[std::strlen(c.in) + 1] = 'q';  // a byte behind the terminator must stay
    EXPECT_EQ(j_strupr(buf), buf);
    EXPECT_EQ(hex(buf), hex(c.want)) << "input " << hex(c.in);
    EXPECT_EQ(buf[std::strlen(c.in) + 1], 'q') << "walked past the end of " << hex(c.in);
  }
}

TEST(JStrcmp, ComparesBytesAndSortsDoubleBytesLast) {
  struct Case {
    const char *p, *q;
    int want;
  } cases[] = {
      {"ABC", "ABC", 0},
      {"", "", 0},
      {"A", "a", -32},
      {"AB", "ABC", -67},
      {"", "A", -65},
      {"\xFF", "A", 0xFF - 0x41},         // neither is a lead byte: plain difference
      {"\x81\x40", "\xB1", 1},            // double-byte sorts after katakana
      {"\xB1", "\x81\x40", -1},
      {"\x80" "A", "\x7F", 1},            // 0x80 is a lead byte
      {"\xFD" "A", "\xFE", 1},            // 0xFD is a lead byte, 0xFE is not
      {"\x81\x40", "\x81\x41", -1},       // differing trail bytes: plain difference
      {"\x81\x90", "\x81" "A", 0x90 - 0x41},  // a trail byte 90 is no lead byte
      {"\x81\x81\x81", "\x81\x81" "A", 1},    // after the pair 81 81 comes a lead byte
      {"SUB\\", "SUB\\", 0},
      {"\x95\\", "\x95/", '\\' - '/'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(j_strcmp(c.p, c.q), c.want) << hex(c.p) << "vs " << hex(c.q);
}

struct Find {
  const char* s;
  unsigned c;
  int want;  // offset of the hit, -1 for none
};

TEST(JStrchr, FindsFirstCharacterNeverATrailByte) {
  const Find cases[] = {
      {"\x95\\\\A", '\\', 2},  // 95 5C is one character; the next 5C is the hit
      {"A\x81", '\\', -1},     // lone lead byte: the walk ends without harm
      {"A\x81", 0, -1},        // ... even when the terminator is searched for
      {"ABC", 0, 3},           // the terminator itself
      {"A:B:", ':', 1},
      {"\x81" "A", 'A', -1},   // a trail byte is never compared
      {"\x81" "AA", 'A', 2},
      {"A\x81\x81", 0x81, 1},  // a lead byte can be found
      {"\x80\\", '\\', -1},    // 0x80 and 0xFD lead, 0xFE and 0xA0 do not
      {"\xFD\\", '\\', -1},
      {"\xFE\\", '\\', 1},
      {"\xA0\\", '\\', 1},
      {"A", 0x100 + 'A', -1},  // above 255 never matches
  };
  for (const Find& f : cases) {
    char* r = j_strchr(f.s, f.c);
    EXPECT_EQ(r ? r - f.s : -1, f.want) << hex(f.s) << "searching " << f.c;
  }
}

TEST(JStrrchr, FindsLastCharacterNeverATrailByte) {
  const Find cases[] = {
      {"\\A\x95\\", '\\', 0},     // the final 5C is a trail byte
      {"A\\B\\C", '\\', 3},
      {"ABC", '\\', -1},
      {"\\\x81", '\\', 0},        // lone lead byte at the end
      {"A\\\x95\\\\", '\\', 4},   // trail 5C, then a real one
      {"\\\\", '\\', 1},
      {"AB", 0, 2},               // the terminator, and no step past it
  };
  for (const Find& f : cases) {
    char* r = j_strrchr(f.s, f.c);
    EXPECT_EQ(r ? r - f.s : -1, f.want) << hex(f.s);
  }
}

TEST(Slash2yen, TurnsEverySlashByteIntoBackslash) {
  const Conv cases[] = {
      {"A/B/C", "A\\B\\C"},
      {"ABC", "ABC"},
      {"c:/demo/", "c:\\demo\\"},
      {"\x81/", "\x81\\"},  // byte by byte: a trail byte 2F turns too
      {"", ""},
  };
  for (const Conv& c : cases) {
    char buf[16];
    std::strcpy(buf, c.in);
    slash2yen(buf);
    EXPECT_EQ(hex(buf), hex(c.want));
  }
}

TEST(DosHelpers, SetfattrSetsAttributesAndIgnoresRefusals) {
  testutil::TempDir d;
  testutil::write_file(d / "f.txt", "x");
  std::string dos = "Z:" + d.path + "/f.txt";
  slash2yen(dos.data());
  if (dos::drive_root(25) != "/") GTEST_SKIP() << "drive Z: is not the host root here";
  setfattr(dos.c_str(), dos::FA_RDONLY);
  struct stat st;
  ASSERT_EQ(stat((d / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only must take the write permission away";
  setfattr(dos.c_str(), dos::FA_DIREC);  // DOS refuses: the file stays as it was
  ASSERT_EQ(stat((d / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  setfattr((dos + "X").c_str(), dos::FA_ARCH);  // missing file: nothing happens
  EXPECT_FALSE(testutil::exists(d / "f.txtX"));
}

TEST(DosHelpers, GetswcharIsSlashUnlessConfigured) {
  // The switch character comes from the host layer; unset it is '/'.
  if (dos::getenv("DOSSWITCHAR")) GTEST_SKIP() << "DOSSWITCHAR is set";
  EXPECT_EQ(getswchar(), '/');
}

}  // namespace
