// SPDX-License-Identifier: MIT
// The README's first command as a newcomer meets it: scripts/demo.sh, run
// on this build without rebuilding, installs the sample distribution in a
// real terminal (tmux, 80 x 25).  The test answers each screen as a user
// would, once it shows, and then looks at the scratch drive C:, the snapshot
// of the picture with the progress bar, and the terminal's settings.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

using testutil::shell_quote;

// The stamp mkpak gives every member of the demo's archives, as host time.
time_t demo_stamp() {
  struct tm tm {};
  tm.tm_year = 1994 - 1900;
  tm.tm_mon = 6 - 1;
  tm.tm_mday = 18;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// The entries of a host directory, "." and ".." left out.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The demo script as typed at a shell prompt, with none of the kit's
// settings from the test's environment; the terminal's settings are noted
// in `before` first.
std::string demo_command(const testutil::TempDir& tmp, const std::string& before) {
  std::string cmd = "stty -g > " + shell_quote(before) + " && exec env";
  for (const char* u : {"COMSPEC", "DOSDISPLAY", "DOSSNAPSHOT", "DOSDRIVE_C", "DOSCWD_C", "DOSFREE_C",
                        "DOSNAMES", "DOSSWITCHAR", "VARZO"})
    cmd += std::string(" -u ") + u;
  cmd += " TMPDIR=" + shell_quote(tmp.path) + " BUILD_DIR=" + shell_quote(BINARY_DIR) +
         " DEMO_NO_BUILD=1 bash " + shell_quote(std::string(SOURCE_DIR) + "/scripts/demo.sh");
  return cmd;
}

TEST(Demo, ScriptInstallsTheSampleDistributionInATerminal) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  const std::string dist = std::string(BINARY_DIR) + "/demo/dist";
  ASSERT_TRUE(testutil::exists(dist + "/install")) << "the sample distribution is not built";

  testutil::TempDir tmp;  // the script's TMPDIR: its scratch drive C: is made here
  const std::string before = tmp / "stty.before";
  std::string cmd = demo_command(tmp, before);

  testutil::Tmux t;
  ASSERT_TRUE(t.start({"/bin/sh", "-c", cmd}));
  ASSERT_TRUE(t.wait_for("Use the default path (Y/N)?", 30)) << t.capture();
  EXPECT_EQ(t.rows()[2], "║                           DEMO Install Program                               ║");
  EXPECT_EQ(t.rows()[6], "         Default Drive: C              Path: \\DEMO");
  t.keys({"y"});
  ASSERT_TRUE(t.wait_for("Proceed install (Y/N)?")) << t.capture();
  EXPECT_EQ(t.rows()[11], "                     Required           Drive C:");
  EXPECT_EQ(t.rows()[12].substr(0, 38), "         Diskspace    2100000 bytes   ") << t.capture();
  t.keys({"y"});

  // The picture, both archives, then SHOWDEMO.EXE lists what was installed.
  ASSERT_TRUE(t.wait_for("Press any key to go on.", 90)) << t.capture();
  const std::string listing = t.capture();
  EXPECT_NE(listing.find("The demo is installed in C:\\DEMO"), std::string::npos) << listing;
  for (const char* name : {"CATALOG.TXT", "GUIDE.TXT", "README.TXT", "SHOWDEMO.EXE", "説明.TXT"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  EXPECT_NE(listing.find("5 files, "), std::string::npos) << listing;
  t.keys({"Space"});
  ASSERT_TRUE(t.wait_for("Do you want to delete this demo (Y/N)", 30)) << t.capture();
  t.keys({"n"});
  ASSERT_TRUE(t.wait_for("SHOWDEMO.EXE then press RETURN")) << t.capture();
  ASSERT_TRUE(t.wait_exit(30)) << t.capture();
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_TRUE(t.wait_for("Remove it all with: rm -rf")) << t.capture();
  EXPECT_NE(t.capture().find("The installer left C:\\DEMO there."), std::string::npos) << t.capture();

  // The terminal has its settings back.
  testutil::RunOptions o;
  o.no_stdin = true;
  auto after = testutil::run({"/bin/sh", "-c", "stty -g < " + shell_quote(t.tty())}, o);
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(trimmed(after.out), trimmed(testutil::read_file(before)));

  // The scratch drive: C:\DEMO holds the members, byte for byte, with their
  // stamps, next to the snapshot.
  std::vector<std::string> made;
  for (auto& e : entries(tmp.path))
    if (e.rfind("dosdemo-", 0) == 0) made.push_back(tmp / e);
  ASSERT_EQ(made.size(), 1u);
  const std::string demo = made[0] + "/DEMO";
  const std::string stage = std::string(BINARY_DIR) + "/demo/stage";
  const std::string src = std::string(SOURCE_DIR) + "/demo/src";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"SHOWDEMO.EXE", stage + "/SHOWDEMO.EXE"},
      {"README.TXT", src + "/README.TXT"},
      {"CATALOG.TXT", stage + "/CATALOG.TXT"},
      {"GUIDE.TXT", src + "/DOCS/GUIDE.TXT"},
      {"説明.TXT", src + "/DOCS/説明.TXT"},
  };
  EXPECT_EQ(entries(demo).size(), files.size());
  const time_t stamp = demo_stamp();
  for (auto& [name, origin] : files) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat((demo + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, stamp);
    EXPECT_TRUE(testutil::read_file(demo + "/" + name) == testutil::read_file(origin));
  }
  // The script asks for at least what it restores (line 3), as the README
  // tells authors to do.  The sanitizers' SHOWDEMO.EXE is many times the
  // size of the one a distribution carries: only the plain build counts.
#if !defined(__SANITIZE_ADDRESS__)
  long restored = 0;
  for (auto& [name, origin] : files) restored += static_cast<long>(testutil::read_file(demo + "/" + name).size());
  std::string script = testutil::read_file(dist + "/install.cmd");
  size_t l3 = script.find('\n', script.find('\n') + 1) + 1;
  EXPECT_GE(std::atol(script.c_str() + l3), restored);
#endif

  // The snapshot: the picture, and over it the first archive's bar at 100 per
  // cent (row 20, column 30 of its row: pixels 232..335 of rows 288..297, in
  // yellow) above the line in blue.
  int w = 0, h = 0;
  auto rgb = testutil::read_png_rgb(made[0] + "/screen.png", &w, &h);
  ASSERT_FALSE(rgb.empty());
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  auto pixel = [&](int x, int y) {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    char s[8];
    std::snprintf(s, sizeof s, "%02X%02X%02X", p[0], p[1], p[2]);
    return std::string(s);
  };
  for (int y = 288; y <= 297; y++)
    for (int x : {232, 283, 335}) EXPECT_EQ(pixel(x, y), "FFFF55") << x << "," << y;
  for (int x : {232, 335}) EXPECT_EQ(pixel(x, 298), "0000AA") << x;
  EXPECT_NE(pixel(336, 292), "FFFF55");
  std::vector<std::string> colours;
  for (int y = 0; y < h; y += 16)
    for (int x = 0; x < w; x += 16)
      if (std::find(colours.begin(), colours.end(), pixel(x, y)) == colours.end()) colours.push_back(pixel(x, y));
  EXPECT_GE(colours.size(), 4u) << "no picture under the bar";
}

// Ctrl-C while the picture shows is a key for the viewer, not a signal to
// the shell running the script: the installation goes on, and the script
// still prints its closing lines.
TEST(Demo, CtrlCAtThePictureStillEndsTheScriptProperly) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(testutil::exists(std::string(BINARY_DIR) + "/demo/dist/install"));
  testutil::TempDir tmp;
  const std::string before = tmp / "stty.before";
  testutil::Tmux t;
  ASSERT_TRUE(t.start({"/bin/sh", "-c", demo_command(tmp, before)}));
  ASSERT_TRUE(t.wait_for("Use the default path (Y/N)?", 30)) << t.capture();
  t.keys({"y"});
  ASSERT_TRUE(t.wait_for("Proceed install (Y/N)?")) << t.capture();
  t.keys({"y"});
  ASSERT_TRUE(t.wait_for("\u2580", 30)) << "no picture\n" << t.capture();
  t.keys({"C-c"});
  ASSERT_TRUE(t.wait_for("Press any key to go on.", 90)) << t.capture();
  t.keys({"Space"});
  ASSERT_TRUE(t.wait_for("Do you want to delete this demo (Y/N)", 30)) << t.capture();
  t.keys({"y"});
  ASSERT_TRUE(t.wait_exit(30)) << t.capture();
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_TRUE(t.wait_for("Remove it all with: rm -rf")) << t.capture();
  EXPECT_NE(t.capture().find("The demo was removed again: nothing is left there."), std::string::npos)
      << t.capture();
  testutil::RunOptions o;
  o.no_stdin = true;
  auto after = testutil::run({"/bin/sh", "-c", "stty -g < " + shell_quote(t.tty())}, o);
  EXPECT_EQ(trimmed(after.out), trimmed(testutil::read_file(before)));
}

// Leaving at the first question: the script says that nothing was
// installed, on a line of its own below the screen.
TEST(Demo, LeavingAtTheFirstQuestionIsSaid) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(testutil::exists(std::string(BINARY_DIR) + "/demo/dist/install"));
  for (const char* key : {"Escape", "C-c"}) {
    SCOPED_TRACE(key);
    testutil::TempDir tmp;
    testutil::Tmux t;
    ASSERT_TRUE(t.start({"/bin/sh", "-c", demo_command(tmp, tmp / "stty.before")}));
    ASSERT_TRUE(t.wait_for("Use the default path (Y/N)?", 30)) << t.capture();
    t.keys({key});
    ASSERT_TRUE(t.wait_for("Remove it all with: rm -rf", 30)) << t.capture();
    std::string status = std::string(key) == "Escape" ? "1" : "130";
    EXPECT_NE(t.capture().find("Nothing was installed (the installer ended with status " + status + ")."),
              std::string::npos)
        << t.capture();
    EXPECT_EQ(t.capture().find("C:\\DEMO there"), std::string::npos) << t.capture();
  }
}

}  // namespace
