// SPDX-License-Identifier: MIT
// BIOS video (INT 10h): the video mode, graphics pixels and the cursor
// shape, on the shared display (display.h), and PNG snapshots of it.
//
// Modes: the text modes 0, 1, 2, 3 and 7 all show the 80 x 25 screen; the
// graphics modes 4, 5 (320 x 200, 4 colours), 6 (640 x 200, 2), 0Dh
// (320 x 200, 16), 0Eh (640 x 200, 16), 10h (640 x 350, 16), 11h
// (640 x 480, 2), 12h (640 x 480, 16) and 13h (320 x 200, 256) keep their
// pixels.  A mode this layer does not know is ignored, as a BIOS without
// it would; the mode stays as it was.  Display pages are not kept apart:
// every page is page 0.
//
// Text written in a graphics mode goes into the pixels, as the BIOS draws
// it: the mode's font (8 x 16 pixels a cell in the 480-line modes, 8 x 14 in
// mode 10h, 8 x 8 in the 200-line modes), the glyph in the colour the
// attribute's low bits give on colour 0, or combined by exclusive or when
// bit 7 is set (draw_glyph).  The text screen keeps its 80 x 25 cells in
// every mode; in the 320-pixel modes the BIOS's 40 columns hold the first
// 40 of them, and text right of column 40 is kept but not drawn.  So the
// PNG holds what the screen shows, text included.
#include "dos/screen/video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/ground/brk.h"
#include "dos/screen/display.h"
#include "dos/screen/glyphs.h"
#include "dos/screen/png.h"

namespace dos {

void bios_setmode(int mode) {
  const display::ModeInfo* m = display::mode_info(mode);
  if (!m) return;
  display::State& s = display::st();
  const display::ModeInfo& old = display::current_mode();
  if (old.w) display::snapshot_if_asked();
  display::write_lines(display::ASK_NONE);  // line mode: what the mode set clears was there
  // Every mode draws only inside its own w x h pixels, so the picture past
  // the old mode's is still clear: only those need clearing (a text mode
  // leaves nothing, and the pages of an unused picture stay untouched).
  memset(s.pix, 0, static_cast<size_t>(old.w) * static_cast<size_t>(old.h));
  s.mode = mode;
  for (auto& row : s.text)
    for (auto& c : row) c = display::Cell{' ', 7, 0};
  s.cx = s.cy = 1;
  s.cursor_moved = 1;
  s.cur_start = 6;  // the BIOS sets the mode's default cursor
  s.cur_end = 7;
  s.shape_set = 0;
  display::touch_all();
  display::clear_right();
  display::flush();
}

int bios_getmode() { return display::st().mode; }

void bios_putpixel(int, int x, int y, int color) {
  display::State& s = display::st();
  const display::ModeInfo& m = display::current_mode();
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(m.w) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(m.h))
    return;
  uint8_t& p = s.pix[y * m.w + x];
  uint8_t v;
  if (m.colors == 256) {
    v = static_cast<uint8_t>(color);
  } else {
    v = static_cast<uint8_t>(color & (m.colors - 1));
    if (color & 0x80) v ^= p;
  }
  if (v != p) {
    p = v;
    display::touch_pixel(m, x, y);
  }
}

void bios_putpixels(int, int x1, int x2, int y, int color) {
  display::State& s = display::st();
  const display::ModeInfo& m = display::current_mode();
  if (static_cast<unsigned>(y) >= static_cast<unsigned>(m.h)) return;
  // Pixels outside the row are skipped, as bios_putpixel skips them.
  if (x1 < 0) x1 = 0;
  if (x2 >= m.w) x2 = m.w - 1;
  uint8_t* row = s.pix + y * m.w;
  uint8_t v = m.colors == 256 ? static_cast<uint8_t>(color) : static_cast<uint8_t>(color & (m.colors - 1));
  bool x_or = m.colors != 256 && (color & 0x80);
  for (int x = x1; x <= x2; x++) {
    uint8_t n = x_or ? static_cast<uint8_t>(row[x] ^ v) : v;
    if (n != row[x]) {
      row[x] = n;
      display::touch_pixel(m, x, y);
    }
  }
}

int bios_getpixel(int, int x, int y) {
  display::State& s = display::st();
  const display::ModeInfo& m = display::current_mode();
  if (x < 0 || y < 0 || x >= m.w || y >= m.h) return 0;
  return s.pix[y * m.w + x];
}

void bios_setcursor(int start, int end) {
  display::State& s = display::st();
  s.cur_start = start & 0xFF;
  s.cur_end = end & 0xFF;
  s.shape_set = 1;
  display::flush();
}

bool video_snapshot(const char* pngfile) {
  display::State& s = display::st();
  const display::ModeInfo& m = display::current_mode();
  if (!m.w || !pngfile || !*pngfile) return false;
  // Written beside the target and renamed, so a reader never sees half a
  // file.  The temporary file gets a name no one can foresee and is made
  // new (mkstemp: O_CREAT | O_EXCL), so a link planted in the directory is
  // never written through; it gets the mode a new file would have.
  std::string tmp = std::string(pngfile) + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  mode_t um = ::umask(0);
  ::umask(um);
  ::fchmod(fd, 0666 & ~um);
  uint32_t rgb[256];
  for (int i = 0; i < m.colors; i++) rgb[i] = display::palette_rgb(display::pixel_colour(m.colors, i));
  bool ok = write_png(fd, s.pix, m.w, m.h, rgb, m.colors);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  if (rename(tmp.c_str(), pngfile) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

void video_size(int* w, int* h) {
  const display::ModeInfo& m = display::current_mode();
  *w = m.w;
  *h = m.h;
}

void video_update() { display::flush(); }

void video_share() { display::share(); }

void video_resume() { display::resume(); }

namespace display {

void snapshot_if_asked() {
  const char* f = ::getenv("DOSSNAPSHOT");
  if (f && *f && current_mode().w) video_snapshot(f);
}

void draw_glyph(int col, int row, uint8_t ch, int attr) {
  State& s = st();
  const ModeInfo& m = current_mode();
  int x0 = col * GLYPH_W, y0 = row * m.ch;
  if (!m.w || col < 0 || row < 0 || x0 + GLYPH_W > m.w || y0 + m.ch > m.h) return;
  const uint8_t* glyph = font_glyph(m.ch, ch);
  bool x_or = m.colors != 256 && (attr & 0x80);
  uint8_t fg = static_cast<uint8_t>(attr & (m.colors - 1));
  for (int y = 0; y < m.ch; y++) {
    uint8_t* p = s.pix + (y0 + y) * m.w + x0;
    for (int x = 0; x < GLYPH_W; x++) {
      bool on = glyph[y] & (0x80 >> x);
      uint8_t v = x_or ? static_cast<uint8_t>(on ? p[x] ^ fg : p[x]) : on ? fg : 0;
      if (v != p[x]) {
        p[x] = v;
        touch_pixel(m, x0 + x, y0 + y);
      }
    }
  }
}

}  // namespace display
}  // namespace dos
