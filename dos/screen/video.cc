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
// On a terminal the text cells lie over the picture as on the VGA (8 x 16
// pixels a cell in mode 12h, so the 30th text row of that mode lies below
// the 25 rows shown); each cell shows its upper and lower half in the colour
// most of their pixels have, and a cell that text was written into shows
// the text (in its foreground colour, on black, as the BIOS draws text in
// graphics modes).  The PNG holds the pixels alone.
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

}  // namespace display
}  // namespace dos
