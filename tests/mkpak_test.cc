// SPDX-License-Identifier: MIT
// mkpak as a user runs it: the archive bytes it writes, the header fields,
// names, stamps and attributes it takes from the host, its refusals, the
// leading program, and what -l and -t report.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "tests/testutil.h"
#include "tools/mkpak/mkpak.h"

extern char** environ;

namespace {

using testutil::TempDir;

testutil::RunResult mkpak(const std::vector<std::string>& args, const std::string& cwd = "") {
  std::vector<std::string> argv = {MKPAK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::RunOptions o;
  o.cwd = cwd;
  o.no_stdin = true;
  return testutil::run(argv, o);
}

std::string hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

unsigned u16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16; }

const char* const STAMP = "1996-03-04 12:34:56";

// ---- the bytes ----

TEST(MkpakArchive, SmallInputsGiveTheseExactBytes) {
  // Whole archives: header, packed data, end marker.  The short ones are
  // worked by hand: three spaces are one match of length 3 at distance 1
  // into the ring's initial spaces (symbol 256 = 0x8C, then position 0 =
  // 000 000000); ABABABAB is two literals and a 6-byte match from ring
  // position 4078 (0xEE, 0xF0 | 6 - 3) under the flag byte 0x03.
  struct Case {
    const char* method;
    std::string name, data, archive;
  } cases[] = {
      {"lh1", "S", "   ", "1708" "2d6c68312d" "03000000" "03000000" "5c646420" "2000" "0153" "19d2" "8c0000" "00"},
      {"lz5", "S", "ABABABAB", "17bd" "2d6c7a352d" "05000000" "08000000" "5c646420" "2000" "0153" "d4af" "034142eef3" "00"},
      {"lh1", "HELLO.TXT", "Hello, hello, hello world!\r\n",
       "1ffa2d6c68312d150000001c0000005c64642020000948454c4c4f2e5458548fcc"
       "ea7c7f187fbdc6b3e92806c003c2ff5cf86b73396000"},
      {"lz5", "HELLO.TXT", "Hello, hello, hello world!\r\n",
       "1f112d6c7a352d160000001c0000005c64642020000948454c4c4f2e5458548fcc"
       "ff48656c6c6f2c2068feeff820776f726c642103" "0d0a00"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testutil::write_file(dir / c.name, c.data);
    auto r = mkpak({"-c", "a.lzh", "-m", c.method, "--time", STAMP, "--attr", "0x20", c.name}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(testutil::read_file(dir / "a.lzh")), c.archive) << c.method << " " << c.name;
  }
}

TEST(MkpakArchive, HeaderFieldsAreWhereTheReaderLooks) {
  TempDir dir;
  std::filesystem::create_directories(dir / "in/サブ");
  const std::string data = "表 and a backslash trail byte, a backslash trail byte\n";
  testutil::write_file(dir / "in/サブ/表.txt", data);
  testutil::write_file(dir / "in/plain.dat", std::string(3000, 'z'));
  auto r = mkpak({"-c", "a.lzh", "-C", "in", "--time", "2107-12-31 23:59:58", "--attr", "0x21", "."}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = testutil::read_file(dir / "a.lzh");

  struct Want {
    std::string name, data;
  } want[] = {{"plain.dat", std::string(3000, 'z')},
              {"\x83\x54\x83\x75\\\x95\x5c.txt", data}};  // サブ\表.txt in code page 932
  size_t at = 0;
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    ASSERT_LT(at + 24, a.size());
    const unsigned hs = static_cast<unsigned char>(a[at]);
    const size_t n = static_cast<unsigned char>(a[at + 21]);
    EXPECT_EQ(n, w.name.size());
    EXPECT_EQ(hs, 22 + n);  // the CRC word is there
    unsigned sum = 0;
    for (size_t k = 0; k < hs; k++) sum += static_cast<unsigned char>(a[at + 2 + k]);
    EXPECT_EQ(static_cast<unsigned char>(a[at + 1]), sum % 256) << "checksum";
    const std::string id = a.substr(at + 2, 5);
    EXPECT_TRUE(id == "-lh1-" || id == "-lz5-") << id;  // both compress these
    const uint32_t packed = u32(a, at + 7);
    EXPECT_EQ(u32(a, at + 11), w.data.size());
    EXPECT_EQ(u16(a, at + 15), 23u << 11 | 59 << 5 | 29) << "time in the low word";
    EXPECT_EQ(u16(a, at + 17), 127u << 9 | 12 << 5 | 31) << "date in the high word";
    EXPECT_EQ(u16(a, at + 19), 0x21u) << "attribute word";
    EXPECT_EQ(a.substr(at + 22, n), w.name);
    EXPECT_EQ(u16(a, at + 22 + n), testutil::crc16(w.data));
    at += hs + 2 + packed;
  }
  ASSERT_EQ(at + 1, a.size()) << "one end marker after the last member";
  EXPECT_EQ(a[at], '\0');

  // The listing shows the name as the host has it.
  auto l = mkpak({"-l", "a.lzh"}, dir.path);
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("2107-12-31 23:59:58 r--a "), std::string::npos) << l.out;
  EXPECT_NE(l.out.find(" サブ\\表.txt\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find(" 3000 "), std::string::npos) << l.out;
  EXPECT_NE(l.out.find(" 2 members\n"), std::string::npos) << l.out;
}

TEST(MkpakArchive, SameInputsGiveTheSameBytesInSortedOrder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "t/sub");
  for (const char* f : {"t/z", "t/sub/b", "t/a", "t/M"}) testutil::write_file(dir / f, f);
  auto one = mkpak({"-c", "1.lzh", "t"}, dir.path);
  auto two = mkpak({"-c", dir / "2.lzh", "-C", dir.path, "t"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  const std::string a = testutil::read_file(dir / "1.lzh");
  EXPECT_EQ(a, testutil::read_file(dir / "2.lzh"));
  mkpak::Archive arc;
  std::string err;
  ASSERT_TRUE(mkpak::read_archive(reinterpret_cast<const uint8_t*>(a.data()), a.size(), &arc, &err));
  std::vector<std::string> names;
  for (const auto& m : arc.members) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"t\\M", "t\\a", "t\\sub\\b", "t\\z"}));
}

// ---- what comes from the host ----

TEST(MkpakArchive, StampsAndAttributesComeFromTheHostFile) {
  TempDir dir;
  testutil::write_file(dir / "ro.txt", "read only");
  testutil::write_file(dir / "plain.txt", "plain");
  testutil::write_file(dir / "hidden.txt", "hidden");
  struct tm tm = {};
  tm.tm_year = 2001 - 1900, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 4, tm.tm_min = 5, tm.tm_sec = 7;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  for (const char* f : {"ro.txt", "plain.txt", "hidden.txt"}) {
    struct utimbuf ub = {t, t};
    ASSERT_EQ(utime((dir / f).c_str(), &ub), 0);
  }
  chmod((dir / "ro.txt").c_str(), 0444);
  const bool xattrs = setxattr((dir / "hidden.txt").c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;

  auto r = mkpak({"-c", "a.lzh", "ro.txt", "plain.txt", "hidden.txt"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = testutil::read_file(dir / "a.lzh");
  mkpak::Archive arc;
  std::string err;
  ASSERT_TRUE(mkpak::read_archive(reinterpret_cast<const uint8_t*>(a.data()), a.size(), &arc, &err));
  ASSERT_EQ(arc.members.size(), 3u);
  uint16_t dt, dd;
  dos::host_to_dostime(t, &dt, &dd);
  for (const auto& m : arc.members) {
    EXPECT_EQ(m.dostime, dt) << m.name;
    EXPECT_EQ(m.dosdate, dd) << m.name;
  }
  EXPECT_EQ(dd, (2001 - 1980) << 9 | 2 << 5 | 3);
  EXPECT_EQ(arc.members[0].attr, dos::FA_RDONLY | dos::FA_ARCH);
  EXPECT_EQ(arc.members[1].attr, dos::FA_ARCH);
  if (xattrs) {
    EXPECT_EQ(arc.members[2].attr, dos::FA_HIDDEN | dos::FA_ARCH);
  }
}

// ---- refusals ----

TEST(MkpakArchive, RefusesWhatExpakCouldNotRestoreAndKeepsTheOldArchive) {
  TempDir dir;
  const std::string name76(76, 'n');
  testutil::write_file(dir / "ok.txt", "fine");
  testutil::write_file(dir / name76, "longest name the header holds");
  testutil::write_file(dir / (name76 + "x"), "one byte too long");
  testutil::write_file(dir / "c++.txt", "plus");
  testutil::write_file(dir / "README.", "would come back as README");
  testutil::write_file(dir / "Dup.txt", "one");
  testutil::write_file(dir / "dup.TXT", "other");
  testutil::write_file(dir / "smile\xF0\x9F\x98\x80.txt", "no Shift JIS form");
  testutil::write_file(dir / "prog1", std::string(2040, 'P'));
  testutil::write_file(dir / "prog2", std::string(2041, 'P'));
  testutil::write_file(dir / "prog3", "MZ...-lh1-...");
  testutil::write_file(dir / "aux.h", "a device on DOS");
  testutil::write_file(dir / "con", "a device on DOS");
  std::filesystem::create_directory(dir / "Nul");
  testutil::write_file(dir / "Nul/in.txt", "below a device name");
  ASSERT_EQ(mkpak({"-c", "a.lzh", "ok.txt", name76}, dir.path).status, 0);
  const std::string before = testutil::read_file(dir / "a.lzh");

  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{name76 + "x"}, "at most 76"},
      {{"missing.txt"}, "cannot read 'missing.txt'"},
      {{"c++.txt"}, "DOS names cannot hold '+'"},
      {{"README."}, "DOS drops the dots"},
      {{"Dup.txt", "dup.TXT"}, "same DOS file"},
      {{"smile\xF0\x9F\x98\x80.txt"}, "no code page 932"},
      {{"../x"}, "'..'"},
      {{"aux.h"}, "AUX is a DOS device name"},
      {{"con"}, "CON is a DOS device name"},
      {{"Nul"}, "NUL is a DOS device name"},
      {{"--sfx", "prog2", "ok.txt"}, "at most 2040 bytes"},
      {{"--sfx", "prog3", "ok.txt"}, "take for the first header"},
      {{"--time", "2023-02-29 00:00:00", "ok.txt"}, "bad time stamp"},
      {{"--time", "1979-12-31 23:59:58", "ok.txt"}, "bad time stamp"},
      {{"--time", "2000-01-01 24:00:00", "ok.txt"}, "bad time stamp"},
      {{"--attr", "0x10", "ok.txt"}, "bad attributes"},
      {{"--attr", "0x120", "ok.txt"}, "bad attributes"},
      {{"-m", "lh5", "ok.txt"}, "unknown method 'lh5'"},
      {{}, "nothing to store"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-c", "a.lzh"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = mkpak(args, dir.path);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(testutil::read_file(dir / "a.lzh"), before);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find("a.lzh."), std::string::npos) << "left behind: " << e.path();
  auto sfx = mkpak({"-c", "b.lzh", "--sfx", "prog1", "ok.txt"}, dir.path);
  EXPECT_EQ(sfx.status, 0) << "a program of 2040 bytes still leaves the header findable: " << sfx.err;
}

TEST(MkpakArchive, ArchiveBehindALinkIsReplacedAndNoSpecialFileIsWrittenOver) {
  TempDir dir;
  testutil::write_file(dir / "ok.txt", "fine");
  std::filesystem::create_directory(dir / "dist");
  testutil::write_file(dir / "dist/A.LZH", "old archive");
  ASSERT_EQ(::chmod((dir / "dist/A.LZH").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("dist/A.LZH", (dir / "link.lzh").c_str()), 0);
  auto r = mkpak({"-c", "link.lzh", "ok.txt"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.lzh").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  ASSERT_EQ(::stat((dir / "dist/A.LZH").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the archive's permissions were not kept";
  EXPECT_EQ(mkpak({"-t", "dist/A.LZH"}, dir.path).status, 0);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "tofifo").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere/X.LZH", (dir / "dangling").c_str()), 0);
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"fifo", "not a regular file"},
      {"tofifo", "not a regular file"},
      {"dist", "not a regular file"},
      {"dangling", "leads nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = mkpak({"-c", c.name, "ok.txt"}, dir.path);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat((dir / "dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"ok.txt", "dist", "A.LZH", "link.lzh", "fifo", "tofifo", "dangling"}));
}

// A file that another program changes while mkpak reads it: stored as what
// was read, it would carry a CRC that matches data the file never held
// whole.  Cut short or grown, its size read differs from the size it had
// when opened; with -m best an incompressible file is read twice (stored
// after all), and bytes changed between the two reads, at the same size,
// give a CRC that differs.  Each change is made once mkpak's temporary
// archive shows that the reading has begun.
TEST(MkpakArchive, InputThatChangesWhileReadIsRefused) {
  // Incompressible bytes (xorshift), so that -m best stores them.
  std::string noise(4 << 20, '\0');
  uint32_t x = 2463534242u;
  for (char& ch : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ch = static_cast<char>(x);
  }
  struct Case {
    const char* what;
    const char* method;
    uint64_t size;         // of the file when mkpak opens it (a hole unless noise)
    bool noise;
    void (*change)(const std::string& path);
    const char* message;
  } cases[] = {
      {"cut short", "lh0", 256u << 20, false,
       [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); },
       "'big.dat' changed while it was read: 268435456 bytes when opened"},
      {"grown", "lh0", 32u << 20, false,
       [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 33 << 20), 0); },
       "'big.dat' changed while it was read: 33554432 bytes when opened"},
      {"its first bytes changed, not its size", "best", 4u << 20, true,
       [](const std::string& p) {
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, std::string(4096, 'z').data(), 4096, 0), 4096);
         ::close(fd);
       },
       "'big.dat' changed while it was being stored"},
  };
  std::string late;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    testutil::write_file(dir / "a.lzh", "old archive");
    const std::string big = dir / "big.dat";
    testutil::write_file(big, k.noise ? noise : "");
    if (!k.noise) {
      ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(k.size)), 0);  // a hole: no disk space
    }
    const std::string out = dir / "out", err = dir / "err";
    const std::string cmd = "cd " + testutil::shell_quote(dir.path) + " && exec " + testutil::shell_quote(MKPAK_BIN) +
                            " -c a.lzh -m " + k.method + " big.dat >" + testutil::shell_quote(out) + " 2>" +
                            testutil::shell_quote(err);
    pid_t pid;
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Data behind the header in the temporary archive (stored data, or the
    // first -lh1- block) means the reading has begun.
    bool reading = false;
    for (int i = 0; i < 20000 && !reading; i++) {
      for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().filename().string().rfind("a.lzh.", 0) == 0 && e.file_size() > 4096) reading = true;
      if (!reading) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (reading) k.change(big);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    const std::string e = testutil::read_file(err), a = testutil::read_file(dir / "a.lzh");
    if (WEXITSTATUS(st) == 0 && a.size() > 22) {
      // Read in full before the change came: the file as it was, intact.
      const size_t data = 2 + static_cast<unsigned char>(a[0]);
      if (!reading || (u32(a, 11) == k.size && (!k.noise || a.substr(std::min(data, a.size())) == noise + '\0'))) {
        late += std::string(" ") + k.what;
        continue;
      }
      ADD_FAILURE() << "stored " << u32(a, 11) << " bytes of a file changed while read";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(st), 2);
    EXPECT_NE(e.find(k.message), std::string::npos) << e;
    EXPECT_EQ(a, "old archive");
  }
  if (!late.empty()) GTEST_SKIP() << "mkpak was done before the file could be changed:" << late;
}

TEST(MkpakArchive, UsageErrorsAndHelp) {
  auto help = mkpak({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: mkpak -c ARCHIVE"), std::string::npos);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"-x"}, {"-c"}, {"-t", "-v"}, {"-l", "a.lzh", "extra"}, {"-c", "a.lzh", "-l", "b.lzh"}}) {
    auto r = mkpak(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
  }
}

// The conventions of a Unix archiver: what cannot be written to the
// standard output fails the run; "-" is the standard output for -c and the
// standard input for -l and -t.
TEST(MkpakArchive, StandardStreamsAndWriteErrors) {
  TempDir dir;
  testutil::write_file(dir / "A.TXT", "alpha\n");
  testutil::write_file(dir / "B.TXT", std::string(3000, 'b'));
  ASSERT_EQ(mkpak({"-c", "a.lzh", "--time", STAMP, "A.TXT", "B.TXT"}, dir.path).status, 0);
  const std::string archive = testutil::read_file(dir / "a.lzh");
  const std::string bin = testutil::shell_quote(MKPAK_BIN);
  for (const char* cmd : {" -l a.lzh >/dev/full", " -t -v a.lzh >/dev/full", " --help >/dev/full",
                          " --version >/dev/full", " -l a.lzh >&-", " -c - A.TXT >/dev/full"}) {
    SCOPED_TRACE(cmd);
    testutil::RunOptions o;
    o.cwd = dir.path;
    o.no_stdin = true;
    auto r = testutil::run({"/bin/sh", "-c", bin + cmd}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write the standard output"), std::string::npos) << r.err;
  }
  // -c - writes the very archive -c FILE writes, and makes no file "-".
  auto out = mkpak({"-c", "-", "--time", STAMP, "A.TXT", "B.TXT"}, dir.path);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, archive);
  EXPECT_FALSE(testutil::exists(dir / "-"));
  // -l - and -t - read the standard input.
  for (const char* mode : {"-l", "-t"}) {
    testutil::RunOptions o;
    o.input = archive;
    auto r = testutil::run({MKPAK_BIN, mode, "-"}, o);
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_NE(r.out.find(mode[1] == 'l' ? "2 members" : "2 members OK"), std::string::npos) << r.out;
  }
}

// Every name that cannot be stored is named in one run, and nothing is
// written.
TEST(MkpakArchive, NamesEveryRefusedNameThenStops) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  for (const char* f : {"OK.TXT", "c++.txt", "a:b", "con", "README.", "Dup.txt", "dup.TXT"})
    testutil::write_file(dir / (std::string("d/") + f), f);
  auto r = mkpak({"-c", "a.lzh", "d", "../x"}, dir.path);
  EXPECT_EQ(r.status, 2);
  for (const char* why : {"'d/c++.txt'", "'d/a:b'", "'d/con'", "'d/README.'", "same DOS file", "'../x'",
                          "6 names refused; nothing written"})
    EXPECT_NE(r.err.find(why), std::string::npos) << why << "\n" << r.err;
  EXPECT_FALSE(testutil::exists(dir / "a.lzh"));
}

// Options stand before or after the archive, as the synopsis writes them
// (mkpak -t [-v] archive); -v is never taken for an archive's name.
TEST(MkpakArchive, OptionsInAnyOrder) {
  TempDir dir;
  testutil::write_file(dir / "f.txt", "some text, some text, some text\n");
  struct Case {
    std::vector<std::string> args;
    const char* archive;  // made by the command, or tested by it
    const char* out;      // in the standard output
  } cases[] = {
      {{"-c", "a.lzh", "-m", "lz5", "f.txt"}, "a.lzh", ""},
      {{"-v", "-c", "b.lzh", "f.txt"}, "b.lzh", "f.txt"},
      {{"-c", "-v", "c.lzh", "-m", "lh1", "f.txt"}, "c.lzh", "f.txt"},
      {{"--create=d.lzh", "f.txt"}, "d.lzh", ""},
      {{"-t", "-v", "a.lzh"}, "a.lzh", "f.txt: OK"},
      {{"-v", "-t", "b.lzh"}, "b.lzh", "f.txt: OK"},
      {{"-t", "c.lzh", "-v"}, "c.lzh", "f.txt: OK"},
      {{"-vt", "d.lzh"}, "d.lzh", "f.txt: OK"},
      {{"--test", "a.lzh"}, "a.lzh", "1 member OK"},
      {{"-l", "--", "b.lzh"}, "b.lzh", "f.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.args));
    auto r = mkpak(k.args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(k.out), std::string::npos) << r.out;
    EXPECT_TRUE(testutil::exists(dir / k.archive));
  }
  EXPECT_FALSE(testutil::exists(dir / "-v"));
}

TEST(MkpakArchive, SkipsWhatIsNoFileWithoutHanging) {
  TempDir dir;
  std::filesystem::create_directories(dir / "t/empty");
  testutil::write_file(dir / "t/f.txt", "f");
  ASSERT_EQ(mkfifo((dir / "t/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("..", (dir / "t/loop").c_str()), 0);
  ASSERT_EQ(mkpak({"-c", "t/a.lzh", "t"}, dir.path).status, 0);  // an earlier archive in the tree
  auto r = mkpak({"-c", "t/a.lzh", "t"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("'t/fifo' is not a regular file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'t/loop': symbolic link to a directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'t/empty' is an empty directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'t/a.lzh' is the archive itself"), std::string::npos) << r.err;
  auto l = mkpak({"-l", "t/a.lzh"}, dir.path);
  EXPECT_NE(l.out.find("t\\f.txt"), std::string::npos);
  EXPECT_NE(l.out.find(" 1 member\n"), std::string::npos) << l.out;
}

// ---- the leading program ----

TEST(MkpakArchive, LeadingProgramIsSkippedByTheReaders) {
  TempDir dir;
  std::string prog(1500, '\0');
  for (size_t k = 0; k < prog.size(); k++) prog[k] = static_cast<char>("MZ\x90\x00program"[k % 11]);
  testutil::write_file(dir / "sfx.com", prog);
  testutil::write_file(dir / "readme.txt", "Installed from a self-extracting archive.\r\n");
  auto r = mkpak({"-c", "demo.exe", "--sfx", "sfx.com", "readme.txt"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = testutil::read_file(dir / "demo.exe");
  EXPECT_EQ(a.substr(0, prog.size()), prog);
  auto l = mkpak({"-l", "demo.exe"}, dir.path);
  EXPECT_NE(l.out.find("(leading program: 1500 bytes)"), std::string::npos) << l.out;
  auto t = mkpak({"-t", "demo.exe"}, dir.path);
  EXPECT_EQ(t.status, 0) << t.out;
#ifdef EXPAK_BIN
  mkdir((dir / "out").c_str(), 0755);
  testutil::RunOptions o;
  o.cwd = dir.path;
  o.no_stdin = true;
  auto ex = testutil::run({EXPAK_BIN, "1", "2", "14", "1", "15", "demo.exe", "out\\", "*.*"}, o);
  EXPECT_EQ(ex.status, 0) << ex.out << ex.err;
  EXPECT_EQ(testutil::read_file(dir / "out/readme.txt"), "Installed from a self-extracting archive.\r\n");
#endif
}

// ---- list and test on damaged archives ----

TEST(MkpakArchive, TestFindsDamageAndSaysWhere) {
  TempDir dir;
  std::string text;
  for (int k = 0; k < 400; k++) text += "line " + std::to_string(k * 7919 % 1000) + " of the readme\n";
  testutil::write_file(dir / "a.txt", text);
  testutil::write_file(dir / "b.txt", text.substr(100, 3000));
  ASSERT_EQ(mkpak({"-c", "good.lzh", "-m", "lh1", "a.txt", "b.txt"}, dir.path).status, 0);
  ASSERT_EQ(mkpak({"-c", "stored.lzh", "-m", "lh0", "a.txt", "b.txt"}, dir.path).status, 0);
  const std::string good = testutil::read_file(dir / "good.lzh");
  const std::string stored = testutil::read_file(dir / "stored.lzh");
  const size_t h2 = 24 + 5 + u32(good, 7);  // second header
  auto fix_sum = [](std::string& a, size_t at) {
    unsigned sum = 0;
    for (size_t k = 0; k < static_cast<unsigned char>(a[at]); k++) sum += static_cast<unsigned char>(a[at + 2 + k]);
    a[at + 1] = static_cast<char>(sum);
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"changed stored byte", stored, "a.txt: CRC error (stored "},
      {"flipped packed bit", good, "a.txt: "},  // wrong CRC or wrong length, as the bits fall
      {"truncated data", good.substr(0, 200), "ends inside the data"},
      {"unknown method", good, "a.txt: unknown method -lh5-"},
      {"bad checksum", good, "header checksum wrong"},
      {"no end marker", good.substr(0, good.size() - 1), nullptr},
      {"-lh1- size far beyond its data", good, "a.txt: its "},
      {"-lz5- size far beyond no data", "", "e.txt: its 0 packed bytes end before its 2147483647"},
      {"cut inside the first header", good.substr(0, 10), "damaged; 0 members OK before the damage"},
  };
  cases[0].bytes[40] ^= 0x10;
  cases[1].bytes[40] ^= 0x10;
  cases[3].bytes[5] = '5';
  fix_sum(cases[3].bytes, 0);
  cases[4].bytes[h2 + 1] ^= 1;
  // OrgSiz 0x7FFFFFFF: decoding fill to that size takes seconds; the test
  // stops where the packed data ends.
  cases[6].bytes[11] = cases[6].bytes[12] = cases[6].bytes[13] = '\xFF';
  cases[6].bytes[14] = '\x7F';
  fix_sum(cases[6].bytes, 0);
  mkpak::Bytes empty = mkpak::make_header("-lz5-", 0, 0x7FFFFFFF, 0, 0x21, 0x20, "e.txt", 0);
  empty.push_back(0);
  cases[7].bytes.assign(empty.begin(), empty.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::write_file(dir / "x.lzh", c.bytes);
    auto t = mkpak({"-t", "x.lzh"}, dir.path);
    if (!c.message) {
      EXPECT_EQ(t.status, 0) << t.out << t.err;  // expak ends at the end of the file too
      continue;
    }
    EXPECT_EQ(t.status, 1);
    EXPECT_NE((t.out + t.err).find(c.message), std::string::npos) << t.out << t.err;
  }
  testutil::write_file(dir / "x.lzh", "not an archive at all");
  auto none = mkpak({"-l", "x.lzh"}, dir.path);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no archive header"), std::string::npos) << none.err;
}

// Whatever a damaged or cut archive holds, the walk and the decoders stay
// inside it (the sanitizer build checks every read).
TEST(MkpakArchive, EveryPrefixOfAnArchiveIsReadWithinItsBytes) {
  dos::con_use_memory();  // the decoders redraw expak's meter
  TempDir dir;
  testutil::write_file(dir / "a.txt", std::string(50, 'a') + "tail");
  testutil::write_file(dir / "b.txt", "b");
  testutil::write_file(dir / "c.txt", std::string(300, 'c'));
  ASSERT_EQ(mkpak({"-c", "x.lzh", "-m", "lh1", "a.txt", "b.txt"}, dir.path).status, 0);
  ASSERT_EQ(mkpak({"-c", "y.lzh", "-m", "lz5", "c.txt", "a.txt"}, dir.path).status, 0);
  for (const char* name : {"x.lzh", "y.lzh"}) {
    const std::string whole = testutil::read_file(dir / name);
    for (size_t n = 0; n <= whole.size(); n++) {
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      mkpak::Archive a;
      std::string err;
      if (!mkpak::read_archive(cut.data(), cut.size(), &a, &err)) continue;
      for (const auto& m : a.members) {
        const mkpak::Restored r = mkpak::restore_member(cut.data(), cut.size(), m, false);
        EXPECT_EQ(r.ok, n == whole.size() || m.data_offset + m.packed <= n) << name << " cut at " << n;
      }
    }
  }
}

// -l and -t read an archive in pieces and hold no more of it than a piece,
// whatever its size: a 3 GiB archive of two stored members (sparse, so
// nothing is written) is listed, its first member of 256 MiB tested, and
// the standard input (a pipe) is read the same way, each in a few MiB.
TEST(MkpakArchive, ListAndTestStreamTheArchive) {
  mkpak::init();
  TempDir dir;
  const uint32_t small = 256u << 20, big = 0xB0000000u;  // 256 MiB, 2.75 GiB
  // Zeros: the stored CRC of both is 0.
  mkpak::Bytes h1 = mkpak::make_header("-lh0-", small, small, 0, 0x21, 0x20, "ZEROS.BIN", 0);
  mkpak::Bytes h2 = mkpak::make_header("-lz4-", big, big, 0, 0x21, 0x20, "MORE.BIN", 0);
  {
    int fd = ::open((dir / "big.lzh").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, h1.data(), h1.size(), 0), static_cast<ssize_t>(h1.size()));
    const off_t second = static_cast<off_t>(h1.size()) + small;
    ASSERT_EQ(::pwrite(fd, h2.data(), h2.size(), second), static_cast<ssize_t>(h2.size()));
    ASSERT_EQ(::ftruncate(fd, second + static_cast<off_t>(h2.size()) + big + 1), 0);  // the end marker 0
    ::close(fd);
  }
  // Peak memory of the shell command `cmd` (its largest process), its
  // output in *out; measured by the benchmarks' peakrss, a small program
  // whose children's figures are their own.
  const std::string peakrss = BINARY_DIR "/bench/peakrss";
  if (!testutil::exists(peakrss)) GTEST_SKIP() << "bench/peakrss is not built";
  auto peak_kib = [&](const std::string& cmd, std::string* out) -> long {
    testutil::RunOptions o;
    o.no_stdin = true;
    testutil::RunResult r = testutil::run({peakrss, "/bin/sh", "-c", cmd}, o);
    *out = r.out;
    double secs = 0;
    long kib = -1;
    int status = -1;
    size_t at = r.err.rfind('\n', r.err.size() > 1 ? r.err.size() - 2 : 0);
    if (std::sscanf(r.err.c_str() + (at == std::string::npos ? 0 : at + 1), "%lf %ld %d", &secs, &kib, &status) != 3 ||
        status != 0)
      return -1;
    return kib;
  };
  const std::string mk = testutil::shell_quote(MKPAK_BIN), arc = testutil::shell_quote(dir / "big.lzh");
  std::string out;
  long kib = peak_kib(mk + " -l " + arc, &out);
  EXPECT_GT(kib, 0) << out;
  EXPECT_LT(kib, 32 * 1024) << "KiB to list a 3 GiB archive";
  EXPECT_NE(out.find("ZEROS.BIN"), std::string::npos) << out;
  EXPECT_NE(out.find(" 3221225472 100.0% 2 members"), std::string::npos) << out;
  // The first member alone is tested: the second cut off, a 0 put in its
  // place as the end marker.
  ASSERT_EQ(::truncate((dir / "big.lzh").c_str(), static_cast<off_t>(h1.size()) + small), 0);
  ASSERT_EQ(::truncate((dir / "big.lzh").c_str(), static_cast<off_t>(h1.size()) + small + 1), 0);
  for (const std::string& cmd : {mk + " -t " + arc, "cat " + arc + " | " + mk + " -t -"}) {
    SCOPED_TRACE(cmd);
    kib = peak_kib(cmd, &out);
    EXPECT_GT(kib, 0) << out;
    EXPECT_LT(kib, 32 * 1024) << "KiB to test a member of 256 MiB";
    EXPECT_NE(out.find("1 member OK"), std::string::npos) << out;
  }
  // A read that fails is said as such, not taken for the archive's end.
  for (const char* mode : {"-l", "-t"}) {
    testutil::RunResult r = mkpak({mode, "/proc/self/mem"});
    EXPECT_EQ(r.status, 2) << mode;
    EXPECT_NE(r.err.find("cannot read '/proc/self/mem'"), std::string::npos) << r.err;
  }
}

TEST(MkpakArchive, ListingNeverPrintsControlCharacters) {
  mkpak::init();
  const std::string name = "A\x01" "B\x1b[2J\x7f.TXT";
  mkpak::Bytes a = mkpak::make_header("-lh0-", 1, 1, 0, 0x21, 0x20, name, mkpak::crc16(reinterpret_cast<const uint8_t*>("x"), 1));
  a.push_back('x');
  a.push_back(0);
  TempDir dir;
  testutil::write_file(dir / "c.lzh", std::string(a.begin(), a.end()));
  auto l = mkpak({"-l", "c.lzh"}, dir.path);
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("A\\x01B\\x1B[2J\\x7F.TXT"), std::string::npos) << l.out;
  for (char c : l.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

}  // namespace
