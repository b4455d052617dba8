// SPDX-License-Identifier: MIT
// File-name patterns: the fixed 8.3 form, matching with and without switch
// p, registration, and the report of patterns that matched nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expak/expak.h"
#include "tests/expak_child.h"

using namespace expak;
using expaktest::in_child;

namespace {

// Arguments live as long as the table points into them.
char args[MAXPAT + 2][NAMESIZE * 2];

// The pattern table, the match counts, the switch and the error level are globals shared by all
// tests here, so a test that registers patterns starts from this. It leaves the old pattern texts
// alone; with patno at 0, the next addpat fills entry 0 again.
void reset() {
  patno = 0;
  std::memset(patcnt, 0, sizeof patcnt);
  flg_p = 0;
  errorlevel = 0;
}

// Registers a pattern from storage that outlives the call, since a temporary string would be gone
// while the table still points at it. The pattern and its terminator must fit in NAMESIZE * 2
// bytes.
void reg(const std::string& pat) {
  // The slot is picked before addpat raises patno. A refused pattern leaves patno as it was, so
  // the next one reuses its slot; with a full table the spare slot MAXPAT is taken, and no
  // registered argument is overwritten.
  char* a = args[patno < MAXPAT ? patno : MAXPAT];
  std::strcpy(a, pat.c_str());
  addpat(a);
}

// extfn works on its argument in place: p is cut down to the directory part, while pb receives 11
// columns, 8 of name and 3 of extension, and a terminator.
TEST(Extfn, SplitsDirectoryAndBuildsTheFixedForm) {
  struct Case {
    const char *in, *dir, *fixed;
  } cases[] = {
      {"SUB\\*.C", "SUB\\", "????????C  "},
      {"*.C", "", "????????C  "},
      {"*", "", "????????   "},
      {"*.*", "", "???????????"},
      {"A*B.C", "", "A???????C  "},              // what follows '*' is ignored
      {"LONGFILENAME.TXT", "", "LONGFILETXT"},   // cut at 8 bytes
      {"A.TOOLONG", "", "A       TOO"},
      {"A.B.C", "", "A       B.C"},              // a later '.' is copied
      {"FOO", "", "FOO        "},
      {".C", "", "        C  "},
      {"?.?", "", "?       ?  "},
      {"A:FOO.TXT", "A:", "FOO     TXT"},
      {"A:\\X\\Y.LZH", "A:\\X\\", "Y       LZH"},
      {"\x95\\" "A.C", "", "\x95\\" "A     C  "},  // 95 5C is a character
      {"D\\\x95\\" "A.C", "D\\", "\x95\\" "A     C  "},
      {"ABCDEFG\x81" "A.C", "", "ABCDEFG\x81" "C  "},  // bytes, not characters
      {"SUB\\", "SUB\\", "           "},
      {"", "", "           "},
  };
  for (const auto& c : cases) {
    char p[NAMESIZE], pb[13];
    std::strcpy(p, c.in);
    // The filler makes a column left unwritten, or a missing terminator, show up in the
    // comparison.
    std::memset(pb, 'x', sizeof pb);
    extfn(p, pb);
    EXPECT_STREQ(p, c.dir) << c.in;
    EXPECT_STREQ(pb, c.fixed) << c.in;
  }
}

TEST(Packfn, DropsBlanksAndAnEmptyExtension) {
  struct Case {
    const char *fixed, *want;
  } cases[] = {
      {"FOO     C  ", "FOO.C"},
      {"FOO        ", "FOO"},
      {"???????????", "????????.???"},
      {"F O     C  ", "FO.C"},  // blanks dropped wherever they stand
      {"        C  ", ".C"},
      {"LONGFILETXT", "LONGFILE.TXT"},
      {"           ", ""},
  };
  for (const auto& c : cases) {
    // The longest result, 8 + 1 + 3 characters and the terminator, fills these 13 bytes exactly.
    char p[13];
    std::memset(p, 'x', sizeof p);
    packfn(p, c.fixed);
    EXPECT_STREQ(p, c.want) << c.fixed;
  }
}

// The returned pointer stands on the new terminator, where a file name can be appended: for
// A:\X\Y.LZH it is p + 5.
TEST(Backpath, CutsToTheDirectoryAndReturnsItsEnd) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"A:\\X\\Y.LZH", "A:\\X\\"},
      {"B:Y.LZH", "B:"},
      {"Y.LZH", ""},
      {"A:\\Y.LZH", "A:\\"},
      {"\x95\\Y.LZH", ""},        // no separator: 5C is a trail byte
      {"D\\\x95\\Y.LZH", "D\\"},
  };
  for (const auto& c : cases) {
    char p[NAMESIZE];
    std::strcpy(p, c.in);
    char* end = backpath(p);
    EXPECT_STREQ(p, c.want) << c.in;
    EXPECT_EQ(end, p + std::strlen(p)) << c.in;
  }
}

// A pattern without a directory matches members in any directory while flg_p is 0, and only those
// without one when it is 1. A pattern with a directory needs the same directory in either case.
TEST(Matchpat, MatchesFixedFormsAndDirectories) {
  struct Case {
    const char* pat;
    int p;  // flg_p
    const char* member;
    bool match;
  } cases[] = {
      {"SUB\\*.C", 0, "SUB\\A.C", true},
      {"SUB\\*.C", 0, "X\\SUB\\A.C", false},
      {"SUB\\*.C", 0, "A.C", false},
      {"*.C", 0, "A.C", true},
      {"*.C", 0, "SUB\\A.C", true},
      {"*.C", 0, "X\\Y\\A.C", true},
      {"*.C", 1, "A.C", true},
      {"*.C", 1, "SUB\\A.C", false},
      {"*.C", 0, "A.CPP", false},
      {"*.C*", 0, "A.C", true},
      {"*.C*", 0, "A.CPP", true},
      {"*", 0, "README", true},
      {"*", 0, "A.C", false},
      {"A*B.C", 0, "AXYZ.C", true},
      {"LONGFILENAME.TXT", 0, "LONGFILE.TXT", true},
      {"LONGFILE.TXT", 0, "LONGFILENAME.TXT", true},
      {"A.C", 0, "a.c", false},  // member names are compared as stored
      {"*.*", 0, "a.c", true},
      {"?.?", 0, "a.c", true},
      {"A?.C", 0, "A.C", true},  // '?' also matches the blank padding
      {"A.C", 0, "AB.C", false},
      {"SUB\\*.*", 0, "sub\\A.C", false},  // directories are compared with case
      {"SUB\\*.*", 1, "SUB\\A.C", true},
      {"*.*", 1, "A:F.TXT", false},        // a drive is a directory part
      {"A:*.*", 0, "A:F.TXT", true},
      {"*.C", 1, "\x95\\" "A.C", true},    // 95 5C is a character, not a directory
      {"\x95\\\\*.C", 0, "\x95\\\\A.C", true},
      {"\x95\\\\*.C", 0, "\x95\\" "A.C", false},
  };
  for (const auto& c : cases) {
    reset();
    // This has to follow reset(), which clears the switch.
    flg_p = static_cast<uint8_t>(c.p);
    reg(c.pat);
    // A match is reported as -1, not 1.
    EXPECT_EQ(matchpat(c.member), c.match ? -1 : 0) << c.pat << " p=" << c.p << " " << c.member;
    EXPECT_EQ(patcnt[0], c.match ? 1 : 0) << c.pat;
  }
  reset();
}

// matchpat goes on after the first hit: SUB\A.C counts for both *.C and A.*. If it stopped early,
// tstpat would report A.* as not found.
TEST(Matchpat, EveryMatchingPatternCounts) {
  reset();
  reg("*.C");
  reg("A.*");
  reg("B.*");
  EXPECT_EQ(matchpat("SUB\\A.C"), -1);
  EXPECT_EQ(matchpat("X.Y"), 0);
  EXPECT_EQ(patcnt[0], 1);
  EXPECT_EQ(patcnt[1], 1);
  EXPECT_EQ(patcnt[2], 0);
  reset();
}

TEST(Matchpat, DefaultPatternMatchesEveryNameButOnlyTopLevelWithP) {
  reset();
  // Registered directly rather than through reg(), because the effect on patnul itself is checked
  // next: addpat cuts it to its directory part, here nothing.
  addpat(patnul);
  EXPECT_STREQ(patnul, "");
  EXPECT_STREQ(patfile[0], "???????????");
  EXPECT_EQ(patno, 1);
  EXPECT_EQ(matchpat("X\\Y\\LONGNAME.TEXT"), -1);
  EXPECT_EQ(matchpat("NOEXT"), -1);
  flg_p = 1;
  EXPECT_EQ(matchpat("X\\A.C"), 0);
  EXPECT_EQ(matchpat("A.C"), -1);
  EXPECT_EQ(patcnt[0], 3);
  // Puts back the text that addpat cut away, so that a later registration of patnul starts from
  // the full pattern.
  std::strcpy(patnul, "*.*");
  reset();
}

// One run of the program: status is the expected error level, 0 when every pattern matched, 1 when
// some did not and 2 when none did; err is the expected error output.
struct Walk {
  std::vector<std::string> pats;
  std::vector<std::vector<std::string>> archives;  // member names, archive by archive
  int status;
  std::string err;
};

TEST(Tstpat, ReportsUnmatchedPatternsOnceAfterAllArchives) {
  // 66 letters and the backslash make 67 bytes, the longest directory addpat takes, so this run
  // also covers the longest name in a report.
  const std::string dir67 = std::string(66, 'D') + "\\";
  const Walk runs[] = {
      {{"A.C", "B.C"}, {{"A.C"}}, 1, "Can't find File : 'B.C'\n"},
      {{"A.C", "B.C"}, {{"A.C", "B.C"}}, 0, ""},
      {{"SUB\\X.*", "*.C"}, {{"A.C"}}, 1, "Can't find File : 'SUB\\X.??" "?'\n"},
      // Counts add up over the archives; C.C is reported once.
      {{"A.C", "B.C", "C.C"}, {{"A.C"}, {"B.C"}}, 1, "Can't find File : 'C.C'\n"},
      {{"X", "Y.*", "A.C"}, {{"A.C"}}, 1, "Can't find File : 'X'\nCan't find File : 'Y.??" "?'\n"},
      {{dir67 + "*.*", "A.C"}, {{"A.C"}}, 1, "Can't find File : '" + dir67 + "????????.??" "?'\n"},
      // Nothing matched at all: error 11 without a name.
      {{"A.C", "B.C"}, {{"X.C"}, {}}, 2, "\nNo file found\n"},
      {{"A.C"}, {}, 2, "\nNo file found\n"},
  };
  for (const Walk& run : runs) {
    auto r = in_child([&] {
      reset();
      for (auto& p : run.pats) reg(p);
      // The results of matchpat are dropped, as tstpat judges by the accumulated counts alone.
      for (auto& arc : run.archives)
        for (auto& m : arc) matchpat(m.c_str());
      tstpat();
      return static_cast<int>(errorlevel);
    });
    EXPECT_EQ(r.status, run.status) << run.pats[0];
    EXPECT_EQ(r.err, run.err) << run.pats[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST(Tstpat, CountsDoNotWrapIntoNothingMatched) {
  // 65536 matches of a 16-bit counter must not read as none.
  auto r = in_child([] {
    reset();
    reg("*.*");
    for (int i = 0; i < 65536; ++i) matchpat("A.C");
    // A plain 16-bit counter would be back at 0 here, and a signed one stopped halfway would be
    // negative. The 3 keeps this failure apart from the error levels 0 to 2.
    if (patcnt[0] <= 0) return 3;
    tstpat();
    return static_cast<int>(errorlevel);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Both refusals are reported on standard output, unlike tstpat's messages, and leave the table
// unchanged. The codes 3, 4 and 5 tell which check failed.
TEST(Addpat, RefusesA65thPatternAndAnOverlongDirectory) {
  auto r = in_child([] {
    reset();
    reg(std::string(67, 'D') + "\\A.C");  // 68-byte directory: refused
    reg(std::string(66, 'D') + "\\A.C");  // 67 bytes: taken
    if (patno != 1 || std::strlen(patpath[0]) != 67) return 3;
    // Entry 0 is already taken, so P1 to P63 fill the remaining 63 of the 64 entries.
    for (int i = 1; i < MAXPAT; ++i) reg("P" + std::to_string(i));
    if (patno != MAXPAT) return 4;
    reg("ABC");
    // The last entry must still hold P63, padded to 11 columns, which shows that ABC did not
    // replace it.
    if (patno != MAXPAT || std::strcmp(patfile[MAXPAT - 1], "P63        ") != 0) return 5;
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Too long path name. ignore : '" + std::string(67, 'D') + "\\A.C'\n" +
                       "File table overflow. ignore : 'ABC'\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
