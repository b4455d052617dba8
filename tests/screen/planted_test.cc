// SPDX-License-Identifier: MIT
// What another program could have planted for the display: a link where the
// snapshot's temporary file would go, and a shared display record whose
// numbers point outside the screen.  The programs run as processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos/screen/display.h"
#include "tests/decoys.h"
#include "tests/testutil.h"

extern char** environ;

namespace {

// The environment of this test without the display's variables, plus `add`.
std::vector<std::string> child_env(const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    if (!strncmp(*e, "DOSDISPLAY=", 11) || !strncmp(*e, "DOSSNAPSHOT=", 12)) continue;
    env.push_back(*e);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

// Starts testcon with `args` once `before(pid)` has run with its process
// id, and returns its exit status.
int testcon_after(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::function<void(pid_t)>& before) {
  int go[2];
  if (::pipe(go) != 0) return -1;
  std::vector<std::string> argv = {TESTCON_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  std::vector<std::string> envs = env;
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(go[1]);
    char c;
    if (::read(go[0], &c, 1) != 1) _exit(99);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::setsid();  // no controlling terminal, as in CI
    ::execve(av[0], av.data(), ev.data());
    _exit(98);
  }
  ::close(go[0]);
  before(pid);
  if (::write(go[1], "g", 1) != 1) return -1;
  ::close(go[1]);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// The snapshot is written to a new file of an unforeseeable name beside the
// target and renamed over it: links planted under the name a process id
// gives, or at the target itself, are never written through.
TEST(Planted, SnapshotNeverWritesThroughALink) {
  testutil::TempDir dir, far;
  decoys::file(far / "VICTIM", "victim");
  decoys::file(far / "TARGET", "target");
  decoys::Record before = decoys::take(far.path);
  std::string shot = dir / "shot.png";
  ASSERT_EQ(::symlink((far / "TARGET").c_str(), shot.c_str()), 0);
  int st = testcon_after({"mode:12", "pixel:1,1,4"}, child_env({"DOSSNAPSHOT=" + shot}), [&](pid_t pid) {
    for (const std::string& n : std::vector<std::string>{".tmp" + std::to_string(pid), ".tmp", ".XXXXXX"})
      EXPECT_EQ(::symlink((far / "VICTIM").c_str(), (shot + n).c_str()), 0);
  });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(decoys::changes(before, decoys::take(far.path)), "");
  // The target is a new file now, a PNG, with the mode of a new file.
  struct stat sb;
  ASSERT_EQ(::lstat(shot.c_str(), &sb), 0);
  ASSERT_TRUE(S_ISREG(sb.st_mode));
  mode_t um = ::umask(0);
  ::umask(um);
  EXPECT_EQ(sb.st_mode & 0777, 0666 & ~um);
  EXPECT_EQ(testutil::read_file(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Nothing else is left in the directory but the planted links.
  decoys::Record left = decoys::take(dir.path);
  EXPECT_EQ(left.size(), 4u);
}

// A display record of this user with the right magic and size, but a cursor
// and a terminal row far off the screen and a mode no program could set: the
// program that maps it writes inside its cells and ends normally.
TEST(Planted, DisplayRecordPointingOffTheScreen) {
  struct Case {
    int32_t cx, cy, top, mode;
  } cases[] = {
      {5000, 2000, 1, 3},
      {-7, -1, 0, 3},
      {81, 26, INT32_MAX, 3},
      {1, 1, INT32_MIN, 0x77},
      {INT32_MIN, INT32_MAX, 5, 0x12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.cx) + "," + std::to_string(k.cy) + " top " + std::to_string(k.top));
    testutil::TempDir dir;
    std::string file = dir / "display";
    std::vector<char> rec(sizeof(dos::display::State), 0);
    auto* s = reinterpret_cast<dos::display::State*>(rec.data());
    memcpy(s->magic, "DOSDISP1", 8);
    s->size = sizeof(dos::display::State);
    s->mode = k.mode;
    s->cx = k.cx;
    s->cy = k.cy;
    s->term_top = k.top;
    testutil::write_file(file, std::string(rec.data(), rec.size()));
    ::chmod(file.c_str(), 0600);
    int st = testcon_after({"puts:hello\\r\\nworld", "pixel:3,3,9"}, child_env({"DOSDISPLAY=" + file}),
                           [](pid_t) {});
    EXPECT_EQ(st, 0);
    std::string after = testutil::read_file(file);
    ASSERT_EQ(after.size(), rec.size());
    const auto* a = reinterpret_cast<const dos::display::State*>(after.data());
    EXPECT_GE(a->cx, 1);
    EXPECT_LE(a->cx, dos::display::COLS);
    EXPECT_GE(a->cy, 1);
    EXPECT_LE(a->cy, dos::display::ROWS);
    EXPECT_GE(a->term_top, 0);
    EXPECT_NE(dos::display::mode_info(a->mode), nullptr);
  }
}

}  // namespace
