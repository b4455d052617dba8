// SPDX-License-Identifier: MIT
// The glyph and colour tables of the display (glyphs.cc, font.cc): what a
// cell's byte and a pixel's value look like.  Pure tables and conversions: they use
// nothing else of the layer.
#pragma once
#include <cstdint>
#include <string>

namespace dos::display {

// Colours: the RGB of palette entry `i` of the current mode (0-15 the VGA
// colours, 16-255 the VGA default palette).
uint32_t palette_rgb(int i);
int palette_near16(int i);  // the nearest of the 16 colours, for 16-colour terminals
// The palette entry of pixel value `v` in a mode of `colors` colours (the
// CGA modes' default palettes for 2 and 4).
int pixel_colour(int colors, int v);
// The character of a code page 437 byte as the screen shows it (the
// control bytes as their glyphs), and its UTF-8 form.
char32_t cp437_code(uint8_t c);
const char* cp437_utf8(uint8_t c);
// The code page 437 byte of Unicode character u: u itself below 80h, the
// upper half's glyphs, else -1.
int cp437_of(uint32_t u);
// The UTF-8 form of a Shift JIS pair, "" when it is not a valid one.
std::string sjis_utf8(uint8_t lead, uint8_t trail);
// DOS text as UTF-8, for output that is not the screen: each character of
// code page 932 (a Shift JIS pair, a half-width katakana) as itself, as
// the host's names are made (dos::name_to_host); every other byte as the
// screen shows it,
// its code page 437 glyph, except the control bytes the console acts on
// (BEL, BS, TAB, LF, CR), which stay.  So the result is valid UTF-8 and
// holds no control sequence.  With `controls` '?' the other control bytes
// (and DEL) become '?' instead of their glyphs; with `convert` false only
// the control bytes are replaced and every other byte stays as it is.
std::string dos_text_utf8(const char* data, size_t n, char controls, bool convert);

// The code page 437 font text is drawn into graphics modes with (font.cc,
// made by scripts/genfont.py): the rows of each byte's glyph, top first,
// the leftmost of its 8 pixels in bit 7.
extern const uint8_t FONT8X16[256][16];
extern const uint8_t FONT8X14[256][14];
extern const uint8_t FONT8X8[256][8];
// The glyph of byte c for cells `height` lines high: 16 (the 480-line
// modes), 14 (350 lines) or 8 (200 lines).
inline const uint8_t* font_glyph(int height, uint8_t c) {
  return height >= 16 ? FONT8X16[c] : height >= 14 ? FONT8X14[c] : FONT8X8[c];
}

}  // namespace dos::display
