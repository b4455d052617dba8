// SPDX-License-Identifier: MIT
// End-to-end tests of member extraction: the expak program restores real
// archives (built with mkpak, or byte for byte where a fault needs exact
// header bytes) onto a temporary drive C:, and the tests look at the files'
// bytes, time stamps and DOS attributes, at standard output and error and at
// the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile_util.h"
#include "tests/testutil.h"

namespace {

using testutil::RunResult;
using testutil::TempDir;

// The time stamp every test member carries (hostile::member writes it).
constexpr const char* STAMP = "2021-06-15 13:45:30";

time_t stamp_host() {
  struct tm tm = {};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

using hostile::archive;
using hostile::Mem;

// A -lz5- stream of n zero bytes (n a multiple of 18): the first match takes
// 18 zeros from the ring's initial contents (positions 3840 on), every later
// one the 18 bytes written just before it.
std::string lz5_zeros(size_t n) {
  std::string s;
  unsigned r = 4078, q = 3840;
  for (size_t k = 0; k < n / 18; ++k) {
    if (k % 8 == 0) s += '\0';
    s += static_cast<char>(q & 0xFF);
    s += static_cast<char>(((q >> 8) << 4) | 15);
    q = r;
    r = (r + 18) & 4095;
  }
  return s;
}

// The DOS attributes of a host file as the host layer keeps them.
unsigned dosattr(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0xFFFF;
  unsigned a = 0x20;
  char v[64];
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", v, sizeof v - 1);
  if (n > 2) {
    v[n] = 0;
    a = static_cast<unsigned>(strtoul(v, nullptr, 16)) & 0x26;
  }
  if (!(st.st_mode & 0222)) a |= 0x01;
  return a;
}

void sethidden(const std::string& path) {
  ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
}

time_t mtime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A drive C: in a temporary directory, the current directory its root.
struct Drive {
  TempDir c;
  std::string operator/(const std::string& rel) const { return c / rel; }
  std::vector<std::string> env() const { return {"DOSDRIVE_C=" + c.path}; }

  // expak with the meter numbers of the installer's commands and `args`.
  RunResult expak(const std::vector<std::string>& args, const std::string& input = "") const {
    std::vector<std::string> argv = {EXPAK_BIN, "30", "20", "14", "1", "15"};
    argv.insert(argv.end(), args.begin(), args.end());
    testutil::RunOptions o;
    o.env = env();
    o.unset = {"VARZO", "COMSPEC"};
    o.cwd = c.path;
    if (input.empty()) o.no_stdin = true;
    else o.input = input;
    o.timeout = 60;
    return testutil::run(argv, o);
  }

  // mkpak -c C:\<arc> from the files `files` below the host directory `src`.
  void mkpak(const std::string& arc, const std::string& src, const std::vector<std::string>& files,
             const std::string& method, const std::string& attr = "0x20") const {
#ifdef MKPAK_BIN
    std::vector<std::string> argv = {MKPAK_BIN, "-c", c / arc, "-m", method, "-C", src,
                                     "--time", STAMP, "--attr", attr};
    argv.insert(argv.end(), files.begin(), files.end());
    RunResult r = testutil::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
#else
    (void)arc, (void)src, (void)files, (void)method, (void)attr;
    GTEST_FAIL() << "mkpak is not built";
#endif
  }
};

// Bytes that compress, with runs, repeats and every byte value, longer than
// one 4096-byte buffer.
std::string sample(size_t n, unsigned seed) {
  std::string s;
  uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    switch ((x >> 16) % 4) {
      case 0: s += "The quick brown fox jumps over the lazy dog. "; break;
      case 1: s += std::string((x >> 8) % 70, ' '); break;
      case 2: s += static_cast<char>(x >> 24); break;
      default: s += s.substr(s.size() / 2, (x >> 4) % 90); break;
    }
  }
  s.resize(n);
  return s;
}

// ---- restoring with every method ----

class AllMethods : public ::testing::TestWithParam<const char*> {};

TEST_P(AllMethods, RestoresBytesStampsAndAttributesTwice) {
  NEED_EXPAK();
  Drive d;
  TempDir src;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"TEXT.TXT", sample(20000, 1)}, {"EMPTY.DAT", ""}, {"ONEBUF.DAT", sample(4096, 2)},
      {"BIN.DAT", sample(9000, 3) + std::string(5000, '\0')}};
  std::vector<std::string> names;
  for (auto& [n, data] : files) {
    testutil::write_file(src / n, data);
    names.push_back(n);
  }
  d.mkpak("DEMO.LZH", src.path, names, GetParam());
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first run" : "second run, over the first");
    RunResult r = d.expak({"DEMO.LZH", "C:\\OUT\\", "*.*"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, "\n");
    for (auto& [n, data] : files) {
      SCOPED_TRACE(n);
      EXPECT_EQ(testutil::read_file(d / ("OUT/" + n)), data);
      EXPECT_EQ(mtime(d / ("OUT/" + n)), stamp_host());
      EXPECT_EQ(dosattr(d / ("OUT/" + n)), 0x20u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, AllMethods, ::testing::Values("lh0", "lz4", "lh1", "lz5"));

// ---- files already there ----

TEST(ExpakExisting, ReadOnlyHiddenAndPlainFiles) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    unsigned before;       // attributes of the existing file
    const char* member_attr;
    bool overwritten;
    unsigned after;
    const char* err;
  };
  const Case cases[] = {
      {"read-only, same attributes as the member", 0x21, "0x21", true, 0x21, "\n"},
      {"read-only, other attributes", 0x21, "0x20", false, 0x21, "'C:\\OUT\\F.TXT' Read only!\n\n"},
      {"hidden", 0x22, "0x20", true, 0x20, "\n"},
      {"plain, member read-only", 0x20, "0x21", true, 0x21, "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drive d;
    TempDir src;
    testutil::write_file(src / "F.TXT", "new contents\n");
    d.mkpak("A.LZH", src.path, {"F.TXT"}, "lh0", k.member_attr);
    ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
    std::string f = d / "OUT/F.TXT";
    testutil::write_file(f, "old\n");
    if (k.before & 0x02) sethidden(f);
    if (k.before & 0x01) chmod(f.c_str(), 0444);
    time_t before = mtime(f);
    RunResult r = d.expak({"A.LZH", "C:\\OUT\\"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(testutil::read_file(f), k.overwritten ? "new contents\n" : "old\n");
    EXPECT_EQ(mtime(f), k.overwritten ? stamp_host() : before);
    EXPECT_EQ(dosattr(f), k.after);
  }
}

// ---- unknown methods ----

TEST(ExpakMembers, UnknownMethodMakesDirectoriesAndSkips) {
  NEED_EXPAK();
  Drive d;
  Mem u{"NEW\\U.TXT", "packed by a method not in the table"};
  u.method = "-lh5-";
  Mem v{"V.TXT", "also unknown"};
  v.method = "-LH1-";  // other letter case: not in the table either
  Mem ok{"OK.TXT", "restored\n"};
  testutil::write_file(d / "A.LZH", archive({u, v, ok}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  testutil::write_file(d / "OUT/V.TXT", "existing\n");
  sethidden(d / "OUT/V.TXT");
  RunResult r = d.expak({"-x", "-m", "A.LZH", "C:\\OUT\\"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nSkipped : 'C:\\OUT\\NEW\\U.TXT' : Unknown method\n"
            "Skipped : 'C:\\OUT\\V.TXT' : Unknown method\n");
  struct stat st;
  EXPECT_EQ(stat((d / "OUT/NEW").c_str(), &st), 0) << "the directory is made first";
  EXPECT_FALSE(testutil::exists(d / "OUT/NEW/U.TXT"));
  EXPECT_EQ(testutil::read_file(d / "OUT/V.TXT"), "existing\n");
  EXPECT_EQ(dosattr(d / "OUT/V.TXT"), 0x20u) << "an existing file gets 'archive only' first";
  EXPECT_EQ(testutil::read_file(d / "OUT/OK.TXT"), "restored\n");
}

// ---- directories in stored names ----

TEST(ExpakMembers, StoredDirectoriesWithAndWithoutX) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    std::vector<std::string> sw;
    std::string input;
    std::vector<std::string> present, absent;
    std::string err;
  };
  const std::string q = "'C:\\OUT\\SUB' : Make directory? [Y/N] ";
  const Case cases[] = {
      {"without x: base names", {}, "", {"F.TXT", "G.TXT", "TOP.TXT"}, {"SUB"}, "\n"},
      {"x, answer y (other keys passed over)",
       {"-x"}, "k1y", {"SUB/F.TXT", "SUB/DEEP/G.TXT", "TOP.TXT"}, {}, q + "Y\n\n"},
      {"x, answer N each time: asked again for the next member",
       {"-x"}, "NN", {"TOP.TXT"}, {"SUB"}, q + "N\n" + q + "N\n\n"},
      {"x and m: no question", {"-xm"}, "", {"SUB/F.TXT", "SUB/DEEP/G.TXT", "TOP.TXT"}, {}, "\n"},
      {"r turns x on", {"-r", "-m"}, "", {"SUB/F.TXT", "SUB/DEEP/G.TXT"}, {}, "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drive d;
    TempDir src;
    ASSERT_EQ(mkdir((src / "SUB").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((src / "SUB/DEEP").c_str(), 0755), 0);
    testutil::write_file(src / "SUB/F.TXT", "f\n");
    testutil::write_file(src / "SUB/DEEP/G.TXT", "g\n");
    testutil::write_file(src / "TOP.TXT", "top\n");
    // G.TXT needs two directories: one answer makes both.
    d.mkpak("A.LZH", src.path, {"SUB/DEEP/G.TXT", "SUB/F.TXT", "TOP.TXT"}, "lh1");
    ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
    std::vector<std::string> args = k.sw;
    args.insert(args.end(), {"A.LZH", "C:\\OUT\\"});
    RunResult r = d.expak(args, k.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, k.err);
    for (auto& p : k.present) EXPECT_TRUE(testutil::exists(d / ("OUT/" + p))) << p;
    for (auto& p : k.absent) EXPECT_FALSE(testutil::exists(d / ("OUT/" + p))) << p;
    if (testutil::exists(d / "OUT/SUB/DEEP/G.TXT")) {
      EXPECT_EQ(mtime(d / "OUT/SUB/DEEP/G.TXT"), stamp_host());
    }
  }
}

TEST(ExpakMembers, LeadingBackslashReplacesBaseDirectoryOnItsDrive) {
  NEED_EXPAK();
  Drive d;
  testutil::write_file(d / "A.LZH", archive({{"\\ABS\\F.TXT", "absolute\n"}}));
  ASSERT_EQ(mkdir((d / "DEMO").c_str(), 0755), 0);
  RunResult r = d.expak({"-xm", "A.LZH", "C:\\DEMO\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::read_file(d / "ABS/F.TXT"), "absolute\n");
  EXPECT_FALSE(testutil::exists(d / "DEMO/ABS"));
}

TEST(ExpakMembers, NamesThatLeaveTheBaseDirectoryAreSkippedWithX) {
  NEED_EXPAK();
  Drive d;
  ASSERT_EQ(mkdir((d / "IN").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d / "IN/OUT").c_str(), 0755), 0);
  testutil::write_file(d / "A.LZH", archive({{"..\\EVIL1.TXT", "1"},
                                             {"SUB\\..\\..\\EVIL2.TXT", "2"},
                                             {"D:EVIL3.TXT", "3"},
                                             {"C:\\EVIL4.TXT", "4"},
                                             {"GOOD.TXT", "good"}}));
  RunResult r = d.expak({"-xm", "A.LZH", "C:\\IN\\OUT\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nSkipped : '..\\EVIL1.TXT' : Outside the base directory\n"
            "Skipped : 'SUB\\..\\..\\EVIL2.TXT' : Outside the base directory\n"
            "Skipped : 'D:EVIL3.TXT' : Outside the base directory\n"
            "Skipped : 'C:\\EVIL4.TXT' : Outside the base directory\n");
  EXPECT_EQ(testutil::read_file(d / "IN/OUT/GOOD.TXT"), "good");
  for (const char* p : {"IN/EVIL1.TXT", "EVIL2.TXT", "IN/EVIL2.TXT", "EVIL3.TXT", "EVIL4.TXT",
                        "IN/OUT/SUB"})
    EXPECT_FALSE(testutil::exists(d / p)) << p;

  // Without x only the base names count: everything lands in the base directory.
  RunResult r2 = d.expak({"A.LZH", "C:\\IN\\OUT\\"});
  EXPECT_EQ(r2.status, 0) << r2.err;
  EXPECT_EQ(r2.out, "\n");
  for (const char* p : {"EVIL1.TXT", "EVIL2.TXT", "EVIL3.TXT", "EVIL4.TXT"})
    EXPECT_TRUE(testutil::exists(d / "IN/OUT/" + std::string(p))) << p;
}

TEST(ExpakMembers, ShiftJisNameWithBackslashTrailByte) {
  NEED_EXPAK();
  Drive d;
  // 0x95 0x5C is one character (U+8868) whose second byte is a backslash.
  const std::string hyo = "\x95\x5C";
  testutil::write_file(d / "A.LZH", archive({{hyo + ".TXT", "one name\n"},
                                             {hyo + "\\" + hyo + "2.TXT", "in a directory\n"}}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  RunResult r = d.expak({"A.LZH", "C:\\OUT\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::read_file(d / "OUT/\u8868.TXT"), "one name\n");
  EXPECT_EQ(testutil::read_file(d / "OUT/\u88682.TXT"), "in a directory\n");
  RunResult rx = d.expak({"-xm", "A.LZH", "C:\\OUT\\"});
  EXPECT_EQ(rx.status, 0) << rx.err;
  EXPECT_EQ(testutil::read_file(d / "OUT/\u8868/\u88682.TXT"), "in a directory\n");
}

// Codes of code page 932 that stand for the same character as another code
// (NEC-selected IBM extensions, NEC row 13's copies of row 2's symbols, IBM
// extensions copying row 13) read back from the host as that other code.  A
// member in a directory named with one (as archives made on NEC machines
// hold them) lands in the directory of that character, which a member named
// with the other code shares, in the first run and over it.
TEST(ExpakMembers, ShiftJisCodesOfOneCharacterShareItsDirectory) {
  NEED_EXPAK();
  struct Case {
    std::string dos;    // as the member's name holds it
    std::string canon;  // the code mkpak stores for the host name
    std::string host;
  } cases[] = {
      {"\xEE\xE0", "\xFB\xFC", "髙"}, {"\xED\x40", "\xFA\x5C", "纊"}, {"\x87\x90", "\x81\xE0", "≒"},
      {"\x87\x9B", "\x81\xBF", "∩"},  {"\xFA\x4A", "\x87\x54", "Ⅰ"},  {"\x8A\xBF", "\x8A\xBF", "漢"},
      {"\x95\x5C", "\x95\x5C", "表"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host);
    Drive d;
    TempDir src;
    // mkpak stores the canonical code of a host name: the member under the
    // other code is packed under a stand-in name of its length, then renamed
    // in its header.
    const std::string stand_in = "QQ\\QQ.TXT", named = k.dos + "\\" + k.dos + ".TXT";
    ASSERT_EQ(mkdir((src / "QQ").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((src / k.host).c_str(), 0755), 0);
    const std::string one = sample(3000, 5), two = "shares the directory\n";
    testutil::write_file(src / "QQ/QQ.TXT", one);
    testutil::write_file(src / (k.host + "/B.TXT"), two);
    d.mkpak("A.LZH", src.path, {"QQ", k.host}, "lh1");
    std::string a = testutil::read_file(d / "A.LZH");
    size_t at = a.find(stand_in);
    ASSERT_NE(at, std::string::npos);
    a.replace(at, named.size(), named);
    for (const hostile::Span& sp : hostile::spans(a)) {
      unsigned sum = 0;
      for (size_t i = sp.head + 2; i < sp.data; ++i) sum += static_cast<unsigned char>(a[i]);
      a[sp.head + 1] = static_cast<char>(sum & 0xFF);
    }
    testutil::write_file(d / "A.LZH", a);
    ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first run" : "second run, over the first");
      RunResult r = d.expak({"-xm", "A.LZH", "C:\\OUT\\"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "\n");
      EXPECT_EQ(hostile::tree(d / "OUT"),
                (std::vector<std::string>{k.host, k.host + "/B.TXT", k.host + "/" + k.host + ".TXT"}));
      EXPECT_TRUE(testutil::read_file(d / ("OUT/" + k.host + "/" + k.host + ".TXT")) == one);
      EXPECT_EQ(testutil::read_file(d / ("OUT/" + k.host + "/B.TXT")), two);
      EXPECT_EQ(mtime(d / ("OUT/" + k.host + "/" + k.host + ".TXT")), stamp_host());
      EXPECT_EQ(mtime(d / ("OUT/" + k.host + "/B.TXT")), stamp_host());
    }
  }
}

// ---- headers: sizes and CRC words ----

TEST(ExpakMembers, CrcWordAndEmptyMembers) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    Mem m;
    int status;
    const char* out;
  };
  Mem nocrc{"F.TXT", "no CRC word in this header"};
  nocrc.crc = -2;
  Mem bad{"F.TXT", "a CRC that does not match"};
  bad.crc = testutil::crc16(bad.data) ^ 1;
  Mem empty{"F.TXT", ""};
  Mem emptyro{"F.TXT", ""};
  emptyro.attr = 0x21;
  const Case cases[] = {
      {"no CRC word: no comparison", nocrc, 0, "\n"},
      {"CRC differs: note, status 1, file kept", bad, 1, "\nCRC err\n"},
      {"OrgSiz 0", empty, 0, "\n"},
      {"OrgSiz 0, read-only", emptyro, 0, "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drive d;
    testutil::write_file(d / "A.LZH", archive({k.m}));
    RunResult r = d.expak({"A.LZH", "C:\\"});
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(testutil::read_file(d / "F.TXT"), k.m.data);
    EXPECT_EQ(mtime(d / "F.TXT"), stamp_host());
    EXPECT_EQ(dosattr(d / "F.TXT"), k.m.attr);
  }
}

// ---- fatal conditions ----

TEST(ExpakFatal, DirectoryComponentIsAFile) {
  NEED_EXPAK();
  Drive d;
  testutil::write_file(d / "A.LZH", archive({{"FIRST.TXT", "first\n"}, {"SUB\\F.TXT", "f\n"}}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  testutil::write_file(d / "OUT/SUB", "a file, not a directory\n");
  RunResult r = d.expak({"-xm", "A.LZH", "C:\\OUT\\"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nFailed in making directory : 'C:\\OUT\\SUB'\n");
  EXPECT_EQ(testutil::read_file(d / "OUT/FIRST.TXT"), "first\n");
  EXPECT_EQ(mtime(d / "OUT/FIRST.TXT"), stamp_host());
}

TEST(ExpakFatal, OutputFileCannotBeCreated) {
  NEED_EXPAK();
  Drive d;
  testutil::write_file(d / "A.LZH", archive({{"SUB", "a member named like a directory\n"}}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d / "OUT/SUB").c_str(), 0755), 0);
  RunResult r = d.expak({"A.LZH", "C:\\OUT\\"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nCan't create file : 'C:\\OUT\\SUB'\n");
  struct stat st;
  ASSERT_EQ(stat((d / "OUT/SUB").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ExpakFatal, PathLongerThanDosHoldsIsRefusedWhole) {
  NEED_EXPAK();
  // C:\ + the directory + \SUBDIR\LONGNAME.TXT: 3 + n + 20 characters; 79
  // is the most a DOS path holds.
  for (size_t n : {55, 56, 57, 60}) {
    const size_t len = 3 + n + 20;
    SCOPED_TRACE(len);
    Drive d;
    const std::string dir(n, 'D');
    ASSERT_EQ(mkdir((d / dir).c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d / (dir + "/SUBDIR")).c_str(), 0755), 0);
    testutil::write_file(d / "A.LZH", archive({{"SUBDIR\\LONGNAME.TXT", "x"}}));
    RunResult r = d.expak({"-xm", "A.LZH", "C:\\" + dir + "\\"});
    if (len <= 79) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(testutil::read_file(d / (dir + "/SUBDIR/LONGNAME.TXT")), "x");
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "\nToo long path name : 'C:\\" + dir + "\\SUBDIR\\LONGNAME.TXT'\n");
    EXPECT_FALSE(testutil::exists(d / (dir + "/SUBDIR/LONGNAME.TXT")));
    EXPECT_FALSE(testutil::exists(d / (dir + "/SUBDIR/LONGNAME.TX")));
  }
}

// A full disk: every file the program writes is limited to 1,000,000 bytes.
TEST(ExpakFatal, FullDiskRemovesThePartialMemberOnly) {
  NEED_EXPAK();
#ifndef DOSRUN_BIN
  GTEST_SKIP() << "dosrun is not built";
#else
  const size_t big = 3 * 1024 * 1024 - (3 * 1024 * 1024) % 18;
  const std::string zeros = lz5_zeros(big);
  for (const char* method : {"-lh0-", "-lz5-"}) {
    SCOPED_TRACE(method);
    Drive d;
    Mem first{"FIRST.TXT", "restored before the disk filled\n"};
    Mem m{"BIG.DAT", std::string(big, '\0')};
    m.method = method;
    if (std::string(method) == "-lz5-") m.packed = &zeros;
    testutil::write_file(d / "A.LZH", archive({first, m}));
    ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
    testutil::RunOptions o;
    o.env = d.env();
    o.unset = {"VARZO", "COMSPEC"};
    o.cwd = d.c.path;
    o.no_stdin = true;
    RunResult r = testutil::run({DOSRUN_BIN, "-fsize", "1000000", EXPAK_BIN, "30", "20", "14",
                                 "1", "15", "A.LZH", "C:\\OUT\\"},
                                o);
    EXPECT_NE(r.out.find("dosrun: status=2 "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "\nCan't write file : 'C:\\OUT\\BIG.DAT'\n");
    EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
    EXPECT_EQ(testutil::read_file(d / "OUT/FIRST.TXT"), first.data);
    EXPECT_EQ(mtime(d / "OUT/FIRST.TXT"), stamp_host());
  }
#endif
}

// ---- Ctrl-Break while a large member is written ----

// A 128 MiB member, stored (the archive is sparse: no disk space) or packed
// with -lz5-, behind a small one.
struct BigArchive {
  static constexpr size_t SIZE = 128u * 1024 * 1024 - (128u * 1024 * 1024) % 18;
  static void write(const std::string& path, bool lz5) {
    Mem first{"FIRST.TXT", "restored before the break\n"};
    std::string zeros;
    Mem m{"BIG.DAT", ""};
    m.orgsize = SIZE;
    m.crc = 0;
    if (lz5) {
      m.method = "-lz5-";
      zeros = lz5_zeros(SIZE);
      m.packed = &zeros;
      testutil::write_file(path, archive({first, m}));
      return;
    }
    std::string a = member(first) + member(m);  // a stored member's header, no data yet
    // Patch PacSiz of the stored member (its data are the zeros of a hole).
    size_t h = member(first).size();
    std::string hdr = a.substr(h);
    uint32_t n = SIZE;
    for (int i = 0; i < 4; ++i) hdr[7 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    unsigned sum = 0;
    for (size_t i = 2; i < hdr.size(); ++i) sum += static_cast<unsigned char>(hdr[i]);
    hdr[1] = static_cast<char>(sum & 0xFF);
    testutil::write_file(path, a.substr(0, h) + hdr);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(h + hdr.size() + SIZE + 1)), 0);
  }
};

// What became of one file of a directory while it was watched (inotify):
// "made", "written", "removed" in the order they came, a run of writes once.
class FileEvents {
 public:
  FileEvents(const std::string& dir, std::string name)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MODIFY | IN_DELETE);
  }
  ~FileEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string seen() {
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        if (!e->len || name_ != e->name) continue;
        const char* what = e->mask & IN_CREATE ? "made" : e->mask & IN_MODIFY ? "written" : "removed";
        if (seen_.empty() || seen_.back() != what) seen_.push_back(what);
      }
    }
    std::string all;
    for (const std::string& w : seen_) all += (all.empty() ? "" : " ") + w;
    return all;
  }

 private:
  int fd_;
  std::string name_;
  std::vector<std::string> seen_;
};

// The service call at which the break comes (DOSBREAK_AT), the same on
// every machine: well inside BIG.DAT.  FIRST.TXT is done by about the 30th
// call, in a terminal too; stored, BIG.DAT takes some 3000 more (a read and
// a write of each 128 KiB), -lz5- some 35000 (a write of each 4 KiB it
// restores, a read of each 4 KiB of its codes).  The events on BIG.DAT show
// that the break came while it was being written.
constexpr int BREAK_AT_STORED = 200, BREAK_AT_LZ5 = 80;

TEST(ExpakBreak, CtrlBreakDuringALargeMemberDeletesIt) {
  NEED_EXPAK();
  for (bool lz5 : {false, true}) {
    SCOPED_TRACE(lz5 ? "-lz5-" : "stored");
    Drive d;
    BigArchive::write(d / "A.LZH", lz5);
    ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
    FileEvents big(d / "OUT", "BIG.DAT");
    testutil::RunOptions o;
    o.env = {"DOSDRIVE_C=" + d.c.path, "DOSBREAK_AT=" + std::to_string(lz5 ? BREAK_AT_LZ5 : BREAK_AT_STORED)};
    o.unset = {"VARZO"};
    o.cwd = d.c.path;
    o.no_stdin = true;
    RunResult r = testutil::run({EXPAK_BIN, "30", "20", "14", "1", "15", "A.LZH", "C:\\OUT\\"}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "\nCtrl-break pressed\n");
    EXPECT_EQ(big.seen(), "made written removed");
    EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
    EXPECT_EQ(testutil::read_file(d / "OUT/FIRST.TXT"), "restored before the break\n");
  }
}

// The same in a real terminal: the terminal's settings are those it had.
TEST(ExpakBreak, CtrlBreakInATerminalLeavesItAsItWas) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  Drive d;
  BigArchive::write(d / "A.LZH", false);
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  FileEvents big(d / "OUT", "BIG.DAT");
  TempDir io;
  std::string script = "stty -g > " + io / "before" + "; " + testutil::shell_quote(EXPAK_BIN) +
                       " 30 20 14 1 15 A.LZH 'C:\\OUT\\'; echo $? > " + io / "status" + "; stty -g > " +
                       io / "after";
  testutil::Tmux t;
  ASSERT_TRUE(t.start({"sh", "-c", script},
                      {"DOSDRIVE_C=" + d.c.path, "DOSBREAK_AT=" + std::to_string(BREAK_AT_STORED)}, d.c.path));
  for (int i = 0; i < 1000 && testutil::read_file(io / "after").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testutil::read_file(io / "status"), "2\n");
  EXPECT_FALSE(testutil::read_file(io / "before").empty());
  EXPECT_EQ(testutil::read_file(io / "after"), testutil::read_file(io / "before"));
  EXPECT_TRUE(t.wait_for("Ctrl-break pressed", 5)) << t.capture();
  EXPECT_EQ(big.seen(), "made written removed");
  EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
}

// Ctrl-C typed while a packed member is decoded: the key is read at the
// member's next buffer, not after its last.  strace slows every write (20 ms
// each), so the 128 MiB member would take a minute to finish, whatever the
// machine, and the break must come long before.
TEST(ExpakBreak, CtrlCTypedDuringAPackedMember) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  if (!testutil::have_program("strace")) GTEST_SKIP() << "strace is not installed";
  testutil::RunOptions probe;
  probe.no_stdin = true;
  if (testutil::run({"/bin/sh", "-c", "strace -o /dev/null true"}, probe).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  Drive d;
  BigArchive::write(d / "A.LZH", true);
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  FileEvents big(d / "OUT", "BIG.DAT");
  TempDir io;
  std::string script = "strace -qq -o /dev/null -e trace=write -e inject=write:delay_exit=20000 " +
                       testutil::shell_quote(EXPAK_BIN) + " 30 20 14 1 15 A.LZH 'C:\\OUT\\'; echo $? > " +
                       io / "status";
  testutil::Tmux t;
  ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.c.path}, d.c.path));
  for (int i = 0; i < 1000 && !testutil::exists(d / "OUT/BIG.DAT"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(testutil::exists(d / "OUT/BIG.DAT")) << t.capture();
  t.keys({"C-c"});
  for (int i = 0; i < 1500 && testutil::read_file(io / "status").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testutil::read_file(io / "status"), "2\n") << "still running 15 s after the key";
  EXPECT_TRUE(t.wait_for("Ctrl-break pressed", 5)) << t.capture();
  EXPECT_EQ(t.capture().find("100%"), std::string::npos) << t.capture();
  EXPECT_EQ(big.seen(), "made written removed");
  EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
}

// A break signal from outside (Ctrl-C sent by kill, SIGTERM, SIGHUP) while
// the terminal is too small and waited for: the run ends as on Ctrl-Break,
// the member it was writing removed, and does not wait for a resize.
TEST(ExpakBreak, SignalWhileASmallTerminalIsWaitedFor) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Drive d;
    BigArchive::write(d / "A.LZH", false);
    ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
    TempDir io;
    std::string script = "echo $$ > " + io / "pid" + "; exec " + testutil::shell_quote(EXPAK_BIN) +
                         " 30 20 14 1 15 A.LZH 'C:\\OUT\\'";
    testutil::Tmux t(60, 20);
    ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.c.path}, d.c.path));
    ASSERT_TRUE(t.wait_for("needs 80 × 25, this terminal is 60 × 20")) << t.capture();
    pid_t pid = atoi(testutil::read_file(io / "pid").c_str());
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    EXPECT_TRUE(t.wait_exit(5)) << "still waiting for a larger terminal\n" << t.capture();
    EXPECT_EQ(t.exit_status(), 2);
    EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
  }
}

// Ctrl-C typed at the directory query, in a real terminal: the key wait
// holds the terminal in raw mode, and the run ends with it given back.
TEST(ExpakBreak, CtrlCAtTheQueryInATerminal) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  Drive d;
  testutil::write_file(d / "A.LZH", archive({{"SUB\\F.TXT", "f\n"}}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  TempDir io;
  // The shell survives the key (a trap); expak gets the default action.
  std::string script = "trap : INT; stty -g > " + io / "before" + "; " + testutil::shell_quote(EXPAK_BIN) +
                       " 30 20 14 1 15 A.LZH 'C:\\OUT\\' -x; echo $? > " + io / "status" +
                       "; stty -g > " + io / "after";
  testutil::Tmux t;
  ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.c.path}, d.c.path));
  // The key reaches the launcher's shell as well, which ends: keep the pane.
  testutil::run({"/usr/bin/tmux", "-L", t.socket(), "-f", "/dev/null", "set-option", "-g",
                 "remain-on-exit", "on"});
  ASSERT_TRUE(t.wait_for("'C:\\OUT\\SUB' : Make directory? [Y/N]", 10)) << t.capture();
  t.keys({"C-c"});
  for (int i = 0; i < 1000 && testutil::read_file(io / "after").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testutil::read_file(io / "status"), "2\n");
  EXPECT_FALSE(testutil::read_file(io / "before").empty());
  EXPECT_EQ(testutil::read_file(io / "after"), testutil::read_file(io / "before"));
  EXPECT_TRUE(t.wait_for("Ctrl-break pressed", 5)) << t.capture();
  EXPECT_FALSE(testutil::exists(d / "OUT/SUB"));
}

// Run by hand in a terminal, expak's messages are still there after it
// ended, though its last mode set clears the screen: they are written
// again, in their order, and the shell's prompt follows them.
TEST(ExpakTerminal, MessagesStayReadableAfterItEnds) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  Drive d;
  hostile::Mem bad{"A.TXT", "a damaged member\r\n"};
  bad.crc = 0x1234;  // not the data's CRC: "CRC err"
  testutil::write_file(d / "A.LZH", archive({bad}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  std::string script = "echo one; echo two; " + testutil::shell_quote(EXPAK_BIN) +
                       " 1 1 14 1 15 A.LZH 'C:\\OUT\\' A.TXT NOSUCH.TXT; echo status=$?";
  testutil::Tmux t(80, 40);  // room below the shell's lines for the whole screen
  ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.c.path}, d.c.path));
  ASSERT_TRUE(t.wait_for("status=1")) << t.capture();
  std::vector<std::string> rows = t.rows();
  size_t at = 0;
  for (const char* want : {"one", "two", "CRC err", "Can't find File : 'NOSUCH.TXT'", "status=1"}) {
    while (at < rows.size() && rows[at] != want) at++;
    EXPECT_LT(at, rows.size()) << want << " is missing, or out of order:\n" << t.capture();
  }
  std::string pane = t.capture();
  EXPECT_EQ(pane.find("CRC err"), pane.rfind("CRC err")) << pane;
  EXPECT_EQ(testutil::read_file(d / "OUT/A.TXT"), "a damaged member\r\n");
}

// What stood on the screen while a key was read from the terminal has been
// read: the directory query answered there is not written again, the
// message after it is.
TEST(ExpakTerminal, WhatWasThereAtAKeyReadIsNotWrittenAgain) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  Drive d;
  hostile::Mem bad{"SUB\\A.TXT", "a damaged member\r\n"};
  bad.crc = 0x1234;
  testutil::write_file(d / "A.LZH", archive({bad}));
  ASSERT_EQ(mkdir((d / "OUT").c_str(), 0755), 0);
  std::string script = testutil::shell_quote(EXPAK_BIN) + " 1 1 14 1 15 A.LZH 'C:\\OUT\\' -x; echo status=$?";
  testutil::Tmux t(80, 40);
  ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.c.path}, d.c.path));
  ASSERT_TRUE(t.wait_for("Make directory? [Y/N]")) << t.capture();
  t.literal("y");
  ASSERT_TRUE(t.wait_for("status=1")) << t.capture();
  std::string pane = t.capture();
  EXPECT_EQ(pane.find("Make directory"), std::string::npos) << pane;
  EXPECT_NE(pane.find("CRC err"), std::string::npos) << pane;
  EXPECT_LT(pane.find("CRC err"), pane.find("status=1")) << pane;
}

}  // namespace
