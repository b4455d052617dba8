// SPDX-License-Identifier: MIT
// The console on a real terminal: a program in tmux draws text in colours,
// reads keys typed into the terminal, changes the cursor shape and gives
// the terminal back however it ends.  The pane is compared cell by cell
// with what a DOS screen would show.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testutil.h"

namespace {

using testutil::Tmux;

// One cell of the pane: its character and SGR colours (39/49: default).
struct TCell {
  std::string ch = " ";
  int fg = 39, bg = 49;
  bool blink = false;
};
using Pane = std::vector<std::vector<TCell>>;

// Reads `tmux capture-pane -e` output into cells.
Pane parse_pane(const std::string& cap) {
  Pane rows(1);
  TCell pen;
  for (size_t i = 0; i < cap.size();) {
    unsigned char u = static_cast<unsigned char>(cap[i]);
    if (u == '\n') {
      rows.emplace_back();
      i++;
      continue;
    }
    if (u == 0x1B && i + 1 < cap.size() && cap[i + 1] == '[') {
      size_t end = cap.find_first_of("mHJK", i + 2);
      std::string params = cap.substr(i + 2, end - i - 2);
      std::vector<int> p;
      size_t at = 0;
      while (at <= params.size()) {
        size_t semi = params.find(';', at);
        if (semi == std::string::npos) semi = params.size();
        p.push_back(atoi(params.substr(at, semi - at).c_str()));
        at = semi + 1;
      }
      for (int v : p) {
        if (v == 0) pen = TCell{};
        else if (v == 5) pen.blink = true;
        else if (v == 25) pen.blink = false;
        else if ((v >= 30 && v <= 39) || (v >= 90 && v <= 97)) pen.fg = v;
        else if ((v >= 40 && v <= 49) || (v >= 100 && v <= 107)) pen.bg = v;
      }
      i = end + 1;
      continue;
    }
    size_t n = u < 0x80 ? 1 : u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
    TCell c = pen;
    c.ch = cap.substr(i, n);
    rows.back().push_back(c);
    // Wide characters (the CJK ranges) take two cells.
    if (n == 3 && (u >= 0xE3 && u <= 0xE9)) rows.back().push_back(TCell{"", pen.fg, pen.bg, pen.blink});
    i += n;
  }
  for (auto& r : rows) r.resize(80);
  rows.resize(25);
  return rows;
}

// The text of row y (from 1) from column x, `n` cells, wide characters once.
std::string text_at(const Pane& p, int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += p[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1 + i)].ch;
  return s;
}

bool wait_file(const std::string& file, const std::string& text, double seconds = 10) {
  for (int i = 0; i < seconds * 50; i++) {
    if (testutil::read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string stty_g(const std::string& tty) {
  testutil::RunResult r = testutil::run({"/bin/sh", "-c", "stty -g < " + testutil::shell_quote(tty)});
  return r.out;
}

// The terminal is in a shell's usual mode: line editing, echo, signal keys.
bool cooked(const std::string& tty) {
  std::string a = " " + testutil::run({"/bin/sh", "-c", "stty -a < " + testutil::shell_quote(tty)}).out;
  for (char& ch : a)
    if (ch == '\n') ch = ' ';
  for (const char* flag : {" icanon ", " echo ", " isig "})
    if (a.find(flag) == std::string::npos) return false;
  return true;
}

const std::vector<std::string> ENV = {"COLORTERM=none", "LANG=C.UTF-8"};
// The layer's own half blocks for graphics screens, whatever the build has.
const std::vector<std::string> BLOCKS_ENV = {"COLORTERM=none", "LANG=C.UTF-8", "DOSPICTURE=blocks"};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

std::string frame_row(const char* l, const char* m, const char* r) {
  std::string s = l;
  for (int i = 0; i < 78; i++) s += m;
  return s + r;
}

TEST(Terminal, TextColoursFrameAndKeysAsOnDos) {
  testutil::TempDir dir;
  Tmux t;
  std::string keys = dir / "keys";
  ASSERT_TRUE(t.start({TESTCON_BIN, "clear", "attr:1E", "at:1,1", "puts:\\xC9" + repeat("\\xCD", 78) + "\\xBB",
                       "at:1,2", "puts:\\xBA", "at:80,2", "puts:\\xBA", "at:1,3",
                       "puts:\\xC8" + repeat("\\xCD", 78) + "\\xBC", "attr:0C", "at:10,6",
                       "puts:Bright red", "attr:84", "at:10,7", "puts:Blink", "attr:2F", "at:30,6",
                       "puts:white on green", "attr:07", "at:10,9", "out:\\x96\\xBC\\x91\\x4F.TXT\\n",
                       "at:10,10", "err:esc\\e[31mX\\x01\\x7F\\n", "at:1,12", "puts:Ready", "keys:" + keys},
                      ENV));
  ASSERT_TRUE(t.wait_for("Ready"));
  Pane p = parse_pane(t.capture(true));

  // The double frame in bright yellow on blue; the inside left alone.
  std::string top, mid, bottom;
  for (int x = 1; x <= 80; x++) top += p[0][x - 1].ch, bottom += p[2][x - 1].ch;
  EXPECT_EQ(top, frame_row("\u2554", "\u2550", "\u2557"));
  EXPECT_EQ(bottom, frame_row("\u255A", "\u2550", "\u255D"));
  EXPECT_EQ(p[1][0].ch, "\u2551");
  EXPECT_EQ(p[1][79].ch, "\u2551");
  EXPECT_EQ(p[1][40].bg, 49) << "inside the frame nothing was written";
  EXPECT_EQ(p[0][40].fg, 93);
  EXPECT_EQ(p[0][40].bg, 44);

  // DOS colours in DOS order: 0Ch bright red (ANSI 91), 4 red with the blink bit, 2Fh white on green.
  EXPECT_EQ(text_at(p, 10, 6, 10), "Bright red");
  EXPECT_EQ(std::make_pair(p[5][9].fg, p[5][9].bg), std::make_pair(91, 40));
  EXPECT_EQ(text_at(p, 10, 7, 5), "Blink");
  EXPECT_EQ(std::make_pair(p[6][9].fg, p[6][9].bg), std::make_pair(31, 40));
  EXPECT_TRUE(p[6][9].blink);
  EXPECT_EQ(text_at(p, 30, 6, 14), "white on green");
  EXPECT_EQ(std::make_pair(p[5][29].fg, p[5][29].bg), std::make_pair(97, 42));

  // Standard output at the cursor: the Shift JIS name readable, two cells a
  // character; standard error's control bytes visible, none obeyed.
  EXPECT_EQ(text_at(p, 10, 9, 8), "\u540D\u524D.TXT");
  EXPECT_EQ(text_at(p, 10, 10, 11), "esc\u2190[31mX\u263A\u2302");
  EXPECT_EQ(p[9][16].fg, 39) << "the ESC did not reach the terminal";
  EXPECT_EQ(text_at(p, 1, 12, 5), "Ready");
  EXPECT_EQ(t.cursor(), std::make_pair(6, 12));

  // Keys as tmux sends them, then the other terminals' forms typed raw.
  t.keys({"a", "Z", "Home", "End", "IC", "DC", "Up", "Down", "Left", "Right", "PPage", "NPage",
          "BSpace", "Enter", "F1", "F10"});
  t.keys({"Escape"});
  ASSERT_TRUE(wait_file(keys, " 27 "));
  t.literal("\033OH");
  t.literal("\033OF");
  t.literal("\033[H");
  t.literal("\033[F");
  t.literal("\033[7~");
  t.literal("\033OA");
  t.literal("\033[11~");
  t.keys({"q"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_EQ(testutil::read_file(keys),
            "97 90 0 71 0 79 0 82 0 83 0 72 0 80 0 75 0 77 0 73 0 81 8 13 0 59 0 68 27 "
            "0 71 0 79 0 71 0 79 0 71 0 72 0 59 113 ");
}

// The screen starts where the terminal's cursor stands: nothing is cleared,
// and the shell's prompt comes on a line of its own afterwards.
TEST(Terminal, StartsAtTheCursorWithoutClearing) {
  Tmux t;
  std::string cmd = "printf 'one\\ntwo\\n'; exec " + testutil::shell_quote(TESTCON_BIN) +
                    " puts:Hello 'out:x\\n' puts:World";
  ASSERT_TRUE(t.start({"/bin/sh", "-c", cmd}, ENV));
  ASSERT_TRUE(t.wait_exit());
  std::vector<std::string> rows = t.rows();
  EXPECT_EQ(rows[0], "one");
  EXPECT_EQ(rows[1], "two");
  EXPECT_EQ(rows[2], "Hellox");
  EXPECT_EQ(rows[3], "World");
  EXPECT_EQ(t.cursor(), std::make_pair(1, 5));
}

// Ctrl-C, SIGTERM and SIGHUP while a key is awaited: the program ends, and the
// terminal is cooked again with colours, cursor shape and cursor back.
TEST(Terminal, TerminalIsGivenBackAfterCtrlCSigtermAndSighup) {
  testutil::TempDir dir;
  struct Case {
    const char* what;
    bool ctrl_c;
    int status;
    int sig;
  } cases[] = {{"Ctrl-C", true, 128 + SIGINT, 0},
               {"SIGTERM", false, 128 + SIGTERM, SIGTERM},
               {"SIGHUP", false, 128 + SIGHUP, SIGHUP}};
  for (const Case& c : cases) {
    Tmux t;
    std::string pidfile = dir / (std::string(c.what) + ".pid"), raw = dir / (std::string(c.what) + ".out");
    std::string before = dir / (std::string(c.what) + ".stty");
    t.record(raw);
    ASSERT_TRUE(t.start({"/bin/sh", "-c",
                         "stty -g > " + testutil::shell_quote(before) + "; exec " +
                             testutil::shell_quote(TESTCON_BIN) + " pid:" + testutil::shell_quote(pidfile) +
                             " attr:1E puts:Ready cursor:3,7 getch"},
                        ENV));
    ASSERT_TRUE(t.wait_for("Ready")) << c.what;
    std::string cooked = testutil::read_file(before);
    ASSERT_FALSE(cooked.empty()) << c.what;
    ASSERT_TRUE(wait_file(raw, "\033[2 q")) << c.what << ": the block cursor for start line 3";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(stty_g(t.tty()), cooked) << c.what << ": raw while the key is awaited";
    if (c.ctrl_c) {
      t.keys({"C-c"});
    } else {
      int pid = atoi(testutil::read_file(pidfile).c_str());
      ASSERT_GT(pid, 0) << c.what;
      kill(pid, c.sig);
    }
    ASSERT_TRUE(t.wait_exit()) << c.what;
    EXPECT_EQ(t.exit_status(), c.status) << c.what;
    EXPECT_EQ(stty_g(t.tty()), cooked) << c.what;
    // Colours and the terminal's own cursor shape come back last.
    ASSERT_TRUE(wait_file(raw, "\033[0m\033[0 q")) << c.what;
    std::string out = testutil::read_file(raw);
    size_t back = out.find("\033[0m\033[0 q", out.find("\033[2 q"));
    ASSERT_NE(back, std::string::npos) << c.what;
    EXPECT_EQ(out.find('\033', back + 9), std::string::npos) << c.what << ": nothing after";
  }
}

TEST(Terminal, CursorShapesAndHiddenCursor) {
  testutil::TempDir dir;
  Tmux t;
  std::string raw = dir / "raw", keys = dir / "keys";
  t.record(raw);
  ASSERT_TRUE(t.start({TESTCON_BIN, "cursor:5,6", "puts:a", "cursor:3,7", "puts:b", "cursor:32,7", "puts:c",
                       "cursor:6,7", "puts:Ready", "keys:" + keys},
                      ENV));
  ASSERT_TRUE(t.wait_for("abcReady"));
  t.keys({"q"});
  ASSERT_TRUE(t.wait_exit());
  // The pane's copy may still be on its way after the program ended.
  wait_file(raw, "\033[0 q");
  std::string out = testutil::read_file(raw);
  // Thin cursor: underline; tall: block; start bit 5: hidden; then back.
  size_t u = out.find("\033[4 q"), b = out.find("\033[2 q", u), h = out.find("\033[?25l", b),
         v = out.find("\033[?25h", h), d = out.find("\033[0 q", v);
  EXPECT_NE(u, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_NE(h, std::string::npos);
  EXPECT_NE(v, std::string::npos);
  EXPECT_NE(d, std::string::npos) << "the terminal's own shape at the end";
}

// A program that only draws (no console use) and is stopped by Ctrl-C
// gives the cursor back that its graphics mode hid.  (SIGINT is sent to the
// program alone: the pane's launcher would stop on a Ctrl-C typed.)
TEST(Terminal, CtrlCInAGraphicsProgramShowsTheCursorAgain) {
  testutil::TempDir dir;
  Tmux t;
  std::string raw = dir / "raw", pid = dir / "pid";
  t.record(raw);
  ASSERT_TRUE(t.start({TESTCON_BIN, "mode:12", "rect:0,0,7,15,4", "pid:" + pid, "sleep:30000"}, ENV));
  ASSERT_TRUE(wait_file(raw, "\033[?25l"));
  int n = 0;
  for (int i = 0; i < 500 && (n = atoi(testutil::read_file(pid).c_str())) <= 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(n, 0);
  kill(n, SIGINT);
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 128 + SIGINT);
  ASSERT_TRUE(wait_file(raw, "\033[?25h"));
}

// Keys typed ahead (while the program was busy) are dropped by emptying the
// BIOS buffer; later keys arrive.
TEST(Terminal, TypedAheadKeysAreDropped) {
  testutil::TempDir dir;
  Tmux t;
  std::string f = dir / "keys", hold = dir / "hold";
  ASSERT_TRUE(t.start({TESTCON_BIN, "clear", "hold:" + hold, "drain:" + f, "bioskeys:" + f}, ENV));
  ASSERT_TRUE(wait_file(hold, "held"));
  t.keys({"a", "b", "Up"});
  ASSERT_TRUE(t.typed(5)) << "a, b and the three bytes of Up";
  ::unlink(hold.c_str());
  ASSERT_TRUE(wait_file(f, "drained"));
  t.keys({"x", "Left", "q"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(testutil::read_file(f), "drained 2D78 4B00 1071 ");
}

// Keys typed while the program is busy (making service calls, reading no
// key) are not echoed; they wait in the 15-key BIOS buffer, the oldest
// kept, and a Ctrl-C among them is a Ctrl-Break at the next service call
// when checking is on (the program ends as without a handler, the
// terminal's settings back); with checking off it waits in the buffer as
// the BIOS key 2E03h, as on DOS.  (The keys are typed while the program
// holds still, and its service calls begin once they are all there, so
// that they never come after the busy time on a slow machine.)
TEST(Terminal, KeysTypedWhileBusyWaitInTheBiosBuffer) {
  testutil::TempDir dir;
  struct Case {
    const char* what;
    std::string typed;
    bool ctrl_c;
  } cases[] = {{"20 letters", "abcdefghijklmnopqrst", false}, {"Ctrl-C", "ab", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tmux t;
    std::string f = dir / (std::string(c.what) + ".keys"), hold = dir / (std::string(c.what) + ".hold");
    ASSERT_TRUE(
        t.start({TESTCON_BIN, "clear", "puts:Busy", "hold:" + hold, "services:1500", "keys:" + f}, ENV));
    ASSERT_TRUE(wait_file(hold, "held"));
    t.literal(c.typed);
    t.keys({"Enter"});
    if (c.ctrl_c) t.keys({"C-c"});
    ASSERT_TRUE(t.typed(c.typed.size() + 1 + c.ctrl_c));
    ::unlink(hold.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(t.rows()[0], "Busy") << "echoed: " << t.capture();
    EXPECT_EQ(t.rows()[1], "");
    if (c.ctrl_c) {
      ASSERT_TRUE(t.wait_exit());
      EXPECT_EQ(t.exit_status(), 128 + SIGINT);
      EXPECT_EQ(t.capture().find("done"), std::string::npos) << "went on after the break";
      EXPECT_EQ(testutil::read_file(f), "");
      EXPECT_TRUE(cooked(t.tty()));
      continue;
    }
    ASSERT_TRUE(t.wait_for("Busydone"));
    t.keys({"q"});
    ASSERT_TRUE(t.wait_exit());
    std::string want;
    for (char k = 'a'; k < 'a' + 15; k++) want += std::to_string(static_cast<int>(k)) + " ";
    EXPECT_EQ(testutil::read_file(f), want + "113 ") << "the first 15 keys, Enter and the rest dropped";
    EXPECT_TRUE(cooked(t.tty()));
  }
}

TEST(Terminal, CtrlCTypedWhileBusyWithCheckingOffIsAKey) {
  testutil::TempDir dir;
  Tmux t;
  std::string f = dir / "keys", hold = dir / "hold";
  ASSERT_TRUE(
      t.start({TESTCON_BIN, "clear", "puts:Busy", "hold:" + hold, "unchecked:1500", "bioskeys:" + f}, ENV));
  ASSERT_TRUE(wait_file(hold, "held"));
  t.keys({"a", "C-c", "b"});
  ASSERT_TRUE(t.typed(3));
  ::unlink(hold.c_str());
  ASSERT_TRUE(t.wait_for("Busydone")) << t.capture();
  t.keys({"q"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_EQ(testutil::read_file(f), "1E61 2E03 3062 1071 ");
  EXPECT_TRUE(cooked(t.tty()));
}

// Esc and a key typed a little apart, two writes as a person types Alt+Y on
// a terminal that sends Esc first, are one Alt key, whether the program
// waits for the key or is busy with service calls when they come.
TEST(Terminal, EscAndAKeyALittleApartAreOneAltKey) {
  testutil::TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> before;  // testcon's arguments before it reads keys
    const char* shown;                // on the screen when the keys go
    const char* done;                 // on the screen before q goes
  } cases[] = {
      {"waiting", {"clear", "puts:Ready"}, "Ready", "Ready"},
      {"busy", {"clear", "puts:Busy", "services:1500"}, "Busy", "Busydone"},
  };
  std::string slow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool timed = false;
    // The gap must stay well inside the time an Esc waits for its key (100
    // ms): on a machine too loaded to keep it, try again.
    for (int attempt = 0; attempt < 5 && !timed; attempt++) {
      Tmux t;
      std::string f = dir / (std::string(c.what) + std::to_string(attempt));
      std::vector<std::string> argv = {TESTCON_BIN};
      argv.insert(argv.end(), c.before.begin(), c.before.end());
      argv.push_back("keys:" + f);
      ASSERT_TRUE(t.start(argv, ENV));
      ASSERT_TRUE(t.wait_for(c.shown));
      long took = t.keys_apart("Escape", 30, "y");
      ASSERT_TRUE(t.wait_for(c.done)) << t.capture();
      t.keys({"q"});
      ASSERT_TRUE(t.wait_exit());
      if (took >= 80) continue;
      timed = true;
      EXPECT_EQ(testutil::read_file(f), "0 21 113 ");
    }
    if (!timed) slow += std::string(" ") + c.what;
  }
  if (!slow.empty()) GTEST_SKIP() << "two keys never went out within 80 ms of each other:" << slow;
}

// An Esc that no key follows is the Esc key once its wait is over, and the
// key typed after it a key of its own.
TEST(Terminal, EscAloneThenAKeyAreTwoKeys) {
  testutil::TempDir dir;
  Tmux t;
  std::string f = dir / "keys";
  ASSERT_TRUE(t.start({TESTCON_BIN, "clear", "puts:Ready", "keys:" + f}, ENV));
  ASSERT_TRUE(t.wait_for("Ready"));
  t.keys({"Escape"});
  ASSERT_TRUE(wait_file(f, "27 ", 3)) << "the Esc waits for a key that never comes";
  t.keys({"y", "q"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(testutil::read_file(f), "27 121 113 ");
}

// A program that ends while the terminal is smaller than the screen paints
// what fits and ends: its last paint waits for no resize, whether the
// terminal was small from its start or was made smaller again after Esc
// let it go on at the first small size.
TEST(Terminal, AProgramEndingInASmallTerminalDoesNotWait) {
  {
    SCOPED_TRACE("small from the start, first painted at the end");
    Tmux t(60, 20);
    ASSERT_TRUE(t.start({TESTCON_BIN, "clear", "puts:Hi"}, ENV));
    EXPECT_TRUE(t.wait_exit(5)) << t.capture();
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_EQ(t.rows()[0], "Hi");
    EXPECT_TRUE(cooked(t.tty()));
  }
  {
    SCOPED_TRACE("made smaller again after Esc");
    Tmux t(60, 20);
    ASSERT_TRUE(t.start({TESTCON_BIN, "clear", "puts:A", "getch", "sleep:2000", "puts:B"}, ENV));
    ASSERT_TRUE(t.wait_for("needs 80 × 25, this terminal is 60 × 20")) << t.capture();
    t.keys({"Escape"});
    // The resize comes once the program went on (the screen painted over the note).
    for (int i = 0; i < 200 && t.capture().find("needs 80") != std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (t.exit_status() >= 0) GTEST_SKIP() << "the program ended before the terminal was resized";
    // The resize cuts the program's sleep short: it ends at once.
    testutil::RunOptions o;
    o.no_stdin = true;
    testutil::run({"/usr/bin/tmux", "-L", t.socket(), "resize-window", "-t", "t", "-x", "70", "-y", "22"}, o);
    ASSERT_TRUE(t.wait_exit(8)) << t.capture();
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_NE(t.capture().find("AB"), std::string::npos) << t.capture();
    EXPECT_TRUE(cooked(t.tty()));
  }
}

// Stopped from outside and continued after the shell set its own mode and
// cleared the screen: the program takes the terminal and repaints.
TEST(Terminal, ContinuedAfterAStopTakesTheTerminalBack) {
  testutil::TempDir dir;
  Tmux t;
  std::string pidfile = dir / "pid";
  ASSERT_TRUE(t.start({TESTCON_BIN, "clear", "pid:" + pidfile, "puts:Ready", "getch"}, ENV));
  ASSERT_TRUE(t.wait_for("Ready"));
  std::string raw = stty_g(t.tty());
  int pid = atoi(testutil::read_file(pidfile).c_str());
  ASSERT_GT(pid, 0);
  kill(pid, SIGSTOP);
  testutil::run({"/bin/sh", "-c", "stty sane < " + testutil::shell_quote(t.tty()) + "; printf '\\033[2J' > " +
                                      testutil::shell_quote(t.tty())});
  EXPECT_TRUE(cooked(t.tty()));
  kill(pid, SIGCONT);
  ASSERT_TRUE(t.wait_for("Ready")) << t.capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stty_g(t.tty()), raw);
  t.keys({"x"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_TRUE(cooked(t.tty()));
}

// A graphics mode on a text terminal: half-cell blocks in the pixels'
// colours, text on top.
TEST(Terminal, GraphicsShowAsBlocksUnderText) {
  Tmux t;
  ASSERT_TRUE(t.start({TESTCON_BIN, "mode:12", "rect:0,0,7,15,4", "rect:8,0,15,7,1",
                       "rect:8,8,15,15,14", "attr:0E", "at:5,1", "puts:Hi", "sleep:30000"},
                      BLOCKS_ENV));
  ASSERT_TRUE(t.wait_for("Hi"));
  Pane p = parse_pane(t.capture(true));
  EXPECT_EQ(p[0][0].bg, 41) << "cell 1: all red";
  EXPECT_EQ(p[0][1].ch, "\u2580") << "cell 2: blue over yellow";
  EXPECT_EQ(std::make_pair(p[0][1].fg, p[0][1].bg), std::make_pair(34, 103));
  EXPECT_EQ(p[0][2].bg, 40) << "black pixels are black";
  EXPECT_EQ(text_at(p, 5, 1, 2), "Hi");
  EXPECT_EQ(std::make_pair(p[0][4].fg, p[0][4].bg), std::make_pair(93, 40));
}

// Mode 12h has 30 rows of 16 pixels: where the terminal has the room, the
// picture's last five rows show below the text screen, and go with the mode.
TEST(Terminal, TallGraphicsModeUsesTheRowsBelowTheScreen) {
  testutil::TempDir dir;
  Tmux t(80, 30);
  std::string keys = dir / "keys";
  ASSERT_TRUE(t.start({TESTCON_BIN, "mode:12", "rect:0,464,639,479,4", "puts:Up", "keys:" + keys, "mode:3",
                       "puts:Text", "sleep:30000"},
                      BLOCKS_ENV));
  ASSERT_TRUE(t.wait_for("Up"));
  std::string cap = t.capture(true);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = cap.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(cap.substr(at, nl - at));
  ASSERT_GE(lines.size(), 30u);
  EXPECT_NE(lines[29].find("\033[41m"), std::string::npos) << "row 30 red: " << lines[29];
  t.keys({"q"});
  ASSERT_TRUE(t.wait_for("Text"));
  std::vector<std::string> rows = t.rows();
  EXPECT_EQ(rows[0], "Text");
  cap = t.capture(true);
  EXPECT_EQ(cap.find("\033[41m"), std::string::npos) << "the picture went with the mode";
}

// Where the terminal takes 24-bit colour, the exact VGA colours.
TEST(Terminal, TrueColourTerminalsGetTheVgaColours) {
  Tmux t;
  ASSERT_TRUE(t.start({TESTCON_BIN, "attr:1E", "puts:Text", "mode:12", "rect:0,0,7,15,6", "at:5,1",
                       "puts:Hi", "sleep:30000"},
                      {"COLORTERM=truecolor", "DOSPICTURE=blocks"}));
  ASSERT_TRUE(t.wait_for("Hi"));
  std::string cap = t.capture(true);
  EXPECT_NE(cap.find("\033[48;2;170;85;0m"), std::string::npos) << "brown AA5500: " << cap;
  EXPECT_NE(cap.find("\033[38;2;255;255;85mHi"), std::string::npos)
      << "text over graphics in its colour";

  Tmux u;
  ASSERT_TRUE(u.start({TESTCON_BIN, "attr:1E", "puts:Text", "sleep:30000"}, {"COLORTERM=24bit"}));
  ASSERT_TRUE(u.wait_for("Text"));
  cap = u.capture(true);
  EXPECT_NE(cap.find("\033[38;2;255;255;85m\033[48;2;0;0;170mText"), std::string::npos) << cap;
}

// Where the terminal takes no images (tmux), libchafa's symbol mosaics:
// finer than half blocks (a cell half blue on the left, half yellow on the
// right shows as a left or right half block), exact colours where the
// terminal takes 24-bit ones, text over the picture as characters; the
// picture is repainted after something else wrote over the terminal, and
// goes with the graphics mode.
TEST(Terminal, GraphicsShowAsSymbolMosaicsWithTheLibrary) {
#if !KIT_CHAFA
  GTEST_SKIP() << "built without libchafa";
#endif
  testutil::TempDir dir;
  Tmux t;
  std::string keys = dir / "keys", pid = dir / "pid";
  ASSERT_TRUE(t.start({TESTCON_BIN, "pid:" + pid, "mode:12", "rect:0,0,639,479,1", "rect:100,96,299,199,14",
                       "attr:0E", "at:5,1", "puts:Hi", "keys:" + keys, "mode:3", "puts:Text", "sleep:30000"},
                      {"COLORTERM=truecolor", "LANG=C.UTF-8"}));
  ASSERT_TRUE(t.wait_for("Hi"));
  std::string cap = t.capture(true);
  Pane p = parse_pane(cap);
  EXPECT_EQ(text_at(p, 5, 1, 2), "Hi");
  const std::string& edge = p[7][12].ch;  // pixels 96-103 of rows 112-127: 100 on are yellow
  EXPECT_TRUE(edge == "\u258C" || edge == "\u2590") << "the cell at the rectangle's left edge: " << edge;
  EXPECT_NE(cap.find("2;0;0;170m"), std::string::npos) << "the VGA's blue";
  EXPECT_NE(cap.find("2;255;255;85m"), std::string::npos) << "the VGA's yellow";

  // Something clears the terminal; a resize (SIGWINCH) brings the picture back.
  testutil::run({"/bin/sh", "-c", "printf '\\033[2J' > " + testutil::shell_quote(t.tty())});
  for (int i = 0; i < 100 && t.capture().find("Hi") != std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(t.capture().find("Hi"), std::string::npos) << "the terminal was not cleared";
  kill(std::stoi(testutil::read_file(pid)), SIGWINCH);
  ASSERT_TRUE(t.wait_for("Hi")) << t.capture();
  EXPECT_NE(t.capture(true).find("2;0;0;170m"), std::string::npos) << "the picture is back";
  t.keys({"q"});
  ASSERT_TRUE(t.wait_for("Text"));
  EXPECT_EQ(t.rows()[0], "Text");
  cap = t.capture(true);
  EXPECT_EQ(cap.find("2;0;0;170m"), std::string::npos) << "the picture went with the mode: " << cap;
}

// TERM=dumb: one plain line says there is no screen, and the screen then
// reaches the terminal as lines of text, standard output and error on it as
// on a terminal with a screen: no control byte, every glyph as UTF-8.
TEST(Terminal, DumbTerminalGetsTheScreenAsLines) {
  testutil::TempDir dir;
  Tmux t;
  std::string raw = dir / "raw";
  t.record(raw);
  ASSERT_TRUE(t.start({TESTCON_BIN, "out:A\\e[31mB\\x01\\x7f\\tC\\n", "clear", "puts:Console\\e[1m",
                       "err:E\\e]0;title\\x07\\n", "at:1,5", "puts:\\xC9\\xCD\\xBB", "at:1,6",
                       "puts:\\xBA  \\x95\\x5C\\xB1", "at:80,6", "puts:\\xBA"},
                      {"TERM=dumb", "LANG=C.UTF-8"}));
  ASSERT_TRUE(t.wait_exit());
  ASSERT_TRUE(wait_file(raw, "title"));
  std::string out = testutil::read_file(raw);
  EXPECT_EQ(out.find('\033'), std::string::npos) << out;
  EXPECT_NE(out.find("no screen on this terminal (TERM is dumb)"), std::string::npos) << out;
  // The row the clear takes away is written before it; a row is DOS text
  // (表 and the katakana ｱ written by the console); the frame's sides at
  // the screen's edges are left out, and a row of nothing else.
  EXPECT_NE(out.find("A\u2190[31mB\u263A\u2302       C\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Console\u2190[1mE\u2190]0;title\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n   \u8868\uFF71\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\u2554"), std::string::npos) << out;
}

// Redirected standard streams get the host's text: code page 932 as
// UTF-8 (a trail byte 0x5C or 0x7C is part of its character), every other
// byte and the control characters as their glyphs, never an escape
// sequence; with no terminal at all everything still works.
TEST(Terminal, RedirectedOutputGetsUtf8AndNoEscapeSequences) {
  testutil::TempDir dir;
  Tmux t;
  std::string out = dir / "out";
  std::string cmd = testutil::shell_quote(TESTCON_BIN) + " clear attr:1F puts:Console 'out:A\\eB\\n' " +
                    "'out:\\x96\\xBC\\x95\\x5C\\x83\\x7C\\xB1\\x81\\n' err:Err mode:12 pixel:1,1,4 mode:3 " +
                    "puts:Done > " + testutil::shell_quote(out);
  ASSERT_TRUE(t.start({"/bin/sh", "-c", cmd}, ENV));
  ASSERT_TRUE(t.wait_exit());
  // 名 表 ポ, the katakana ｱ, and the lone lead byte 0x81 as the screen shows it.
  EXPECT_EQ(testutil::read_file(out), "A\u2190B\n\u540D\u8868\u30DD\uFF71\u00FC\n");
  EXPECT_TRUE(t.wait_for("Done"));

  testutil::RunOptions o;
  o.no_stdin = true;
  testutil::RunResult r = testutil::run({TESTCON_BIN, "clear", "puts:Console", "out:A\\eB\\n", "err:E\\n",
                                         "cursor:3,7", "getch"},
                                        o);
  EXPECT_EQ(r.status, 128 + SIGINT) << "input that runs out is Ctrl-Break";
  EXPECT_EQ(r.out, "A\u2190B\n");
  EXPECT_EQ(r.err, "E\n");
  o.env = {"DOSNAMES=bytes"};
  r = testutil::run({TESTCON_BIN, "out:\\x95\\x5C\\eB\\n"}, o);
  EXPECT_EQ(r.out, "\x95\x5C\u2190B\n") << "DOSNAMES=bytes: the bytes stay, the control rule holds";
}

}  // namespace
