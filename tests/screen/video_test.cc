// SPDX-License-Identifier: MIT
// BIOS video: modes, pixels with exclusive or, the display shared with a
// child program, and the PNG snapshot.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/screen/conio.h"
#include "dos/screen/video.h"
#include "tests/testutil.h"

namespace {

struct Png {
  int w = 0, h = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint8_t> pix;       // palette indices
};

// Reads an 8-bit palette PNG; false when the file is not one.
bool read_png(const std::string& file, Png* out) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
  if (ok) {
    out->w = static_cast<int>(png_get_image_width(png, info));
    out->h = static_cast<int>(png_get_image_height(png, info));
    png_colorp pal;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    for (int i = 0; i < n; i++) out->palette.push_back(pal[i].red << 16 | pal[i].green << 8 | pal[i].blue);
    out->pix.resize(static_cast<size_t>(out->w * out->h));
    for (int y = 0; y < out->h; y++) png_read_row(png, out->pix.data() + y * out->w, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return ok;
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DOSSNAPSHOT");
    dos::con_use_memory();
  }
  void TearDown() override { unsetenv("DOSSNAPSHOT"); }
};

TEST_F(Video, ModesAndSizes) {
  struct Case {
    int mode, w, h;
  } cases[] = {{0x12, 640, 480}, {0x13, 320, 200}, {0x0D, 320, 200}, {0x10, 640, 350}, {3, 0, 0}};
  for (const Case& c : cases) {
    dos::bios_setmode(c.mode);
    int w = -1, h = -1;
    dos::video_size(&w, &h);
    EXPECT_EQ(dos::bios_getmode(), c.mode);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << std::hex << c.mode;
  }
  dos::bios_setmode(0x12);
  dos::bios_setmode(0x6A);  // not a mode this display has: nothing changes
  EXPECT_EQ(dos::bios_getmode(), 0x12);
}

TEST_F(Video, PixelsCombineByExclusiveOrWithBit7) {
  dos::bios_setmode(0x12);
  dos::bios_putpixel(0, 100, 200, 5);
  EXPECT_EQ(dos::bios_getpixel(0, 100, 200), 5);
  dos::bios_putpixel(0, 100, 200, 0x80 | 3);
  EXPECT_EQ(dos::bios_getpixel(0, 100, 200), 6);
  dos::bios_putpixel(0, 100, 200, 0x80 | 3);
  EXPECT_EQ(dos::bios_getpixel(0, 100, 200), 5);
  dos::bios_putpixel(0, 100, 200, 0x1E);  // 16 colours: the low four bits
  EXPECT_EQ(dos::bios_getpixel(0, 100, 200), 14);
  // Off the screen: nothing, and nothing else is touched.
  dos::bios_putpixel(0, 640, 0, 7);
  dos::bios_putpixel(0, -1, 5, 7);
  dos::bios_putpixel(0, 0, 480, 7);
  EXPECT_EQ(dos::bios_getpixel(0, 0, 1), 0);
  EXPECT_EQ(dos::bios_getpixel(0, 640, 0), 0);

  // 256 colours: bit 7 is part of the colour.
  dos::bios_setmode(0x13);
  EXPECT_EQ(dos::bios_getpixel(0, 100, 150), 0) << "a mode set clears the picture";
  dos::bios_putpixel(0, 100, 150, 0x21);
  dos::bios_putpixel(0, 100, 150, 0x83);
  EXPECT_EQ(dos::bios_getpixel(0, 100, 150), 0x83);

  // Text mode has no pixels.
  dos::bios_setmode(3);
  dos::bios_putpixel(0, 1, 1, 4);
  EXPECT_EQ(dos::bios_getpixel(0, 1, 1), 0);
}

// A row of pixels in one call is the same as the pixels one by one: the
// colour cut to the mode, exclusive or with bit 7, the parts off the screen
// skipped.  Each case runs on the same background in both ways.
TEST_F(Video, PixelRowsAreThePixelsOneByOne) {
  struct Case {
    int mode, x1, x2, y, color;
  } cases[] = {
      {0x12, 10, 113, 298, 4},     // the meter's line
      {0x12, 0, 639, 0, 0x1F},     // a whole row, colour cut to four bits
      {0x12, 5, 60, 7, 0x80 | 9},  // exclusive or over the background
      {0x12, -20, 3, 9, 2},        // starts left of the screen
      {0x12, 630, 700, 9, 2},      // ends right of it
      {0x12, 50, 40, 9, 2},        // x1 > x2: nothing
      {0x12, 0, 639, 480, 2},      // a row below the screen: nothing
      {0x12, 0, 639, -1, 2},       // and above it
      {0x13, 0, 319, 199, 0x83},   // 256 colours: bit 7 is colour
      {3, 0, 79, 1, 4},            // text mode has no pixels
  };
  auto background = [](int mode) {
    dos::bios_setmode(mode);
    int w = 0, h = 0;
    dos::video_size(&w, &h);
    for (int y = 0; y < h && y < 12; y++)
      for (int x = 0; x < w; x++) dos::bios_putpixel(0, x, y, (x * 7 + y) % 16);
    for (int x = 0; x < w; x++) dos::bios_putpixel(0, x, h - 1, 3);
  };
  auto rows = [](int y) {
    int w = 0, h = 0;
    dos::video_size(&w, &h);
    std::vector<int> v;
    for (int r = y - 1; r <= y + 1; r++)
      for (int x = 0; x < w; x++) v.push_back(dos::bios_getpixel(0, x, r));
    return v;
  };
  for (const Case& c : cases) {
    background(c.mode);
    dos::bios_putpixels(0, c.x1, c.x2, c.y, c.color);
    std::vector<int> one_call = rows(c.y);
    background(c.mode);
    for (int x = c.x1; x <= c.x2; x++) dos::bios_putpixel(0, x, c.y, c.color);
    EXPECT_EQ(one_call, rows(c.y)) << std::hex << c.mode << std::dec << " " << c.x1 << ".." << c.x2 << " row " << c.y;
  }
}

// A mode set leaves a clear picture whichever mode drew before it, the
// larger or the smaller one.
TEST_F(Video, ModeSetClearsEveryPixelOfTheNewMode) {
  auto fill = [](int mode, int colour) {
    dos::bios_setmode(mode);
    int w = 0, h = 0;
    dos::video_size(&w, &h);
    for (int y = 0; y < h; y++) dos::bios_putpixels(0, 0, w - 1, y, colour);
  };
  auto lit = [](int mode) {
    dos::bios_setmode(mode);
    int w = 0, h = 0, n = 0;
    dos::video_size(&w, &h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) n += dos::bios_getpixel(0, x, y) != 0;
    return n;
  };
  fill(0x12, 15);
  EXPECT_EQ(lit(0x13), 0) << "after the larger mode";
  fill(0x13, 0x44);
  EXPECT_EQ(lit(0x12), 0) << "after the smaller mode";
  fill(0x12, 9);
  dos::bios_setmode(3);
  EXPECT_EQ(lit(0x10), 0) << "through text mode";
}

TEST_F(Video, Mode3ClearsTheScreenAndResetsTheCursor) {
  dos::con_textattr(0x1E);
  dos::con_gotoxy(5, 5);
  dos::con_cputs("left over");
  dos::bios_setcursor(3, 7);
  dos::bios_setmode(3);
  EXPECT_EQ(dos::mem_dump(), std::string(25, '\n'));
  EXPECT_EQ(dos::mem_attr(5, 5), 7);
  EXPECT_EQ(std::make_pair(dos::con_wherex(), dos::con_wherey()), std::make_pair(1, 1));
  int s = 0, e = 0;
  dos::mem_cursor_shape(&s, &e);
  EXPECT_EQ(std::make_pair(s, e), std::make_pair(6, 7));
}

TEST_F(Video, SnapshotHoldsThePixelsAndThePalette) {
  testutil::TempDir dir;
  EXPECT_FALSE(dos::video_snapshot((dir / "text.png").c_str())) << "text mode has no picture";
  dos::bios_setmode(0x12);
  for (int x = 0; x < 640; x++) dos::bios_putpixel(0, x, 479, 14);
  dos::bios_putpixel(0, 3, 2, 1);
  ASSERT_TRUE(dos::video_snapshot((dir / "a.png").c_str()));
  Png p;
  ASSERT_TRUE(read_png(dir / "a.png", &p));
  EXPECT_EQ(p.w, 640);
  EXPECT_EQ(p.h, 480);
  ASSERT_EQ(p.palette.size(), 16u);
  EXPECT_EQ(p.palette[1], 0x0000AAu);
  EXPECT_EQ(p.palette[6], 0xAA5500u);
  EXPECT_EQ(p.palette[14], 0xFFFF55u);
  EXPECT_EQ(p.pix[2 * 640 + 3], 1);
  EXPECT_EQ(p.pix[479 * 640 + 320], 14);
  EXPECT_EQ(p.pix[0], 0);

  // 256 colours with the VGA's default palette.
  dos::bios_setmode(0x13);
  dos::bios_putpixel(0, 319, 199, 0x28);
  ASSERT_TRUE(dos::video_snapshot((dir / "b.png").c_str()));
  Png q;
  ASSERT_TRUE(read_png(dir / "b.png", &q));
  EXPECT_EQ(std::make_pair(q.w, q.h), std::make_pair(320, 200));
  ASSERT_EQ(q.palette.size(), 256u);
  EXPECT_EQ(q.palette[15], 0xFFFFFFu);
  EXPECT_EQ(q.palette[31], 0xFFFFFFu);  // the top of the grey ramp
  EXPECT_EQ(q.palette[32], 0x0000FFu);  // the hue circle starts at blue
  EXPECT_EQ(q.palette[40], 0xFF0000u);  // ... red
  EXPECT_EQ(q.palette[48], 0x00FF00u);  // ... green
  EXPECT_EQ(q.palette[255], 0x000000u);
  EXPECT_EQ(q.pix[199 * 320 + 319], 0x28);
}

// The snapshot's compressed pixels come back whole whatever they hold:
// noise, runs of every length around the coder's limits (3, 258, a whole
// row), and a picture larger than one coder block.  A flat screen stays
// small.
TEST_F(Video, SnapshotPixelsSurviveTheCoder) {
  testutil::TempDir dir;
  dos::bios_setmode(0x12);
  ASSERT_TRUE(dos::video_snapshot((dir / "flat.png").c_str()));
  EXPECT_LT(testutil::read_file(dir / "flat.png").size(), 8000u);

  uint32_t seed = 12345;
  for (int y = 0; y < 480; y++) {
    int x = 0;
    if (y < 200) {  // noise
      for (; x < 640; x++) {
        seed = seed * 1103515245u + 12345u;
        dos::bios_putpixel(0, x, y, static_cast<int>(seed >> 28));
      }
    } else {  // runs of 1..300 pixels, a length for each row
      int len = 1 + (y - 200) % 300, colour = y % 16;
      for (; x < 640; x++) {
        if (x % len == 0) colour = (colour + 5) % 16;
        dos::bios_putpixel(0, x, y, colour);
      }
    }
  }
  ASSERT_TRUE(dos::video_snapshot((dir / "mixed.png").c_str()));
  Png p;
  ASSERT_TRUE(read_png(dir / "mixed.png", &p));
  ASSERT_EQ(p.pix.size(), 640u * 480u);
  int wrong = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      if (p.pix[y * 640 + x] != dos::bios_getpixel(0, x, y) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0);
}

TEST_F(Video, LeavingAGraphicsModeWritesTheSnapshotWhenAsked) {
  testutil::TempDir dir;
  setenv("DOSSNAPSHOT", (dir / "shot.png").c_str(), 1);
  dos::bios_setmode(0x12);
  dos::bios_putpixel(0, 7, 7, 12);
  EXPECT_FALSE(testutil::exists(dir / "shot.png"));
  dos::bios_setmode(3);
  Png p;
  ASSERT_TRUE(read_png(dir / "shot.png", &p));
  EXPECT_EQ(p.pix[7 * 640 + 7], 12);
}

// Text in a graphics mode goes into the pixels as the BIOS writes it: the
// glyph on colour 0 over whatever was there, or combined by exclusive or
// with bit 7, so the same character written twice that way leaves the
// picture as it was (the console must not skip the second write).
TEST_F(Video, TextGoesIntoThePixels) {
  auto count = [](int x0, int y0, int w, int h, int colour) {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) n += dos::bios_getpixel(0, x, y) == colour;
    return n;
  };
  dos::bios_setmode(0x12);
  for (int y = 0; y < 480; y++) dos::bios_putpixels(0, 0, 639, y, 6);
  dos::con_textattr(0x1E);  // yellow on blue: the BIOS draws yellow on colour 0
  dos::con_gotoxy(3, 2);
  dos::con_putch(0xDB);  // the full block
  EXPECT_EQ(count(16, 16, 8, 16, 14), 128);
  dos::con_putch('A');
  int lit = count(24, 16, 8, 16, 14);
  EXPECT_GT(lit, 10);
  EXPECT_EQ(lit + count(24, 16, 8, 16, 0), 128);

  dos::con_textattr(0x8C);  // exclusive or with 12
  dos::con_gotoxy(10, 5);
  dos::con_putch('W');
  EXPECT_GT(count(72, 64, 8, 16, 6 ^ 12), 10);
  EXPECT_EQ(count(72, 64, 8, 16, 6 ^ 12) + count(72, 64, 8, 16, 6), 128) << "the rest is left alone";
  dos::con_gotoxy(10, 5);
  dos::con_putch('W');
  EXPECT_EQ(count(72, 64, 8, 16, 6), 128) << "twice: the picture as it was";

  // Mode 10h: cells of 8 x 14; the 200-line modes: 8 x 8, and in the
  // 320-pixel ones column 40 is the last that shows.
  struct Case {
    int mode, col, row, x, y, h;
  } cases[] = {{0x10, 2, 3, 8, 28, 14}, {0x0E, 80, 24, 632, 184, 8}, {0x13, 40, 1, 312, 0, 8}};
  for (const Case& c : cases) {
    dos::bios_setmode(c.mode);
    dos::con_textattr(0x0F);
    dos::con_gotoxy(c.col, c.row);
    dos::con_putch(0xDB);
    EXPECT_EQ(count(c.x, c.y, 8, c.h, 15), 8 * c.h) << std::hex << c.mode;
    EXPECT_EQ(count(0, 0, c.mode == 0x13 ? 320 : 640, c.mode == 0x10 ? 350 : 200, 15), 8 * c.h)
        << std::hex << c.mode << ": the cell alone";
  }
  dos::con_gotoxy(41, 3);
  dos::con_cputs("off the picture");
  EXPECT_EQ(count(0, 16, 320, 8, 15), 0);
  EXPECT_EQ(dos::mem_row(3).substr(40, 15), "off the picture") << "kept as text";
  dos::con_gotoxy(1, 1);
  dos::con_clreol();
  EXPECT_EQ(count(312, 0, 8, 8, 0), 64) << "clearing the row clears the pixels of its cells";
}

// A program and the program it starts share one display: the child sees
// the parent's mode and picture, and the parent sees what the child drew.
TEST(VideoShared, ChildDrawsOnTheParentsScreen) {
  testutil::TempDir dir;
  testutil::RunOptions o;
  o.unset = {"DOSDISPLAY"};
  o.env = {"DOSSNAPSHOT=" + (dir / "end.png")};
  o.no_stdin = true;
  testutil::RunResult r = testutil::run({TESTVID_BIN, "parent"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("child mode=12 a=5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mode=12 a=6 b=9\n"), std::string::npos) << r.out;
  // The program ended in graphics mode: the snapshot holds both drawings.
  Png p;
  ASSERT_TRUE(read_png(dir / "end.png", &p));
  EXPECT_EQ(p.pix[20 * 640 + 10], 6);
  EXPECT_EQ(p.pix[40 * 640 + 30], 9);
  // Nothing is left behind under the name the children were given.
  size_t at = r.out.find("display=");
  ASSERT_NE(at, std::string::npos);
  std::string name = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
  EXPECT_FALSE(name.empty());
  EXPECT_FALSE(testutil::exists(name)) << name;
}

}  // namespace
