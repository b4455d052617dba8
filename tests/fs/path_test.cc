// SPDX-License-Identifier: MIT
// Drives, current directories, DOS path resolution and name conversion, on
// real temporary directories.
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
#include "dos/exec/exec.h"
#include "dos/fs/file.h"
#include "dos/fs/path.h"
#include "tests/dos_fixture.h"

namespace {

std::set<std::string> host_names(const std::string& dir) {
  std::set<std::string> s;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") s.insert(e->d_name);
    closedir(d);
  }
  return s;
}

class Path : public DriveC {
 protected:
  void SetUp() override {
    DriveC::SetUp();
    file("Demo.LZH");
    mkdir_host("sub");
    file("sub/inner.txt");
    mkdir_host("sub/deep");
  }
};

struct Case {
  const char* dospath;
  bool must_exist;
  int err;
  const char* rel;  // expected host path below the drive's root
};

TEST_F(Path, ResolvesComponentByComponent) {
  const Case cases[] = {
      {"C:\\DEMO.LZH", true, dos::E_OK, "Demo.LZH"},
      {"..\\demo.lzh", true, dos::E_OK, "Demo.LZH"},
      {"inner.TXT", true, dos::E_OK, "sub/inner.txt"},  // relative to C:\SUB
      {"c:\\SUB\\INNER.TXT", true, dos::E_OK, "sub/inner.txt"},
      {"C:/sub/Inner.Txt", true, dos::E_OK, "sub/inner.txt"},
      {"C:\\SUB\\.\\INNER.TXT", true, dos::E_OK, "sub/inner.txt"},
      {"C:\\SUB\\DEEP\\..\\..\\DEMO.LZH", true, dos::E_OK, "Demo.LZH"},
      {"C:\\..\\..\\DEMO.LZH", true, dos::E_OK, "Demo.LZH"},  // ".." stays at the root
      {"..\\SUB", true, dos::E_OK, "sub"},
      {"C:\\SUB\\", true, dos::E_OK, "sub"},
      {"C:\\DEMO.LZH.", true, dos::E_OK, "Demo.LZH"},  // trailing dots dropped
      {"C:\\SUB.\\NEW.", false, dos::E_OK, "sub/NEW"},
      {"C:", true, dos::E_OK, "sub"},
      {"C:\\", true, dos::E_OK, ""},
      {"C:\\SUB\\New File.Txt", false, dos::E_OK, "sub/New File.Txt"},  // as given
      {"C:\\NEW.TXT", true, dos::E_NOFILE, nullptr},
      {"C:\\NODIR\\X", false, dos::E_NOPATH, nullptr},
      {"C:\\NODIR\\X", true, dos::E_NOPATH, nullptr},
      {"C:\\DEMO.LZH\\X", false, dos::E_NOPATH, nullptr},  // a file is no directory
      {"C:\\SUB\\\\INNER.TXT", true, dos::E_NOPATH, nullptr},
      {"C:\\...", true, dos::E_NOFILE, nullptr},
      {"C:\\A*B", true, dos::E_NOFILE, nullptr},
      {"C:\\A?B", false, dos::E_ACCESS, nullptr},
      {"C:\\A|B\\C", false, dos::E_NOPATH, nullptr},
      {"C:\\A<B", false, dos::E_ACCESS, nullptr},
      {"C:\\A>B", false, dos::E_ACCESS, nullptr},
      {"C:\\A\"B", false, dos::E_ACCESS, nullptr},
      {"C:\\SUB\\A:B", false, dos::E_ACCESS, nullptr},
      {"C:\\A+B;C", false, dos::E_ACCESS, nullptr},
      {"C:\\TAB\tX", false, dos::E_ACCESS, nullptr},
      {"", true, dos::E_NOPATH, nullptr},
      {"Q:\\X", false, dos::E_BADDRIVE, nullptr},
      {"1:\\X", false, dos::E_BADDRIVE, nullptr},
  };
  ASSERT_EQ(dos::chdir("SUB"), dos::E_OK);
  auto before = host_names(c.path);
  for (const auto& k : cases) {
    std::string host = "unchanged";
    int e = dos::resolve(k.dospath, host, k.must_exist);
    EXPECT_EQ(e, k.err) << k.dospath;
    if (k.rel && e == dos::E_OK) {
      EXPECT_EQ(host, *k.rel ? c / k.rel : c.path) << k.dospath;
    } else {
      EXPECT_EQ(host, "unchanged") << k.dospath;
    }
  }
  EXPECT_EQ(host_names(c.path), before);
}

TEST_F(Path, RefusedNamesNeverReachTheHost) {
  for (const char* bad : {"C:\\A|B", "C:\\A<B", "C:\\X*", "C:\\\x01"}) {
    EXPECT_NE(dos::mkdir(bad), dos::E_OK) << bad;
  }
  EXPECT_EQ(host_names(c.path), (std::set<std::string>{"Demo.LZH", "sub"}));
}

// Case twins are one DOS name: every spelling means the first of them in
// byte order, for every service, so no program reaches another entry by
// spelling a path otherwise.
TEST_F(Path, CaseTwinsAreOneNameWhateverTheSpelling) {
  file("a.txt", "lower");
  file("A.TXT", "upper");
  mkdir_host("demo");
  mkdir_host("DEMO");
  mkdir_host("Demo");
  for (const char* spelling : {"a.txt", "A.TXT", "a.TXT", "A.txt"}) {
    std::string h;
    ASSERT_EQ(dos::resolve(spelling, h, true), dos::E_OK);
    EXPECT_EQ(h, c / "A.TXT") << spelling;
  }
  for (const char* spelling : {"C:\\demo", "C:\\DEMO", "C:\\Demo", "C:\\dEmO"}) {
    SCOPED_TRACE(spelling);
    std::string h;
    ASSERT_EQ(dos::resolve((std::string(spelling) + "\\NEW.TXT").c_str(), h, false), dos::E_OK);
    EXPECT_EQ(h, c / "DEMO/NEW.TXT");
    dos::FindData f;
    ASSERT_EQ(dos::findfirst(spelling, dos::FA_DIREC, &f), dos::E_OK);
    EXPECT_STREQ(f.name, "DEMO");
    EXPECT_EQ(dos::mkdir(spelling), dos::E_ACCESS);  // it exists
  }
  ASSERT_EQ(dos::chdir("C:\\demo"), dos::E_OK);
  char cwd[80];
  ASSERT_EQ(dos::getcwd(0, cwd, sizeof cwd), dos::E_OK);
  EXPECT_STREQ(cwd, "DEMO");
}

// The host paths that `spellings` resolve to, each or "-", resolved in a
// child that is no longer root when the test runs as root (root lists every
// directory, whatever its permissions).
std::vector<std::string> resolved_by_a_user(const std::vector<std::string>& spellings) {
  int p[2];
  if (::pipe(p) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(2);
    std::string out;
    for (const std::string& s : spellings) {
      std::string h;
      out += (dos::resolve(s.c_str(), h, true) == dos::E_OK ? h : "-") + "\n";
    }
    ::_exit(::write(p[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  ::close(p[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return {};
  std::vector<std::string> r;
  for (size_t i = 0, j; (j = got.find('\n', i)) != std::string::npos; i = j + 1) r.push_back(got.substr(i, j - i));
  return r;
}

// In a directory that can only be searched, names are tried in capitals,
// then in small letters, then as written.
TEST_F(Path, CaseTwinsInADirectoryThatCannotBeListed) {
  mkdir_host("locked");
  mkdir_host("locked/demo");
  mkdir_host("locked/DEMO");
  file("locked/Mixed.Txt");
  ASSERT_EQ(::chmod(c.path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((c / "locked").c_str(), 0311), 0);
  std::vector<std::string> got = resolved_by_a_user(
      {"C:\\LOCKED\\demo", "C:\\LOCKED\\Demo", "C:\\LOCKED\\DEMO", "C:\\LOCKED\\Mixed.Txt", "C:\\LOCKED\\MIXED.TXT"});
  ::chmod((c / "locked").c_str(), 0755);
  const std::string demo = c / "locked/DEMO";
  EXPECT_EQ(got, (std::vector<std::string>{demo, demo, demo, c / "locked/Mixed.Txt", "-"}));
}

// A large directory is read once; a name in any case is found in it.
TEST_F(Path, CaseInsensitiveInALargeDirectory) {
  mkdir_host("big");
  for (int i = 0; i < 3000; i++) file("big/entry" + std::to_string(i));
  file("big/MiX.Tx");
  file("big/mix.tx");
  file("big/LONGER.NAME");
  std::string h;
  ASSERT_EQ(dos::resolve("BIG\\MIX.TX", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "big/MiX.Tx");  // the first in name order
  ASSERT_EQ(dos::resolve("BIG\\mix.tx", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "big/MiX.Tx");  // whatever the spelling
  ASSERT_EQ(dos::resolve("BIG\\longer.name", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "big/LONGER.NAME");
  ASSERT_EQ(dos::resolve("BIG\\ENTRY2999", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "big/entry2999");
  EXPECT_EQ(dos::resolve("BIG\\ENTRY3000", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::resolve("BIG\\New.Txt", h, false), dos::E_OK);
  EXPECT_EQ(h, c / "big/New.Txt");
}

// What the layer makes and removes itself is known at once, in any case,
// including a directory it has just made.
TEST_F(Path, TheLayersOwnChangesAreSeenAtOnce) {
  std::string h;
  int fd;
  EXPECT_EQ(dos::resolve("NEW.TXT", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::creat("New.Txt", 0, &fd), dos::E_OK);
  dos::close(fd);
  ASSERT_EQ(dos::resolve("NEW.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "New.Txt");
  ASSERT_EQ(dos::creat("new.txt", 0, &fd), dos::E_OK);  // the same file, not a second one
  dos::close(fd);
  EXPECT_EQ(host_names(c.path).count("new.txt"), 0u);
  ASSERT_EQ(dos::unlink("nEw.tXt"), dos::E_OK);
  EXPECT_EQ(dos::resolve("NEW.TXT", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::mkdir("Made"), dos::E_OK);
  EXPECT_EQ(dos::resolve("MADE\\INNER", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::creat("MADE\\Inner", 0, &fd), dos::E_OK);
  dos::close(fd);
  ASSERT_EQ(dos::resolve("made\\INNER", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "Made/Inner");
  ASSERT_EQ(dos::unlink("made\\inner"), dos::E_OK);
  ASSERT_EQ(dos::rmdir("MADE"), dos::E_OK);
  EXPECT_EQ(dos::resolve("MADE\\INNER", h, true), dos::E_NOPATH);
  EXPECT_EQ(dos::resolve("MADE", h, true), dos::E_NOFILE);
}

// Changes made behind the layer's back are seen by the next lookup once
// they move the directory's stamp.  Each waits a clock tick first: on a file
// system with coarse stamps a change within the tick of the last read can
// leave the stamp as it was.
TEST_F(Path, ChangesBehindTheLayersBackAreSeenWhenTheStampMoves) {
  auto tick = [] { ::usleep(30000); };
  std::string h;
  EXPECT_EQ(dos::resolve("B.TXT", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::resolve("SUB\\INNER.TXT", h, true), dos::E_OK);
  tick();
  file("b.txt");
  ASSERT_EQ(dos::resolve("B.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "b.txt");
  tick();
  ASSERT_EQ(::rename((c / "b.txt").c_str(), (c / "B.tXt").c_str()), 0);
  ASSERT_EQ(dos::resolve("b.txt", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "B.tXt");
  tick();
  ASSERT_EQ(::rename((c / "sub").c_str(), (c / "Moved").c_str()), 0);
  EXPECT_EQ(dos::resolve("SUB\\INNER.TXT", h, true), dos::E_NOPATH);
  ASSERT_EQ(dos::resolve("MOVED\\INNER.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "Moved/inner.txt");
  tick();
  ASSERT_EQ(::unlink((c / "Moved/inner.txt").c_str()), 0);  // a change inside a cached directory
  EXPECT_EQ(dos::resolve("MOVED\\INNER.TXT", h, true), dos::E_NOFILE);
}

// Names made to collide under a hash whose seed is fixed (the standard
// library's, as a table keyed by it would place them) cost a lookup no
// more than any names do: each is found in a few probes.  Two sets, each
// in a directory of its own: names whose hash falls in one bucket of an
// unordered_map holding as many, and names whose hash agrees in its low
// 13 bits (one slot of any power-of-two table up to 8192 slots).
TEST_F(Path, NamesMadeToCollideCostNoMoreToFind) {
  constexpr size_t N = 1000;
  std::hash<std::string> unkeyed;
  auto make = [&](std::function<size_t(size_t)> slot) {
    std::vector<std::string> names;
    size_t want = 0;
    for (size_t i = 0; names.size() < N; i++) {
      char n[16];
      std::snprintf(n, sizeof n, "%08zX.TXT", i);  // the key: the DOS name upper-cased
      size_t s = slot(unkeyed(n));
      if (names.empty()) want = s;
      if (s == want) names.push_back(n);
    }
    return names;
  };
  std::unordered_map<std::string, int> sized;
  for (size_t i = 0; i < N; i++) sized[std::to_string(i)];
  const size_t buckets = sized.bucket_count();
  const std::vector<std::string> sets[] = {make([&](size_t h) { return h % buckets; }),
                                           make([](size_t h) { return h & 0x1FFF; })};
  int k = 0;
  for (const auto& names : sets) {
    std::string dir = "set" + std::to_string(k++);
    mkdir_host(dir);
    for (const std::string& n : names) {
      std::string lower = n;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      file(dir + "/" + lower);
    }
    std::string h;
    ASSERT_EQ(dos::resolve((dir + "\\" + names[0]).c_str(), h, true), dos::E_OK);  // reads the directory
    size_t before = dos::fs::cache_probes();
    for (const std::string& n : names) {
      ASSERT_EQ(dos::resolve((dir + "\\" + n).c_str(), h, true), dos::E_OK) << n;
    }
    // Met in one chain, each name would cost about N / 2 probes (500 N in
    // all).  Keyed, they cost about 4 N, and now and then, as the key falls,
    // over 8 N: the bound stands well clear of both.
    EXPECT_LT(dos::fs::cache_probes() - before, 32 * N) << dir;
  }
}

// The cache stays true through its own changes in a directory that grows
// and shrinks: names made, removed (in an order unlike the one they were
// made in) and made again are found exactly while they are there.
TEST_F(Path, ManyMadeAndRemovedNamesStayTrue) {
  mkdir_host("many");
  constexpr int N = 3000;
  std::vector<int> state(N, 0);  // 1: the file is there
  auto name = [](int i) { return "MANY\\F" + std::to_string(i) + ".TXT"; };
  std::string h;
  ASSERT_EQ(dos::resolve(name(0).c_str(), h, false), dos::E_OK);  // the (empty) directory is read
  unsigned x = 12345;
  auto next = [&] { return x = x * 1103515245u + 12345u, static_cast<int>((x >> 8) % N); };
  for (int step = 0; step < 3 * N; step++) {
    int i = next();
    if (state[i]) {
      ASSERT_EQ(dos::unlink(name(i).c_str()), dos::E_OK) << i;
    } else {
      int fd = -1;
      ASSERT_EQ(dos::creat(name(i).c_str(), 0, &fd), dos::E_OK) << i;
      dos::close(fd);
    }
    state[i] ^= 1;
  }
  for (int i = 0; i < N; i++)
    EXPECT_EQ(dos::resolve(name(i).c_str(), h, true), state[i] ? dos::E_OK : dos::E_NOFILE) << i;
  EXPECT_EQ(host_names(c / "many").size(), static_cast<size_t>(std::count(state.begin(), state.end(), 1)));
}

// The cache over more directories than its limit (set low here) holds:
// tables are dropped, the least recently used first, and read again when
// needed; a directory with more names than the limit is kept alone.
// Through it all a write in another case goes to the file that is there,
// never beside it, and what the layer made and removed meanwhile is seen.
TEST_F(Path, TablesDroppedPastTheLimitLoseNoFile) {
  struct Restore {
    ~Restore() { dos::fs::cache_limit(0); }
  } restore;
  dos::fs::cache_limit(10);
  const std::map<std::string, int> sizes = {{"D1", 6}, {"D2", 6}, {"D3", 6}, {"D4", 6}, {"BIG", 25}};
  for (const auto& [d, n] : sizes) {
    mkdir_host(d);
    for (int i = 0; i < n; i++) file(d + "/Name" + std::to_string(i) + ".Txt", "old");
  }
  // Visits in an order that drops every table and reads it again.
  const std::vector<std::string> order = {"D1", "D2", "D3", "D1", "BIG", "D4", "D2", "BIG", "D1", "D3", "D4", "D1"};
  std::map<std::string, int> last;  // the visit that touched each directory last
  std::string h;
  for (int v = 1; v <= static_cast<int>(order.size()); v++) {
    const std::string& d = order[v - 1];
    SCOPED_TRACE("visit " + std::to_string(v) + ": " + d);
    for (int i = 0; i < sizes.at(d); i++) {
      int fd = -1;
      unsigned put = 0;
      ASSERT_EQ(dos::creat((d + "\\NAME" + std::to_string(i) + ".TXT").c_str(), 0, &fd), dos::E_OK) << i;
      std::string text = "visit " + std::to_string(v);
      dos::write(fd, text.data(), static_cast<unsigned>(text.size()), &put);
      dos::close(fd);
    }
    // A name made now, the one made at the last visit removed.
    int fd = -1;
    ASSERT_EQ(dos::creat((d + "\\Made" + std::to_string(v) + ".Txt").c_str(), 0, &fd), dos::E_OK);
    dos::close(fd);
    if (last.count(d)) {
      std::string before = d + "\\made" + std::to_string(last[d]) + ".txt";
      ASSERT_EQ(dos::unlink(before.c_str()), dos::E_OK);
      EXPECT_EQ(dos::resolve(before.c_str(), h, true), dos::E_NOFILE);
    }
    last[d] = v;
  }
  for (const auto& [d, n] : sizes) {
    SCOPED_TRACE(d);
    std::set<std::string> want;
    for (int i = 0; i < n; i++) {
      std::string name = "Name" + std::to_string(i) + ".Txt";
      want.insert(name);
      EXPECT_EQ(testutil::read_file(c / (d + "/" + name)), "visit " + std::to_string(last[d]));
    }
    want.insert("Made" + std::to_string(last[d]) + ".Txt");
    EXPECT_EQ(host_names(c / d), want);
    ASSERT_EQ(dos::resolve((d + "\\MADE" + std::to_string(last[d]) + ".TXT").c_str(), h, true), dos::E_OK);
    EXPECT_EQ(h, c / (d + "/Made" + std::to_string(last[d]) + ".Txt"));
  }
}

TEST_F(Path, CurrentDirectoryPerDrive) {
  testutil::TempDir d;
  ::mkdir((d / "x").c_str(), 0755);
  ::setenv("DOSDRIVE_D", d.path.c_str(), 1);
  char buf[dos::MAXPATH];

  EXPECT_EQ(dos::get_drive(), 2);
  ASSERT_EQ(dos::chdir("sub\\DEEP"), dos::E_OK);
  char here[PATH_MAX];
  EXPECT_EQ(std::string(getcwd(here, sizeof here)), c / "sub/deep");
  ASSERT_EQ(dos::getcwd(0, buf, sizeof buf), dos::E_OK);
  EXPECT_STREQ(buf, "sub\\deep");

  // Another drive's directory changes without changing the current drive.
  ASSERT_EQ(dos::chdir("D:\\X"), dos::E_OK);
  EXPECT_EQ(dos::get_drive(), 2);
  ASSERT_EQ(dos::getcwd(4, buf, sizeof buf), dos::E_OK);
  EXPECT_STREQ(buf, "x");
  std::string h;
  ASSERT_EQ(dos::resolve("D:NEW.TXT", h, false), dos::E_OK);
  EXPECT_EQ(h, d / "x/NEW.TXT");

  ASSERT_EQ(dos::set_drive(3), dos::E_OK);
  EXPECT_EQ(dos::get_drive(), 3);
  EXPECT_EQ(std::string(getcwd(here, sizeof here)), d / "x");
  ASSERT_EQ(dos::set_drive(2), dos::E_OK);
  EXPECT_EQ(std::string(getcwd(here, sizeof here)), c / "sub/deep");

  EXPECT_EQ(dos::set_drive(16), dos::E_BADDRIVE);
  EXPECT_EQ(dos::getcwd(17, buf, sizeof buf), dos::E_BADDRIVE);
  EXPECT_EQ(dos::chdir("C:\\DEMO.LZH"), dos::E_NOPATH);
  EXPECT_EQ(dos::chdir("C:\\NONE"), dos::E_NOPATH);
  EXPECT_EQ(dos::getcwd(3, buf, 4), dos::E_RANGE);  // "sub\deep" does not fit
}

TEST_F(Path, DrivesFromTheEnvironment) {
  EXPECT_EQ(dos::drive_root(25), "/");  // Z: is the host root by default
  EXPECT_TRUE(dos::drive_exists(2));
  EXPECT_FALSE(dos::drive_exists(3));
  ::setenv("DOSDRIVE_Z", "", 1);
  EXPECT_FALSE(dos::drive_exists(25));
  ::setenv("DOSDRIVE_D", (c / "missing").c_str(), 1);
  EXPECT_FALSE(dos::drive_exists(3));  // mapped to nothing that is there

  // The current drive is the one with the longest root above the host's directory.
  ::setenv("DOSDRIVE_D", (c / "sub").c_str(), 1);
  ::unsetenv("DOSDRIVE_Z");
  ASSERT_EQ(::chdir((c / "sub/deep").c_str()), 0);
  dos::fs::cwd_changed();
  EXPECT_EQ(dos::get_drive(), 3);
  char buf[dos::MAXPATH];
  ASSERT_EQ(dos::getcwd(0, buf, sizeof buf), dos::E_OK);
  EXPECT_STREQ(buf, "deep");
  ::unsetenv("DOSDRIVE_D");
  ::unsetenv("DOSDRIVE_C");
  EXPECT_EQ(dos::get_drive(), 25);
  ASSERT_EQ(dos::getcwd(0, buf, sizeof buf), dos::E_OK);
  std::string want = (c / "sub/deep").substr(1);  // below Z:'s root "/"
  for (auto& ch : want)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(std::string(buf), want);
}

TEST_F(Path, SiblingRootsSharingAPrefixAreToldApart) {
  // D: is C:\DOS; C:\DOS2 is beside it, not in it.
  mkdir_host("dos");
  mkdir_host("dos2");
  mkdir_host("dos2/in");
  ::setenv("DOSDRIVE_D", (c / "dos").c_str(), 1);
  char buf[dos::MAXPATH];
  ASSERT_EQ(::chdir((c / "dos2/in").c_str()), 0);
  dos::fs::cwd_changed();
  EXPECT_EQ(dos::get_drive(), 2);
  ASSERT_EQ(dos::getcwd(0, buf, sizeof buf), dos::E_OK);
  EXPECT_STREQ(buf, "dos2\\in");
  // And the other way round: D: is C:\DOS2, the host stands in C:\DOS.
  ::setenv("DOSDRIVE_D", (c / "dos2").c_str(), 1);
  ASSERT_EQ(::chdir((c / "dos").c_str()), 0);
  dos::fs::cwd_changed();
  EXPECT_EQ(dos::get_drive(), 2);
  ASSERT_EQ(dos::getcwd(0, buf, sizeof buf), dos::E_OK);
  EXPECT_STREQ(buf, "dos");
  ASSERT_EQ(::chdir((c / "dos2/in").c_str()), 0);
  dos::fs::cwd_changed();
  EXPECT_EQ(dos::get_drive(), 3);
  ASSERT_EQ(dos::getcwd(0, buf, sizeof buf), dos::E_OK);
  EXPECT_STREQ(buf, "in");
}

TEST_F(Path, DevicesInEveryDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"NUL", "NUL"},        {"nul", "NUL"},  {"C:\\SUB\\nul.txt", "NUL"}, {"NUL:", "NUL"},
      {"con", "CON"},        {"LPT1", "LPT1"}, {"com4.dat", "COM4"},      {"NULL", nullptr},
      {"COM5", nullptr},     {"SUB\\X.NUL", nullptr},
  };
  for (const auto& [p, want] : cases) {
    const char* got = dos::device_name(p);
    if (want) {
      ASSERT_NE(got, nullptr) << p;
      EXPECT_STREQ(got, want) << p;
    } else {
      EXPECT_EQ(got, nullptr) << p;
    }
  }
}

// ---- Shift JIS names ----

TEST_F(Path, ShiftJisNamesBecomeUtf8AndBack) {
  // 0x95 0x5C is one kanji whose trail byte is a backslash.
  ASSERT_EQ(dos::mkdir("C:\\\x95\x5C"), dos::E_OK);
  EXPECT_TRUE(testutil::exists(c / "表"));
  std::string h;
  ASSERT_EQ(dos::resolve("C:\\\x95\x5C\\\x83\x65\x83\x58\x83\x67.TXT", h, false), dos::E_OK);
  EXPECT_EQ(h, c / "表/テスト.TXT");
  testutil::write_file(h, "j");

  dos::FindData f;
  ASSERT_EQ(dos::findfirst("C:\\\x95\x5C\\*.*", 0, &f), dos::E_OK);
  EXPECT_STREQ(f.name, "\x83\x65\x83\x58\x83\x67.TXT");
  ASSERT_EQ(dos::findfirst("C:\\*.*", dos::FA_DIREC, &f), dos::E_OK);
  std::set<std::string> names;
  do names.insert(f.name);
  while (dos::findnext(&f) == dos::E_OK);
  EXPECT_TRUE(names.count("\x95\x5C")) << "the kanji comes back as its two bytes";

  // Half-width katakana are single bytes.
  EXPECT_EQ(dos::name_to_host("\xB1\xB2"), "ｱｲ");
  EXPECT_EQ(dos::name_from_host("ｱｲ"), "\xB1\xB2");
}

// Several code page 932 codes stand for the same character as another code
// (the NEC-selected IBM extensions, lead bytes 0xED and 0xEE; NEC row 13's
// copies of row 2's symbols; IBM extensions copying row 13): converted to a
// host name and back they come out as the other code.  Made from either
// code, an entry is found again from both, and the host name is the
// character itself.
struct SameChar {
  const char* what;
  std::string dos;    // the code a program gives
  std::string canon;  // the code the host name reads back as
  std::string host;
};
const SameChar kSameChars[] = {
    {"NEC-selected IBM extension", "\xEE\xE0", "\xFB\xFC", "髙"},
    {"NEC-selected IBM extension, read back with trail byte 0x5C", "\xED\x40", "\xFA\x5C", "纊"},
    {"NEC row 13 copy of row 2", "\x87\x90", "\x81\xE0", "≒"},
    {"NEC row 13 copy of row 2", "\x87\x9B", "\x81\xBF", "∩"},
    {"IBM extension copy of NEC row 13", "\xFA\x4A", "\x87\x54", "Ⅰ"},
    {"IBM extension copy of row 2", "\xFA\x54", "\x81\xCA", "￢"},
    {"plain kanji", "\x8A\xBF", "\x8A\xBF", "漢"},
    {"trail byte 0x5C", "\x95\x5C", "\x95\x5C", "表"},
};

TEST_F(Path, OneCharacterUnderEveryCodeFindsTheSameEntry) {
  int i = 0;
  for (const SameChar& k : kSameChars) {
    SCOPED_TRACE(k.what + (" " + k.host));
    const std::string base = "C:\\T" + std::to_string(i) + "\\";
    const std::string hbase = "T" + std::to_string(i++) + "/";
    mkdir_host(hbase);
    const std::string dir = base + k.dos + "dir";
    ASSERT_EQ(dos::mkdir(dir.c_str()), dos::E_OK);
    EXPECT_EQ(dos::mkdir(dir.c_str()), dos::E_ACCESS) << "made once, found again";
    EXPECT_EQ(dos::mkdir((base + k.canon + "DIR").c_str()), dos::E_ACCESS);
    EXPECT_EQ(host_names(c / hbase), std::set<std::string>{k.host + "dir"});
    int h = -1;
    ASSERT_EQ(dos::creat((dir + "\\" + k.dos + ".txt").c_str(), 0, &h), dos::E_OK);
    dos::close(h);
    EXPECT_TRUE(testutil::exists(c / (hbase + k.host + "dir/" + k.host + ".txt")));
    std::string found;
    EXPECT_TRUE(dos::fs::lookup(c / hbase, k.dos + "DIR", &found));
    EXPECT_EQ(found, k.host + "dir");

    for (const std::string& asked : {k.dos, k.canon}) {
      const std::string adir = base + asked + "DIR";
      std::string hp;
      ASSERT_EQ(dos::resolve((adir + "\\" + asked + ".TXT").c_str(), hp, true), dos::E_OK);
      EXPECT_EQ(hp, c / (hbase + k.host + "dir/" + k.host + ".txt"));
      ASSERT_EQ(dos::open((adir + "\\" + asked + ".TXT").c_str(), dos::O_READ, &h), dos::E_OK);
      dos::close(h);
      dos::FindData f;
      ASSERT_EQ(dos::findfirst(adir.c_str(), dos::FA_DIREC, &f), dos::E_OK);
      EXPECT_EQ(f.name, k.canon + "dir");
      EXPECT_EQ(f.attrib & dos::FA_DIREC, dos::FA_DIREC);
      ASSERT_EQ(dos::findfirst((base + asked + "*").c_str(), dos::FA_DIREC, &f), dos::E_OK);
      EXPECT_EQ(f.name, k.canon + "dir");
      ASSERT_EQ(dos::findfirst((adir + "\\" + asked + ".*").c_str(), 0, &f), dos::E_OK);
      EXPECT_EQ(f.name, k.canon + ".txt");
    }

    // Case twins beside a double-byte character: one entry for every
    // spelling, under every code of the character.
    file(hbase + k.host + "x.txt");
    file(hbase + k.host + "X.TXT");
    for (const std::string& asked : {k.dos + "x.txt", k.dos + "X.TXT", k.canon + "x.txt"}) {
      std::string hp;
      ASSERT_EQ(dos::resolve((base + asked).c_str(), hp, true), dos::E_OK);
      EXPECT_EQ(hp, c / (hbase + k.host + "X.TXT"));
    }

    // del and rmdir reach the entry by the code given.
    EXPECT_EQ(dos::system(("del " + dir + "\\" + k.dos + "*.* > nul").c_str()), 0);
    EXPECT_FALSE(testutil::exists(c / (hbase + k.host + "dir/" + k.host + ".txt")));
    EXPECT_EQ(dos::rmdir(dir.c_str()), dos::E_OK);
    EXPECT_FALSE(testutil::exists(c / (hbase + k.host + "dir")));
  }
}

TEST_F(Path, BytesWithoutCounterpartStay) {
  // 0x85 0x40 is unassigned in code page 932, 0xA0 and 0xFD too.
  for (const std::string n : {"\x85\x40.TXT", "A\xA0", "\xFD"}) {
    EXPECT_EQ(dos::name_to_host(n), n);
    std::string h;
    ASSERT_EQ(dos::resolve(("C:\\" + n).c_str(), h, false), dos::E_OK);
    testutil::write_file(h, "b");
    EXPECT_TRUE(testutil::exists(c / n));
    ASSERT_EQ(dos::resolve(("C:\\" + n).c_str(), h, true), dos::E_OK);
  }
  // Host names with no code page 932 form keep their UTF-8 bytes and are
  // found again from them; none turns into a separator (U+00A5 is 0x5C in
  // code page 932).
  file("café.txt");
  file("¥.txt");
  dos::FindData f;
  std::set<std::string> names;
  for (int e = dos::findfirst("*.TXT", 0, &f); e == dos::E_OK; e = dos::findnext(&f)) names.insert(f.name);
  EXPECT_TRUE(names.count("caf\xC3\xA9.txt"));
  EXPECT_TRUE(names.count("\xC2\xA5.txt"));
  std::string h;
  ASSERT_EQ(dos::resolve("CAF\xC3\xA9.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "café.txt");
  ASSERT_EQ(dos::resolve("\xC2\xA5.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "¥.txt");
}

TEST_F(Path, DosnamesBytesTurnsConversionOff) {
  ::setenv("DOSNAMES", "bytes", 1);
  ASSERT_EQ(dos::mkdir("C:\\\x95\x5C"), dos::E_OK);
  EXPECT_TRUE(testutil::exists(c / "\x95\x5C"));
  EXPECT_FALSE(testutil::exists(c / "表"));
  EXPECT_EQ(dos::name_from_host("表"), "表");
}

TEST(Env, SwitchCharacter) {
  ::unsetenv("DOSSWITCHAR");
  EXPECT_EQ(dos::getswchar(), '/');
  ::setenv("DOSSWITCHAR", "-", 1);
  EXPECT_EQ(dos::getswchar(), '-');
  ::setenv("DOSSWITCHAR", "--", 1);
  EXPECT_EQ(dos::getswchar(), '/');
  ::unsetenv("DOSSWITCHAR");
  EXPECT_EQ(dos::setenv("KIT_T", "1"), dos::E_OK);
  EXPECT_STREQ(dos::getenv("KIT_T"), "1");
  EXPECT_EQ(dos::setenv("KIT_T", nullptr), dos::E_OK);
  EXPECT_EQ(dos::getenv("KIT_T"), nullptr);
  EXPECT_EQ(dos::setenv("A=B", "1"), dos::E_BADENV);
}

}  // namespace
