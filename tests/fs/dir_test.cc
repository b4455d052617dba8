// SPDX-License-Identifier: MIT
// Find first/next, attributes, directories, DOS time stamps and disk space,
// checked against the real host (getfattr, stat) in temporary directories.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

#include <ctime>
#include <functional>
#include <set>
#include <vector>

#include "dos/fs/dir.h"
#include "dos/fs/file.h"
#include "dos/ground/doserr.h"
#include "dos/fs/path.h"
#include "tests/dos_fixture.h"

namespace {

using Names = std::set<std::string>;

Names find_all(const char* pattern, unsigned mask, int* first_err = nullptr) {
  Names n;
  dos::FindData f;
  int e = dos::findfirst(pattern, mask, &f);
  if (first_err) *first_err = e;
  for (; e == dos::E_OK; e = dos::findnext(&f)) n.insert(f.name);
  return n;
}

// Whether the temporary file system takes user extended attributes.
bool have_user_xattrs(const std::string& dir) {
  std::string p = dir + "/.xattr-probe";
  testutil::write_file(p, "");
  bool ok = ::setxattr(p.c_str(), "user.probe", "1", 1, 0) == 0;
  ::unlink(p.c_str());
  return ok;
}

std::string run_out(const std::vector<std::string>& argv) {
  auto r = testutil::run(argv);
  return r.out;
}

class Find : public DriveC {};

TEST_F(Find, WildcardsOnTheElevenCharacterForm) {
  for (const char* n : {"readme.txt", "READ.ME", "a", "ab.c", "longfilename.text", "x.tar.gz", "Mixed.Txt"})
    file(n);
  mkdir_host("dir.ext");
  const std::pair<const char*, Names> cases[] = {
      {"*.*", {"readme.txt", "READ.ME", "a", "ab.c", "longfilename.text", "x.tar.gz", "Mixed.Txt"}},
      {"*", {"a"}},                        // "*" has a blank extension, as on DOS
      {"*.TXT", {"readme.txt", "Mixed.Txt"}},
      {"read?.me", {"READ.ME"}},           // '?' also matches the blank padding
      {"?", {"a"}},
      {"??.?", {"a", "ab.c"}},
      {"AB.???", {"ab.c"}},
      {"*.T*", {"readme.txt", "longfilename.text", "Mixed.Txt"}},
      {"LONGFILE.TEX", {}},                // a longer name field needs a trailing '?'
      {"LONGFIL*.*", {"longfilename.text"}},
      {"*.GZ", {"x.tar.gz"}},
      {"README.TXT", {"readme.txt"}},
      {"readme.txtx", {}},                 // one name: exactly that name, in any case
      {"A.", {"a"}},
      {"LongFileName.Text", {"longfilename.text"}},  // a long name asked for by itself
      {"longfile*.text", {"longfilename.text"}},     // a long pattern: matched whole
      {"*name.t?xt", {"longfilename.text"}},
      {"nothing.*", {}},
  };
  for (const auto& [pat, want] : cases) {
    int e;
    EXPECT_EQ(find_all(pat, 0, &e), want) << pat;
    EXPECT_EQ(e, want.empty() ? dos::E_NOFILE : dos::E_OK) << pat;
  }
}

TEST_F(Find, AttributeMask) {
  bool xa = have_user_xattrs(c.path);
  for (const char* n : {"PLAIN.TXT", "HID.TXT", "SYS.TXT", "RO.TXT"}) file(n);
  mkdir_host("SUBDIR");
  ASSERT_EQ(dos::setattr("HID.TXT", dos::FA_HIDDEN), dos::E_OK);
  ASSERT_EQ(dos::setattr("SYS.TXT", dos::FA_SYSTEM), dos::E_OK);
  ASSERT_EQ(dos::setattr("RO.TXT", dos::FA_RDONLY | dos::FA_ARCH), dos::E_OK);
  if (!xa) GTEST_SKIP() << "no user extended attributes here";
  const Names normal{"PLAIN.TXT", "RO.TXT"};
  const std::pair<unsigned, Names> cases[] = {
      {0, normal},
      {dos::FA_RDONLY | dos::FA_ARCH, normal},  // those bits of the mask are ignored
      {dos::FA_HIDDEN, {"PLAIN.TXT", "RO.TXT", "HID.TXT"}},
      {dos::FA_SYSTEM, {"PLAIN.TXT", "RO.TXT", "SYS.TXT"}},
      {dos::FA_DIREC, {"PLAIN.TXT", "RO.TXT", "SUBDIR"}},
      {0x1F, {"PLAIN.TXT", "RO.TXT", "HID.TXT", "SYS.TXT", "SUBDIR"}},
  };
  for (const auto& [mask, want] : cases) EXPECT_EQ(find_all("*.*", mask), want) << mask;
  int e;
  EXPECT_TRUE(find_all("*.*", dos::FA_LABEL, &e).empty());  // no volume label on the host
  EXPECT_EQ(e, dos::E_NOFILE);

  dos::FindData f;
  ASSERT_EQ(dos::findfirst("ro.txt", 0, &f), dos::E_OK);
  EXPECT_EQ(f.attrib, dos::FA_RDONLY | dos::FA_ARCH);
  EXPECT_EQ(f.size, 1u);
}

TEST_F(Find, DotEntriesInSubdirectoriesOnly) {
  mkdir_host("sub");
  file("sub/f.txt");
  dos::FindData f;
  std::vector<std::string> order;
  for (int e = dos::findfirst("SUB\\*.*", dos::FA_DIREC, &f); e == dos::E_OK; e = dos::findnext(&f)) {
    order.push_back(f.name);
    if (order.size() <= 2) {
      EXPECT_EQ(f.attrib, dos::FA_DIREC);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{".", "..", "f.txt"}));
  EXPECT_EQ(find_all("SUB\\*.*", 0), Names{"f.txt"});
  EXPECT_EQ(find_all("C:\\*.*", dos::FA_DIREC), Names{"sub"});  // none at the root
  EXPECT_EQ(find_all("SUB\\*", dos::FA_DIREC), (Names{".", ".."}));
}

TEST_F(Find, EndsAndErrors) {
  file("one.txt");
  file("two.txt");
  dos::FindData f;
  ASSERT_EQ(dos::findfirst("*.TXT", 0, &f), dos::E_OK);
  ASSERT_EQ(::unlink((c / "two.txt").c_str()), 0);  // gone before findnext reaches it
  EXPECT_EQ(dos::findnext(&f), dos::E_NOMORE);
  EXPECT_EQ(dos::findnext(&f), dos::E_NOMORE);
  EXPECT_EQ(dos::findfirst("NODIR\\*.*", 0, &f), dos::E_NOPATH);
  EXPECT_EQ(dos::findfirst("ONE.TXT\\*.*", 0, &f), dos::E_NOPATH);
  EXPECT_EQ(dos::findfirst("NODIR\\ONE.TXT", 0, &f), dos::E_NOPATH);  // one name, no wildcard
  EXPECT_EQ(dos::findfirst("ONE.TXT\\ONE.TXT", 0, &f), dos::E_NOPATH);
  EXPECT_EQ(dos::findfirst("one.TXT.", 0, &f), dos::E_OK);  // the dot that ends a name is dropped
  EXPECT_STREQ(f.name, "one.txt");
  EXPECT_EQ(dos::findfirst("Q:\\*.*", 0, &f), dos::E_BADDRIVE);
  EXPECT_EQ(dos::findfirst("A|B", 0, &f), dos::E_NOFILE);
}

// ---- attributes ----

class Attr : public DriveC {
 protected:
  void SetUp() override {
    DriveC::SetUp();
    if (!have_user_xattrs(c.path)) GTEST_SKIP() << "no user extended attributes here";
    if (!testutil::have_program("getfattr")) GTEST_SKIP() << "getfattr missing (package attr)";
  }
  std::string xattr(const std::string& rel) {
    return run_out({"/bin/sh", "-c",
                    "getfattr --only-values -n user.DOSATTRIB " + testutil::shell_quote(c / rel) +
                        " 2>/dev/null"});
  }
  std::string mode(const std::string& rel) { return run_out({"/usr/bin/stat", "-c", "%a", c / rel}); }
};

TEST_F(Attr, RoundTripsThroughTheHost) {
  file("f.txt");
  mkdir_host("d");
  ::chmod((c / "f.txt").c_str(), 0644);
  unsigned a = 0;
  ASSERT_EQ(dos::getattr("F.TXT", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_ARCH);  // no attribute yet: as DOS shows a fresh file
  ASSERT_EQ(dos::getattr("D", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_DIREC);

  ASSERT_EQ(dos::setattr("f.txt", dos::FA_HIDDEN | dos::FA_ARCH), dos::E_OK);
  EXPECT_EQ(xattr("f.txt"), "0x22");
  ASSERT_EQ(dos::getattr("f.txt", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_HIDDEN | dos::FA_ARCH);

  ASSERT_EQ(dos::setattr("f.txt", dos::FA_RDONLY | dos::FA_SYSTEM), dos::E_OK);
  EXPECT_EQ(mode("f.txt"), "444\n");
  EXPECT_EQ(xattr("f.txt"), "0x5");
  ASSERT_EQ(dos::getattr("f.txt", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_RDONLY | dos::FA_SYSTEM);

  ASSERT_EQ(dos::setattr("f.txt", 0), dos::E_OK);
  EXPECT_EQ(mode("f.txt"), "644\n");  // write permission back, under the umask
  EXPECT_EQ(xattr("f.txt"), "0x0");
  ASSERT_EQ(dos::getattr("f.txt", &a), dos::E_OK);
  EXPECT_EQ(a, 0u);

  // A directory keeps its host permissions; its bits live in the attribute.
  ASSERT_EQ(dos::setattr("d", dos::FA_HIDDEN | dos::FA_RDONLY), dos::E_OK);
  EXPECT_EQ(mode("d"), "755\n");
  EXPECT_EQ(xattr("d"), "0x13");
  ASSERT_EQ(dos::getattr("d", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_RDONLY);
}

TEST_F(Attr, DirectoryAndLabelBitsRefused) {
  file("f.txt");
  ASSERT_EQ(dos::setattr("f.txt", dos::FA_HIDDEN), dos::E_OK);
  EXPECT_EQ(dos::setattr("f.txt", dos::FA_DIREC), dos::E_ACCESS);
  EXPECT_EQ(dos::setattr("f.txt", dos::FA_LABEL | dos::FA_ARCH), dos::E_ACCESS);
  EXPECT_EQ(xattr("f.txt"), "0x2");  // unchanged
  EXPECT_EQ(dos::setattr("none.txt", dos::FA_ARCH), dos::E_NOFILE);
  EXPECT_EQ(dos::setattr("NUL", dos::FA_ARCH), dos::E_ACCESS);
}

TEST_F(Attr, ReadsWineAndSambaForms) {
  file("f.txt");
  std::string p = c / "f.txt";
  auto put = [&](const std::string& v) {
    ASSERT_EQ(::setxattr(p.c_str(), "user.DOSATTRIB", v.data(), v.size(), 0), 0);
  };
  auto get = [&] {
    unsigned a = 0xFFFF;
    EXPECT_EQ(dos::getattr("f.txt", &a), dos::E_OK);
    return a;
  };
  // Wine's text, as setfattr writes it from outside.
  ASSERT_EQ(testutil::run({"/bin/sh", "-c", "setfattr -n user.DOSATTRIB -v '\"0x6\"' " +
                                                testutil::shell_quote(p)})
                .status,
            0);
  EXPECT_EQ(get(), dos::FA_HIDDEN | dos::FA_SYSTEM);
  put(std::string("0x2\0", 4));  // with a NUL, as older Samba wrote it
  EXPECT_EQ(get(), dos::FA_HIDDEN);
  // Samba's NDR record after the text: version and switch 3, valid flags
  // (bit 0: the attribute is valid), then the attribute, aligned to 4.
  const std::string v3("0x4\0" "\x03\x00\x03\x00" "\x01\x00\x00\x00" "\x24\x00\x00\x00"
                       "\0\0\0\0\0\0\0\0", 24);
  put(v3);
  EXPECT_EQ(get(), dos::FA_SYSTEM | dos::FA_ARCH);  // the record wins over the text
  const std::string v5("0x20\0" "\x05\x00\x05\x00" "\x00\x00\x00" "\x01\x00\x00\x00" "\x02\x00\x00\x00", 20);
  put(v5);
  EXPECT_EQ(get(), dos::FA_HIDDEN);
  put("junk");
  EXPECT_EQ(get(), dos::FA_ARCH);  // unreadable: as if absent
}

// A FIFO, a symbolic link, or a file with another hard link is never
// changed: its mode and attributes are the target's or another name's too.
// Refused with E_ACCESS, each left exactly as it was, and so is what it
// leads to.
TEST_F(Attr, LinksAndSpecialFilesAreLeftAlone) {
  ASSERT_EQ(::mkfifo((c / "pipe").c_str(), 0644), 0);
  testutil::write_file(c / "target", "t");
  ASSERT_EQ(::symlink("target", (c / "link").c_str()), 0);
  testutil::write_file(c / "one", "o");
  ASSERT_EQ(::link((c / "one").c_str(), (c / "two").c_str()), 0);
  ::chmod((c / "target").c_str(), 0644);
  ::chmod((c / "one").c_str(), 0644);
  for (const char* name : {"PIPE", "LINK", "TWO"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos::setattr(name, dos::FA_RDONLY | dos::FA_HIDDEN), dos::E_ACCESS);
  }
  EXPECT_EQ(mode("pipe"), "644\n");
  EXPECT_EQ(mode("target"), "644\n");
  EXPECT_EQ(mode("one"), "644\n");
  unsigned a = 0;
  ASSERT_EQ(dos::getattr("target", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_ARCH);
  ASSERT_EQ(dos::getattr("one", &a), dos::E_OK);
  EXPECT_EQ(a, dos::FA_ARCH);
}

// ---- directories and deletion ----

class Dirs : public DriveC {};

TEST_F(Dirs, MakeRemoveDelete) {
  EXPECT_EQ(dos::mkdir("NEW"), dos::E_OK);
  EXPECT_TRUE(testutil::exists(c / "NEW"));
  EXPECT_EQ(dos::mkdir("new"), dos::E_ACCESS);  // exists, in another case
  EXPECT_EQ(dos::mkdir("NONE\\X"), dos::E_NOPATH);
  EXPECT_EQ(dos::mkdir("NUL"), dos::E_ACCESS);
  file("NEW/f.txt");
  EXPECT_EQ(dos::rmdir("new"), dos::E_ACCESS);  // not empty
  EXPECT_EQ(dos::rmdir("NEW\\F.TXT"), dos::E_NOPATH);
  EXPECT_EQ(dos::rmdir("GONE"), dos::E_NOPATH);
  EXPECT_EQ(dos::rmdir("C:\\"), dos::E_ACCESS);

  EXPECT_EQ(dos::unlink("new\\F.TXT"), dos::E_OK);
  EXPECT_FALSE(testutil::exists(c / "NEW/f.txt"));
  EXPECT_EQ(dos::unlink("new\\F.TXT"), dos::E_NOFILE);
  EXPECT_EQ(dos::unlink("NEW"), dos::E_ACCESS);
  EXPECT_EQ(dos::unlink("*.*"), dos::E_NOFILE);

  ASSERT_EQ(dos::chdir("NEW"), dos::E_OK);
  EXPECT_EQ(dos::rmdir("C:\\NEW"), dos::E_CURDIR);
  ASSERT_EQ(dos::chdir("\\"), dos::E_OK);
  EXPECT_EQ(dos::rmdir("C:\\NEW"), dos::E_OK);
  EXPECT_FALSE(testutil::exists(c / "NEW"));

  file("ro.txt");
  ::chmod((c / "ro.txt").c_str(), 0444);
  EXPECT_EQ(dos::unlink("RO.TXT"), dos::E_ACCESS);  // DOS keeps read-only files
  EXPECT_TRUE(testutil::exists(c / "ro.txt"));
}

// Every service that writes walks down to its directory and keeps the last
// one for the next: a write to another existing directory goes there, for
// a sibling at the same depth, a directory of the same name under another
// parent, the same path on another drive, a directory above or below; and
// the write after it goes back to the first.
TEST_F(Dirs, EveryWriteGoesToItsOwnDirectory) {
  struct Pair {
    const char* first;  // a write that leaves its directory kept
    const char* then;   // the directory of the next write
    const char* right;  // that directory on the host, from the temporary root
    const char* wrong;  // the first one's, where nothing of the next write goes
  } pairs[] = {
      {"C:\\ONE", "C:\\TWO", "c/TWO", "c/ONE"},
      {"C:\\A\\SUB", "C:\\B\\SUB", "c/B/SUB", "c/A/SUB"},
      {"C:\\DIR", "D:\\DIR", "d/DIR", "c/DIR"},
      {"C:", "D:", "d", "c"},
      {"C:\\DIR\\SUB", "C:\\DIR", "c/DIR", "c/DIR/SUB"},
      {"C:\\DIR", "C:\\DIR\\SUB", "c/DIR/SUB", "c/DIR"},
  };
  struct Op {
    const char* what;
    std::function<int(const std::string& dir)> run;            // on the DOS directory
    std::function<void(const std::string& dir, bool)> check;  // a host directory, whether it was the target
  } ops[] = {
      {"create",
       [](const std::string& d) {
         int h = -1, e = dos::creat((d + "\\F.TXT").c_str(), 0, &h);
         if (e == dos::E_OK) dos::close(h);
         return e;
       },
       [](const std::string& d, bool target) { EXPECT_EQ(testutil::read_file(d + "/F.TXT"), target ? "" : "old"); }},
      {"open for writing",
       [](const std::string& d) {
         int h = -1;
         unsigned put = 0;
         int e = dos::open((d + "\\F.TXT").c_str(), dos::O_WRITE, &h);
         if (e == dos::E_OK) dos::write(h, "NEW", 3, &put), dos::close(h);
         return e;
       },
       [](const std::string& d, bool target) { EXPECT_EQ(testutil::read_file(d + "/F.TXT"), target ? "NEW" : "old"); }},
      {"delete", [](const std::string& d) { return dos::unlink((d + "\\F.TXT").c_str()); },
       [](const std::string& d, bool target) { EXPECT_EQ(testutil::exists(d + "/F.TXT"), !target); }},
      {"make a directory", [](const std::string& d) { return dos::mkdir((d + "\\NEW").c_str()); },
       [](const std::string& d, bool target) { EXPECT_EQ(testutil::exists(d + "/NEW"), target); }},
      {"set read-only", [](const std::string& d) { return dos::setattr((d + "\\F.TXT").c_str(), dos::FA_RDONLY); },
       [](const std::string& d, bool target) {
         struct stat st;
         ASSERT_EQ(::stat((d + "/F.TXT").c_str(), &st), 0);
         EXPECT_EQ((st.st_mode & 0222) == 0, target);
       }},
  };
  for (const Pair& p : pairs) {
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(p.first) + " then " + p.then + ": " + op.what);
      testutil::TempDir t;
      for (const char* d : {"c", "c/ONE", "c/TWO", "c/A", "c/A/SUB", "c/B", "c/B/SUB", "c/DIR", "c/DIR/SUB", "d",
                            "d/DIR"}) {
        ASSERT_EQ(::mkdir((t / d).c_str(), 0755), 0);
        testutil::write_file(t / d + "/F.TXT", "old");
      }
      ::setenv("DOSDRIVE_C", (t / "c").c_str(), 1);
      ::setenv("DOSDRIVE_D", (t / "d").c_str(), 1);
      dos::fs::forget_drives();
      int h = -1;
      ASSERT_EQ(dos::creat((std::string(p.first) + "\\G.TXT").c_str(), 0, &h), dos::E_OK);
      dos::close(h);
      EXPECT_EQ(op.run(p.then), dos::E_OK);
      op.check(t / p.right, true);
      op.check(t / p.wrong, false);
      // And back to the first directory.
      ASSERT_EQ(dos::creat((std::string(p.first) + "\\H.TXT").c_str(), 0, &h), dos::E_OK);
      dos::close(h);
      EXPECT_TRUE(testutil::exists(t / p.wrong + "/H.TXT"));
      EXPECT_FALSE(testutil::exists(t / p.right + "/H.TXT"));
    }
  }
}

// ---- time stamps ----

uint16_t dtime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }
uint16_t ddate(int y, int mo, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d); }

class Stamps : public DriveC {
 protected:
  std::string oldtz_;
  bool hadtz_ = false;
  void SetUp() override {
    DriveC::SetUp();
    if (const char* t = ::getenv("TZ")) hadtz_ = true, oldtz_ = t;
    // Central Europe, with summer time: a wrong tm_isdst shows as one hour off.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadtz_) ::setenv("TZ", oldtz_.c_str(), 1);
    else ::unsetenv("TZ");
    tzset();
    DriveC::TearDown();
  }
  // What stat shows of a file stamped with the DOS time.
  std::string stamp(uint16_t t, uint16_t d) {
    int64_t s;
    EXPECT_TRUE(dos::dostime_to_host(t, d, &s));
    file("f");
    struct utimbuf u{static_cast<time_t>(s), static_cast<time_t>(s)};
    EXPECT_EQ(::utime((c / "f").c_str(), &u), 0);
    testutil::RunOptions o;
    o.env = {"TZ=CET-1CEST,M3.5.0,M10.5.0/3"};
    auto r = testutil::run({"/bin/sh", "-c", "stat -c %y " + testutil::shell_quote(c / "f") + " | cut -c1-19"}, o);
    return r.out;
  }
};

// The hour the clocks skip (2024-03-31 02:00 to 03:00 in Central Europe)
// names no real time: it becomes the first time after the jump, not a time
// an hour later.  The hours around it are kept as they are.
TEST_F(Stamps, TimeInTheSummerTimeGapBecomesTheEndOfTheGap) {
  const struct {
    int h, m, s;
    bool real;
    const char* shown;
  } cases[] = {
      {1, 59, 58, true, "2024-03-31 01:59:58\n"},
      {2, 0, 0, false, "2024-03-31 03:00:00\n"},
      {2, 30, 0, false, "2024-03-31 03:00:00\n"},
      {2, 59, 58, false, "2024-03-31 03:00:00\n"},
      {3, 0, 0, true, "2024-03-31 03:00:00\n"},
      {3, 0, 2, true, "2024-03-31 03:00:02\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shown);
    int64_t s;
    EXPECT_EQ(dos::dostime_to_host(dtime(k.h, k.m, k.s), ddate(2024, 3, 31), &s), k.real);
    file("f");
    struct utimbuf u{static_cast<time_t>(s), static_cast<time_t>(s)};
    ASSERT_EQ(::utime((c / "f").c_str(), &u), 0);
    testutil::RunOptions o;
    o.env = {"TZ=CET-1CEST,M3.5.0,M10.5.0/3"};
    auto r = testutil::run({"/bin/sh", "-c", "stat -c %y " + testutil::shell_quote(c / "f") + " | cut -c1-19"}, o);
    EXPECT_EQ(r.out, k.shown);
  }
  // The hour that comes twice in autumn is one of its two real times.
  int64_t s;
  EXPECT_TRUE(dos::dostime_to_host(dtime(2, 30, 0), ddate(2024, 10, 27), &s));
  EXPECT_EQ(stamp(dtime(2, 30, 0), ddate(2024, 10, 27)), "2024-10-27 02:30:00\n");
}

TEST_F(Stamps, LocalTimeInAndOut) {
  EXPECT_EQ(stamp(dtime(13, 45, 30), ddate(2024, 3, 15)), "2024-03-15 13:45:30\n");
  EXPECT_EQ(stamp(dtime(12, 0, 0), ddate(2023, 7, 1)), "2023-07-01 12:00:00\n");  // summer time
  EXPECT_EQ(stamp(dtime(0, 0, 0), ddate(1980, 1, 1)), "1980-01-01 00:00:00\n");
  EXPECT_EQ(stamp(dtime(23, 59, 58), ddate(2107, 12, 31)), "2107-12-31 23:59:58\n");
  EXPECT_EQ(stamp(dtime(1, 2, 4), ddate(2024, 2, 29)), "2024-02-29 01:02:04\n");
  EXPECT_EQ(stamp(dtime(1, 2, 4), ddate(2000, 2, 29)), "2000-02-29 01:02:04\n");  // divisible by 400

  for (auto [t, d] : {std::pair{dtime(13, 45, 30), ddate(2024, 3, 15)}, {dtime(12, 0, 0), ddate(2023, 7, 1)}}) {
    int64_t s;
    ASSERT_TRUE(dos::dostime_to_host(t, d, &s));
    uint16_t t2, d2;
    dos::host_to_dostime(s, &t2, &d2);
    EXPECT_EQ(t2, t);
    EXPECT_EQ(d2, d);
  }
  // Odd seconds round down; times outside 1980-2107 are held at the ends.
  int64_t s;
  ASSERT_TRUE(dos::dostime_to_host(dtime(10, 0, 6), ddate(2000, 6, 1), &s));
  uint16_t t, d;
  dos::host_to_dostime(s + 1, &t, &d);
  EXPECT_EQ(t, dtime(10, 0, 6));
  dos::host_to_dostime(0, &t, &d);
  EXPECT_EQ(d, ddate(1980, 1, 1));
  EXPECT_EQ(t, 0);
  dos::host_to_dostime(int64_t{5000000000}, &t, &d);  // year 2128
  EXPECT_EQ(d, ddate(2107, 12, 31));
  EXPECT_EQ(t, dtime(23, 59, 58));
}

TEST_F(Stamps, ImpossibleStampsAreRefusedAndClamped) {
  struct Bad {
    uint16_t t, d;
    uint16_t ct, cd;  // the nearest real stamp
  };
  const Bad cases[] = {
      {dtime(10, 0, 0), ddate(1990, 0, 5), dtime(10, 0, 0), ddate(1990, 1, 5)},     // month 0
      {dtime(10, 0, 0), ddate(1990, 13, 5), dtime(10, 0, 0), ddate(1990, 12, 5)},   // month 13
      {dtime(10, 0, 0), ddate(1990, 5, 0), dtime(10, 0, 0), ddate(1990, 5, 1)},     // day 0
      {dtime(10, 0, 0), ddate(2023, 2, 29), dtime(10, 0, 0), ddate(2023, 2, 28)},   // not a leap year
      {dtime(10, 0, 0), ddate(2100, 2, 29), dtime(10, 0, 0), ddate(2100, 2, 28)},   // a century, not 400
      {dtime(10, 0, 0), ddate(2024, 2, 31), dtime(10, 0, 0), ddate(2024, 2, 29)},
      {dtime(10, 0, 0), ddate(2024, 4, 31), dtime(10, 0, 0), ddate(2024, 4, 30)},
      {dtime(24, 0, 0), ddate(2024, 4, 1), dtime(23, 0, 0), ddate(2024, 4, 1)},     // hour 24
      {dtime(10, 60, 0), ddate(2024, 4, 1), dtime(10, 59, 0), ddate(2024, 4, 1)},   // minute 60
      {static_cast<uint16_t>(dtime(10, 0, 0) | 30), ddate(2024, 4, 1), dtime(10, 0, 58), ddate(2024, 4, 1)},
      {0, 0, 0, ddate(1980, 1, 1)},                                                 // the all-zero stamp
  };
  for (const auto& b : cases) {
    int64_t s = -1;
    EXPECT_FALSE(dos::dostime_to_host(b.t, b.d, &s)) << std::hex << b.d << " " << b.t;
    uint16_t t, d;
    dos::host_to_dostime(s, &t, &d);
    EXPECT_EQ(d, b.cd) << std::hex << b.d;
    EXPECT_EQ(t, b.ct) << std::hex << b.t;
  }
}

// ---- disk space ----

TEST(DiskFree, ClampsAsLaterDosVersions) {
  struct Case {
    uint64_t free, total;
    uint16_t avail, clusters, spc;
  };
  const uint64_t MAXB = 64ull * 512 * 65535;  // 2 GiB - 32 KiB
  const Case cases[] = {
      {0, 0, 0, 0, 1},
      {300000, 300000, 585, 585, 1},                 // whole clusters only
      {1000, 40ull << 20, 0, 40960, 2},              // 40 MiB: 1 KiB clusters
      {MAXB, MAXB, 65535, 65535, 64},
      {MAXB + 32768, MAXB + 32768, 65535, 65535, 64},
      {1000000, 100ull << 30, 30, 65535, 64},        // little free on a big disk
      {10ull << 40, 20ull << 40, 65535, 65535, 64},  // huge
      {5000, 100, 9, 9, 1},                          // free never above total
  };
  for (const auto& k : cases) {
    dos::DiskFree df;
    dos::clamp_diskfree(k.free, k.total, &df);
    EXPECT_EQ(df.avail, k.avail) << k.free << "/" << k.total;
    EXPECT_EQ(df.total, k.clusters) << k.free << "/" << k.total;
    EXPECT_EQ(df.sclus, k.spc) << k.free << "/" << k.total;
    EXPECT_EQ(df.bsec, 512);
    // The installer multiplies in unsigned 32 bits and compares signed.
    uint32_t bytes = uint32_t{df.avail} * df.bsec * df.sclus;
    EXPECT_LE(bytes, MAXB);
    EXPECT_GE(static_cast<int32_t>(bytes), 0);
  }
}

class Disk : public DriveC {};

TEST_F(Disk, HostFiguresAndStandIns) {
  dos::DiskFree df;
  dos::diskfree(3, &df);  // C:
  EXPECT_EQ(df.bsec, 512);
  EXPECT_GE(df.sclus, 1);
  EXPECT_LE(df.sclus, 64);
  EXPECT_GT(df.total, 0);
  dos::DiskFree cur;
  dos::diskfree(0, &cur);
  EXPECT_EQ(cur.total, df.total);

  ::setenv("DOSFREE_C", "300032", 1);  // 586 sectors
  dos::diskfree(3, &df);
  EXPECT_EQ(uint32_t{df.avail} * df.bsec * df.sclus, 300032u);
  ::setenv("DOSFREE_C", "3000000000000", 1);
  dos::diskfree(3, &df);
  EXPECT_EQ(df.avail, 65535);
  EXPECT_EQ(df.sclus, 64);
  ::setenv("DOSFREE_C", "12x", 1);  // not a number: the host's figure
  dos::diskfree(3, &df);
  EXPECT_EQ(df.total, cur.total);

  dos::diskfree(4, &df);  // D: does not exist
  EXPECT_EQ(df.sclus, 0xFFFF);
  dos::diskfree(27, &df);
  EXPECT_EQ(df.sclus, 0xFFFF);
}

}  // namespace
