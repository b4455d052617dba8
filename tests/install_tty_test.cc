// SPDX-License-Identifier: MIT
// The terminal while the installer runs, as a user types into it: keys
// typed ahead while programs run, Ctrl-C at any moment, characters of more
// than one byte, Alt keys, a terminal too small for the screen, and the
// terminal's settings afterwards.  The installer runs in tmux under a shell
// that traps SIGINT and records `stty -g` before and after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "tests/install_dist.h"
#include "tests/testutil.h"

namespace {

using installtest::Dist;
using installtest::Term;
using testutil::shell_quote;
using Strings = std::vector<std::string>;

// The installer under a parent shell that notes a SIGINT it receives in
// `parent` and the terminal's settings in stty.before and stty.after.
struct Session {
  Dist d;
  Term term;
  std::string before = d.tmp / "stty.before", after = d.tmp / "stty.after", parent = d.tmp / "parent";
  explicit Session(int cols = 80, int rows = 25) : term(cols, rows) {}

  bool start(const Strings& extra_env = {}, const std::string& program = INSTALL_BIN) {
    std::string cmd = "trap 'echo INT >> " + shell_quote(parent) + "' INT; stty -g > " + shell_quote(before) +
                      "; env";
    for (auto& u : Dist::unset()) cmd += " -u " + u;
    cmd += " " + shell_quote(program) + "; s=$?; stty -g > " + shell_quote(after) + "; exit $s";
    Strings env = d.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return term.t.start({"/bin/sh", "-c", cmd}, env, d.dist);
  }
  // The installer ended with `status`, its parent saw no SIGINT and the
  // terminal has the settings it had.
  void expect_clean_end(int status) {
    ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
    EXPECT_EQ(term.t.exit_status(), status) << term.t.capture();
    EXPECT_FALSE(testutil::exists(parent)) << "the parent shell got SIGINT";
    std::string b = testutil::read_file(before);
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(testutil::read_file(after), b);
  }
};

// The pane's rows, trailing blanks trimmed, however large it is now.
Strings pane_rows(testutil::Tmux& t) {
  Strings r;
  std::string cap = t.capture(), line;
  for (size_t at = 0; at < cap.size(); at++) {
    if (cap[at] != '\n') {
      line += cap[at];
      continue;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    r.push_back(line);
    line.clear();
  }
  r.resize(25);
  return r;
}

std::string rep(const std::string& c, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += c;
  return s;
}

// A host program (a shell script, not one of the kit's) for the ":RUN"
// list: notes its start and the terminal's settings, waits for `go` (at
// most 10 s), notes its end.
void sleeper(const Dist& d, const std::string& name, const std::string& log, const std::string& go) {
  ::mkdir((d.dist + "/DEMO.LZH").c_str(), 0755);
  std::string path = d.dist + "/DEMO.LZH/" + name;
  testutil::write_file(path, "#!/bin/sh\nstty -g > " + shell_quote(log + ".stty") + "\necho started >> " +
                                 shell_quote(log) + "\ni=0\nwhile [ ! -e " + shell_quote(go) +
                                 " ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\necho ended >> " +
                                 shell_quote(log) + "\n");
  ::chmod(path.c_str(), 0755);
}

bool wait_file(const std::string& file, const std::string& text, double seconds = 10) {
  for (int i = 0; i < seconds * 20; i++) {
    if (testutil::read_file(file).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// Keys typed while a ":RUN" host program runs are that program's (it has
// the terminal in the user's mode, as a shell's job), and the screen is
// repainted after it, however its echo scrolled the terminal; Ctrl-C
// reaches that program alone.  What it left unread is typed-ahead input
// that the removal question throws away.
TEST(InstallTty, RunProgramIsAJobAndTheScreenComesBack) {
  struct Case {
    const char* what;
    Strings keys;      // typed while the program runs
    bool interrupted;  // the keys end it
  } cases[] = {
      {"Enter and letters typed ahead", {"x", "Enter", "y", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter",
                                         "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter",
                                         "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "y"},
       false},
      {"Ctrl-C", {"C-c"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session r;
    std::string log = r.d.tmp / "slow.log", go = r.d.tmp / "go";
    sleeper(r.d, "SLOW", log, go);
    r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":RUN", "SLOW", ":DEL",
                "*.*", ":"});
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
    r.term.t.literal("y");
    ASSERT_TRUE(r.term.wait_at(10, 24, "Proceed install (Y/N)? ")) << r.term.t.capture();
    r.term.t.literal("y");
    ASSERT_TRUE(wait_file(log, "started")) << r.term.t.capture();
    for (auto& k : c.keys) r.term.t.keys({k});
    if (c.interrupted) {
      ASSERT_TRUE(r.term.t.wait_for("Do you want to delete this demo (Y/N)")) << r.term.t.capture();
      EXPECT_EQ(testutil::read_file(log), "started\n") << "Ctrl-C did not reach the program";
    } else {
      usleep(300000);
      testutil::write_file(go, "");
      ASSERT_TRUE(wait_file(log, "ended"));
      ASSERT_TRUE(r.term.t.wait_for("Do you want to delete this demo (Y/N)")) << r.term.t.capture();
    }
    // The program had the terminal as the user set it.
    EXPECT_EQ(testutil::read_file(log + ".stty"), testutil::read_file(r.before));
    // The whole screen where it was, and nothing typed on it.
    usleep(300000);
    Strings rows = r.term.t.rows();
    EXPECT_EQ(rows[0], "╔" + rep("═", 78) + "╗") << r.term.t.capture();
    EXPECT_NE(rows[2].find("DEMO Install Program"), std::string::npos);
    EXPECT_EQ(rows[7], "         Use the default path (Y/N)? Y");
    EXPECT_EQ(rows[22], rep("─", 80));
    EXPECT_EQ(rows[23], "         Preparing Installation, Please Wait...");
    for (int y : {8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 21, 24}) EXPECT_EQ(rows[y], "") << "row " << y + 1;
    // What was typed ahead did not answer the question.
    usleep(300000);
    EXPECT_EQ(r.term.t.exit_status(), -1) << r.term.t.capture();
    EXPECT_TRUE(testutil::exists(r.d.c + "/DEMO/SLOW"));
    r.term.t.literal("n");
    ASSERT_TRUE(r.term.t.wait_for("SLOW then press RETURN")) << r.term.t.capture();
    // The hint stands alone on the message line's row.
    EXPECT_EQ(r.term.row(24), std::string(28, ' ') + "SLOW then press RETURN");
    r.expect_clean_end(0);
  }
}

// Ctrl-C while the picture shows is a key for the viewer (one of the
// kit's programs, which shares the terminal's mode): no signal reaches the
// installer's parent, and the installation goes on.
TEST(InstallTty, CtrlCAtThePictureGoesOn) {
  Session r;
  Dist::copy_program(IMGSHOW_BIN, r.d.dist + "/imgshow");
  testutil::write_file(r.d.dist + "/DEMO.PNG", testutil::read_file(std::string(BINARY_DIR) + "/demo/dist/DEMO.PNG"));
  r.d.archive("DEMO.LZH", {"README.TXT"});
  r.d.script({"DEMO", "C:\\DEMO", "0", "DEMO.PNG", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":"});
  ASSERT_TRUE(r.start());
  ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
  r.term.t.literal("y");
  ASSERT_TRUE(r.term.wait_at(10, 24, "Proceed install (Y/N)? "));
  r.term.t.literal("y");
  ASSERT_TRUE(r.term.t.wait_for("▀")) << "no picture\n" << r.term.t.capture();
  r.term.t.keys({"C-c"});
  r.expect_clean_end(0);
  EXPECT_TRUE(testutil::exists(r.d.c + "/DEMO/README.TXT"));
}

// A character of two bytes in UTF-8 and Alt+Y (Esc, y) are one key each at
// the first question: each takes the default, and "Proceed install" waits.
TEST(InstallTty, ACharacterAndAnAltKeyAreOneKeyEach) {
  struct Case {
    const char* what;
    std::string literal;  // typed as it stands
    Strings keys;         // else these tmux keys
    std::string echo;     // what the first question shows after it
  } cases[] = {
      {"é", "é", {}, "Use the default path (Y/N)? é"},
      {"Alt+Y", "", {"M-y"}, "Use the default path (Y/N)?"},
      {"a Japanese character", "日", {}, "Use the default path (Y/N)?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session r;
    r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
    if (!c.literal.empty()) r.term.t.literal(c.literal);
    else r.term.t.keys(c.keys);
    ASSERT_TRUE(r.term.wait_at(10, 24, "Proceed install (Y/N)? ")) << r.term.t.capture();
    usleep(400000);
    EXPECT_EQ(r.term.row(8), "         " + c.echo);
    EXPECT_EQ(r.term.t.exit_status(), -1) << "the installation went on unasked";
    EXPECT_FALSE(testutil::exists(r.d.c + "/DEMO"));
    r.term.t.literal("n");
    ASSERT_TRUE(r.term.wait_at(10, 24, "Press <Esc> to exit install program")) << r.term.t.capture();
    r.term.t.keys({"Escape"});
    r.expect_clean_end(1);
  }
}

// A 60 x 20 terminal is told what the screen needs, and the dialogue shows
// once it is made 80 x 25; Esc there leaves as at the first question, and
// Ctrl-C as Ctrl-Break does there (ended as by SIGINT, the parent untouched).
TEST(InstallTty, SmallTerminalIsToldAndWaitedFor) {
  for (const char* how : {"resize", "Escape", "C-c"}) {
    SCOPED_TRACE(how);
    bool resize = std::string(how) == "resize";
    Session r(60, 20);
    r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.term.t.wait_for("needs 80 × 25, this terminal is 60 × 20")) << r.term.t.capture();
    usleep(200000);
    EXPECT_EQ(r.term.t.capture().find("Install Program"), std::string::npos) << "drawn cropped";
    if (resize) {
      r.term.t.resize(80, 25);
      ASSERT_TRUE(r.term.t.wait_for("Use the default path (Y/N)?")) << r.term.t.capture();
      usleep(200000);
      Strings rows = pane_rows(r.term.t);
      EXPECT_EQ(rows[0], "╔" + rep("═", 78) + "╗") << r.term.t.capture();
      EXPECT_EQ(rows[4], "╚" + rep("═", 78) + "╝");
      EXPECT_EQ(rows[22], rep("─", 80));
      EXPECT_EQ(rows[23], "         Press <Esc> to exit install program");
      EXPECT_EQ(rows[7], "         Use the default path (Y/N)?");
      EXPECT_EQ(r.term.t.cursor(), std::make_pair(38, 8));
      r.term.t.keys({"Escape"});
    } else {
      r.term.t.keys({how});
    }
    r.expect_clean_end(std::string(how) == "C-c" ? 128 + SIGINT : 1);
  }
}

// Keys typed while the terminal is too small, during a key read, are that
// read's and the next ones', in the order typed: Esc typed there leaves at
// the first question (it does not wait to answer a later one), and letters
// typed into the path editor come before those typed after the resize.
TEST(InstallTty, KeysTypedWhileTheTerminalIsSmallComeInOrder) {
  {
    SCOPED_TRACE("Esc at the first question");
    Session r;
    r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
    r.term.t.resize(60, 20);
    ASSERT_TRUE(r.term.t.wait_for("needs 80 × 25, this terminal is 60 × 20")) << r.term.t.capture();
    r.term.t.keys({"Escape"});
    usleep(300000);
    r.term.t.resize(80, 25);
    usleep(300000);
    r.term.t.literal("y");
    usleep(300000);
    r.term.t.literal("y");
    r.expect_clean_end(1);
    EXPECT_FALSE(testutil::exists(r.d.c + "/DEMO"));
  }
  {
    SCOPED_TRACE("letters in the path editor");
    Session r;
    r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
    r.term.t.literal("nc");
    ASSERT_TRUE(r.term.wait_at(40, 10, "Path: \\DEMO_")) << r.term.t.capture();
    r.term.t.resize(60, 20);
    ASSERT_TRUE(r.term.t.wait_for("needs 80 × 25, this terminal is 60 × 20")) << r.term.t.capture();
    r.term.t.literal("Z");
    usleep(100000);
    r.term.t.literal("Y");
    usleep(200000);
    r.term.t.resize(80, 25);
    ASSERT_TRUE(r.term.wait_at(40, 10, "Path: \\DEMOZY_")) << r.term.t.capture();
    r.term.t.literal("X");
    ASSERT_TRUE(r.term.wait_at(40, 10, "Path: \\DEMOZYX_")) << r.term.t.capture();
    r.term.t.keys({"Enter"});
    ASSERT_TRUE(r.term.wait_at(10, 24, "Proceed install (Y/N)? ")) << r.term.t.capture();
    r.term.t.literal("n");
    ASSERT_TRUE(r.term.wait_at(10, 24, "Press <Esc> to exit install program")) << r.term.t.capture();
    r.term.t.keys({"Escape"});
    r.expect_clean_end(1);
  }
}

// Leaving at a question, with Ctrl-C or (where it leaves) Esc: the cursor
// ends at the start of a line below everything the screen shows, where the
// shell's prompt then comes; nothing drawn is scrolled away.
TEST(InstallTty, LeavingAtAQuestionPutsTheCursorBelowTheScreen) {
  struct Step {
    std::string key, then;  // a key, and the text that shows after it ("": none)
  };
  struct Case {
    const char* what;
    const char* dest;     // line 2 of the script
    bool exists;          // C:\DEMO is there beforehand
    std::vector<Step> steps;
    const char* leave;    // the key that leaves
    int status;
  } cases[] = {
      {"first question, Ctrl-C", "C:\\DEMO", false, {}, "C-c", 128 + SIGINT},
      {"first question, Esc", "C:\\DEMO", false, {}, "Escape", 1},
      {"drive question, Ctrl-C", "C:\\DEMO", false, {{"n", "Install to  Drive:"}}, "C-c", 128 + SIGINT},
      {"drive question, Esc", "C:\\DEMO", false, {{"n", "Install to  Drive:"}}, "Escape", 1},
      {"path editor, Ctrl-C", "C:\\DEMO", false, {{"n", "Install to  Drive:"}, {"c", "Path: \\DEMO"}}, "C-c",
       128 + SIGINT},
      {"drive not found, Ctrl-C", "Q:\\DEMO", false, {{"y", "Hard drive Q: not found! Press a key."}}, "C-c",
       128 + SIGINT},
      {"path already exists, Ctrl-C", "C:\\DEMO", true, {{"y", "Path already exist, Install anyway (Y/N)?"}},
       "C-c", 128 + SIGINT},
      {"proceed, Ctrl-C", "C:\\DEMO", false, {{"y", "Proceed install (Y/N)?"}}, "C-c", 128 + SIGINT},
      {"removal, Ctrl-C", "C:\\DEMO", false,
       {{"y", "Proceed install (Y/N)?"}, {"y", "Do you want to delete this demo (Y/N)"}}, "C-c", 128 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session r;
    r.d.script({"DEMO", c.dest, "0", "", "", ":RUN", "RUNME", ":DEL", "*.*", ":"});
    if (c.exists) ::mkdir((r.d.c + "/DEMO").c_str(), 0755);
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
    for (const Step& s : c.steps) {
      r.term.t.literal(s.key);
      ASSERT_TRUE(r.term.t.wait_for(s.then)) << r.term.t.capture();
    }
    usleep(100000);
    r.term.t.keys({c.leave});
    r.expect_clean_end(c.status);
    Strings rows = r.term.t.rows();
    auto [x, y] = r.term.t.cursor();
    EXPECT_EQ(x, 1) << r.term.t.capture();
    int below = 0;  // the first row at or below the cursor that shows something
    for (int k = std::max(y, 1); k <= 25 && !below; k++)
      if (!rows[k - 1].empty()) below = k;
    EXPECT_EQ(below, 0) << "row " << below << " is not above the cursor\n" << r.term.t.capture();
    if (c.status == 1) {
      EXPECT_EQ(y, 1) << "Esc clears the screen";
    } else {
      EXPECT_EQ(rows[0], "╔" + rep("═", 78) + "╗") << "the frame was scrolled";
      EXPECT_EQ(rows[22], rep("─", 80));
      EXPECT_NE(rows[y - 2], "") << "the cursor is not right below the screen's last line";
    }
  }
}

// TERM=dumb: not one escape sequence reaches the terminal, one line says
// why, and the installer goes on in line mode (install_lines_test.cc): Esc
// typed as a line leaves.
TEST(InstallTty, DumbTerminalGetsNoEscapeSequences) {
  Session r;
  r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
  std::string raw = r.d.tmp / "raw";
  ASSERT_TRUE(r.start({"TERM=dumb"}));
  testutil::RunOptions o;
  o.no_stdin = true;
  testutil::run({"/usr/bin/tmux", "-L", r.term.t.socket(), "pipe-pane", "-O", "-t", "t", "cat >> " + shell_quote(raw)},
                o);
  ASSERT_TRUE(r.term.t.wait_for("no screen on this terminal")) << r.term.t.capture();
  r.term.t.keys({"Escape", "Enter"});
  r.expect_clean_end(1);
  std::string out = testutil::read_file(raw);
  EXPECT_EQ(out.find('\033'), std::string::npos) << out;
  std::string pane = r.term.t.capture();
  EXPECT_EQ(pane.find("no screen on this terminal"), pane.rfind("no screen on this terminal")) << "said twice";
}

// Painting: the first screen goes to the terminal in one write (a few on a
// loaded machine), not one write per character.
TEST(InstallTty, TheFirstScreenIsOneWrite) {
  if (!testutil::have_program("strace")) GTEST_SKIP() << "strace is not installed";
  testutil::RunOptions probe;
  probe.no_stdin = true;
  if (testutil::run({"/bin/sh", "-c", "strace -o /dev/null true"}, probe).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  Session r;
  r.d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
  std::string trace = r.d.tmp / "trace";
  std::string wrapper = r.d.tmp / "traced";
  testutil::write_file(wrapper, "#!/bin/sh\nexec strace -qq -s 100000 -xx -y -e trace=write -o " +
                                    shell_quote(trace) + " " + shell_quote(INSTALL_BIN) + "\n");
  ::chmod(wrapper.c_str(), 0755);
  ASSERT_TRUE(r.start({}, wrapper));
  ASSERT_TRUE(r.term.wait_at(10, 8, "Use the default path (Y/N)?")) << r.term.t.capture();
  r.term.t.keys({"Escape"});
  r.expect_clean_end(1);
  // The writes to the terminal up to the one that shows the first question.
  std::string t = testutil::read_file(trace);
  std::vector<std::string> writes;
  for (size_t at = 0; (at = t.find("write(", at)) != std::string::npos; at++) {
    size_t end = t.find('\n', at);
    std::string line = t.substr(at, end - at);
    if (line.find("<\\x2f\\x64\\x65\\x76\\x2f") != std::string::npos) writes.push_back(line);  // </dev/
  }
  auto hex = [](const std::string& s) {
    std::string h;
    char b[8];
    for (unsigned char c : s) {
      snprintf(b, sizeof b, "\\x%02x", c);
      h += b;
    }
    return h;
  };
  size_t question = writes.size();
  for (size_t i = 0; i < writes.size(); i++)
    if (writes[i].find(hex("Use the default path")) != std::string::npos) {
      question = i;
      break;
    }
  ASSERT_LT(question, writes.size()) << t;
  // The cursor query, then the screen: frame, title, separator and
  // question together (a loaded machine may take longer than one paint's
  // delay to draw it, and paint it in two or three).
  EXPECT_LE(question, 3u) << t;
  std::string screen;
  for (size_t i = 1; i <= question; i++) screen += writes[i];
  for (const char* part : {"╔═", "DEMO Install Program", "─────", "Press <Esc> to exit"})
    EXPECT_NE(screen.find(hex(part)), std::string::npos) << part;
}

}  // namespace

namespace {

// A terminal that never answers the cursor position query: a bare
// pseudo-terminal that nobody reads but the test.  The installer asks once,
// waits its limit, says once that there is no screen, sends no other
// escape sequence, and goes on in line mode: the screen's text as lines,
// keys a line at a time (Esc, Enter leaves).
TEST(InstallTty, TerminalThatDoesNotAnswerGetsNoMoreEscapes) {
  Dist d;
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":"});
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  struct winsize ws = {25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &ws);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(120);
    ioctl(fd, TIOCSCTTY, 0);
    for (int i = 0; i < 3; i++) dup2(fd, i);
    if (fd > 2) close(fd);
    if (chdir(d.dist.c_str()) != 0) _exit(121);
    for (auto& e : d.env()) putenv(strdup(e.c_str()));
    for (auto& u : Dist::unset()) unsetenv(u.c_str());
    setenv("TERM", "xterm", 1);
    execl(INSTALL_BIN, INSTALL_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Reads what the installer writes for `ms` milliseconds.
  auto drain = [&](int ms) {
    std::string got;
    for (int waited = 0; waited < ms; waited += 20) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
    }
    return got;
  };
  std::string out = drain(1500);
  EXPECT_EQ(out.find("\033[6n"), 0u) << out;
  EXPECT_NE(out.find("no screen on this terminal (this one does not report its cursor)"), std::string::npos) << out;
  EXPECT_NE(out.find("         Use the default path (Y/N)? "), std::string::npos) << out;
  EXPECT_EQ(out.find('\033', 1), std::string::npos) << "an escape sequence after the query: " << out;
  ASSERT_EQ(write(master, "\033\r", 2), 2);
  out += drain(500);
  int st = 0;
  for (int i = 0; i < 100 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(50000);
  if (waitpid(pid, &st, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << out;
  EXPECT_EQ(out.find('\033', 1), std::string::npos) << out;
  close(master);
}

}  // namespace
