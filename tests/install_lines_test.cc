// SPDX-License-Identifier: MIT
// The installer on a terminal without a screen (TERM=dumb): its screen
// text reaches the terminal as lines, each answer is one line, from a pipe
// or typed on the terminal, and what it writes reads as the dialogue went.
// The terminal is a pseudo-terminal the test reads itself, so every byte
// the installer sends is seen, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/install_dist.h"
#include "tests/testutil.h"

#if defined(EXPAK_BIN) && defined(MKPAK_BIN)
namespace {

using installtest::Dist;
using Strings = std::vector<std::string>;

// The installer of `d` with a pseudo-terminal as its controlling terminal,
// standard output and error, TERM=dumb; its standard input is a pipe that
// carries `piped`, or the terminal itself when `piped` is null.
struct DumbRun {
  int master = -1, in = -1;
  pid_t pid = -1;
  std::string out;  // what reached the terminal, CR LF as LF

  DumbRun(const Dist& d, const char* piped) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    std::string slave = ptsname(master);
    struct winsize ws = {25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
    int p[2] = {-1, -1};
    if (piped && pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(120);
      ioctl(fd, TIOCSCTTY, 0);
      dup2(piped ? p[0] : fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(d.dist.c_str()) != 0) _exit(121);
      for (auto& e : d.env()) putenv(strdup(e.c_str()));
      for (auto& u : Dist::unset()) unsetenv(u.c_str());
      setenv("TERM", "dumb", 1);
      setenv("LANG", "C.UTF-8", 1);
      closefrom(3);
      execl(INSTALL_BIN, INSTALL_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
    if (piped) {
      close(p[0]);
      std::string s = piped;
      if (write(p[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "pipe";
      close(p[1]);
    }
  }
  ~DumbRun() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Reads what the terminal gets until `text` is in it past `from`, or
  // the installer is gone (false), or 20 s went by.
  bool wait_for(const std::string& text, size_t from = 0) {
    for (int waited = 0; waited < 20000; waited += 20) {
      if (out.find(text, from) != std::string::npos) return true;
      if (!read_some(20)) return out.find(text, from) != std::string::npos;
    }
    return false;
  }
  // Types a line on the terminal, as a user ends it with Enter.
  void type(const std::string& line) {
    std::string s = line + "\r";
    if (write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "typing";
  }
  // Reads until the installer ends (at most 20 s); its exit status, -1
  // when it did not end.
  int finish() {
    int waited = 0, st = 0;
    for (; waited < 20000 && read_some(20); waited += 20) {
    }
    // The terminal is let go a moment before the process has ended.
    for (; waitpid(pid, &st, WNOHANG) != pid; waited += 20) {
      if (waited >= 20000) return -1;
      usleep(20000);
    }
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

 private:
  // False once nobody holds the terminal's other side any more, or the
  // installer ended (it is not reaped here).
  bool read_some(int ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
      siginfo_t si{};
      return waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == 0;
    }
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; i++)
      if (buf[i] != '\r') out += buf[i];
    return true;
  }
};

// A distribution with a real archive and the real extractor, a program
// and the removal question.
void sample(Dist& d) {
  std::string src = d.tmp / "src";
  ::mkdir(src.c_str(), 0755);
  testutil::write_file(src + "/README.TXT", "read me\r\n");
  testutil::RunOptions o;
  o.no_stdin = true;
  auto mk = testutil::run({MKPAK_BIN, "-c", d.dist + "/DEMO.LZH", "-C", src, "README.TXT"}, o);
  ASSERT_EQ(mk.status, 0) << mk.err;
  Dist::copy_program(EXPAK_BIN, d.dist + "/expak");
  d.script({"DEMO", "C:\\DEMO", "300000", "", "", "A sample", ":EXP", "30 20 14 1 15 DEMO.LZH", ":RUN",
            "D:\\RUNME", ":DEL", "*.*", ":END"});
}

// Answers on a pipe, one per line (printf 'y\ny\nn\n'): default path,
// proceed, keep what was installed.  The terminal gets the dialogue as a
// transcript, each question with its answer, and nothing else: the fixture
// holds it whole.  KIT_UPDATE_FIXTURES=1 writes the fixture anew.
TEST(InstallLines, ScriptedAnswersGiveATranscript) {
  Dist d;
  ASSERT_NO_FATAL_FAILURE(sample(d));
  DumbRun r(d, "y\ny\nn\n");
  ASSERT_GT(r.pid, 0);
  EXPECT_EQ(r.finish(), 0) << r.out;
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
  EXPECT_TRUE(testutil::exists(d.c + "/DEMO/README.TXT")) << "restored, and kept";
  ASSERT_EQ(d.calls_of("RUNME").size(), 1u);
  std::string fixture = std::string(SOURCE_DIR) + "/tests/fixtures/dumb-dialogue.txt";
  if (std::getenv("KIT_UPDATE_FIXTURES")) testutil::write_file(fixture, r.out);
  EXPECT_EQ(r.out, testutil::read_file(fixture));
}

// Typed on the terminal, line by line as each question comes: the
// terminal echoes the answer, and it is not written a second time; the
// first character of a line is the key; the path editor takes a whole line
// as the new path; an empty line is Enter; a line typed ahead while the
// archives are restored does not answer the removal question.
TEST(InstallLines, AnswersTypedOnTheTerminal) {
  Dist d;
  ASSERT_NO_FATAL_FAILURE(sample(d));
  DumbRun r(d, nullptr);
  ASSERT_GT(r.pid, 0);
  ASSERT_TRUE(r.wait_for("Use the default path (Y/N)? ")) << r.out;
  r.type("no");
  ASSERT_TRUE(r.wait_for("Install to  Drive: ")) << r.out;
  r.type("c");
  size_t at = r.out.size();
  ASSERT_TRUE(r.wait_for("Path: \\DEMO____", at)) << r.out;
  ASSERT_TRUE(r.wait_for("\n", r.out.find("Path: \\DEMO____", at))) << "the path question ends its line";
  r.type("\\NEW");
  at = r.out.size();
  ASSERT_TRUE(r.wait_for("Proceed install (Y/N)? ", at)) << r.out;
  EXPECT_NE(r.out.find("Path: \\NEW____", at), std::string::npos) << r.out;
  r.type("");   // Enter: any key but N proceeds
  r.type("y");  // typed ahead: dropped before the removal question
  ASSERT_TRUE(r.wait_for("Do you want to delete this demo (Y/N)", at)) << r.out;
  r.type("nope");
  EXPECT_EQ(r.finish(), 0) << r.out;
  EXPECT_TRUE(testutil::exists(d.c + "/NEW/README.TXT")) << "kept: the answer was N";
  EXPECT_NE(r.out.find("Use the default path (Y/N)? no\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(Y/N)? N"), std::string::npos) << "the echo of a typed answer written again: " << r.out;
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
}

// The lines are DOS text: a script's Japanese title and default path read
// as themselves, in UTF-8, though the screen shows code page 437.
TEST(InstallLines, JapaneseTextReadsAsItself) {
  Dist d;
  ASSERT_NO_FATAL_FAILURE(sample(d));
  d.script({"\u30C7\u30E2", "C:\\\u51FA\u529B", "0", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":"});
  DumbRun r(d, "y\ny\n");
  ASSERT_GT(r.pid, 0);
  EXPECT_EQ(r.finish(), 0) << r.out;
  EXPECT_NE(r.out.find("\n                            \u30C7\u30E2 Install Program\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Default Drive: C              Path: \\\u51FA\u529B\n"), std::string::npos) << r.out;
  EXPECT_TRUE(testutil::exists(d.c + "/\u51FA\u529B/README.TXT"));
}

}  // namespace
#endif
