// SPDX-License-Identifier: MIT
// The shared display (see display.h): the record that a program and the
// programs it starts share, found through DOSDISPLAY, and the video modes.
// The terminal that shows it is terminal.cc's; the glyph and colour tables
// are glyphs.cc's.
#include "dos/screen/display.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/screen/terminal.h"

namespace dos::display {

// Read by the inline fast paths of display.h.
State* g_s = nullptr;
int g_cached_mode = -1;
const ModeInfo* g_cached_info = nullptr;

namespace {

constexpr char MAGIC[8] = {'D', 'O', 'S', 'D', 'I', 'S', 'P', '1'};

// ---- modes ----

constexpr ModeInfo MODES[] = {
    {0, 0, 0, 16, 0, 0},          {1, 0, 0, 16, 0, 0},          {2, 0, 0, 16, 0, 0},
    {3, 0, 0, 16, 0, 0},          {7, 0, 0, 16, 0, 0},          {4, 320, 200, 4, 4, 8},
    {5, 320, 200, 4, 4, 8},       {6, 640, 200, 2, 8, 8},       {0x0D, 320, 200, 16, 4, 8},
    {0x0E, 640, 200, 16, 8, 8},   {0x10, 640, 350, 16, 8, 14},  {0x11, 640, 480, 2, 8, 16},
    {0x12, 640, 480, 16, 8, 16},  {0x13, 320, 200, 256, 4, 8},
};

// ---- process state ----

bool g_mem = false;
bool g_creator = false;        // this process made the display (not a child that found it)
char g_unlink[512];            // a named display file the creator removes at exit
bool g_private = false;        // the display is in this process's memory alone (create_private)
int g_shm_fd = -1;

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


// Brings what indexes the screen back inside it: a record another program
// wrote (a crafted DOSDISPLAY file, or a child killed between two steps of
// moving the cursor) may hold any number there.  The cursor stays on the
// 80 x 25 cells, the terminal row of the screen's top is a row number, the
// keyboard buffer's indices lie in it, and a mode this layer does not know
// is text mode 3.
void repair(State* s) {
  s->cx = std::clamp(s->cx, 1, COLS);
  s->cy = std::clamp(s->cy, 1, ROWS);
  s->term_top = std::clamp(s->term_top, 0, 0xFFFF);
  s->key_head = std::clamp(s->key_head, 0, 15);
  s->key_count = std::clamp(s->key_count, 0, KEYBUF_KEYS);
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


void attach() {
  if (const char* name = ::getenv("DOSDISPLAY"); name && *name) g_s = map_existing(name);
  if (!g_s) g_s = create_private();
  if (!g_s) {
    g_s = new State;
    init(g_s);
  }
  terminal::attach(g_creator);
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
  }
  init(g_s);
  g_cached_mode = -1;
  terminal::use_memory();
}

void share() {
  st();
  if (g_private) make_shared();
  flush();
}

void resume() {
  if (!g_s) return;
  repair(g_s);
  g_cached_mode = -1;
}

const char* unlink_at_exit() { return g_unlink; }

}  // namespace dos::display
