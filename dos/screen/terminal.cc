// SPDX-License-Identifier: MIT
// The terminal (see terminal.h): raw mode for the run, the keys typed
// between reads, painting, size and resizes, programs run as jobs, and
// giving everything back.
//
// Painting: every change marks its cell; a flush repaints the marked cells
// in one write to the terminal, places the terminal's cursor on the
// screen's cursor and leaves the terminal's colours at their default, so a
// program that is killed, or a job that writes, does not inherit a colour.
// Text cells are always repainted when marked; cells over graphics are
// repainted only when what they show changes, so many pixel writes into
// one cell cost one repaint.  Scrolling sequences join the pending output
// of the next flush, so that too is one write.
#include "dos/screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/ground/brk.h"
#include "dos/ground/env.h"
#include "dos/screen/conio.h"
#include "dos/screen/display.h"
#include "dos/screen/glyphs.h"
#include "dos/screen/picture.h"

// The mark of this layer's programs: an ELF note, name "DOSKIT", type 1,
// four bytes of version.  Every program that links the terminal carries it.
#if defined(__ELF__)
__asm__(
    ".pushsection .note.doskit,\"a\",%note\n"
    "\t.balign 4\n"
    "\t.long 7\n"   // name size, with its NUL
    "\t.long 4\n"   // descriptor size
    "\t.long 1\n"   // type
    "\t.asciz \"DOSKIT\"\n"
    "\t.balign 4\n"
    "\t.long 1\n"   // version
    "\t.popsection\n");
#endif

namespace dos::display {
namespace {

constexpr int PIXEL_REPAINT_MS = 50;    // during long drawing, repaint at most this often
constexpr int PIXEL_CHECK_EVERY = 4096; // pixel writes between two looks at the clock
constexpr int TYPEAHEAD_EVERY_MS = 10;  // service calls look for typed keys at most this often
constexpr int CHILD_END_WAIT_MS = 2000;  // how long a program ended by a signal waits for its child
constexpr int SIZE_WAIT_MS = 100;       // a small terminal is looked at this often

pid_t g_pid = 0;                 // the process that attached (not a forked child)
bool g_creator = false;
bool g_mem_term = false;         // the in-memory backend: no terminal
bool g_term_used = false;        // this process wrote to the terminal
bool g_clear_right = false;      // clear the rows right of column 80 at the next flush
std::string g_out;               // output of the next flush not written yet (scrolling)

uint8_t g_dirty[GROWS][COLS];
bool g_row_dirty[GROWS];
bool g_any_dirty = false;
int g_last_cx = -1, g_last_cy = -1;  // the cursor at the last flush
int g_bells = 0;
int g_pixel_count = 0;
timespec g_last_paint{};
bool g_soon = false;             // changes wait for flush_soon's time
timespec g_soon_since{};

int g_tty = -2;                  // -2: not opened yet
bool g_tty_is_ctty = false;      // g_tty is /dev/tty (else a standard stream's terminal)
int g_none_fd = -1;              // a terminal without escape sequences, for the one notice
int g_rows = ROWS, g_cols = COLS;
int g_small_w = 0, g_small_h = 0;  // the small size the user let go on with (Esc)
bool g_exiting = false;          // the last paint at exit waits for nothing
int g_cell_w = 0, g_cell_h = 0;  // the terminal's cell in pixels (0: not asked yet)
bool g_image_stale = false;      // images the terminal holds may no longer be the screen's

volatile sig_atomic_t g_raw_fd = -1;  // raw mode is on here; g_found gives it back
struct termios g_found;               // the mode found before raw mode
struct termios g_rawmode;             // the raw mode set
bool g_held = false;                  // raw mode for the whole run
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;     // continued after a stop: the shell may have set its own mode
timespec g_last_typeahead{};

long ms_since(const timespec& t) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void write_tty(const std::string& s) {
  if (s.empty() || g_tty < 0) return;
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = ::write(g_tty, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EIO || errno == ENXIO) g_tty = -1;  // the terminal went away
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  g_term_used = true;
}

// SIGTTOU blocked for a terminal control call made while a job may hold
// the terminal's foreground (async-signal-safe).
struct NoTtou {
  sigset_t old;
  NoTtou() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTTOU);
    sigprocmask(SIG_BLOCK, &s, &old);
  }
  ~NoTtou() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// Writes what the signal-safe restore needs in one write: default colours,
// cursor shape and visibility as the user had them.
void restore_terminal() {
  if (g_tty < 0 || !g_s || g_mem_term) return;
  char buf[32];
  size_t n = 0;
  auto add = [&](const char* s) {
    while (*s) buf[n++] = *s++;
  };
  if (g_term_used) add("\033[0m");
  if (g_s->shown_shape) {
    add("\033[0 q");
    g_s->shown_shape = 0;
  }
  if (g_s->shown_hidden) {
    add("\033[?25h");
    g_s->shown_hidden = 0;
  }
  if (n) write_all(g_tty, buf, n);
}

void raw_leave() {
  g_held = false;
  int fd = g_raw_fd;
  if (fd < 0) return;
  g_raw_fd = -1;
  if (g_s && g_s->term_holder == getpid()) g_s->term_holder = 0;
  NoTtou t;
  tcsetattr(fd, TCSANOW, &g_found);
}

bool raw_enter(int fd) {
  if (g_raw_fd >= 0) return true;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  g_found = t;
  t.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  g_rawmode = t;
  g_raw_fd = fd;
  return true;
}

// ---- what the program said, and where the shell's prompt goes ----
//
// The program that made the display (the one the user started) keeps what
// it wrote to standard output and error on the screen.  A clear (a mode
// set, clrscr) that takes it off the screen before a key was read from the
// terminal, as the extractor's last mode set does a moment after its
// messages, leaves it unread: at the end it is written again below what
// the screen shows.  Its children's messages are theirs, on its screen,
// and are not kept.

constexpr size_t SAID_MAX = 8192;  // kept of what was said, at most (the last lines)
std::string g_said;                // said on the screen since it was last cleared
std::string g_wiped;               // said, then cleared off the screen
volatile sig_atomic_t g_left = 0;  // the cursor was put below the screen's contents

bool keeps_said() { return g_creator && !g_mem_term && getpid() == g_pid; }

// Keeps the last SAID_MAX bytes of `s`, from the start of a line.
void keep_tail(std::string& s) {
  if (s.size() <= SAID_MAX) return;
  size_t nl = s.find('\n', s.size() - SAID_MAX);
  s.erase(0, nl == std::string::npos ? s.size() - SAID_MAX : nl + 1);
}

// The number of the lowest screen row (from 1) that shows anything the
// program drew: a glyph, a coloured background or a picture; 0 for none.
// Reads only the record (async-signal-safe).
int lowest_drawn(const State& s) {
  for (int r = GROWS - 1; r >= 0; r--) {
    for (const Shown& d : s.shown[r]) {
      bool glyph = d.a != ' ' && d.a != 0 && d.a != 0xFF;
      if ((d.kind == 1 && (glyph || (d.b & 0x70))) || (d.kind == 2 && (d.a || d.b)) || (d.kind == 3 && glyph) ||
          d.kind == 4)
        return r + 1;
    }
  }
  return 0;
}

// The screen row (from 1, past the 25 when a picture reaches lower) where
// the shell's prompt goes: below everything drawn, and below the cursor
// unless it stands at the start of its line.  Async-signal-safe.
int row_below(const State& s) { return std::max(lowest_drawn(s) + 1, s.cx == 1 ? s.cy : s.cy + 1); }

// The program the user started leaves the terminal's cursor at the start
// of a line below everything the screen shows (and below its own cursor),
// where the shell's prompt then comes: at the end, on Ctrl-Break and on a
// signal alike.  Async-signal-safe; acts once.
void leave_below() {
  if (g_left || !keeps_said() || !g_s || g_tty < 0 || !g_term_used || !g_s->term_top) return;
  g_left = 1;
  const State& s = *g_s;
  int row = row_below(s);
  int ty = s.term_top + row - 1, down = 0;
  if (ty > g_rows) {
    down = std::min(ty - g_rows, GROWS);  // line feeds at the bottom scroll the rest up
    ty = g_rows;
  }
  char buf[32 + GROWS];
  size_t n = 0;
  auto num = [&](int v) {
    char d[12];
    int k = 0;
    do d[k++] = static_cast<char>('0' + v % 10); while ((v /= 10) > 0 && k < 12);
    while (k > 0) buf[n++] = d[--k];
  };
  buf[n++] = '\033';
  buf[n++] = '[';
  num(ty);
  buf[n++] = ';';
  buf[n++] = '1';
  buf[n++] = 'H';
  while (down-- > 0) buf[n++] = '\n';
  write_all(g_tty, buf, n);
}

// The child a program is waiting for (from its start to job_wait's end),
// and whether it is a job of its own process group: a signal that ends
// this program ends it too.
volatile sig_atomic_t g_waited = 0, g_waited_job = 0;

// The signals from outside that end a program by default (on_fatal_signal
// takes them over), and those its own faults and writes raise.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int FAULT_SIGNALS[] = {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

// Async-signal-safe: asks the waited-for child to end (SIGTERM: a kit
// program removes what it was writing, as on Ctrl-Break) and waits for it a
// little, so that it does not go on with the installation, or draw on the
// terminal, after this program has given the terminal back.
void end_waited_child() {
  pid_t c = g_waited;
  if (c <= 0) return;
  kill(g_waited_job ? -c : c, SIGTERM);
  for (int i = 0; i < CHILD_END_WAIT_MS / 10; i++) {
    int st;
    pid_t r = waitpid(c, &st, WNOHANG);
    if (r == c || (r < 0 && errno != EINTR)) return;
    struct timespec ts = {0, 10 * 1000000L};
    nanosleep(&ts, nullptr);
  }
}

extern "C" void on_fatal_signal(int sig) {
  if (getpid() == g_pid) {
    end_waited_child();
    con_restore();
    if (unlink_at_exit()[0]) unlink(unlink_at_exit());
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

extern "C" void on_winch(int) { g_winch = 1; }

extern "C" void on_cont(int) {
  g_cont = 1;
  g_winch = 1;  // and the screen may show anything: repaint it
}

void at_exit() {
  if (!g_s || g_mem_term || getpid() != g_pid) return;
  g_exiting = true;
  flush();
  write_lines(ASK_NONE);
  snapshot_if_asked();
  size_t from = g_wiped.find_first_not_of("\r\n");
  if (keeps_said() && from != std::string::npos && g_tty >= 0 && g_s->term_top) {
    // Said, then cleared away: written again, from the start of a line
    // below what the screen shows.
    State& s = *g_s;
    int row = row_below(s);
    s.cx = 1;
    s.cy = std::min(row, static_cast<int>(ROWS));
    for (; row > ROWS; row--) console_write("\n", 1);
    console_write(g_wiped.data() + from, g_wiped.size() - from);
    flush();
  }
  con_restore();
  if (unlink_at_exit()[0]) unlink(unlink_at_exit());
}

void refresh_size() {
  struct winsize ws;
  if (g_tty >= 0 && ioctl(g_tty, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    g_rows = ws.ws_row;
    g_cols = ws.ws_col;
  } else {
    g_rows = ROWS;
    g_cols = COLS;
  }
}

// Everything is painted anew at the next flush: the terminal may show
// anything (a resize, a job that wrote over it).
void invalidate() {
  for (auto& r : g_s->shown)
    for (auto& c : r) c = Shown{};
  touch_all();
  g_clear_right = true;
  g_image_stale = true;
  g_cell_w = 0;  // a resize may come with another font
  g_last_cx = -1;
}

// The line end for terminal fd (the line mode's): LF where the terminal
// turns it into CR LF itself, else CR LF.
const char* line_end(int fd = g_none_fd) {
  struct termios t;
  return tcgetattr(fd, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR) ? "\n" : "\r\n";
}

// Sends `req` and then asks the terminal where its cursor is (ESC [ 6 n),
// and reads until the position report comes (at most DSR_WAIT_MS): the
// terminal answers in order, so a request it does not answer costs no
// more wait.  The reports (CSI, parameters, a final R, c or t) are put in
// `replies`; bytes typed meanwhile are kept as keys when standard input is
// this terminal.  False when no position report came.
bool ask(const char* req, std::string* replies) {
  bool was_raw = g_raw_fd >= 0;
  if (!was_raw && !raw_enter(g_tty)) return false;
  write_tty(std::string(req) + "\033[6n");
  std::string got;
  bool ok = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    long ms = ms_since(start);
    if (ms >= terminal::DSR_WAIT_MS) break;
    struct pollfd p = {g_tty, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(terminal::DSR_WAIT_MS - ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    ssize_t n = ::read(g_tty, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    // Take out every complete report; the position report ends the wait.
    for (size_t e = 0; (e = got.find("\033[", e)) != std::string::npos;) {
      size_t f = e + 2;
      while (f < got.size() && (isdigit(static_cast<unsigned char>(got[f])) || got[f] == ';' || got[f] == '?')) f++;
      if (f == got.size()) break;  // not complete yet
      char fin = got[f];
      if (fin != 'R' && fin != 'c' && fin != 't') {
        e = f;
        continue;
      }
      *replies += got.substr(e, f - e + 1);
      got.erase(e, f - e + 1);
      if (fin == 'R') ok = true;
    }
    if (ok) break;
  }
  if (!was_raw) raw_leave();
  if (!got.empty() && is_tty(0)) stash_input(got);
  return ok;
}

bool query_cursor(int* row, int* col) {
  std::string replies;
  if (!ask("", &replies)) return false;
  size_t e = replies.rfind("\033[");
  return sscanf(replies.c_str() + e, "\033[%d;%dR", row, col) == 2;
}

// The terminal takes no escape sequences: said once (for all the programs
// that share the display), then nothing but lines of text is sent (line
// mode).
void no_escapes(int fd, const char* why) {
  if (!g_s->term_none) {
    g_s->term_none = 1;
    char msg[200];
    int n = snprintf(msg, sizeof msg,
                     "%s: no screen on this terminal (%s): its text follows line by line, "
                     "and each answer is one line%s",
                     program_invocation_short_name, why, line_end(fd));
    if (n > 0) write_all(fd, msg, std::min(static_cast<size_t>(n), sizeof msg - 1));
  }
  if (g_tty >= 0 && g_tty != fd) ::close(g_tty);
  g_tty = -1;
  g_none_fd = fd;
}

// Places the screen on the terminal: row 1 at the cursor's row, or higher
// when fewer than 25 rows are left below it.  False when the terminal does
// not answer.
bool place() {
  State& s = *g_s;
  if (s.term_top) return true;
  refresh_size();
  int row = g_rows, col = 1;
  if (!query_cursor(&row, &col)) return false;
  int top = std::max(1, std::min(row, g_rows - ROWS + 1));
  s.term_top = top;
  if (!s.cursor_moved) {
    s.cx = std::clamp(col, 1, COLS);
    s.cy = std::clamp(row - top + 1, 1, ROWS);
  }
  for (auto& r : s.shown)
    for (auto& c : r) c = Shown{};
  return true;
}

// The terminal becomes the screen's for the run: when the keys come from
// it and this program is in its foreground (a program in the background
// leaves the terminal alone until it reads a key).
//
// A program of the layer started by one that holds the terminal shares the
// hold: it finds the terminal raw and leaves it so, so that however the
// two end (one signal may end both), the terminal is given back once, as
// the first program found it.
void take() {
  if (g_raw_fd >= 0 || !is_tty(0)) return;
  if (tcgetpgrp(g_tty) != getpgrp()) return;
  State& s = *g_s;
  struct termios now;
  if (s.term_holder && s.term_holder != getpid() && kill(s.term_holder, 0) == 0 &&
      tcgetattr(g_tty, &now) == 0 && !(now.c_lflag & (ICANON | ISIG | ECHO))) {
    g_held = true;
    clock_gettime(CLOCK_MONOTONIC, &g_last_typeahead);
    return;
  }
  if (!raw_enter(g_tty)) return;
  g_held = true;
  s.term_holder = getpid();
  if (!s.user_mode_set) {
    s.user_mode = g_found;
    s.user_mode_set = 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &g_last_typeahead);
}

bool dumb_term() {
  const char* t = ::getenv("TERM");
  return !t || !*t || !strcmp(t, "dumb");
}

// ---- line mode ----
//
// A terminal that takes no escape sequences gets the screen as lines of
// text.  Whenever the screen settles (a key is read, a program is started,
// the screen is about to be cleared or scrolled, the program ends), each
// row whose text changed since it was last written is written as one line,
// top to bottom; when a key is read, the cursor's row, the question, comes
// last and is left open, so that the answer (echoed by the terminal, or
// written by line_answer) follows it on its line.  A line is the row's DOS
// text in UTF-8 (row_line), without the frame and without trailing blanks;
// a row with nothing else is not written.  What was written is kept in the shared record, so a
// program and the programs it starts never write the same row twice, and a
// log of the run reads as the dialogue went.

bool g_open = false;  // a question was written without its line end, for the answer to follow
int g_asked = -1;     // the row of the question last asked, whose answer the program may echo

// Whether row text `now` is the question `was` with its answer echoed
// after it: one more character, blanks before it aside.  The line of input
// shows the answer already.
bool answer_echo(const std::string& was, const std::string& now) {
  if (now.size() <= was.size() || now.compare(0, was.size(), was) != 0) return false;
  size_t chars = 0;
  for (size_t i = now.find_first_not_of(' ', was.size()); i < now.size(); i++)
    chars += (static_cast<unsigned char>(now[i]) & 0xC0) != 0x80;
  return chars == 1;
}

// The cells of row r as the screen shows them: in a graphics mode only
// the text written into it; the attributes do not count.
void line_cells(const State& s, int r, Cell* out) {
  bool gfx = current_mode().w != 0;
  for (int c = 0; c < COLS; c++) {
    Cell t = s.text[r][c];
    if (gfx && !(t.flags & CELL_TEXT)) t.ch = ' ';
    out[c] = Cell{t.ch, 0, static_cast<uint8_t>(t.flags & (CELL_LEAD | CELL_TRAIL))};
  }
}

// The line that the cells of a row make ("" for none); `upto`: the line
// runs to that column, blanks included (a question its answer follows).
// The row is read as DOS text, as a program writes its names and texts
// (code page 932: a Shift JIS title or path reads as itself); with
// DOSNAMES=bytes it shows as the screen shows it.  The frame's lines are
// left out: a row of nothing else, and a side at either edge of the screen.
std::string row_line(const Cell* row, int upto = 0) {
  auto drawing = [](uint8_t ch) { return ch >= 0xB3 && ch <= 0xDA; };  // single and double lines
  char text[COLS];
  int end = 0;
  bool any = false;
  for (int c = 0; c < COLS; c++) {
    uint8_t ch = row[c].ch ? row[c].ch : ' ';
    if ((c == 0 || c == COLS - 1) && drawing(ch)) ch = ' ';
    text[c] = static_cast<char>(ch);
    if (ch != ' ') end = c + 1;
    any |= ch != ' ' && !drawing(ch);
  }
  std::string out;
  if (!any) return out;
  if (upto > 0) end = upto;
  if (!names_as_bytes()) return dos_text_utf8(text, static_cast<size_t>(end), 0, true);
  for (int c = 0; c < end; c++) {
    if ((row[c].flags & CELL_LEAD) && c + 1 < end && (row[c + 1].flags & CELL_TRAIL)) {
      std::string u = sjis_utf8(row[c].ch, row[c + 1].ch);
      if (!u.empty()) {
        out += u;
        c++;
        continue;
      }
    }
    out += cp437_utf8(static_cast<uint8_t>(text[c]));
  }
  return out;
}

// ---- painting ----

// The cell as it should show now.
// Rows below the text screen (r >= ROWS) show only the picture of a mode
// that reaches there; otherwise kind 0, what the terminal had.
Shown desired(const State& s, int c, int r) {
  const ModeInfo& m = current_mode();
  if (r >= ROWS && (!m.w || r >= m.h / m.ch)) return Shown{};
  const Cell& t = s.text[r < ROWS ? r : 0][c];
  if (!m.w) return Shown{1, t.ch, t.attr, static_cast<uint8_t>(t.flags & (CELL_LEAD | CELL_TRAIL))};
  // Text is in the pixels too; where one text cell is one terminal cell it
  // shows as its character, which reads better than its glyph in blocks.
  if (r < ROWS && (t.flags & CELL_TEXT) && m.cw == GLYPH_W)
    return Shown{3, t.ch, static_cast<uint8_t>(t.attr & 15), 0};
  auto majority = [&](int y0, int h) {
    uint8_t vals[64];
    int counts[64], nv = 0, best = 0;
    for (int y = y0; y < y0 + h; y++) {
      const uint8_t* row = s.pix + y * m.w + c * m.cw;
      for (int x = 0; x < m.cw; x++) {
        int k = 0;
        while (k < nv && vals[k] != row[x]) k++;
        if (k == nv) {
          if (nv == 64) continue;
          vals[nv] = row[x];
          counts[nv++] = 0;
        }
        if (++counts[k] > counts[best]) best = k;
      }
    }
    return static_cast<uint8_t>(pixel_colour(m.colors, nv ? vals[best] : 0));
  };
  int hh = m.ch / 2;
  return Shown{2, majority(r * m.ch, hh), majority(r * m.ch + hh, m.ch - hh), 0};
}

// Appends the SGR parameter for palette colour `i` as foreground or background.
void colour(std::string& o, int i, bool bg) {
  char buf[24];
  if (truecolor()) {
    uint32_t v = palette_rgb(i);
    snprintf(buf, sizeof buf, ";%d;2;%u;%u;%u", bg ? 48 : 38, v >> 16, (v >> 8) & 255, v & 255);
  } else {
    int c = i < 16 ? i : palette_near16(i);
    int ansi = ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2);  // DOS blue-green-red, ANSI red-green-blue
    snprintf(buf, sizeof buf, ";%d", (bg ? (c & 8 ? 100 : 40) : (c & 8 ? 90 : 30)) + ansi);
  }
  o += buf;
}

std::string sgr_attr(int attr) {
  if ((attr & 0xFF) == 7) return "\033[0m";  // light grey on black: the terminal's own colours
  std::string o = "\033[0";
  if (attr & 0x80) o += ";5";
  colour(o, attr & 15, false);
  colour(o, (attr >> 4) & 7, true);
  return o + "m";
}

std::string sgr_colours(int fg, int bg) {
  std::string o = "\033[0";
  colour(o, fg, false);
  colour(o, bg, true);
  return o + "m";
}

struct Pen {
  std::string out, sgr;
  int x = 0, y = 0;  // the terminal's cursor, 0: unknown
  void move(int tx, int ty) {
    if (tx == x && ty == y) return;
    char buf[24];
    snprintf(buf, sizeof buf, "\033[%d;%dH", ty, tx);
    out += buf;
    x = tx;
    y = ty;
  }
  void set(const std::string& s) {
    if (s == sgr) return;
    out += s;
    sgr = s;
  }
  // After a glyph of `width` cells written at the cursor.
  void advance(int width) {
    if (x && x + width <= g_cols) x += width;
    else x = 0;  // at the right margin the terminal waits to wrap: place it anew
  }
};

void paint(State& s, Pen& pen, int c, int r) {
  Shown d = desired(s, c, r);
  Shown& shown = s.shown[r][c];
  if (d.kind == 2 && shown == d) return;
  int tx = c + 1, ty = s.term_top + r;
  if (tx > g_cols || ty > g_rows) {
    shown = Shown{};
    return;
  }
  if (d.kind == 0) {  // below the screen, where a picture was: blank it
    if (shown.kind == 0) return;
    pen.move(tx, ty);
    pen.set("\033[0m");
    pen.out += ' ';
    pen.advance(1);
    shown = d;
    return;
  }
  if (d.kind == 1 && (d.c & CELL_TRAIL)) {
    // Painted with its first byte; alone it shows as itself.
    if (c > 0 && (s.text[r][c - 1].flags & CELL_LEAD)) {
      shown = d;
      return;
    }
    d.c = 0;
  }
  if (d.kind == 1 && (d.c & CELL_LEAD)) {
    std::string u = c + 1 < COLS && tx + 1 <= g_cols ? sjis_utf8(d.a, s.text[r][c + 1].ch) : "";
    if (!u.empty()) {
      pen.move(tx, ty);
      pen.set(sgr_attr(d.b));
      pen.out += u;
      pen.x = 0;  // terminals differ in the width of some characters: place anew
      shown = d;
      s.shown[r][c + 1] = Shown{1, s.text[r][c + 1].ch, d.b, CELL_TRAIL};
      return;
    }
    d.c = 0;
  }
  pen.move(tx, ty);
  if (d.kind == 1) {
    pen.set(sgr_attr(d.b));
    pen.out += cp437_utf8(d.a);
  } else if (d.kind == 3) {
    pen.set(sgr_colours(d.b, 0));
    pen.out += cp437_utf8(d.a);
  } else if (d.a == d.b) {
    pen.set(sgr_colours(d.a, d.a));
    pen.out += ' ';
  } else {
    pen.set(sgr_colours(d.a, d.b));
    pen.out += "\u2580";  // upper half block: top in the foreground colour
  }
  pen.advance(1);
  shown = d;
}


void clear_dirty() {
  if (!g_any_dirty) return;
  memset(g_dirty, 0, sizeof g_dirty);
  memset(g_row_dirty, 0, sizeof g_row_dirty);
  g_any_dirty = false;
}

// A terminal smaller than the screen: told so on one line, and waited for
// while the user can answer (the keys come from the terminal): a resize
// ends the wait, Esc stops it (and stays a key), Ctrl-C typed or a break
// signal is Ctrl-Break.  Other keys typed meanwhile stay in the BIOS buffer.
void wait_for_size() {
  if (g_exiting || (g_cols >= COLS && g_rows >= ROWS)) return;
  if (g_small_w == g_cols && g_small_h == g_rows) return;
  int told_w = 0, told_h = 0;
  for (;;) {
    if (g_cols >= COLS && g_rows >= ROWS) break;
    if (told_w != g_cols || told_h != g_rows) {
      char msg[120];
      snprintf(msg, sizeof msg, "\r\033[0m\033[Kneeds %d \u00d7 %d, this terminal is %d \u00d7 %d", COLS, ROWS,
               g_cols, g_rows);
      write_tty(msg);
      told_w = g_cols;
      told_h = g_rows;
      if (!g_held) {  // nobody can answer: go on with what fits
        g_small_w = g_cols;
        g_small_h = g_rows;
        write_tty("\r\n");
        return;
      }
    }
    struct pollfd p = {0, POLLIN, 0};
    int r = poll(&p, 1, SIZE_WAIT_MS);
    if (break_pending()) {
      // Ctrl-C from outside, SIGTERM or SIGHUP (which interrupt the poll):
      // the break is acted on now, as after Ctrl-C typed.
      g_small_w = g_cols;
      g_small_h = g_rows;
      check_break_io();
      break;
    }
    if (r > 0) {
      if (!terminal::read_typeahead(true)) break;  // the input is gone: go on with what fits
      int got = decode_typeahead(true);
      if (got & TYPED_BREAK) {
        // The program's handler may end it, and its last paint must not wait.
        g_small_w = g_cols;
        g_small_h = g_rows;
        raise_break();
        break;
      }
      if (got & TYPED_ESC) {
        g_small_w = g_cols;
        g_small_h = g_rows;
        break;
      }
    }
    g_winch = 0;
    refresh_size();
  }
  g_winch = 0;
  g_s->term_top = std::max(1, std::min(g_s->term_top, g_rows - ROWS + 1));
  invalidate();
}

// ---- pictures (picture.h) ----

// Whether the report ESC [ ? P1 ; P2 ... <fin> in `replies` holds parameter `want`.
bool has_param(const std::string& replies, char fin, int want) {
  size_t at = replies.find("\033[?");
  if (at == std::string::npos) return false;
  size_t end = replies.find(fin, at);
  if (end == std::string::npos) return false;
  std::string params = replies.substr(at + 3, end - at - 3);
  for (size_t p = 0; p <= params.size();) {
    size_t semi = params.find(';', p);
    if (semi == std::string::npos) semi = params.size();
    if (atoi(params.substr(p, semi - p).c_str()) == want) return true;
    p = semi + 1;
  }
  return false;
}

// How this terminal shows graphics screens, chosen once for the display:
// what DOSPICTURE asks for; else an image protocol the library knows the
// terminal by; else sixels when the terminal says it takes them (its
// primary device attributes hold 4); else symbol mosaics.  Without the
// library, sixels (written by the layer itself) or half blocks.
int picture_way() {
  State& s = *g_s;
  if (s.picture) return s.picture;
  int way = picture::forced();
  if (way >= picture::SYMBOLS && way != picture::SIXEL && !picture::available()) way = picture::BLOCKS;
  if (!way) way = picture::detected();
  if (!way) {
    std::string replies;
    if (ask("\033[c", &replies) && has_param(replies, 'c', 4)) way = picture::SIXEL;
    else way = picture::available() ? picture::SYMBOLS : picture::BLOCKS;
  }
  s.picture = way;
  return way;
}

// The terminal's cell in pixels: from the window size when the terminal
// gives it, else from its answer to ESC [ 16 t, else 8 x 16.
void cell_pixels() {
  struct winsize ws;
  g_cell_w = 8;
  g_cell_h = 16;
  if (ioctl(g_tty, TIOCGWINSZ, &ws) == 0 && ws.ws_xpixel && ws.ws_ypixel && ws.ws_col && ws.ws_row) {
    g_cell_w = ws.ws_xpixel / ws.ws_col;
    g_cell_h = ws.ws_ypixel / ws.ws_row;
    return;
  }
  std::string replies;
  int h = 0, w = 0;
  size_t at;
  if (ask("\033[16t", &replies) && (at = replies.find("\033[6;")) != std::string::npos &&
      sscanf(replies.c_str() + at, "\033[6;%d;%dt", &h, &w) == 2 && h > 0 && w > 0) {
    g_cell_w = w;
    g_cell_h = h;
  }
}

// Paints the marked cells of a graphics screen in `way` (not BLOCKS): the
// rectangle around them for an image protocol, the run of them in each
// row for symbols.  Returns the number of rows painted; the caller paints
// the rest with half blocks: for sixels the terminal's last row (xterm
// scrolls the screen after an image that reaches it, whatever the cursor
// is told); everything when the library failed (-1).
int paint_picture(State& s, Pen& pen, int way) {
  const ModeInfo& m = current_mode();
  int rows = std::min({m.h / m.ch, GROWS, g_rows - s.term_top + 1}), cols = std::min(COLS, g_cols);
  if (way == picture::SIXEL && s.term_top + rows - 1 >= g_rows) rows = g_rows - s.term_top;
  if (g_image_stale || s.shown_image != way) {
    pen.out += picture::clear(way);
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++) touch(c, r);
    g_image_stale = false;
  }
  // Rows of an earlier, taller picture that this one does not reach.
  for (int r = std::max(rows, 0); r < GROWS && s.term_top + r <= g_rows; r++) {
    if (s.shown[r][0].kind != 4) continue;
    pen.move(1, s.term_top + r);
    pen.out += "\033[0m\033[2K";
    for (auto& c : s.shown[r]) c = Shown{};
  }
  if (rows <= 0 || cols <= 0) return std::max(rows, 0);
  if (way != picture::SYMBOLS && !g_cell_w) cell_pixels();
  auto done = [&](const picture::Region& g) {
    for (int r = g.r0; r <= g.r1; r++)
      for (int c = g.c0; c <= g.c1; c++) s.shown[r][c] = Shown{4, 0, 0, 0};
  };
  picture::Region box{cols, rows, -1, -1, 0, 0, g_cell_w, g_cell_h, 0};
  if (way == picture::KITTY) {
    // Kitty keeps every image it is sent: the screen is tiles, each image
    // number one tile, and a changed tile replaces its image.
    constexpr int TW = 4, TH = 2;
    for (int tr = 0; tr * TH < rows; tr++)
      for (int tc = 0; tc * TW < cols; tc++) {
        picture::Region g{tc * TW, tr * TH, std::min(cols, (tc + 1) * TW) - 1, std::min(rows, (tr + 1) * TH) - 1,
                          tc * TW + 1, s.term_top + tr * TH, g_cell_w, g_cell_h, tr * (COLS / TW) + tc};
        bool dirty = false;
        for (int r = g.r0; r <= g.r1 && !dirty; r++)
          for (int c = g.c0; c <= g.c1 && !dirty; c++) dirty = g_dirty[r][c];
        if (!dirty) continue;
        if (!picture::paint(way, s, m, g, pen.out)) return -1;
        done(g);
      }
  }
  for (int r = 0; r < rows && way != picture::KITTY; r++) {
    if (!g_row_dirty[r]) continue;
    int c0 = 0, c1 = cols - 1;
    while (c0 < cols && !g_dirty[r][c0]) c0++;
    while (c1 >= c0 && !g_dirty[r][c1]) c1--;
    if (c0 > c1) continue;
    if (way == picture::SYMBOLS) {
      picture::Region g{c0, r, c1, r, c0 + 1, s.term_top + r, 0, 0, 0};
      if (!picture::paint(way, s, m, g, pen.out)) return -1;
      done(g);
    } else {
      box = {std::min(box.c0, c0), std::min(box.r0, r), std::max(box.c1, c1), r, 0, 0, g_cell_w, g_cell_h, 0};
    }
  }
  if ((way == picture::SIXEL || way == picture::ITERM) && box.c1 >= 0) {
    box.tx = box.c0 + 1;
    box.ty = s.term_top + box.r0;
    if (!picture::paint(way, s, m, box, pen.out)) return -1;
    done(box);
  }
  s.shown_image = way;
  pen.x = 0;      // the image moved the cursor
  pen.sgr = "?";  // and may have left colours set
  return rows;
}

void do_flush(bool force_cursor, bool send = true) {
  State& s = *g_s;
  g_soon = false;
  if (g_mem_term || g_tty < 0 || !s.term_top) {
    clear_dirty();
    g_bells = 0;
    g_out.clear();
    return;
  }
  int want_hidden = current_mode().w || (s.cur_start & 0x20) ? 1 : 0;
  int want_shape = s.shape_set ? ((s.cur_start & 0x1F) <= 3 ? 2 : 4) : 0;
  if (!g_any_dirty && !g_bells && !g_clear_right && !force_cursor && !g_winch && g_out.empty() &&
      s.cx == g_last_cx && s.cy == g_last_cy && want_hidden == s.shown_hidden && want_shape == s.shown_shape)
    return;
  refresh_size();
  if (g_cont) {
    g_cont = 0;
    if (g_raw_fd >= 0) tcsetattr(g_raw_fd, TCSANOW, &g_rawmode);
  }
  if (g_winch) {
    g_winch = 0;
    s.term_top = std::max(1, std::min(s.term_top, g_rows - ROWS + 1));
    invalidate();
  }
  if (send) {
    wait_for_size();
    if (g_tty < 0) return;
  }
  Pen pen;
  pen.out.swap(g_out);
  const ModeInfo& m = current_mode();
  int way = m.w ? picture_way() : 0;
  if (s.shown_image && way < picture::SYMBOLS) {
    // The picture is gone (text mode, or a way without images): the
    // terminal's images go with it, and everything is drawn anew.
    pen.out += picture::clear(s.shown_image);
    pen.move(1, s.term_top);
    pen.out += "\033[0m\033[J";
    s.shown_image = 0;
    invalidate();
  }
  if (g_clear_right && g_cols > COLS) {
    pen.set("\033[0m");
    for (int r = 0; r < ROWS && s.term_top + r <= g_rows; r++) {
      pen.move(COLS + 1, s.term_top + r);
      pen.out += "\033[K";
    }
  }
  g_clear_right = false;
  if (g_any_dirty) {
    int done = way >= picture::SYMBOLS ? paint_picture(s, pen, way) : 0;
    if (done < 0) {
      done = 0;
      s.picture = picture::BLOCKS;
    }
    for (int r = done; r < GROWS; r++) {
      if (!g_row_dirty[r]) continue;
      for (int c = 0; c < COLS; c++)
        if (g_dirty[r][c]) paint(s, pen, c, r);
    }
    clear_dirty();
  }
  for (; g_bells > 0; g_bells--) pen.out += '\a';
  if (want_hidden != s.shown_hidden) {
    pen.out += want_hidden ? "\033[?25l" : "\033[?25h";
    s.shown_hidden = want_hidden;
  }
  if (want_shape != s.shown_shape) {
    pen.out += "\033[" + std::to_string(want_shape) + " q";
    s.shown_shape = want_shape;
  }
  int ty = s.term_top + s.cy - 1;
  if (s.cx <= g_cols && ty <= g_rows) {
    if (force_cursor) pen.x = 0;
    pen.move(s.cx, ty);
  }
  if (!pen.sgr.empty() && pen.sgr != "\033[0m") pen.out += "\033[0m";
  g_last_cx = s.cx;
  g_last_cy = s.cy;
  if (!send) {
    g_out.swap(pen.out);
    return;
  }
  write_tty(pen.out);
  clock_gettime(CLOCK_MONOTONIC, &g_last_paint);
}

}  // namespace

// ---- the interface of display.h ----

void touch(int x, int y) {
  g_dirty[y][x] = 1;
  g_row_dirty[y] = true;
  g_any_dirty = true;
}

void touch_all() {
  memset(g_dirty, 1, sizeof g_dirty);
  memset(g_row_dirty, 1, sizeof g_row_dirty);
  g_any_dirty = true;
}

void touch_pixel(int x, int y) { touch_pixel(current_mode(), x, y); }

void touch_pixel(const ModeInfo& m, int x, int y) {
  int r = y / m.ch;
  if (r < GROWS) touch(x / m.cw, r);
  if (++g_pixel_count >= PIXEL_CHECK_EVERY) {
    g_pixel_count = 0;
    if (ms_since(g_last_paint) >= PIXEL_REPAINT_MS) flush();
  }
}

void flush() {
  if (g_s) do_flush(false);
}

void flush_soon() {
  if (!g_s) return;
  if (!g_soon) {
    g_soon = true;
    clock_gettime(CLOCK_MONOTONIC, &g_soon_since);
    return;
  }
  if (ms_since(g_soon_since) >= terminal::PAINT_MS) do_flush(false);
}

void flush_for_input() {
  if (g_s) do_flush(true);
}

bool line_mode() {
  if (g_mem_term) return false;
  tty_fd();
  return g_none_fd >= 0 && g_s && g_s->term_none;
}

bool is_line_tty(int fd) {
  if (!isatty(fd) || !line_mode()) return false;
  if (g_tty_is_ctty) return tcgetsid(fd) != -1;
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstat(g_none_fd, &b) == 0 && a.st_rdev == b.st_rdev;
}

void write_lines(int ask) {
  if (!g_s || !line_mode()) return;
  State& s = *g_s;
  std::string out;
  if (g_open) out += line_end();  // a question whose answer never came
  g_open = false;
  int asked = g_asked, at = ask ? s.cy - 1 : -1;
  g_asked = -1;
  Cell now[COLS];
  for (int r = 0; r < ROWS; r++) {
    if (r == at) continue;
    line_cells(s, r, now);
    std::string line = row_line(now), was = row_line(s.lined[r]);
    if (!line.empty() && line != was && !(r == asked && answer_echo(was, line))) out += line + line_end();
    memcpy(s.lined[r], now, sizeof now);
  }
  if (at >= 0) {
    line_cells(s, at, now);
    std::string line = row_line(now), was = row_line(s.lined[at]);
    bool anew = at == asked || (line != was && !answer_echo(was, line));
    if (ask == ASK_LINE) {
      if (anew && !line.empty()) out += line + line_end();
      memcpy(s.lined[at], now, sizeof now);
    } else if (anew) {
      // The question up to the cursor, left open for its answer; what it
      // shows is what the row holds up to there.
      for (int c = s.cx - 1; c < COLS; c++) now[c] = Cell{' ', 0, 0};
      std::string q = row_line(now, s.cx - 1);
      out += q;
      g_open = !q.empty();
      memcpy(s.lined[at], now, sizeof now);
    }
    g_asked = at;
  }
  if (!out.empty()) write_all(g_none_fd, out.data(), out.size());
}

void line_answer(const std::string& shown, bool echoed) {
  if (!g_s || !line_mode()) return;
  g_open = false;  // the answer ends the question's line
  if (echoed) return;
  std::string out = shown + line_end();
  write_all(g_none_fd, out.data(), out.size());
}

void scroll_up(int fill_attr) {
  State& s = st();
  const ModeInfo& m = current_mode();
  if (line_mode()) {
    // The row that scrolls away is written first; what moves up was written.
    write_lines(ASK_NONE);
    memmove(&s.lined[0], &s.lined[1], sizeof s.lined[0] * (ROWS - 1));
    for (auto& c : s.lined[ROWS - 1]) c = Cell{' ', 0, 0};
  }
  bool term = !g_mem_term && g_tty >= 0 && s.term_top;
  // What was drawn before the scroll goes out ahead of it, in the same write.
  if (term) do_flush(false, false);
  memmove(&s.text[0], &s.text[1], sizeof s.text[0] * (ROWS - 1));
  for (auto& c : s.text[ROWS - 1]) c = Cell{' ', static_cast<uint8_t>(fill_attr), 0};
  if (m.w) {
    // The picture under the text rows moves with them, as the BIOS scrolls it.
    int rowbytes = m.w * m.ch;
    memmove(s.pix, s.pix + rowbytes, static_cast<size_t>(rowbytes) * (ROWS - 1));
    memset(s.pix + rowbytes * (ROWS - 1), 0, static_cast<size_t>(rowbytes));
    touch_all();
    return;
  }
  if (!term) {
    for (int c = 0; c < COLS; c++) touch(c, ROWS - 1);
    return;
  }
  int bottom = s.term_top + ROWS - 1;
  if (bottom > g_rows) {
    // Part of the screen lies below the terminal: repaint it all.
    for (auto& r : s.shown)
      for (auto& c : r) c = Shown{};
    touch_all();
    return;
  }
  char buf[64];
  if (bottom == g_rows) {
    snprintf(buf, sizeof buf, "\033[0m\033[%d;1H\n", bottom);
  } else {
    // A scrolling region keeps the rows below the screen in place.
    snprintf(buf, sizeof buf, "\033[0m\033[%d;%dr\033[%d;1H\n\033[r", s.term_top, bottom, bottom);
  }
  g_out += buf;
  memmove(&s.shown[0], &s.shown[1], sizeof s.shown[0] * (ROWS - 1));
  for (auto& c : s.shown[ROWS - 1]) c = Shown{};
  for (int c = 0; c < COLS; c++) touch(c, ROWS - 1);
  g_last_cx = -1;  // the terminal's cursor moved
  g_soon = true;   // the scroll goes out with the next flush at the latest
}

void bell() { g_bells++; }

void clear_right() {
  g_clear_right = true;
  g_image_stale = true;
  // The screen was cleared: what the program said on it is gone from view.
  if (!g_said.empty()) {
    g_wiped += g_said;
    g_said.clear();
    keep_tail(g_wiped);
  }
}

void said(const char* data, size_t n) {
  if (!keeps_said()) return;
  g_said.append(data, n);
  keep_tail(g_said);
}

void said_seen() { g_said.clear(); }

int tty_fd() {
  if (g_tty == -2) {
    if (!g_s && !g_mem_term) st();  // attaching opens it (and may find it needs none)
    if (g_tty != -2) return g_tty;
    g_tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    g_tty_is_ctty = g_tty >= 0;
    // Without a controlling terminal, a standard stream that is a terminal serves.
    for (int fd : {2, 1, 0}) {
      if (g_tty >= 0) break;
      if (isatty(fd)) g_tty = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    if (g_tty < 0) g_tty = -1;
    if (g_tty >= 0 && (dumb_term() || (g_s && g_s->term_none))) {
      g_none_fd = g_tty;  // kept for the one notice
      g_tty = -1;
    }
  }
  return g_tty;
}

bool is_tty(int fd) {
  if (g_mem_term || !isatty(fd) || tty_fd() < 0) return false;
  // /dev/tty names itself, not the terminal behind it: the controlling
  // terminal is the one whose session the kernel reports to us.
  if (g_tty_is_ctty) return tcgetsid(fd) != -1;
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstat(g_tty, &b) == 0 && a.st_rdev == b.st_rdev;
}

bool plain_tty(int fd) {
  if (g_mem_term || !isatty(fd) || tty_fd() >= 0) return false;
  return g_none_fd >= 0 || (g_s && g_s->term_none);
}

bool truecolor() {
  static const bool yes = [] {
    const char* c = ::getenv("COLORTERM");
    return c && (!strcmp(c, "truecolor") || !strcmp(c, "24bit"));
  }();
  return yes;
}

}  // namespace dos::display

namespace dos::terminal {

using namespace display;

namespace {

// Each service call of a program that holds the terminal: keys typed
// since are taken into the BIOS buffer (a Ctrl-C among them is a break
// when checking is on), and output that waited is painted when its time
// has come.
bool at_service(bool checking) {
  static bool inside = false;  // a signal during the look may bring a service call back here
  if (inside) return false;
  inside = true;
  if (g_soon || g_winch) flush_soon();
  bool brk = g_held && read_typeahead(false) && (decode_typeahead(checking) & TYPED_BREAK);
  inside = false;
  return brk;
}

}  // namespace

void attach(bool creator) {
  g_pid = getpid();
  g_creator = creator;
  atexit(at_exit);
  // SIGINT too, for a program that never takes Ctrl-Break over (brk does so
  // once a program uses the console, and then gives the terminal back itself),
  // and every other signal that ends a program by default, so that no way
  // out leaves the terminal raw (a crash too: the signal then ends the
  // program as it would have).
  auto take_over = [](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction sa {};
      sa.sa_handler = on_fatal_signal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  };
  for (int sig : ENDING_SIGNALS) take_over(sig);
  for (int sig : FAULT_SIGNALS) take_over(sig);
  if (tty_fd() < 0) {
    if (g_none_fd >= 0) no_escapes(g_none_fd, "TERM is dumb");
    return;
  }
  if (!place()) {
    no_escapes(g_tty, "this one does not report its cursor");
    return;
  }
  take();
  struct sigaction sa {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_cont;
  sigaction(SIGCONT, &sa, nullptr);
  set_service_hook(at_service);
}

void use_memory() {
  g_mem_term = true;
  g_pid = getpid();
  clear_dirty();
  g_bells = 0;
  g_out.clear();
  g_soon = false;
}

bool held() { return g_held; }

bool raw_for_read() {
  if (g_held) return false;
  return raw_enter(0);
}

void raw_read_done() {
  if (!g_held) raw_leave();
}

bool read_typeahead(bool now) {
  if (!g_held) return false;
  if (!now) {
    if (ms_since(g_last_typeahead) < TYPEAHEAD_EVERY_MS) return false;
    clock_gettime(CLOCK_MONOTONIC, &g_last_typeahead);
  }
  bool any = false;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    char buf[256];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) break;
    stash_input(std::string(buf, static_cast<size_t>(n)));
    any = true;
    if (n < static_cast<ssize_t>(sizeof buf)) break;
  }
  return any;
}

bool resize_pending() { return g_winch != 0; }

// ---- programs that are not the layer's own ----

bool kit_program(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool kit = false;
  unsigned char h[64];
  auto u16 = [](const unsigned char* p) { uint16_t v; memcpy(&v, p, 2); return v; };
  auto u32 = [](const unsigned char* p) { uint32_t v; memcpy(&v, p, 4); return v; };
  auto u64 = [](const unsigned char* p) { uint64_t v; memcpy(&v, p, 8); return v; };
  const unsigned char native = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 2;  // EI_DATA
  if (::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && !memcmp(h, "\177ELF", 4) &&
      (h[4] == 1 || h[4] == 2) && h[5] == native) {
    bool is64 = h[4] == 2;
    uint64_t phoff = is64 ? u64(h + 0x20) : u32(h + 0x1C);
    unsigned phentsize = is64 ? u16(h + 0x36) : u16(h + 0x2A);
    unsigned phnum = is64 ? u16(h + 0x38) : u16(h + 0x2C);
    for (unsigned i = 0; i < phnum && i < 64 && !kit && phentsize >= 32 && phentsize <= 64; i++) {
      unsigned char ph[64];
      if (::pread(fd, ph, phentsize, static_cast<off_t>(phoff + uint64_t{i} * phentsize)) !=
          static_cast<ssize_t>(phentsize))
        break;
      if (u32(ph) != 4) continue;  // PT_NOTE
      uint64_t off = is64 ? u64(ph + 0x08) : u32(ph + 0x04);
      uint64_t size = is64 ? u64(ph + 0x20) : u32(ph + 0x10);
      unsigned char notes[4096];
      size = std::min<uint64_t>(size, sizeof notes);
      ssize_t got = ::pread(fd, notes, size, static_cast<off_t>(off));
      if (got <= 0) continue;
      // Each note: name size, descriptor size, type, then the name and the
      // descriptor, each padded to four bytes.
      for (size_t at = 0; at + 12 <= static_cast<size_t>(got);) {
        uint32_t namesz = u32(notes + at), descsz = u32(notes + at + 4);
        size_t name = at + 12;
        if (namesz == 7 && name + 7 <= static_cast<size_t>(got) && !memcmp(notes + name, "DOSKIT", 7)) {
          kit = true;
          break;
        }
        if (namesz > 4096 || descsz > 4096) break;
        at = name + ((namesz + 3) & ~3u) + ((descsz + 3) & ~3u);
      }
    }
  }
  ::close(fd);
  return kit;
}

Job job_begin(bool kit) {
  Job j;
  if (!g_s || g_mem_term) return j;
  flush();
  write_lines(ASK_NONE);
  if (kit || g_tty < 0) return j;
  j.repaint = g_term_used || g_s->term_top;
  if (!g_tty_is_ctty || tcgetpgrp(g_tty) != getpgrp() || tcgetattr(g_tty, &j.back) != 0) return j;
  restore_terminal();
  if (g_held) {
    const struct termios* user = g_s->user_mode_set ? &g_s->user_mode : &g_found;
    tcsetattr(g_tty, TCSADRAIN, user);
  }
  // Nobody holds it while the job runs: a program of the layer that the
  // job starts takes it for itself.
  j.holder = g_s->term_holder;
  g_s->term_holder = 0;
  j.tty = g_tty;
  return j;
}

void job_spawn_attrs(Job& j, posix_spawnattr_t* attr, posix_spawn_file_actions_t* fa) {
  // A program starting is not yet the one waited for: a signal that ended
  // this program then would leave it running alone.  The child is spawned
  // with the mask from before the hold.
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : ENDING_SIGNALS) sigaddset(&ending, sig);
  j.held = sigprocmask(SIG_BLOCK, &ending, &j.mask) == 0;
  short flags = 0;
  posix_spawnattr_getflags(attr, &flags);
  if (j.held) {
    flags = static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(attr, &j.mask);
  }
  posix_spawnattr_setflags(attr, flags);
  if (j.tty < 0) return;
  posix_spawnattr_setflags(attr, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
  posix_spawnattr_setpgroup(attr, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  // The child takes the foreground itself before it runs, so it never
  // reads the terminal from the background.
  posix_spawn_file_actions_addtcsetpgrp_np(fa, j.tty);
#else
  (void)fa;
#endif
}

void job_started(Job& j, pid_t pid) {
  if (pid > 0) {
    g_waited_job = j.tty >= 0;
    g_waited = pid;
  }
  if (j.held) sigprocmask(SIG_SETMASK, &j.mask, nullptr);
  j.held = false;
}

pid_t job_wait(const Job& j, pid_t pid, int* ws) {
  if (j.tty >= 0) {
    NoTtou t;
    tcsetpgrp(j.tty, pid);  // where the spawn could not do it; harmless otherwise
  }
  g_waited_job = j.tty >= 0;
  g_waited = pid;
  for (;;) {
    pid_t r = ::waitpid(pid, ws, j.tty >= 0 ? WUNTRACED : 0);
    if (r < 0 || j.tty < 0 || !WIFSTOPPED(*ws)) {
      if (r >= 0 || errno != EINTR) g_waited = 0;  // interrupted, it is waited for again
      return r;
    }
    // Stopped (it read the terminal before it had the foreground, or a
    // stop key): this is not a job-control shell; it gets the terminal and
    // goes on.
    NoTtou t;
    tcsetpgrp(j.tty, pid);
    kill(-pid, SIGCONT);
  }
}

void job_end(const Job& j) {
  if (!g_s || g_mem_term) return;
  if (j.tty >= 0) {
    NoTtou t;
    tcsetpgrp(j.tty, getpgrp());
    tcsetattr(j.tty, TCSADRAIN, &j.back);
    g_s->term_holder = j.holder;
  }
  if (j.repaint && g_tty >= 0) {
    invalidate();
    flush();
  }
}

}  // namespace dos::terminal

namespace dos {

// Async-signal-safe: tcsetattr, sigprocmask and writes of fixed strings only.
void con_restore() {
  display::leave_below();
  display::raw_leave();
  display::restore_terminal();
}

// A break or an asked-for end gives the terminal back through brk's hook.
// Set before main: whatever this file is linked into may hold the terminal.
namespace {
[[maybe_unused]] const bool g_restore_set = (set_restore_hook(con_restore), true);
}

}  // namespace dos
