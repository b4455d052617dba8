// SPDX-License-Identifier: MIT
// The progress meter: a percentage line "%3d%% complete" at a text position
// and above it a bar of up to 104 pixel columns and 10 rows, drawn pixel by
// pixel through the BIOS, with a one-pixel line in the background colour
// under it.  The geometry assumes character cells of 8 x 16 pixels, so the
// bar lies in the character row above the text, from the text's first
// column.  The bar only grows: each redraw adds the columns from mxs on.
#include <cstdint>

#include "dos/screen/conio.h"
#include "dos/screen/video.h"
#include "expak/expak.h"

namespace expak {

namespace {
constexpr int16_t BAR_LEN = 103;  // right end at 100 per cent, pixels right of mx
constexpr int16_t BAR_ROWS = 10;  // the line under the bar is row my + BAR_ROWS
bool drawn = false;               // the meter has been drawn since initmeter
int16_t drawn_per = 0;            // ... for this percentage

// Writes "%3d%% complete" of v into out (room for 24 bytes) as printf
// would: the decimal digits, a '-' before them for a negative v, padded on
// the left with blanks to 3 characters.  The text is redrawn at every block,
// so it is formatted here rather than through the console's printf.
void pertext(int v, char* out) {
  char d[8];
  int n = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    d[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) d[n++] = '-';
  char* o = out;
  for (int k = n; k < 3; k++) *o++ = ' ';
  while (n > 0) *o++ = d[--n];
  static const char tail[] = "% complete";
  for (const char* t = tail; *t; t++) *o++ = *t;
  *o = '\0';
}
}  // namespace

// Sets the meter up from the command line's x, y, fore and back, once per
// run: the text at column x, row y; the bar from pixel column (x - 1) * 8,
// pixel row (y - 2) * 16; all in 16-bit arithmetic.
void initmeter(int16_t x, int16_t y, int16_t fore, int16_t back) {
  dx = x;
  dy = y;
  fg = fore;
  bg = back;
  mx = static_cast<int16_t>((x - 1) * 8);
  my = static_cast<int16_t>((y - 2) * 16);
  mlen = BAR_LEN;
  mxs = mx;
  drawn = false;
}

// Draws the meter for nbytes restored out of total: the percentage text,
// the line under the bar, and the bar's new columns up to mx + per * mlen /
// 100 (the product in 16 bits).  The percentage is nbytes * 100 / total
// truncated, with the product formed in 64 bits so that archives of more
// than 42 MB get the right figure (a 32-bit product would wrap).  When
// total is 0 there is nothing to restore: the meter shows 100 per cent and
// the full bar, without a division.
//
// A redraw that would change nothing is left out: the same percentage as
// the last one drawn, in colours that overwrite the pixels (bit 7, which
// combines them by exclusive or, makes every redraw count).  Many small
// members redraw the meter at each one.
void mbar(uint32_t nbytes) {
  int16_t per = 100;
  if (total != 0)
    per = static_cast<int16_t>(static_cast<uint16_t>(uint64_t{nbytes} * 100 / total));
  if (drawn && per == drawn_per && !((fg | bg) & 0x80)) return;
  drawn = true;
  drawn_per = per;
  dos::con_gotoxy(dx, dy);
  char text[24];
  pertext(per, text);
  dos::con_cputs(text);
  Hline(mx, static_cast<int16_t>(mx + mlen), static_cast<int16_t>(my + BAR_ROWS),
        static_cast<uint8_t>(bg));
  int16_t mxe = static_cast<int16_t>(mx + static_cast<int16_t>(per * mlen) / 100);
  for (int16_t i = 0; i < BAR_ROWS; i++)
    Hline(mxs, mxe, static_cast<int16_t>(my + i), static_cast<uint8_t>(fg));
  mxs = static_cast<int16_t>(mxe + 1);
}

// Writes the pixels x1..x2 of row y in colour color, left to right, each
// as DrawPnt writes it; nothing when x1 > x2.  The line is redrawn at every
// block, so it goes to the BIOS as one row rather than pixel by pixel.
void Hline(int16_t x1, int16_t x2, int16_t y, uint8_t color) {
  dos::bios_putpixels(0, x1, x2, y, color);
}

// Writes one pixel through the BIOS (INT 10h, AH=0Ch); a colour with bit 7
// set is combined with the pixel by exclusive or.
void DrawPnt(uint8_t page, int16_t x, int16_t y, uint8_t color) {
  dos::bios_putpixel(page, x, y, color);
}

}  // namespace expak
