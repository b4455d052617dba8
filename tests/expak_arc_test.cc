// SPDX-License-Identifier: MIT
// Archive opening and member headers, on hand-made archives.
//
// The walk of every fixture runs in a child process on a real file, the way
// extraction walks it: list() for the size sum, then openarc1() and gethdr()
// header by header, seeking over each member's data.  The child writes
// "@<first header offset> <names...> total=<sum>" to its standard output;
// a fatal report shows on its standard error stream with status 2.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/fs/file.h"
#include "dos/fs/path.h"
#include "expak/expak.h"
#include "tests/expak_child.h"
#include "tests/testutil.h"

using namespace expak;
using expaktest::in_child;

namespace {

// Bytes from hex text: "1b 5f 2d".
std::string B(const char* hex) {
  std::string r;
  unsigned v;
  int n;
  while (std::sscanf(hex, " %2x%n", &v, &n) == 1) {
    r += static_cast<char>(v);
    hex += n;
  }
  return r;
}

std::string with_byte(std::string s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v);
  return s;
}

// Member A.TXT, stored (-lh0-), 3 bytes, with the CRC word.
const std::string M1 = B("1b")       // HeadSiz 27 = 22 + name length 5: CRC word present
                       + B("5f")     // HeadChk: sum of the 27 bytes from offset 2
                       + "-lh0-"     // HeadID
                       + B("03 00 00 00")  // PacSiz 3
                       + B("03 00 00 00")  // OrgSiz 3
                       + B("00 00 21 00")  // Ftime: 00:00:00, 1980-01-01
                       + B("20 00")        // Attr: archive
                       + B("05") + "A.TXT"  // name length 5, name
                       + B("34 12");        // CRC 0x1234 (not checked here)
const std::string D1 = "abc";               // its data
// Member SUB\B.TXT, stored (-lz4-), 2 bytes, without the CRC word.
const std::string M2 = B("1d")       // HeadSiz 29 = 20 + name length 9: no CRC word
                       + B("59")     // HeadChk
                       + "-lz4-"
                       + B("02 00 00 00")  // PacSiz 2
                       + B("02 00 00 00")  // OrgSiz 2
                       + B("00 00 21 00")  // Ftime
                       + B("01 00")        // Attr: read-only
                       + B("09") + "SUB\\B.TXT";
const std::string D2 = "xy";
const std::string END = B("00");  // end marker
const std::string PLAIN = M1 + D1 + M2 + D2 + END;

std::string prog(size_t n) { return std::string(n, 'P'); }  // a leading program without '-'

struct Row {
  const char* what;
  std::string bytes;
  const char* out;  // the walk's report
  const char* err;  // or the fatal report (status 2)
};

TEST(Archive, WalksHandMadeArchives) {
  std::string false_id = prog(1500);
  false_id.replace(100, 5, "-lh1-");  // taken for a method ID: a header at 98, sum wrong
  const std::string longname = std::string(72, 'N') + ".TXT";
  const std::string out98 = "@0 " + longname + " total=0";
  const Row rows[] = {
      {"plain archive", PLAIN, "@0 A.TXT SUB\\B.TXT total=5", ""},
      {"1500-byte leading program", prog(1500) + PLAIN, "@1500 A.TXT SUB\\B.TXT total=5", ""},
      {"header at 2040, the last place searched", prog(2040) + PLAIN,
       "@2040 A.TXT SUB\\B.TXT total=5", ""},
      {"header at 2041", prog(2041) + PLAIN, "", "\nNo file found : 'T.LZH'\n"},
      {"2100-byte leading program", prog(2100) + PLAIN, "", "\nNo file found : 'T.LZH'\n"},
      {"false -lh1- in the program", false_id + PLAIN, "@98 total=0", ""},
      {"empty file", "", "", "\nNo file found : 'T.LZH'\n"},
      {"5 bytes", "-lh0-", "", "\nNo file found : 'T.LZH'\n"},
      {"no signature", std::string(3000, '-'), "", "\nNo file found : 'T.LZH'\n"},
      // A signature at offset 0 or 1 has no room for the two bytes before it.
      {"6 bytes, signature at 0", "-lh0-" + END, "@6 total=0", ""},
      {"signature at 0", PLAIN.substr(2), "@64 total=0", ""},
      {"signature at 1", B("1b") + PLAIN.substr(2), "@65 total=0", ""},
      {"no end marker", M1 + D1 + M2 + D2, "@0 A.TXT SUB\\B.TXT total=5", ""},
      {"data after the end marker", M1 + D1 + END + M2 + D2, "@0 A.TXT total=3", ""},
      {"HeadSiz 98", B("62")                              // HeadSiz 98 = 22 + 76
                         + B("96")                        // HeadChk
                         + "-lh1-" + B("00 00 00 00 00 00 00 00 00 00 00 00")  // sizes, time 0
                         + B("20 00")                     // Attr
                         + B("4c") + longname             // name length 76
                         + B("ef be") + END,              // CRC
       out98.c_str(), ""},
      {"HeadSiz 99", M1 + D1 + with_byte(M2, 0, 0x63) + D2 + END,  // 99: too big
       "@0 A.TXT total=3", ""},
      {"first checksum off by one", with_byte(PLAIN, 1, 0x60),  // 5f + 1
       "@0 total=0", ""},
      {"second checksum off by one", M1 + D1 + with_byte(M2, 1, 0x5a) + D2 + END,  // 59 + 1
       "@0 A.TXT total=3", ""},
      {"name length 8 beyond HeadSiz 27",
       with_byte(with_byte(M1, 21, 0x08), 1, 0x62)  // n 8 > 27 - 20; sum 5f + 3
           + D1 + END,
       "@0 total=0", ""},
      {"name length 255", with_byte(with_byte(M1, 21, 0xff), 1, 0x59) + D1 + END,  // sum 5f + fa
       "@0 total=0", ""},
      {"name length 7 = HeadSiz - 20", with_byte(with_byte(M1, 21, 0x07), 1, 0x61)  // sum 5f + 2
                                           + D1 + END,
       "@0 A.TXT4\x12 total=3", ""},  // the CRC bytes are read as name, no CRC word
      {"header cut short", M1 + D1 + M2.substr(0, 10), "@0 A.TXT total=3", ""},
      {"HeadSiz 10: no room for a name", M1 + D1 + B("0a")  // HeadSiz 10
                                             + B("5e")      // HeadChk of the 10 bytes
                                             + "-lh0-" + B("00 00 00 00 00") + END,
       "@0 A.TXT total=3", ""},
      {"data cut short", M1 + "a", "@0 A.TXT total=3", ""},
  };
  for (const Row& row : rows) {
    testutil::TempDir d;
    testutil::write_file(d / "T.LZH", row.bytes);
    auto r = in_child(
        [] {
          std::strcpy(arcname, "T.LZH");
          list();
          if (file1) return 20;  // list must close the archive
          uint32_t sum = total;
          openarc1();
          std::string out = "@" + std::to_string(dos::stell(file1));
          while (gethdr(file1, &Hdr1)) {
            out += std::string(" ") + filename;
            dos::sseek(file1, Hdr1.PacSiz, dos::SEEK_FROM_CUR);
          }
          std::printf("%s total=%u", out.c_str(), static_cast<unsigned>(sum));
          return 0;
        },
        d.path);
    if (*row.err) {
      EXPECT_EQ(r.status, 2) << row.what;
      EXPECT_EQ(r.err, row.err) << row.what;
      EXPECT_EQ(r.out, "") << row.what;
    } else {
      EXPECT_EQ(r.status, 0) << row.what << "\n" << r.err;
      EXPECT_EQ(r.out, row.out) << row.what;
    }
  }
}

TEST(Archive, OpenFailuresNameTheArchive) {
  testutil::TempDir d;
  ASSERT_EQ(mkdir((d / "DIR.LZH").c_str(), 0755), 0);
  struct Case {
    const char *name, *err;
  } cases[] = {
      {"NONE.LZH", "\nArchive not found : 'NONE.LZH'\n"},
      {"DIR.LZH", "\nRead only! : 'DIR.LZH'\n"},  // access denied: DOS opens no directory
  };
  for (const auto& c : cases) {
    auto r = in_child(
        [&] {
          std::strcpy(arcname, c.name);
          openarc1();
          return 0;
        },
        d.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Archive, ReadFailureIsNoEndOfArchive) {
  // A real read failure, as from a bad sector: the process's own memory read
  // through /proc/self/mem fails (EIO) where nothing is mapped.  One page is
  // mapped at 0x10000000 (inside the 32-bit positions DOS streams have), the
  // next one not; its last byte is a plausible HeadSiz.
  if (dos::drive_root(25) != "/") GTEST_SKIP() << "drive Z: is not the host root here";
  struct Case {
    int64_t pos;
    const char* err;
  } cases[] = {
      {0, "\nCan't read file : 'Z:\\PROC\\SELF\\MEM'\n"},  // openarc1's first block
      {0x10001000, "\nCan't read file : 'ARC'\n"},               // the size byte
      {0x10000FFF, "\nCan't read file : 'ARC'\n"},               // the rest of the header
  };
  for (const auto& c : cases) {
    auto r = in_child([&] {
      void* want = reinterpret_cast<void*>(0x10000000);
      void* m = mmap(want, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                     -1, 0);
      if (m != want) return 77;
      munmap(static_cast<char*>(m) + 4096, 4096);
      static_cast<unsigned char*>(m)[4095] = 0x1b;
      std::strcpy(arcname, "Z:\\PROC\\SELF\\MEM");
      if (c.pos == 0) openarc1();
      int e = 0;
      dos::Stream* s = dos::sopen(arcname, "rb", &e);
      if (!s || dos::sseek(s, c.pos, dos::SEEK_FROM_START) != 0) return 78;
      static unsigned char one[1];  // one byte a read: the size byte comes, the next read fails
      if (dos::ssetbuf(s, one, 1) != 0) return 79;
      infname = "ARC";
      LzHead h;
      gethdr(s, &h);
      return 0;
    });
    if (r.status == 77) GTEST_SKIP() << "no room for the test mapping";
    EXPECT_EQ(r.status, 2) << c.pos;
    EXPECT_EQ(r.err, c.err) << c.pos;
  }
}

TEST(Archive, GethdrDecodesFieldsAndStopsAtTheData) {
  dos::Stream* s = dos::sopen_memory(PLAIN.data(), PLAIN.size());
  LzHead h;
  char* base = gethdr(s, &h);
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(filename, "A.TXT");
  EXPECT_EQ(base, filename);
  EXPECT_EQ(h.HeadSiz, 27);
  EXPECT_EQ(std::memcmp(h.HeadID, "-lh0-", 5), 0);
  EXPECT_EQ(uint32_t{h.PacSiz}, 3u);
  EXPECT_EQ(uint32_t{h.OrgSiz}, 3u);
  EXPECT_EQ(uint32_t{h.Ftime.u}, 0x00210000u);
  EXPECT_EQ(h.Ftime.s.ft_day, 1u);
  EXPECT_EQ(h.Ftime.s.ft_month, 1u);
  EXPECT_EQ(uint16_t{h.Attr}, 0x20);
  EXPECT_EQ(h.HeadSiz - h.Fname[0], 22);  // CRC word present, after the name
  EXPECT_EQ(h.Fname[6] | h.Fname[7] << 8, 0x1234);
  EXPECT_EQ(dos::stell(s), 29);  // at the first data byte
  EXPECT_EQ(dos::sgetc(s), 'a');
  ASSERT_EQ(dos::sseek(s, 2, dos::SEEK_FROM_CUR), 0);
  base = gethdr(s, &h);
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(filename, "SUB\\B.TXT");
  EXPECT_STREQ(base, "B.TXT");
  EXPECT_EQ(h.HeadSiz - h.Fname[0], 20);  // no CRC word
  EXPECT_EQ(uint16_t{h.Attr}, 0x01);
  EXPECT_EQ(dos::stell(s), 32 + 31);
  ASSERT_EQ(dos::sseek(s, 2, dos::SEEK_FROM_CUR), 0);
  EXPECT_EQ(gethdr(s, &h), nullptr);  // the end marker
  dos::sclose(s);
}

// A stored member with the given name and method; the checksum is worked out.
std::string member(const std::string& name, const char* id = "-lh0-") {
  std::string body = std::string(id, 5) + B("00 00 00 00 00 00 00 00 00 00 21 00 20 00") +
                     static_cast<char>(name.size()) + name;
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  return static_cast<char>(body.size()) + std::string(1, static_cast<char>(sum)) + body;
}

TEST(Archive, GethdrReturnsTheBaseName) {
  struct Case {
    std::string stored;
    const char *name, *base;
  } cases[] = {
      {"A:FOO.TXT", "A:FOO.TXT", "FOO.TXT"},
      {"SUB\\DIR\\FOO.TXT", "SUB\\DIR\\FOO.TXT", "FOO.TXT"},
      {"FOO.TXT", "FOO.TXT", "FOO.TXT"},
      {"A:SUB\\F", "A:SUB\\F", "F"},             // the last '\\' wins over ':'
      {"\x95\\F.TXT", "\x95\\F.TXT", "\x95\\F.TXT"},  // 95 5C is one character
      {"D\\\x95\\F", "D\\\x95\\F", "\x95\\F"},
      {std::string("AB\0CD", 5), "AB", "AB"},     // a 0 byte ends the name
      {"", "", ""},
      {"lower.c", "lower.c", "lower.c"},         // case as stored
  };
  for (const auto& c : cases) {
    std::string a = member(c.stored) + END;
    dos::Stream* s = dos::sopen_memory(a.data(), a.size());
    LzHead h;
    char* base = gethdr(s, &h);
    ASSERT_NE(base, nullptr) << c.name;
    EXPECT_STREQ(filename, c.name);
    EXPECT_STREQ(base, c.base);
    dos::sclose(s);
  }
}

TEST(Archive, TstIDIsExact) {
  struct Case {
    const char* id;
    int want;
  } cases[] = {
      {"-lz4-", 0}, {"-lz5-", 1}, {"-lh0-", 2}, {"-lh1-", 3},
      {"-LH1-", -1}, {"-lH0-", -1}, {"-Lz5-", -1},  // other letter case
      {"-lh5-", -1}, {"-lzs-", -1}, {"-lh1 ", -1}, {"\0lh1-", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(tstID(c.id), c.want) << c.id;
}

TEST(Archive, OtherCaseMethodIsWalkedButNotInTheTable) {
  // "-lH0-" still has the '-', 'l', '-' the search looks for.
  std::string a = member("X.TXT", "-lH0-") + END;
  dos::Stream* s = dos::sopen_memory(a.data(), a.size());
  LzHead h;
  ASSERT_NE(gethdr(s, &h), nullptr);
  EXPECT_EQ(tstID(h.HeadID), -1);
  dos::sclose(s);
}

TEST(Archive, MksumIsTheSumOfHeadSizBytesModulo256) {
  LzHead h;
  std::memset(&h, 0xFF, sizeof h);  // bytes beyond HeadSiz must not count
  h.HeadSiz = 3;
  std::memcpy(h.HeadID, "\x80\x80\x01", 3);
  EXPECT_EQ(mksum(&h), 0x01);
  h.HeadSiz = 98;
  EXPECT_EQ(mksum(&h), static_cast<uint8_t>(0x101 + 95 * 0xFF));
}

}  // namespace
