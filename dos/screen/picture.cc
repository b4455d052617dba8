// SPDX-License-Identifier: MIT
// The terminal's picture of a graphics screen (see picture.h): libchafa,
// loaded with dlopen at the first graphics paint, turns a rectangle of the
// screen's pixels into a kitty or iTerm2 image, or symbol mosaics.  Sixels
// are written here: the screen has a palette of at most 256 colours, which
// sixels can carry exactly, where the library's palette of its own
// averages colours together and loses those few pixels have.  The
// terminal (terminal.cc) chooses the way and the rectangle: only the cells
// that changed are sent again.
#include "dos/screen/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/screen/glyphs.h"

#if KIT_CHAFA
#include <chafa.h>
#include <unistd.h>

#include "dos/screen/library.h"
#endif


namespace dos::display::picture {

int forced() {
  const char* v = ::getenv("DOSPICTURE");
  if (!v) return UNKNOWN;
  static const struct {
    const char* name;
    int way;
  } NAMES[] = {{"blocks", BLOCKS}, {"symbols", SYMBOLS}, {"sixel", SIXEL}, {"kitty", KITTY}, {"iterm", ITERM}};
  for (const auto& n : NAMES)
    if (!strcmp(v, n.name)) return n.way;
  return UNKNOWN;
}

namespace {

// Appends the sixel image of the region, each terminal pixel the screen's
// pixel under it (the screen's cell scaled to the terminal's), with the
// palette entries it uses as colour registers.
void sixel(const State& s, const ModeInfo& m, const Region& r, std::string& out) {
  int w = (r.c1 - r.c0 + 1) * r.cell_w, h = (r.r1 - r.r0 + 1) * r.cell_h;
  size_t uw = static_cast<size_t>(w);
  std::vector<uint8_t> img(uw * static_cast<size_t>(h));
  std::vector<int> sx(uw);
  for (int x = 0; x < w; x++) sx[static_cast<size_t>(x)] = r.c0 * m.cw + x * m.cw / r.cell_w;
  bool used[256] = {};
  for (int y = 0; y < h; y++) {
    const uint8_t* src = s.pix + (r.r0 * m.ch + y * m.ch / r.cell_h) * m.w;
    uint8_t* dst = &img[static_cast<size_t>(y) * uw];
    for (size_t x = 0; x < uw; x++) used[dst[x] = src[sx[x]]] = true;
  }
  char buf[48];
  // P2 = 1: pixels no colour sets stay as they are.
  snprintf(buf, sizeof buf, "\033P0;1;0q\"1;1;%d;%d", w, h);
  out += buf;
  auto pct = [](uint32_t b) { return static_cast<int>(((b & 255) * 100 + 127) / 255); };
  for (int c = 0; c < 256; c++) {
    if (!used[c]) continue;
    uint32_t v = palette_rgb(pixel_colour(m.colors, c));
    snprintf(buf, sizeof buf, "#%d;2;%d;%d;%d", c, pct(v >> 16), pct(v >> 8), pct(v));
    out += buf;
  }
  std::string row(uw, '?');
  for (int y0 = 0; y0 < h; y0 += 6) {
    const uint8_t* band = &img[static_cast<size_t>(y0) * uw];
    size_t rows = static_cast<size_t>(std::min(6, h - y0));
    bool in_band[256] = {};
    for (size_t i = 0; i < rows * uw; i++) in_band[band[i]] = true;
    for (int c = 0; c < 256; c++) {
      if (!in_band[c]) continue;
      for (size_t x = 0; x < uw; x++) {
        int bits = 0;
        for (size_t k = 0; k < rows; k++) bits |= (band[k * uw + x] == c) << k;
        row[x] = static_cast<char>('?' + bits);
      }
      size_t end = row.find_last_not_of('?') + 1;  // nothing to draw right of it
      snprintf(buf, sizeof buf, "#%d", c);
      out += buf;
      for (size_t x = 0, n; x < end; x += n) {
        for (n = 1; x + n < end && row[x + n] == row[x];) n++;
        if (n > 3) {
          snprintf(buf, sizeof buf, "!%zu", n);
          out += buf;
          out += row[x];
        } else {
          out.append(n, row[x]);
        }
      }
      out += '$';  // back to the band's start for the next colour
    }
    if (y0 + 6 < h) out += '-';  // the next band; none after the last, which would move below it
  }
  out += "\033\\";
}

// Places the sixel image of the region on the terminal.  The cursor goes
// right of the image rather than below it (DECSET 8452), so the terminal
// does not scroll for it.
void paint_sixel(const State& s, const ModeInfo& m, const Region& r, std::string& out) {
  char at[24];
  snprintf(at, sizeof at, "\033[%d;%dH", r.ty, r.tx);
  out += "\033[?8452h";
  out += at;
  sixel(s, m, r, out);
  out += "\033[?8452l";
}

}  // namespace

#if !KIT_CHAFA

bool available() { return false; }
int detected() { return UNKNOWN; }
bool paint(int way, const State& s, const ModeInfo& m, const Region& r, std::string& out) {
  if (way != SIXEL) return false;
  paint_sixel(s, m, r, out);
  return true;
}
const char* clear(int) { return ""; }

#else

namespace {

constexpr int KITTY_ID = 0x4B490000;  // the kitty image numbers of a screen's tiles start here

// The library's functions this file uses, found by name once it is loaded.
struct Chafa {
  void* lib = nullptr;
  decltype(&chafa_term_db_get_default) term_db_get_default;
  decltype(&chafa_term_db_detect) term_db_detect;
  decltype(&chafa_term_info_have_seq) term_info_have_seq;
  decltype(&chafa_term_info_supplement) term_info_supplement;
  decltype(&chafa_term_info_unref) term_info_unref;
  decltype(&chafa_term_info_set_seq) term_info_set_seq;
  decltype(&chafa_symbol_map_new) symbol_map_new;
  decltype(&chafa_symbol_map_add_by_tags) symbol_map_add_by_tags;
  decltype(&chafa_symbol_map_remove_by_tags) symbol_map_remove_by_tags;
  decltype(&chafa_canvas_config_new) canvas_config_new;
  decltype(&chafa_canvas_config_unref) canvas_config_unref;
  decltype(&chafa_canvas_config_set_geometry) canvas_config_set_geometry;
  decltype(&chafa_canvas_config_set_cell_geometry) canvas_config_set_cell_geometry;
  decltype(&chafa_canvas_config_set_canvas_mode) canvas_config_set_canvas_mode;
  decltype(&chafa_canvas_config_set_pixel_mode) canvas_config_set_pixel_mode;
  decltype(&chafa_canvas_config_set_symbol_map) canvas_config_set_symbol_map;
  decltype(&chafa_canvas_config_set_dither_mode) canvas_config_set_dither_mode;
  decltype(&chafa_canvas_new) canvas_new;
  decltype(&chafa_canvas_unref) canvas_unref;
  decltype(&chafa_canvas_draw_all_pixels) canvas_draw_all_pixels;
  decltype(&chafa_canvas_set_char_at) canvas_set_char_at;
  decltype(&chafa_canvas_set_colors_at) canvas_set_colors_at;
  decltype(&chafa_canvas_print) canvas_print;
  decltype(&g_string_free) string_free;
  decltype(&chafa_set_n_threads) set_n_threads;

  ChafaTermInfo* term = nullptr;        // this terminal, as the library knows it
  ChafaTermInfo* with_way[6] = {};      // ... and with the sequences of a protocol it was given
  ChafaSymbolMap* symbols = nullptr;

  bool load() {
    lib = open_library("libchafa.so.0");
    if (!lib) return false;
    bool ok = true;
    auto find = [&](auto& fn, const char* name) { ok = find_function(lib, fn, name) && ok; };
    find(term_db_get_default, "chafa_term_db_get_default");
    find(term_db_detect, "chafa_term_db_detect");
    find(term_info_have_seq, "chafa_term_info_have_seq");
    find(term_info_supplement, "chafa_term_info_supplement");
    find(term_info_unref, "chafa_term_info_unref");
    find(term_info_set_seq, "chafa_term_info_set_seq");
    find(symbol_map_new, "chafa_symbol_map_new");
    find(symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags");
    find(symbol_map_remove_by_tags, "chafa_symbol_map_remove_by_tags");
    find(canvas_config_new, "chafa_canvas_config_new");
    find(canvas_config_unref, "chafa_canvas_config_unref");
    find(canvas_config_set_geometry, "chafa_canvas_config_set_geometry");
    find(canvas_config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry");
    find(canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode");
    find(canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode");
    find(canvas_config_set_symbol_map, "chafa_canvas_config_set_symbol_map");
    find(canvas_config_set_dither_mode, "chafa_canvas_config_set_dither_mode");
    find(canvas_new, "chafa_canvas_new");
    find(canvas_unref, "chafa_canvas_unref");
    find(canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels");
    find(canvas_set_char_at, "chafa_canvas_set_char_at");
    find(canvas_set_colors_at, "chafa_canvas_set_colors_at");
    find(canvas_print, "chafa_canvas_print");
    find(string_free, "g_string_free");  // glib's, reached through the library
    find(set_n_threads, "chafa_set_n_threads");
    if (!ok) return false;
    // The rectangles are small: starting threads for them costs more than
    // it saves, and a program of the kit stays single-threaded.
    set_n_threads(1);
    term = term_db_detect(term_db_get_default(), environ);
    symbols = symbol_map_new();
    // Blocks and borders: what every terminal font has, one cell wide.
    symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                 CHAFA_SYMBOL_TAG_SPACE));
    symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
    return term && symbols;
  }

  // A canvas of cols x rows cells of cell_w x cell_h pixels for `way`: the
  // library takes long to make one, and the same few shapes come again
  // and again (the meter's rectangle, a tile), so the last ones are kept.
  struct Kept {
    int way, cols, rows, cell_w, cell_h;
    ChafaCanvas* canvas;
  };
  Kept kept[8] = {};
  int next_kept = 0;
  ChafaCanvas* canvas(int way, int cols, int rows, int cell_w, int cell_h) {
    for (const Kept& k : kept)
      if (k.canvas && k.way == way && k.cols == cols && k.rows == rows && k.cell_w == cell_w && k.cell_h == cell_h)
        return k.canvas;
    ChafaCanvasConfig* cfg = canvas_config_new();
    canvas_config_set_geometry(cfg, cols, rows);
    canvas_config_set_cell_geometry(cfg, cell_w, cell_h);
    canvas_config_set_dither_mode(cfg, CHAFA_DITHER_MODE_NONE);
    if (way == SYMBOLS) {
      canvas_config_set_pixel_mode(cfg, CHAFA_PIXEL_MODE_SYMBOLS);
      canvas_config_set_symbol_map(cfg, symbols);
      ChafaCanvasMode mode = CHAFA_CANVAS_MODE_INDEXED_16;
      if (truecolor()) mode = CHAFA_CANVAS_MODE_TRUECOLOR;
      else if (term_info_have_seq(term, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) mode = CHAFA_CANVAS_MODE_INDEXED_256;
      canvas_config_set_canvas_mode(cfg, mode);
    } else {
      canvas_config_set_pixel_mode(cfg, way == KITTY ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_ITERM2);
      canvas_config_set_canvas_mode(cfg, CHAFA_CANVAS_MODE_TRUECOLOR);
    }
    ChafaCanvas* made = canvas_new(cfg);
    canvas_config_unref(cfg);
    if (!made) return nullptr;
    Kept& k = kept[next_kept];
    next_kept = (next_kept + 1) % 8;
    if (k.canvas) canvas_unref(k.canvas);
    k = Kept{way, cols, rows, cell_w, cell_h, made};
    return made;
  }

  // The terminal's description with the sequences of `way` added, where it
  // was chosen without the library's knowing (DOSPICTURE, the terminal's
  // answer): taken from a terminal the library knows to speak it.
  ChafaTermInfo* info(int way) {
    if (way == SYMBOLS) return term;
    if (!with_way[way]) {
      static char term_kitty[] = "TERM=xterm-kitty", iterm_prog[] = "TERM_PROGRAM=iTerm.app";
      char* env[2] = {way == KITTY ? term_kitty : iterm_prog, nullptr};
      ChafaTermInfo* src = term_db_detect(term_db_get_default(), env);
      ChafaTermInfo* t = term_db_detect(term_db_get_default(), environ);
      if (src && t) term_info_supplement(t, src);
      if (src) term_info_unref(src);
      with_way[way] = t;
    }
    return with_way[way];
  }
};

Chafa* chafa() {
  static Chafa* c = [] {
    auto* lib = new Chafa;
    if (!lib->load()) {
      delete lib;
      return static_cast<Chafa*>(nullptr);
    }
    return lib;
  }();
  return c;
}

}  // namespace

bool available() { return chafa() != nullptr; }

int detected() {
  Chafa* c = chafa();
  if (!c) return UNKNOWN;
  if (c->term_info_have_seq(c->term, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) return KITTY;
  if (c->term_info_have_seq(c->term, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) return ITERM;
  if (c->term_info_have_seq(c->term, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return SIXEL;
  return UNKNOWN;
}

bool paint(int way, const State& s, const ModeInfo& m, const Region& r, std::string& out) {
  if (way == SIXEL) {
    paint_sixel(s, m, r, out);
    return true;
  }
  Chafa* c = chafa();
  if (!c) return false;
  int cols = r.c1 - r.c0 + 1, rows = r.r1 - r.r0 + 1;
  int pw = cols * m.cw, ph = rows * m.ch;
  std::vector<uint8_t> rgba(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4);
  uint8_t* o = rgba.data();
  for (int y = r.r0 * m.ch; y < (r.r1 + 1) * m.ch; y++) {
    const uint8_t* p = s.pix + y * m.w + r.c0 * m.cw;
    for (int x = 0; x < pw; x++) {
      uint32_t v = palette_rgb(pixel_colour(m.colors, p[x]));
      *o++ = static_cast<uint8_t>(v >> 16);
      *o++ = static_cast<uint8_t>(v >> 8);
      *o++ = static_cast<uint8_t>(v);
      *o++ = 255;
    }
  }
  ChafaCanvas* canvas = c->canvas(way, cols, rows, way == SYMBOLS ? m.cw : r.cell_w, way == SYMBOLS ? m.ch : r.cell_h);
  if (!canvas) return false;
  c->canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), pw, ph, pw * 4);
  if (way == SYMBOLS && m.cw == GLYPH_W) {
    for (int y = r.r0; y <= r.r1 && y < ROWS; y++)
      for (int x = r.c0; x <= r.c1; x++) {
        const Cell& t = s.text[y][x];
        if (!(t.flags & CELL_TEXT)) continue;
        c->canvas_set_char_at(canvas, x - r.c0, y - r.r0, static_cast<gunichar>(cp437_code(t.ch)));
        c->canvas_set_colors_at(canvas, x - r.c0, y - r.r0, static_cast<gint>(palette_rgb(t.attr & 15)), 0);
      }
  }
  ChafaTermInfo* info = c->info(way);
  if (way == KITTY && info) {
    // Each image has its number, so the one sent for a region replaces the
    // last one there instead of piling up; the terminal answers nothing.
    char seq[96];
    snprintf(seq, sizeof seq, "\033_Ga=T,q=2,i=%d,f=%%1,s=%%2,v=%%3,c=%%4,r=%%5,m=1\033\\", KITTY_ID + r.id);
    c->term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, seq, nullptr);
  }
  GString* text = info ? c->canvas_print(canvas, info) : nullptr;
  if (!text) return false;
  char at[24];
  if (way == SYMBOLS) {
    // One line of cells after another, each placed where it belongs.
    const char* p = text->str;
    for (int y = 0; y < rows; y++) {
      const char* nl = strchr(p, '\n');
      snprintf(at, sizeof at, "\033[%d;%dH", r.ty + y, r.tx);
      out += at;
      out.append(p, nl ? static_cast<size_t>(nl - p) : strlen(p));
      if (!nl) break;
      p = nl + 1;
    }
  } else {
    snprintf(at, sizeof at, "\033[%d;%dH", r.ty, r.tx);
    out += at;
    out.append(text->str, text->len);
  }
  c->string_free(text, TRUE);
  return true;
}

const char* clear(int way) {
  // Kitty keeps its images apart from the text: they are deleted, and the
  // terminal forgets them.  Sixel and iTerm2 images are cells the text or
  // the next image writes over.
  return way == KITTY ? "\033_Ga=d,d=A,q=2\033\\" : "";
}

#endif

}  // namespace dos::display::picture
