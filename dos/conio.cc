// The text console and the keyboard (first, simple form; see conio.h).
#include "dos/conio.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "dos/brk.h"

namespace dos {
namespace {

struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 7;
};
Cell g_screen[SCREEN_ROWS][SCREEN_COLS];
// Both coordinates count from 1, so each access to g_screen subtracts 1. con_gotoxy and put_byte
// keep them on the screen, and the index arithmetic relies on that.
int g_x = 1, g_y = 1, g_attr = 7;
int g_cur_start = 6, g_cur_end = 7;
// An extended key takes two entries here, 0 and then its scan code, and con_getch hands out one
// entry per call.
std::deque<int> g_keys;

// Leaves the cursor where it is. The new bottom row takes the current attribute, not that of the
// row above it.
void scroll_up() {
  memmove(&g_screen[0], &g_screen[1], sizeof(g_screen[0]) * (SCREEN_ROWS - 1));
  for (auto& c : g_screen[SCREEN_ROWS - 1]) c = Cell{' ', (unsigned char)g_attr};
}

void put_byte(unsigned char c) {
  switch (c) {
    case 7: return;
    case 8: if (g_x > 1) g_x--; return;
    case 13: g_x = 1; return;
    case 10:
      if (g_y == SCREEN_ROWS) scroll_up(); else g_y++;
      return;
  }
  g_screen[g_y - 1][g_x - 1] = Cell{c, (unsigned char)g_attr};
  // The wrap happens at once, not at the next character: writing at column 80 of row 25 already
  // scrolls the screen and leaves the cursor at (1, 25).
  if (++g_x > SCREEN_COLS) {
    g_x = 1;
    if (g_y == SCREEN_ROWS) scroll_up(); else g_y++;
  }
}

}  // namespace

void con_gotoxy(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return;
  g_x = x;
  g_y = y;
}
int con_wherex() { return g_x; }
int con_wherey() { return g_y; }
void con_clrscr() {
  for (auto& row : g_screen)
    for (auto& c : row) c = Cell{' ', (unsigned char)g_attr};
  g_x = g_y = 1;
}
void con_clreol() {
  for (int x = g_x; x <= SCREEN_COLS; x++) g_screen[g_y - 1][x - 1] = Cell{' ', (unsigned char)g_attr};
}
void con_textattr(int attr) { g_attr = attr & 0xFF; }
// Blink comes from color too, so a value without 128 turns it off: attribute 1Fh with color 8Eh
// gives 10h | 8Eh = 9Eh.
void con_textcolor(int color) { g_attr = (g_attr & 0x70) | (color & 0x8F); }
void con_textbackground(int color) { g_attr = (g_attr & 0x8F) | ((color & 7) << 4); }
int con_getattr() { return g_attr; }
void con_putch(int c) { put_byte((unsigned char)c); }
void con_cputs(const char* s) {
  while (*s) put_byte((unsigned char)*s++);
}
int con_vcprintf(const char* fmt, va_list ap) {
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  // Text past 1023 bytes is cut off, while the result still counts the full formatted length.
  con_cputs(buf);
  return n;
}
int con_cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = con_vcprintf(fmt, ap);
  va_end(ap);
  return n;
}

int con_getch() {
  if (g_keys.empty()) {
    unsigned char c;
    if (read(0, &c, 1) != 1) {
      // raise_break may return; the caller then gets 3, the code of Ctrl-C.
      raise_break();
      return 3;
    }
    return c == 0x7F ? 8 : c;
  }
  int k = g_keys.front();
  g_keys.pop_front();
  return k;
}
int con_getche() {
  int c = con_getch();
  con_putch(c);
  return c;
}
int con_kbhit() { return !g_keys.empty(); }
int bios_keyready() { return con_kbhit(); }
int bios_readkey() {
  int c = con_getch();
  // Up arrives as 0, then 48h, and becomes 4800h.
  if (c == 0) return con_getch() << 8;
  return c;
}

int std_write(int handle, const char* data, size_t n) {
  ssize_t r = write(handle, data, n);
  return (int)r;
}
int std_printf(int handle, const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  return std_write(handle, buf, (size_t)n < sizeof buf ? n : sizeof buf - 1);
}

void con_restore() {}

void con_use_memory() {}
char mem_char(int x, int y) { return (char)g_screen[y - 1][x - 1].ch; }
int mem_attr(int x, int y) { return g_screen[y - 1][x - 1].attr; }
std::string mem_row(int y) {
  std::string s;
  for (auto& c : g_screen[y - 1]) s += (char)c.ch;
  return s;
}
std::string mem_dump() {
  std::string out;
  for (int y = 1; y <= SCREEN_ROWS; y++) {
    std::string r = mem_row(y);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased
    // and an empty line remains.
    r.erase(r.find_last_not_of(' ') + 1);
    out += r + "\n";
  }
  return out;
}
void mem_push_key(int code) {
  if (code < 256) g_keys.push_back(code);
  else { g_keys.push_back(0); g_keys.push_back(code >> 8); }
}
void mem_push_keys(const std::string& chars) {
  // The unsigned type keeps bytes from 80h up positive: 81h is queued as 129, not -127.
  for (unsigned char c : chars) g_keys.push_back(c);
}
void mem_cursor_shape(int* start, int* end) {
  *start = g_cur_start;
  *end = g_cur_end;
}

}  // namespace dos
