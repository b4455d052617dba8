// BIOS video (first, simple form; see video.h).
#include "dos/video.h"

#include <cstring>

namespace dos {
namespace {
int g_mode = MODE_TEXT;
// Rows are packed g_w bytes apart, one byte a pixel, so the 320 x 200 mode uses only the first
// 64000 bytes.
unsigned char g_pix[640 * 480];
// Both stay 0 outside the two graphics modes, so the bounds checks then reject every pixel.
int g_w = 0, g_h = 0;
}  // namespace

void bios_setmode(int mode) {
  g_mode = mode;
  memset(g_pix, 0, sizeof g_pix);
  g_w = mode == MODE_VGA16 ? 640 : mode == MODE_VGA256 ? 320 : 0;
  g_h = mode == MODE_VGA16 ? 480 : mode == MODE_VGA256 ? 200 : 0;
}
int bios_getmode() { return g_mode; }
void bios_putpixel(int, int x, int y, int color) {
  if (x < 0 || y < 0 || x >= g_w || y >= g_h) return;
  unsigned char& p = g_pix[y * g_w + x];
  // Colour 0x8F over a stored 5 leaves 10; writing it again restores 5.
  if (g_mode != MODE_VGA256 && (color & 0x80)) p ^= color & 0x0F;
  else p = g_mode == MODE_VGA256 ? color & 0xFF : color & 0x0F;
}
int bios_getpixel(int, int x, int y) {
  if (x < 0 || y < 0 || x >= g_w || y >= g_h) return 0;
  return g_pix[y * g_w + x];
}
void bios_setcursor(int, int) {}
bool video_snapshot(const char*) { return false; }
void video_size(int* w, int* h) {
  *w = g_w;
  *h = g_h;
}

}  // namespace dos
