// SPDX-License-Identifier: MIT
// The glyph and colour tables of the display: code page 437 as UTF-8 (and
// back), Shift JIS pairs as UTF-8, the VGA's 16 and 256 colours and the
// CGA modes' default palettes.

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/ground/codepage.h"
#include "dos/ground/dbcs.h"
#include "dos/screen/glyphs.h"

namespace dos::display {
namespace {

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
  char s[256][4];  // at most three bytes (the table is all in the BMP) and a 0
  Utf8Table() {
    for (int i = 0; i < 256; i++) {
      std::string u;
      cp::append_utf8(&u, CP437[i]);
      u.copy(s[i], sizeof s[i] - 1);
      s[i][u.size()] = 0;
    }
  }
};
}  // namespace

uint32_t palette_rgb(int i) { return palette().rgb[i & 255]; }

int palette_near16(int i) { return palette().near16[i & 255]; }

int pixel_colour(int colors, int v) {
  static const int C4[4] = {0, 11, 13, 15};  // the CGA modes' default palette
  if (colors == 4) return C4[v & 3];
  if (colors == 2) return v & 1 ? 15 : 0;
  return v;
}

char32_t cp437_code(uint8_t c) { return CP437[c]; }

const char* cp437_utf8(uint8_t c) {
  static const Utf8Table t;
  return t.s[c];
}

int cp437_of(uint32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  // Only the upper half: the glyphs of the control bytes stand for those
  // bytes on the screen, not for keys.
  for (int i = 0x80; i < 256; i++)
    if (CP437[i] == u) return i;
  return -1;
}

std::string sjis_utf8(uint8_t lead, uint8_t trail) {
  if (!cp::is_lead932(lead) || !dbcs::is_trail(trail)) return "";
  const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  std::string u;
  if (!cp::cp932_to_utf8(in, 2, &u)) return "";
  // One character, and not a control or ASCII one.
  if (u.empty() || static_cast<unsigned char>(u[0]) < 0xC0) return "";
  return u;
}

std::string dos_text_utf8(const char* data, size_t n, char controls, bool convert) {
  std::string out;
  out.reserve(n);
  std::string_view text(data, n);
  for (size_t i = 0; i < n;) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    if (c < 0x20 || c == 0x7F) {
      bool acts = c == 7 || c == 8 || c == 9 || c == 10 || c == 13;
      if (acts) out += static_cast<char>(c);
      else if (controls) out += controls;
      else out += cp437_utf8(c);
      i++;
      continue;
    }
    // A character as the host's names read it (dbcs.h); a byte that is no
    // character of code page 932 shows as the screen shows it.
    size_t len = dbcs::char_len(text, i);
    if (c < 0x80 || !convert) {
      out += static_cast<char>(c);
    } else if (cp::cp932_to_utf8(data + i, len, &out)) {
      i += len;
      continue;
    } else {
      out += cp437_utf8(c);
    }
    i++;
  }
  return out;
}

}  // namespace dos::display
