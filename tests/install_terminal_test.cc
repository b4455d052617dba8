// SPDX-License-Identifier: MIT
// The installer end to end in a real terminal (tmux, 80 x 25), as a user
// runs it from a distribution directory: the screen row by row, the
// programs it starts and where, the files, and the terminal afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/hostile_util.h"
#include "tests/install_dist.h"
#include "tests/testutil.h"

namespace {

using installtest::Dist;
using installtest::Term;
using Strings = std::vector<std::string>;

// Repeats a UTF-8 character.
std::string rep(const std::string& c, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += c;
  return s;
}

// The screen of the Overview's example while "Proceed install (Y/N)? "
// waits: the layout table, with title DEMO, C:\DEMO, 300000 bytes required
// and 1048576 free.
Strings expected_screen(const std::string& row8, const std::string& row24) {
  Strings s(25);
  s[0] = "╔" + rep("═", 78) + "╗";
  s[1] = "║" + std::string(78, ' ') + "║";
  // "DEMO Install Program" centred with its line end: column 29.
  s[2] = "║" + std::string(27, ' ') + "DEMO Install Program" + std::string(31, ' ') + "║";
  s[3] = s[1];
  s[4] = "╚" + rep("═", 78) + "╝";
  s[6] = std::string(9, ' ') + "Default Drive: C              Path: \\DEMO";
  s[7] = row8;
  s[22] = rep("─", 80);
  s[23] = row24;
  return s;
}

// Starts the installer in the distribution directory through a shell that
// records the terminal's settings before and after it.
bool start_recording_stty(Term& term, const Dist& d, const std::string& before,
                          const std::string& after) {
  // The shell catches Ctrl-C itself (the installer's own handling stays), so
  // that it lives on to record the settings after the installer ends.
  std::string cmd = "trap true INT; stty -g > " + testutil::shell_quote(before) + "; env";
  for (auto& u : Dist::unset()) cmd += " -u " + u;
  cmd += " " + testutil::shell_quote(INSTALL_BIN) + "; s=$?; stty -g > " + testutil::shell_quote(after) +
         "; exit $s";
  return term.t.start({"/bin/sh", "-c", cmd}, d.env(), d.dist);
}

TEST(InstallTerminal, OverviewExampleEndToEnd) {
  Dist d;
  d.script({"DEMO", "C:\\DEMO", "300000", "DEMO.PIC", "", "The demonstration", ":EXP",
            "30 20 14 1 15 DEMO.LZH", ":RUN", "DEMO.EXE", ":"});
  testutil::write_file(d.dist + "/DEMO.PIC", "picture");
  d.archive("DEMO.LZH", {"README.TXT"});
  Dist::copy_program(FAKE_PROG_BIN, d.dist + "/DEMO.LZH/DEMO.EXE");
  std::string before = d.tmp / "stty.before", after = d.tmp / "stty.after";
  Term term;
  ASSERT_TRUE(start_recording_stty(term, d, before, after));
  ASSERT_TRUE(term.t.wait_for("Use the default path (Y/N)?"));

  // The opening screen and the first question.
  Strings first = expected_screen(std::string(9, ' ') + "Use the default path (Y/N)?",
                                  std::string(9, ' ') + "Press <Esc> to exit install program");
  EXPECT_EQ(term.t.rows(), first) << term.t.capture();
  EXPECT_EQ(term.t.cursor(), std::make_pair(38, 8));

  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  Strings proceed = expected_screen(std::string(9, ' ') + "Use the default path (Y/N)? Y",
                                    std::string(9, ' ') + "Proceed install (Y/N)?");
  // Row 12: the drive heading at column 22; row 13: the required figure in
  // columns 21-29, the free figure in columns 40-48, "bytes" in 51-55.
  proceed[11] = std::string(21, ' ') + "Required           Drive C:";
  proceed[12] = std::string(9, ' ') + "Diskspace     300000 bytes      1048576  bytes";
  EXPECT_EQ(term.t.rows(), proceed) << term.t.capture();
  EXPECT_EQ(term.t.cursor(), std::make_pair(33, 24));

  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit()) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_TRUE(term.at(10, 24, "Preparing Installation, Please Wait..."));

  auto calls = d.calls();
  ASSERT_EQ(calls.size(), 3u) << testutil::read_file(d.log);
  EXPECT_EQ(calls[0], (Strings{d.dist, "imgshow", "DEMO.PIC"}));
  EXPECT_EQ(calls[1][0], d.dist);
  EXPECT_EQ(Dist::args(calls[1]), (Strings{"30", "20", "14", "1", "15", "DEMO.LZH", "C:\\DEMO\\", "*.*"}));
  EXPECT_EQ(calls[2], (Strings{d.c + "/DEMO", "DEMO.EXE"}));
  EXPECT_TRUE(testutil::exists(d.c + "/DEMO/README.TXT"));

  std::string b = testutil::read_file(before), a = testutil::read_file(after);
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(a, b);
}

TEST(InstallTerminal, LeavingEarlyGivesTheTerminalBack) {
  struct Case {
    std::vector<std::string> keys;
    int status;  // -1: any failure status
  } cases[] = {{{"Escape"}, 1}, {{"n", "Escape"}, 1}, {{"C-c"}, -1}, {{"n", "e", "C-c"}, -1}};
  for (const Case& c : cases) {
    Dist d;
    d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
    std::string before = d.tmp / "stty.before", after = d.tmp / "stty.after";
    Term term;
    ASSERT_TRUE(start_recording_stty(term, d, before, after));
    ASSERT_TRUE(term.t.wait_for("Use the default path (Y/N)?"));
    for (auto& k : c.keys) {
      term.t.keys({k});
      usleep(150000);
    }
    ASSERT_TRUE(term.t.wait_exit()) << c.keys.back() << term.t.capture();
    if (c.status >= 0) {
      EXPECT_EQ(term.t.exit_status(), c.status) << c.keys.back();
    } else {
      EXPECT_NE(term.t.exit_status(), 0) << c.keys.back();
    }
    std::string b = testutil::read_file(before);
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(testutil::read_file(after), b) << c.keys.size();
    EXPECT_FALSE(testutil::exists(d.c + "/DEMO"));
  }
}

TEST(InstallTerminal, PathEditorInTheDialogue) {
  // N, drive E, then the default \DEMO edited in the field: Esc clears it,
  // a new path is typed, Home and Ins insert in front, Del and Backspace
  // remove.  The cursor's shapes reach the terminal as DECSCUSR sequences.
  Dist d;
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
  ::mkdir((d.tmp / "e").c_str(), 0755);
  std::string raw = d.tmp / "raw";
  Term term;
  ASSERT_TRUE(term.start(d, {"DOSDRIVE_E=" + d.tmp / "e"}));
  testutil::RunOptions o;
  o.no_stdin = true;
  testutil::run({"/usr/bin/tmux", "-L", term.t.socket(), "pipe-pane", "-t", "t", "cat >> " + raw}, o);
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: "));
  term.t.literal("e");
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\DEMO_______________"));
  term.t.keys({"Escape"});
  ASSERT_TRUE(term.wait_at(40, 10, "Path: ____________________"));
  term.t.literal("\\SUB");
  term.t.keys({"Home"});
  term.t.keys({"IC"});
  term.t.literal("\\TOP");
  term.t.keys({"DC"});  // the '\' of \SUB
  term.t.keys({"End", "BSpace"});
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\TOPSU______________")) << term.t.capture();
  EXPECT_EQ(term.t.cursor(), std::make_pair(52, 10));
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_TRUE(testutil::exists(d.tmp / "e/TOPSU"));
  std::string out = testutil::read_file(raw);
  size_t block = out.find("\x1b[2 q"), thin = out.rfind("\x1b[4 q");
  EXPECT_NE(block, std::string::npos);
  EXPECT_NE(thin, std::string::npos);
  EXPECT_LT(block, thin);
}

#if defined(EXPAK_BIN) && defined(MKPAK_BIN)
TEST(InstallTerminal, RealExtractorRestoresTheArchive) {
  Dist d;
  std::string src = d.tmp / "src";
  ::mkdir(src.c_str(), 0755);
  std::string text, bin;
  for (int i = 0; i < 400; i++) text += "line " + std::to_string(i) + " of the demonstration\r\n";
  for (int i = 0; i < 5000; i++) bin += static_cast<char>((i * 7919) >> 3);
  testutil::write_file(src + "/README.TXT", text);
  testutil::write_file(src + "/DATA.BIN", bin);
  testutil::RunOptions o;
  o.no_stdin = true;
  auto mk = testutil::run({MKPAK_BIN, "-c", d.dist + "/DEMO.LZH", "-C", src, "--time", "2001-02-03 04:05:06",
                           "README.TXT", "DATA.BIN"},
                          o);
  ASSERT_EQ(mk.status, 0) << mk.err;
  Dist::copy_program(EXPAK_BIN, d.dist + "/expak");
  d.script({"DEMO", "C:\\DEMO", "10000", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":RUN", "D:\\RUNME", ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_EQ(testutil::read_file(d.c + "/DEMO/README.TXT"), text);
  EXPECT_EQ(testutil::read_file(d.c + "/DEMO/DATA.BIN"), bin);
  std::tm tm{};
  tm.tm_year = 101;
  tm.tm_mon = 1;
  tm.tm_mday = 3;
  tm.tm_hour = 4;
  tm.tm_min = 5;
  tm.tm_sec = 6;
  tm.tm_isdst = -1;
  struct stat st;
  ASSERT_EQ(stat((d.c + "/DEMO/README.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, std::mktime(&tm));
  auto runs = d.calls_of("RUNME");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], d.c + "/DEMO");
}

// The state of process `pid` ('R', 'S', 'Z', ...), or 0 when there is none.
char process_state(pid_t pid) {
  std::string stat = testutil::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : 0;
}

// The installer ended by SIGTERM while the extractor waits at its directory
// query (VARZO=-x): the extractor ends with it, instead of going on alone
// on a terminal that the shell has back.
TEST(InstallTerminal, AnInstallerEndedBySigtermEndsItsExtractor) {
  Dist d;
  testutil::write_file(d.dist + "/DEMO.LZH", hostile::archive({{"SUB\\F.TXT", "f\n"}}));
  Dist::copy_program(EXPAK_BIN, d.dist + "/expak");
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":"});
  std::string pidfile = d.tmp / "pid", cmd = "echo $$ > " + testutil::shell_quote(pidfile) + "; exec env";
  for (auto& u : Dist::unset()) cmd += " -u " + u;
  cmd += " VARZO=-x " + testutil::shell_quote(INSTALL_BIN);
  Term term;
  ASSERT_TRUE(term.t.start({"/bin/sh", "-c", cmd}, d.env(), d.dist));
  ASSERT_TRUE(term.t.wait_for("(Y/N)?")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_for("Make directory? [Y/N]")) << term.t.capture();
  pid_t installer = atoi(testutil::read_file(pidfile).c_str());
  ASSERT_GT(installer, 0);
  std::string p = std::to_string(installer);
  pid_t expak = atoi(testutil::read_file("/proc/" + p + "/task/" + p + "/children").c_str());
  ASSERT_GT(expak, 0) << "no child of the installer";
  kill(installer, SIGTERM);
  ASSERT_TRUE(term.t.wait_exit(10)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 128 + SIGTERM);
  char st = process_state(expak);
  EXPECT_TRUE(st == 0 || st == 'Z') << "the extractor runs on (state " << st << ")";
  if (st != 0 && st != 'Z') kill(expak, SIGKILL);
  EXPECT_FALSE(testutil::exists(d.c + "/DEMO/SUB"));
}

// The extractor run by the installer keeps its ways on the installer's
// screen: its last mode set clears it, and what it said there is not
// written again when it ends (it did not make the screen).
TEST(InstallTerminal, ExtractorMessagesAreNotWrittenAgainOnTheInstallersScreen) {
  Dist d;
  hostile::Mem bad{"A.TXT", "a damaged member\r\n"};
  bad.crc = 0x1234;  // "CRC err"
  testutil::write_file(d.dist + "/DEMO.LZH", hostile::archive({bad}));
  Dist::copy_program(EXPAK_BIN, d.dist + "/expak");
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_TRUE(testutil::exists(d.c + "/DEMO/A.TXT"));
  EXPECT_EQ(term.t.capture().find("CRC err"), std::string::npos) << term.t.capture();
}
#endif

}  // namespace
