// SPDX-License-Identifier: MIT
// The text console: output at the cursor, and standard output and error
// as DOS handles 1 and 2 (see conio.h).
//
// Two ways of writing, as on DOS:
//  - the console (con_putch, con_cputs, con_cprintf) writes in the current
//    text attribute and moves the cursor; LF only goes down a row;
//  - standard output and error on the terminal go through the DOS console
//    device: LF is a new line (the C library's text mode would have put CR
//    before it), TAB goes to the next multiple of 8 columns, and a written
//    character keeps the attribute its cell has, as the BIOS teletype does.
//    A valid Shift JIS pair shows as its character, over two cells; every
//    other byte, control characters included, shows as its code page 437
//    glyph, so nothing written ever reaches the terminal as a control.
#include "dos/screen/conio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/ground/brk.h"
#include "dos/ground/codepage.h"
#include "dos/ground/env.h"
#include "dos/screen/display.h"
#include "dos/screen/glyphs.h"

namespace dos {
namespace {

using display::Cell;
using display::CELL_LEAD;
using display::CELL_TEXT;
using display::CELL_TRAIL;

int g_attr = 7;  // the text attribute of conio output

bool graphics() { return display::current_mode().w != 0; }

// Clears the cell (0-based) for new contents, and a double-byte character
// the cell was half of: its other half shows as a single byte again.
Cell& take(display::State& s, int x, int y) {
  Cell& c = s.text[y][x];
  if ((c.flags & CELL_LEAD) && x + 1 < SCREEN_COLS) {
    s.text[y][x + 1].flags &= ~CELL_TRAIL;
    display::touch(x + 1, y);
  }
  if ((c.flags & CELL_TRAIL) && x > 0) {
    s.text[y][x - 1].flags &= ~CELL_LEAD;
    display::touch(x - 1, y);
  }
  display::touch(x, y);
  c.flags = 0;
  return c;
}

// Writes `ch` at the cursor; attr < 0 keeps the cell's attribute.  A
// single-byte cell that already holds the same is left alone (and not
// marked for repainting): a program that redraws a line over and over
// costs nothing while it stays the same.  In a graphics mode the glyph is
// drawn into the pixels every time, as the BIOS draws it (over whatever
// was drawn there since, or combined by exclusive or); only pixels that
// change are repainted.
void put_cell(display::State& s, int ch, int attr, uint8_t flags = 0) {
  Cell& old = s.text[s.cy - 1][s.cx - 1];
  uint8_t a = attr >= 0 ? static_cast<uint8_t>(attr) : old.attr;
  bool gfx = graphics();
  uint8_t f = static_cast<uint8_t>(flags | (gfx ? CELL_TEXT : 0));
  if (gfx) display::draw_glyph(s.cx - 1, s.cy - 1, static_cast<uint8_t>(ch), a);
  if (old.ch == static_cast<uint8_t>(ch) && old.attr == a && old.flags == f && !(f & (CELL_LEAD | CELL_TRAIL)))
    return;
  Cell& c = take(s, s.cx - 1, s.cy - 1);
  c.ch = static_cast<uint8_t>(ch);
  c.attr = a;
  c.flags = f;
}

void line_feed(display::State& s, int fill) {
  if (s.cy == SCREEN_ROWS) display::scroll_up(fill);
  else s.cy++;
}

void advance(display::State& s, int fill) {
  if (++s.cx > SCREEN_COLS) {
    s.cx = 1;
    line_feed(s, fill);
  }
}

// Blanks cells x0..x1 (0-based) of row y; in a graphics mode the picture
// under them too, as the BIOS clears with colour 0.
void blank(display::State& s, int x0, int x1, int y) {
  for (int x = x0; x <= x1; x++) {
    Cell& c = take(s, x, y);
    c.ch = ' ';
    c.attr = static_cast<uint8_t>(g_attr);
  }
  const display::ModeInfo& m = display::current_mode();
  int px0 = x0 * display::GLYPH_W, px1 = std::min((x1 + 1) * display::GLYPH_W, m.w);
  if (m.w && px0 < px1) {
    for (int py = y * m.ch; py < (y + 1) * m.ch; py++)
      memset(s.pix + py * m.w + px0, 0, static_cast<size_t>(px1 - px0));
    for (int tc = px0 / m.cw; tc <= (px1 - 1) / m.cw; tc++) display::touch(tc, y);
  }
}

void con_byte(display::State& s, unsigned char c) {
  s.cursor_moved = 1;
  switch (c) {
    case 7: display::bell(); return;
    case 8: if (s.cx > 1) s.cx--; return;
    case 13: s.cx = 1; return;
    case 10: line_feed(s, g_attr); return;
  }
  put_cell(s, c, g_attr);
  advance(s, g_attr);
}

// The attribute a teletype scroll fills the new row with: the cursor cell's.
int tty_fill(const display::State& s) { return s.text[s.cy - 1][s.cx - 1].attr; }

// Writes data through the console device (standard output and error).
void teletype(display::State& s, const unsigned char* p, size_t n) {
  s.cursor_moved = 1;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    switch (c) {
      case 7: display::bell(); continue;
      case 8: if (s.cx > 1) s.cx--; continue;
      case 13: s.cx = 1; continue;
      case 10:
        s.cx = 1;
        line_feed(s, tty_fill(s));
        continue;
      case 9:
        do {
          put_cell(s, ' ', -1);
          advance(s, tty_fill(s));
        } while ((s.cx - 1) % 8 != 0);
        continue;
    }
    if (cp::is_lead932(c) && i + 1 < n && !display::sjis_utf8(c, p[i + 1]).empty()) {
      if (s.cx == SCREEN_COLS) {  // a double-byte character does not straddle two rows
        s.cx = 1;
        line_feed(s, tty_fill(s));
      }
      put_cell(s, c, -1, CELL_LEAD);
      advance(s, tty_fill(s));
      put_cell(s, p[++i], -1, CELL_TRAIL);
      advance(s, tty_fill(s));
      continue;
    }
    put_cell(s, c, -1);
    advance(s, tty_fill(s));
  }
}

int write_fd(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int>(done) : -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<int>(done);
}

}  // namespace

void con_gotoxy(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return;
  display::State& s = display::st();
  s.cx = x;
  s.cy = y;
  s.cursor_moved = 1;
}

int con_wherex() { return display::st().cx; }
int con_wherey() { return display::st().cy; }

void con_clrscr() {
  check_break_io();
  display::State& s = display::st();
  display::write_lines(display::ASK_NONE);  // line mode: what the clear takes away was there
  for (int y = 0; y < SCREEN_ROWS; y++) blank(s, 0, SCREEN_COLS - 1, y);
  s.cx = s.cy = 1;
  s.cursor_moved = 1;
  display::clear_right();
  display::flush_soon();
}

void con_clreol() {
  check_break_io();
  display::State& s = display::st();
  blank(s, s.cx - 1, SCREEN_COLS - 1, s.cy - 1);
  display::flush_soon();
}

void con_textattr(int attr) { g_attr = attr & 0xFF; }
void con_textcolor(int color) { g_attr = (g_attr & 0x70) | (color & 0x8F); }
void con_textbackground(int color) { g_attr = (g_attr & 0x8F) | ((color & 7) << 4); }
int con_getattr() { return g_attr; }

void con_putch(int c) {
  check_break_io();
  display::State& s = display::st();
  con_byte(s, static_cast<unsigned char>(c));
  display::flush_soon();
}

void con_cputs(const char* str) {
  check_break_io();
  display::State& s = display::st();
  while (*str) con_byte(s, static_cast<unsigned char>(*str++));
  display::flush_soon();
}

int con_vcprintf(const char* fmt, va_list ap) {
  char buf[512];
  va_list ap2;
  va_copy(ap2, ap);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) {
    va_end(ap2);
    return n;
  }
  if (static_cast<size_t>(n) < sizeof buf) {
    con_cputs(buf);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, ap2);
    con_cputs(big.c_str());
  }
  va_end(ap2);
  return n;
}

int con_cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = con_vcprintf(fmt, ap);
  va_end(ap);
  return n;
}

int std_write(int handle, const char* data, size_t n) {
  if (handle != 1 && handle != 2) return write_fd(handle, data, n);
  // The screen, shown on the terminal or written out as lines: the console
  // device.  Anywhere else, the host's text.
  if (display::is_tty(handle)) {
    display::said(data, n);
    return con_write(data, n);
  }
  if (display::is_line_tty(handle)) return con_write(data, n);
  std::string out = display::dos_text_utf8(data, n, display::plain_tty(handle) ? '?' : 0, !names_as_bytes());
  int w = write_fd(handle, out.data(), out.size());
  return w == static_cast<int>(out.size()) ? static_cast<int>(n) : w < 0 ? -1 : 0;
}

int con_write(const char* data, size_t n) {
  check_break_io();
  display::State& s = display::st();
  teletype(s, reinterpret_cast<const unsigned char*>(data), n);
  display::flush_soon();
  return static_cast<int>(n);
}

namespace display {
void console_write(const char* data, size_t n) {
  teletype(st(), reinterpret_cast<const unsigned char*>(data), n);
}
}  // namespace display

int std_printf(int handle, const char* fmt, ...) {
  char buf[1024];
  va_list ap, ap2;
  va_start(ap, fmt);
  va_copy(ap2, ap);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  int r = n;
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
    r = std_write(handle, buf, static_cast<size_t>(n));
  } else if (n >= 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, ap2);
    r = std_write(handle, big.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return r;
}

// ---- the in-memory backend ----

void con_use_memory() {
  display::use_memory();
  display::reset_keyboard();
  g_attr = 7;
}

char mem_char(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return 0;
  return static_cast<char>(display::st().text[y - 1][x - 1].ch);
}

int mem_attr(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return 0;
  return display::st().text[y - 1][x - 1].attr;
}

std::string mem_row(int y) {
  std::string r;
  if (y < 1 || y > SCREEN_ROWS) return r;
  for (const Cell& c : display::st().text[y - 1]) r += static_cast<char>(c.ch);
  return r;
}

std::string mem_dump() {
  std::string out;
  for (int y = 1; y <= SCREEN_ROWS; y++) {
    std::string r = mem_row(y);
    r.erase(r.find_last_not_of(' ') + 1);
    out += r;
    out += '\n';
  }
  return out;
}

void mem_cursor_shape(int* start, int* end) {
  const display::State& s = display::st();
  *start = s.cur_start;
  *end = s.cur_end;
}

}  // namespace dos
