// SPDX-License-Identifier: MIT
// The progress meter on the shared display: the percentage text, the bar
// and the line under it, pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/screen/conio.h"
#include "dos/screen/display.h"
#include "dos/screen/video.h"
#include "expak/expak.h"
#include "tests/expak_child.h"
#include "tests/hostile_util.h"
#include "tests/testutil.h"

namespace {

using namespace expak;

constexpr int FG = 14, BG = 1;

class Meter : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::con_use_memory();
    dos::con_clrscr();
    dos::bios_setmode(dos::MODE_VGA16);
    initmeter(30, 20, FG, BG);
    total = 1000;
  }
  static int px(int x, int y) { return dos::bios_getpixel(0, x, y); }
  // The text at (dx, dy), 13 columns.
  static std::string text() { return dos::mem_row(dy).substr(dx - 1, 13); }
  // The last bar column drawn on the bar's top and bottom rows (mx - 1 for none).
  static int bar_end() {
    int x = mx - 1;
    while (px(x + 1, my) == FG && px(x + 1, my + 9) == FG) x++;
    return x;
  }
};

TEST_F(Meter, Geometry) {
  EXPECT_EQ(mx, 232);
  EXPECT_EQ(my, 288);
  mbar(1000);
  EXPECT_EQ(text(), "100% complete");
  for (int y = 288; y <= 297; y++) {
    EXPECT_EQ(px(231, y), 0);
    for (int x = 232; x <= 335; x++) ASSERT_EQ(px(x, y), FG) << x << "," << y;
    EXPECT_EQ(px(336, y), 0);
  }
  for (int x = 232; x <= 335; x++) ASSERT_EQ(px(x, 298), BG) << x;
  EXPECT_EQ(px(231, 298), 0);
  EXPECT_EQ(px(336, 298), 0);
  EXPECT_EQ(px(232, 287), 0);
  EXPECT_EQ(px(232, 299), 0);

  initmeter(1, 2, FG, BG);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST_F(Meter, PercentageAndBarEnd) {
  struct Case {
    uint32_t total, nbytes;
    const char* text;
    int end;  // last bar column, from mx
  };
  const Case cases[] = {
      {1000, 0, "  0% complete", 0},    // one column at mx
      {1000, 505, " 50% complete", 51}, // 50.5 truncated; 5150 / 100
      {1000, 1000, "100% complete", 103},
      {1000, 1500, "150% complete", 154},  // beyond total: past the line's end
      {100000000, 50000000, " 50% complete", 51},  // no 32-bit wrap of nbytes * 100
      {0, 0, "100% complete", 103},     // nothing to restore: complete, no division
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    SetUp();
    total = c.total;
    mbar(c.nbytes);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(bar_end(), mx + c.end);
    EXPECT_EQ(mxs, mx + c.end + 1);
  }
}

TEST_F(Meter, WideFiguresAsPrintfWritesThem) {
  // Beyond 999 per cent the figure widens; the 16-bit figure can wrap to a
  // negative one.  The text is what "%3d%% complete" gives for it.
  struct Case {
    uint32_t total, nbytes;
    const char* text;
  };
  const Case cases[] = {
      {1000, 10000, "1000% complete   "},
      {1000, 99999, "9999% complete   "},
      {1, 327, "32700% complete  "},
      {1, 400, "-25536% complete "},  // 40000 as a 16-bit signed figure
      {100, 65535, " -1% complete    "},  // padded to 3 with the sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    SetUp();
    total = c.total;
    mbar(c.nbytes);
    EXPECT_EQ(dos::mem_row(dy).substr(dx - 1, 17), c.text);
  }
}

TEST_F(Meter, RedrawWithTheSameCountAddsNoColumn) {
  // The bar in an exclusive-or colour: a column drawn twice would vanish.
  initmeter(30, 20, 0x80 | FG, BG);
  mbar(505);
  mbar(505);
  EXPECT_EQ(text(), " 50% complete");
  EXPECT_EQ(bar_end(), mx + 51);
  EXPECT_EQ(px(mx + 52, my), 0);
  mbar(1000);  // the rest of the bar, from mx + 52
  EXPECT_EQ(bar_end(), mx + 103);
}

TEST_F(Meter, NextArchiveStartsOverTheOldBar) {
  mbar(1000);
  mbar(0);  // the start of the next archive of the run
  EXPECT_EQ(text(), "  0% complete");
  EXPECT_EQ(mxs, mx + 1);
  EXPECT_EQ(bar_end(), mx + 103);  // the old columns stay
}

TEST(MeterSnapshot, ThePictureShowsTheBar) {
  // As a run ends: the meter drawn in mode 12h, then text mode 3, which
  // leaves the picture in the file DOSSNAPSHOT names.
  testutil::TempDir dir;
  std::string png = dir / "screen.png";
  auto r = expaktest::in_child([&] {
    setenv("DOSSNAPSHOT", png.c_str(), 1);
    unsetenv("DOSDISPLAY");
    dos::con_use_memory();
    dos::bios_setmode(dos::MODE_VGA16);
    initmeter(30, 20, FG, BG);
    total = 1000;
    mbar(505);
    dos::bios_setmode(dos::MODE_TEXT);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> pix = testutil::read_png_rgb(png, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &pix[(static_cast<size_t>(y) * w + x) * 3];
    return p[0] << 16 | p[1] << 8 | p[2];
  };
  for (int y = 288; y <= 297; y++) {
    for (int x = 232; x <= 283; x++) ASSERT_EQ(rgb(x, y), 0xFFFF55) << x << "," << y;  // yellow
    EXPECT_EQ(rgb(284, y), 0x000000);
  }
  for (int x = 232; x <= 335; x++) ASSERT_EQ(rgb(x, 298), 0x0000AA) << x;  // blue
  EXPECT_EQ(rgb(336, 298), 0x000000);
}

// The meter of whole runs: expak restores archives made with mkpak onto a
// drive, drawing into a display in mode 12h (a record the test made, as the
// viewer leaves one), and its snapshot shows where the bar stopped.  The
// bar's 100 per cent is the sum of the original sizes of all the archive's
// members, restored or not, counted afresh for each archive of a run.  For
// a run of two archives the bar is drawn in an exclusive-or colour, which a
// column drawn twice clears: two bars that both reach 100 per cent leave
// only the first column lit (the second bar starts over the first, from
// the column after it), and a second bar that stops short leaves the rest.
TEST(MeterRun, EachArchiveEndsAtItsOwnHundredPerCent) {
  NEED_EXPAK();
  auto text = [](size_t n) {
    std::string t;
    while (t.size() < n) t += "line " + std::to_string(t.size() % 97) + " of some text\r\n";
    return t.substr(0, n);
  };
  std::string noise(400, '\0');
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>(i * 7919 >> 3);
  // 4000 bytes in three methods (packed much smaller than that), and a
  // second archive of another size.
  const std::string a = hostile::packed_member("A.TXT", text(3000), "lh1") +
                        hostile::packed_member("B.TXT", text(600), "lz5") +
                        hostile::packed_member("C.DAT", noise, "lh0") + '\0';
  const std::string b = hostile::packed_member("D.TXT", text(1000), "lh1") + '\0';
  ASSERT_GT(a.size(), 100u);
  ASSERT_LT(a.size(), 3000u);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the archive and the patterns
    int fore;
    int first, last;  // the bar's lit columns on the snapshot
  } cases[] = {
      {"one archive", {"A.LZH"}, FG, 232, 335},
      {"3000 of its 4000 bytes chosen: 75 per cent", {"A.LZH", "A.TXT"}, FG, 232, 232 + 77},
      {"two archives in one run", {"?.LZH"}, 0x80 | FG, 232, 232},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    testutil::TempDir d;
    testutil::write_file(d / "A.LZH", a);
    testutil::write_file(d / "B.LZH", b);
    ASSERT_EQ(::mkdir((d / "OUT").c_str(), 0755), 0);
    std::string rec(sizeof(dos::display::State), '\0');
    auto* s = reinterpret_cast<dos::display::State*>(rec.data());
    memcpy(s->magic, "DOSDISP1", 8);
    s->size = sizeof(dos::display::State);
    s->mode = dos::MODE_VGA16;
    s->cx = s->cy = 1;
    testutil::write_file(d / "display", rec);
    std::vector<std::string> argv = {EXPAK_BIN, "30", "20", std::to_string(k.fore), std::to_string(BG), "15",
                                     k.args[0], "C:\\OUT\\"};
    argv.insert(argv.end(), k.args.begin() + 1, k.args.end());
    hostile::Result r = hostile::spawn(
        argv, {"DOSDRIVE_C=" + d.path, "DOSDISPLAY=" + (d / "display"), "DOSSNAPSHOT=" + (d / "shot.png")}, d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(testutil::exists(d / "OUT/A.TXT"));
    int w = 0, h = 0;
    std::vector<uint8_t> pix = testutil::read_png_rgb(d / "shot.png", &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    auto rgb = [&](int x, int y) {
      const uint8_t* p = &pix[(static_cast<size_t>(y) * w + x) * 3];
      return p[0] << 16 | p[1] << 8 | p[2];
    };
    for (int y : {288, 297}) {
      for (int x = 224; x < 400; x++) {
        bool lit = x >= k.first && x <= k.last;
        ASSERT_EQ(rgb(x, y), lit ? 0xFFFF55 : 0) << x << "," << y;
      }
    }
    for (int x : {232, 335}) EXPECT_EQ(rgb(x, 298), 0x0000AA) << x;  // the line under the bar
  }
}

}  // namespace

// The meter as the snapshot shows it in three graphics modes, against the
// fixture PNGs in tests/fixtures: stripes of colour, the meter at 100 per
// cent with its text in the pixels (the mode's font, white on the cells'
// black), and a line of text with bit 7 of the attribute set, combined with
// the stripes by exclusive or.  The 10h and 12h meters stand where the
// installer puts the demo's; the 13h one where a 200-line screen has room
// for the bar.  KIT_UPDATE_FIXTURES=1 writes the fixtures anew (look at
// them before committing them).
TEST(MeterSnapshot, TextIsInThePixelsInEveryGraphicsMode) {
  struct Case {
    int mode;
    const char* fixture;
    int16_t x, y;
  } cases[] = {{0x12, "meter-12h.png", 30, 20}, {0x10, "meter-10h.png", 30, 20}, {0x13, "meter-13h.png", 2, 8}};
  testutil::TempDir dir;
  for (const Case& c : cases) {
    std::string got = dir / c.fixture;
    auto r = expaktest::in_child([&] {
      unsetenv("DOSSNAPSHOT");
      unsetenv("DOSDISPLAY");
      dos::con_use_memory();
      dos::bios_setmode(c.mode);
      int w = 0, h = 0;
      dos::video_size(&w, &h);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) dos::bios_putpixel(0, x, y, c.mode == 0x13 ? 32 + (x / 4) % 72 : (x / 8) % 16);
      dos::con_textattr(0x1F);  // expak's: text 15 on background 1
      initmeter(c.x, c.y, FG, BG);
      total = 1000;
      mbar(0);
      mbar(505);
      mbar(1000);
      dos::con_textattr(0x8F);
      dos::con_gotoxy(c.x, c.y + 2);
      dos::con_cputs("XOR \xB0\xB1\xB2\xDB");
      return dos::video_snapshot(got.c_str()) ? 0 : 1;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want = std::string(SOURCE_DIR) + "/tests/fixtures/" + c.fixture;
    if (std::getenv("KIT_UPDATE_FIXTURES")) testutil::write_file(want, testutil::read_file(got));
    int gw = 0, gh = 0, ww = 0, wh = 0;
    std::vector<uint8_t> g = testutil::read_png_rgb(got, &gw, &gh), w = testutil::read_png_rgb(want, &ww, &wh);
    ASSERT_FALSE(w.empty()) << want;
    ASSERT_EQ(std::make_pair(gw, gh), std::make_pair(ww, wh)) << c.fixture;
    size_t diff = 0;
    for (size_t i = 0; i < g.size() && diff == 0; i++)
      if (g[i] != w[i]) diff = i / 3 + 1;
    if (diff) {
      std::string kept = std::string(BINARY_DIR) + "/" + c.fixture;
      testutil::write_file(kept, testutil::read_file(got));
      ADD_FAILURE() << c.fixture << ": first wrong pixel at " << (diff - 1) % gw << "," << (diff - 1) / gw
                    << "; the snapshot made is kept as " << kept;
    }
  }
}
