// The shared display and the terminal that shows it (see display.h).
//
// Painting: every change marks its cell; flush() repaints the marked cells in
// one write to the terminal, places the terminal's cursor on the screen's
// cursor and leaves the terminal's colours at their default, so text the
// terminal echoes between two key reads, and a program that is killed, do
// not inherit a colour.  Text cells are always repainted when marked; cells
// over graphics are repainted only when what they show changes, so many
// pixel writes into one cell cost one repaint.
#include "dos/display.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/conio.h"

namespace dos::display {

// Read by the inline fast paths of display.h.
State* g_s = nullptr;
int g_cached_mode = -1;
const ModeInfo* g_cached_info = nullptr;

namespace {

constexpr char MAGIC[8] = {'D', 'O', 'S', 'D', 'I', 'S', 'P', '1'};
constexpr int DSR_WAIT_MS = 300;        // how long the terminal may take to report its cursor
constexpr int PIXEL_REPAINT_MS = 50;    // during long drawing, repaint at most this often
constexpr int PIXEL_CHECK_EVERY = 4096; // pixel writes between two looks at the clock

// ---- modes ----

constexpr ModeInfo MODES[] = {
    {0, 0, 0, 16, 0, 0},          {1, 0, 0, 16, 0, 0},          {2, 0, 0, 16, 0, 0},
    {3, 0, 0, 16, 0, 0},          {7, 0, 0, 16, 0, 0},          {4, 320, 200, 4, 4, 8},
    {5, 320, 200, 4, 4, 8},       {6, 640, 200, 2, 8, 8},       {0x0D, 320, 200, 16, 4, 8},
    {0x0E, 640, 200, 16, 8, 8},   {0x10, 640, 350, 16, 8, 14},  {0x11, 640, 480, 2, 8, 16},
    {0x12, 640, 480, 16, 8, 16},  {0x13, 320, 200, 256, 4, 8},
};

// ---- colours ----

constexpr uint32_t VGA16[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The VGA's default 256-colour palette: the 16 colours, a grey ramp, then
// 24 hues at three saturations for each of three intensities, then black.
// Values are the DAC's 6-bit levels.
struct Palette {
  uint32_t rgb[256];
  uint8_t near16[256];  // the nearest of the 16 colours, for 16-colour terminals
  Palette() {
    for (int i = 0; i < 16; i++) rgb[i] = VGA16[i];
    static const int GREY[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    auto six = [](int v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    for (int i = 0; i < 16; i++) rgb[16 + i] = six(GREY[i]) * 0x010101;
    static const int LEVELS[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int n = 32;
    for (const auto& lv : LEVELS) {
      // Around the colour circle: blue, magenta, red, yellow, green, cyan.
      // Each step raises or lowers one component through the five levels.
      int r = 0, g = 0, b = 4;
      static const int STEPS[6][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0},
                                      {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
      for (const auto& step : STEPS) {
        for (int k = 0; k < 4; k++) {
          rgb[n++] = six(lv[r]) << 16 | six(lv[g]) << 8 | six(lv[b]);
          r += step[0];
          g += step[1];
          b += step[2];
        }
      }
    }
    for (; n < 256; n++) rgb[n] = 0;
    for (int i = 0; i < 256; i++) {
      int best = 0;
      long bestd = -1;
      for (int j = 0; j < 16; j++) {
        long dr = long(rgb[i] >> 16) - long(VGA16[j] >> 16);
        long dg = long((rgb[i] >> 8) & 255) - long((VGA16[j] >> 8) & 255);
        long db = long(rgb[i] & 255) - long(VGA16[j] & 255);
        long d = dr * dr + dg * dg + db * db;
        if (bestd < 0 || d < bestd) bestd = d, best = j;
      }
      near16[i] = static_cast<uint8_t>(best);
    }
  }
};
const Palette& palette() {
  static const Palette p;
  return p;
}

// ---- code page 437 ----

constexpr char16_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7E are ASCII, filled in below; 0x7F is the house
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A,
    0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B,
    0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056,
    0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C,
    0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC,
    0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569,
    0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552,
    0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9,
    0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321,
    0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct Utf8Table {
  char s[256][4];
  Utf8Table() {
    for (int i = 0; i < 256; i++) {
      unsigned u = CP437[i];
      char* p = s[i];
      if (u < 0x80) {
        *p++ = static_cast<char>(u);
      } else if (u < 0x800) {
        *p++ = static_cast<char>(0xC0 | (u >> 6));
        *p++ = static_cast<char>(0x80 | (u & 0x3F));
      } else {
        *p++ = static_cast<char>(0xE0 | (u >> 12));
        *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (u & 0x3F));
      }
      *p = 0;
    }
  }
};

// ---- process state ----

bool g_mem = false;
bool g_creator = false;
bool g_private = false;        // the display is in this process's memory alone (create_private)
pid_t g_pid = 0;               // the process that attached (not a forked child)
int g_shm_fd = -1;
char g_unlink[512];            // a named display file the creator removes at exit
bool g_term_used = false;      // this process wrote to the terminal
bool g_clear_right = false;    // clear the rows right of column 80 at the next flush

uint8_t g_dirty[GROWS][COLS];
bool g_row_dirty[GROWS];
bool g_any_dirty = false;
int g_last_cx = -1, g_last_cy = -1;  // the cursor at the last flush
int g_bells = 0;
int g_pixel_count = 0;
timespec g_last_paint{};

int g_tty = -2;  // -2: not opened yet
bool g_tty_is_ctty = false;  // g_tty is /dev/tty (else a standard stream's terminal)
int g_rows = ROWS, g_cols = COLS;

volatile sig_atomic_t g_raw_fd = -1;
struct termios g_saved;

// Sets up a fresh display: text mode 3, blank cells, the cursor home.
// zeroed: the memory is known to be all zero already (a new mapping), so
// only what is not zero is written and the picture's pages stay untouched.
void init(State* s, bool zeroed = false) {
  if (!zeroed) memset(s, 0, sizeof *s);
  memcpy(s->magic, MAGIC, sizeof MAGIC);
  s->size = sizeof(State);
  s->mode = 3;
  s->cx = s->cy = 1;
  s->cur_start = 6;
  s->cur_end = 7;
  for (auto& row : s->text)
    for (auto& c : row) c = Cell{' ', 7, 0};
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

// Brings what indexes the screen back inside it: a record another program
// wrote (a crafted DOSDISPLAY file, or a child killed between two steps of
// moving the cursor) may hold any number there.  The cursor stays on the
// 80 x 25 cells, the terminal row of the screen's top is a row number, and
// a mode this layer does not know is text mode 3.
void repair(State* s) {
  s->cx = std::clamp(s->cx, 1, COLS);
  s->cy = std::clamp(s->cy, 1, ROWS);
  s->term_top = std::clamp(s->term_top, 0, 0xFFFF);
  if (!mode_info(s->mode)) s->mode = 3;
}

// Maps the display named by DOSDISPLAY when it is one of ours.
State* map_existing(const char* name) {
  int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat sb;
  State* s = nullptr;
  if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == geteuid() &&
      sb.st_size == static_cast<off_t>(sizeof(State))) {
    void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      s = static_cast<State*>(p);
      if (memcmp(s->magic, MAGIC, sizeof MAGIC) != 0 || s->size != sizeof(State)) {
        munmap(p, sizeof(State));
        s = nullptr;
      } else {
        repair(s);
      }
    }
  }
  ::close(fd);
  return s;
}

// A display of this process alone, in memory of its own.  It becomes a
// shared one (share) only when a program is started that may use it, so a
// run that starts none creates no file.
State* create_private() {
  void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  State* s = static_cast<State*>(p);
  init(s, true);
  g_private = true;
  g_creator = true;
  return s;
}

// Writes all n bytes of p at the start of fd.
bool pwrite_all(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  off_t at = 0;
  while (n > 0) {
    ssize_t w = ::pwrite(fd, c, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    at += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Turns the private display into a file that children map: the file gets
// the display's contents and is mapped over the same addresses, so every
// pointer into the display stays good.  The file is named in DOSDISPLAY.
// On failure the display stays private and a child makes its own.
void make_shared() {
  std::string dirs[3] = {"/dev/shm", "", "/tmp"};
  if (const char* t = ::getenv("TMPDIR"); t && *t) dirs[1] = t;
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    std::string path = dir + "/dosdisplay-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) continue;
    // Writing the whole contents also reserves the space: a full tmpfs
    // fails here, not with a fault later.
    if (!pwrite_all(fd, g_s, sizeof(State))) {
      ::close(fd);
      unlink(path.c_str());
      continue;
    }
    if (mmap(g_s, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
      // The old pages may be gone with the failed mapping: the display is
      // mapped again, from the file's copy of it when that can be read.
      void* p = mmap(g_s, sizeof(State), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (p == MAP_FAILED) abort();  // no memory left at all
      if (::pread(fd, g_s, sizeof(State), 0) != static_cast<ssize_t>(sizeof(State))) init(g_s);
      ::close(fd);
      unlink(path.c_str());
      return;
    }
    // Where the process's open files can be named, name it that way and
    // remove the file at once: nothing is left behind, however we end.
    std::string name = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    struct stat a, b;
    int pfd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    bool proc_ok = pfd >= 0 && fstat(pfd, &a) == 0 && fstat(fd, &b) == 0 && a.st_ino == b.st_ino &&
                   a.st_dev == b.st_dev;
    if (pfd >= 0) ::close(pfd);
    if (proc_ok) {
      unlink(path.c_str());
      g_shm_fd = fd;
    } else {
      name = path;
      snprintf(g_unlink, sizeof g_unlink, "%s", path.c_str());
      ::close(fd);
    }
    ::setenv("DOSDISPLAY", name.c_str(), 1);
    g_private = false;
    return;
  }
}

extern "C" void on_fatal_signal(int sig) {
  if (getpid() == g_pid) {
    con_restore();
    if (g_unlink[0]) unlink(g_unlink);
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void at_exit() {
  if (!g_s || g_mem || getpid() != g_pid) return;
  flush();
  snapshot_if_asked();
  // The program the user started leaves the shell's prompt on a line of its own.
  if (g_creator && g_term_used && g_tty >= 0 && g_s->term_top && g_s->cx != 1) write_tty("\r\n");
  con_restore();
  if (g_unlink[0]) unlink(g_unlink);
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

bool raw_enter(int fd) {
  if (g_raw_fd >= 0) return true;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  g_saved = t;
  t.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  g_raw_fd = fd;
  return true;
}

// Asks the terminal where its cursor is (ESC [ 6 n); bytes typed before the
// answer are kept as keys when standard input is this terminal.
bool query_cursor(int* row, int* col) {
  bool was_raw = g_raw_fd >= 0;
  if (!was_raw && !raw_enter(g_tty)) return false;
  write_tty("\033[6n");
  std::string got;
  bool ok = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms >= DSR_WAIT_MS) break;
    struct pollfd p = {g_tty, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(DSR_WAIT_MS - ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    ssize_t n = ::read(g_tty, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    size_t e = got.rfind("\033[");
    if (e != std::string::npos) {
      int rr, cc;
      char fin;
      if (sscanf(got.c_str() + e, "\033[%d;%d%c", &rr, &cc, &fin) == 3 && fin == 'R') {
        *row = rr;
        *col = cc;
        size_t end = got.find('R', e);
        got.erase(e, end - e + 1);
        ok = true;
        break;
      }
    }
  }
  if (!was_raw) raw_leave();
  if (!got.empty() && is_tty(0)) stash_input(got);
  return ok;
}

// Places the screen on the terminal: row 1 at the cursor's row, or higher
// when fewer than 25 rows are left below it.
void place() {
  State& s = *g_s;
  if (s.term_top) return;
  refresh_size();
  int row = g_rows, col = 1;
  if (!query_cursor(&row, &col)) row = std::min(g_rows, ROWS), col = 1;
  int top = std::max(1, std::min(row, g_rows - ROWS + 1));
  s.term_top = top;
  if (!s.cursor_moved) {
    s.cx = std::clamp(col, 1, COLS);
    s.cy = std::clamp(row - top + 1, 1, ROWS);
  }
  for (auto& r : s.shown)
    for (auto& c : r) c = Shown{};
}

void attach() {
  g_pid = getpid();
  if (const char* name = ::getenv("DOSDISPLAY"); name && *name) g_s = map_existing(name);
  if (!g_s) g_s = create_private();
  if (!g_s) {
    g_s = new State;
    init(g_s);
  }
  atexit(at_exit);
  // SIGINT too, for a program that never takes Ctrl-Break over (brk does so
  // once a program uses the console, and then gives the terminal back itself).
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction sa {};
      sa.sa_handler = on_fatal_signal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  }
  if (tty_fd() >= 0) place();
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
  if (r < ROWS && (t.flags & CELL_TEXT)) return Shown{3, t.ch, static_cast<uint8_t>(t.attr & 15), 0};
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
    uint32_t v = palette().rgb[i & 255];
    snprintf(buf, sizeof buf, ";%d;2;%u;%u;%u", bg ? 48 : 38, v >> 16, (v >> 8) & 255, v & 255);
  } else {
    int c = i < 16 ? i : palette().near16[i & 255];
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

void do_flush(bool force_cursor) {
  State& s = *g_s;
  if (g_mem || g_tty < 0 || !s.term_top) {
    clear_dirty();
    g_bells = 0;
    return;
  }
  int want_hidden = current_mode().w || (s.cur_start & 0x20) ? 1 : 0;
  int want_shape = s.shape_set ? ((s.cur_start & 0x1F) <= 3 ? 2 : 4) : 0;
  if (!g_any_dirty && !g_bells && !g_clear_right && !force_cursor && s.cx == g_last_cx &&
      s.cy == g_last_cy && want_hidden == s.shown_hidden && want_shape == s.shown_shape)
    return;
  refresh_size();
  Pen pen;
  if (g_clear_right && g_cols > COLS) {
    pen.set("\033[0m");
    for (int r = 0; r < ROWS && s.term_top + r <= g_rows; r++) {
      pen.move(COLS + 1, s.term_top + r);
      pen.out += "\033[K";
    }
  }
  g_clear_right = false;
  if (g_any_dirty) {
    for (int r = 0; r < GROWS; r++) {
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
  write_tty(pen.out);
  clock_gettime(CLOCK_MONOTONIC, &g_last_paint);
}

// Writes what the signal-safe restore needs: default colours, cursor shape
// and visibility as the user had them.
void restore_terminal() {
  if (g_tty < 0 || !g_s || g_mem) return;
  static const char SGR0[] = "\033[0m";
  static const char SHAPE0[] = "\033[0 q";
  static const char SHOW[] = "\033[?25h";
  if (g_term_used) write_all(g_tty, SGR0, sizeof SGR0 - 1);
  if (g_s->shown_shape) {
    write_all(g_tty, SHAPE0, sizeof SHAPE0 - 1);
    g_s->shown_shape = 0;
  }
  if (g_s->shown_hidden) {
    write_all(g_tty, SHOW, sizeof SHOW - 1);
    g_s->shown_hidden = 0;
  }
}

}  // namespace

// ---- the interface of display.h ----

const ModeInfo* mode_info(int mode) {
  for (const ModeInfo& m : MODES)
    if (m.mode == mode) return &m;
  return nullptr;
}

const ModeInfo& current_mode_slow() {
  int mode = st().mode;
  g_cached_info = mode_info(mode);
  if (!g_cached_info) g_cached_info = mode_info(3);
  g_cached_mode = mode;
  return *g_cached_info;
}

State& st_slow() {
  if (!g_s) attach();
  return *g_s;
}

bool memory() { return g_mem; }

void use_memory() {
  if (!g_s || !g_mem) {
    g_s = new State;
    g_mem = true;
    g_pid = getpid();
  }
  init(g_s);
  g_cached_mode = -1;
  clear_dirty();
  g_bells = 0;
}

void share() {
  st();
  if (g_private) make_shared();
  flush();
}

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
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (now.tv_sec - g_last_paint.tv_sec) * 1000 + (now.tv_nsec - g_last_paint.tv_nsec) / 1000000;
    if (ms >= PIXEL_REPAINT_MS) flush();
  }
}

void flush() {
  if (g_s) do_flush(false);
}

void flush_for_input() {
  if (g_s) do_flush(true);
}

void scroll_up(int fill_attr) {
  State& s = st();
  const ModeInfo& m = current_mode();
  bool term = !g_mem && g_tty >= 0 && s.term_top;
  if (term) do_flush(false);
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
  refresh_size();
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
  write_tty(buf);
  memmove(&s.shown[0], &s.shown[1], sizeof s.shown[0] * (ROWS - 1));
  for (auto& c : s.shown[ROWS - 1]) c = Shown{};
  for (int c = 0; c < COLS; c++) touch(c, ROWS - 1);
  g_last_cx = -1;  // the terminal's cursor moved
}

void bell() { g_bells++; }

void resume() {
  if (!g_s) return;
  repair(g_s);
  g_cached_mode = -1;
}

void clear_right() { g_clear_right = true; }

int tty_fd() {
  if (g_tty == -2) {
    g_tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    g_tty_is_ctty = g_tty >= 0;
    // Without a controlling terminal, a standard stream that is a terminal serves.
    for (int fd : {2, 1, 0}) {
      if (g_tty >= 0) break;
      if (isatty(fd)) g_tty = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    if (g_tty < 0) g_tty = -1;
  }
  return g_tty;
}

bool is_tty(int fd) {
  if (g_mem || tty_fd() < 0 || !isatty(fd)) return false;
  // /dev/tty names itself, not the terminal behind it: the controlling
  // terminal is the one whose session the kernel reports to us.
  if (g_tty_is_ctty) return tcgetsid(fd) != -1;
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstat(g_tty, &b) == 0 && a.st_rdev == b.st_rdev;
}

bool truecolor() {
  static const bool yes = [] {
    const char* c = ::getenv("COLORTERM");
    return c && (!strcmp(c, "truecolor") || !strcmp(c, "24bit"));
  }();
  return yes;
}

uint32_t palette_rgb(int i) { return palette().rgb[i & 255]; }

int pixel_colour(int colors, int v) {
  static const int C4[4] = {0, 11, 13, 15};  // the CGA modes' default palette
  if (colors == 4) return C4[v & 3];
  if (colors == 2) return v & 1 ? 15 : 0;
  return v;
}

const char* cp437_utf8(uint8_t c) {
  static const Utf8Table t;
  return t.s[c];
}

bool sjis_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

std::string sjis_utf8(uint8_t lead, uint8_t trail) {
  if (!sjis_lead(lead) || !sjis_trail(trail)) return "";
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return "";
  std::string u(out, static_cast<size_t>(op - out));
  // One character, and not a control or ASCII one.
  if (u.empty() || static_cast<unsigned char>(u[0]) < 0xC0) return "";
  return u;
}

bool raw_on(int fd) { return raw_enter(fd); }

void raw_leave() {
  int fd = g_raw_fd;
  if (fd < 0) return;
  g_raw_fd = -1;
  tcsetattr(fd, TCSANOW, &g_saved);
}

}  // namespace dos::display

namespace dos {

// Async-signal-safe: tcsetattr and writes of fixed strings only.
void con_restore() {
  display::raw_leave();
  display::restore_terminal();
}

}  // namespace dos
