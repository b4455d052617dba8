// SPDX-License-Identifier: MIT
// The display shared by the console (conio.cc, keyboard.cc) and the BIOS
// video services (video.cc): the text cells, the cursor, the video mode and
// the pixels, and the terminal that shows them.  Internal to the host layer.
//
// The State is one fixed-size record.  The first program that needs it
// creates it in a file under /dev/shm (or $TMPDIR, or /tmp), maps it and
// names it in DOSDISPLAY, so the programs it starts map the same record and
// find the screen as it was left, as programs on a PC share the video
// memory.  On Linux the file is unlinked at once and named through the
// creator's /proc/<pid>/fd entry, so nothing is left behind however the
// creator ends; elsewhere the creator removes it at exit.  The in-memory
// backend (con_use_memory) uses a private record and no terminal.
//
// The terminal that shows it is terminal.cc's (terminal.h): the record
// also holds what the terminal shows, so a program repaints only what
// changed, whoever drew it, the terminal's mode as the user had it, and the
// BIOS keyboard buffer, which the programs share as on a PC.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace dos::display {

constexpr int COLS = 80, ROWS = 25;
constexpr int GROWS = 30;  // cell rows of the tallest graphics mode (12h: 480 / 16)
constexpr int MAX_W = 640, MAX_H = 480;  // the largest graphics mode

constexpr int KEYBUF_KEYS = 15;  // the BIOS buffer holds 15 keys; more are dropped

constexpr uint8_t CELL_TEXT = 1;   // graphics mode: text covers this cell
constexpr uint8_t CELL_LEAD = 2;   // first byte of a double-byte character (std_write)
constexpr uint8_t CELL_TRAIL = 4;  // its second byte

struct Cell {
  uint8_t ch, attr, flags;
};

// What a terminal cell shows.  kind 0: unknown (the user's own text, or
// damaged); 1: text ch in attribute b (c: CELL_LEAD/TRAIL); 2: graphics, top
// half colour a, bottom half colour b; 3: text ch in colour b on black, over
// graphics; 4: part of a picture drawn by picture.h (an image or a mosaic).
struct Shown {
  uint8_t kind, a, b, c;
  bool operator==(const Shown&) const = default;
};

struct State {
  char magic[8];
  uint32_t size;
  int32_t mode;              // BIOS video mode
  int32_t cx, cy;            // the cursor, 1-based
  int32_t cur_start, cur_end;  // cursor scan lines
  int32_t shape_set;         // a program set the cursor shape since the last mode set
  int32_t cursor_moved;      // the cursor was placed or moved (not the start-up one)
  // The terminal.
  int32_t term_top;          // terminal row of screen row 1; 0: not placed yet
  int32_t shown_shape;       // last DECSCUSR sent (0: the terminal's default)
  int32_t shown_hidden;      // the cursor is hidden (ESC [ ? 25 l sent)
  int32_t term_none;         // the terminal takes no escape sequences (TERM=dumb, no answer)
  int32_t user_mode_set;     // user_mode holds the terminal's mode before the first program took it
  int32_t term_holder;       // the process that holds the terminal raw (0: none, or a job has it)
  int32_t picture;           // how graphics screens show here (picture.h; 0: not chosen yet)
  int32_t shown_image;       // the way of the picture the terminal shows (0: none)
  struct termios user_mode;
  // The BIOS keyboard buffer: keys typed ahead, scan code << 8 | character.
  int32_t key_head, key_count;
  uint16_t keys[16];
  Cell text[ROWS][COLS];
  Cell lined[ROWS][COLS];    // line mode: each row as it was last written out
  Shown shown[GROWS][COLS];  // rows 26-30: the picture below the text screen
  uint8_t pix[MAX_W * MAX_H];
};

// Geometry of a graphics mode; w == 0 for text modes.  The terminal shows
// cw x ch pixels in one of its cells; the BIOS draws a character into
// GLYPH_W x ch pixels (so the 320-pixel modes hold 40 of the 80 columns).
struct ModeInfo {
  int mode, w, h, colors, cw, ch;
};
constexpr int GLYPH_W = 8;
const ModeInfo* mode_info(int mode);  // nullptr: a mode this layer does not know

// The state, attached on first use (and the terminal placed, which may ask
// the terminal where its cursor is).  Inline, as every pixel asks for it.
extern State* g_s;
State& st_slow();
inline State& st() { return g_s ? *g_s : st_slow(); }

// The geometry of the mode the shared state holds (which a child may have
// changed), remembered for the mode last seen.
extern int g_cached_mode;
extern const ModeInfo* g_cached_info;
const ModeInfo& current_mode_slow();
inline const ModeInfo& current_mode() {
  return st().mode == g_cached_mode ? *g_cached_info : current_mode_slow();
}
bool memory();            // the in-memory backend is in use
void use_memory();        // switch to a fresh private state without terminal
void share();             // make sure the state exists and DOSDISPLAY names it

// Marks a cell (0-based) for repainting.
void touch(int x, int y);
void touch_all();
// A pixel changed: marks its cell; cheap, as callers write many pixels.
void touch_pixel(int x, int y);
void touch_pixel(const ModeInfo& m, int x, int y);  // m: the current mode
// Brings the terminal up to date: repaints what changed, places the cursor,
// sets the cursor shape.  One write to the terminal.
void flush();
// As flush(), unless the terminal was painted less than PAINT_MS ago: then
// the changes wait for the next flush (a key read, a program start, the
// exit, a later output or service call).  Console output calls this, so a
// screen drawn character by character goes out in a few writes.
void flush_soon();
// Scrolls the screen up one row; the new bottom row is blank in `fill_attr`.
void scroll_up(int fill_attr);
void bell();
// The terminal rows right of column 80 are cleared at the next flush (the
// screen was cleared).
void clear_right();
// Standard output or error went to the screen through the console device.
// The program that made the display keeps it: what a clear then takes off
// the screen before the user could read it is written again when the
// program ends (terminal.cc).
void said(const char* data, size_t n);
// A key is read from the terminal: what was said on the screen until now
// has been there to read.
void said_seen();
// Writes through the console device as standard output on the terminal
// does (conio.cc), without looking for a break: the layer's own output at
// the end of the program.
void console_write(const char* data, size_t n);
// Empties the key queues (con_use_memory).
void reset_keyboard();

// The terminal device, opened once: -1 without one (or one that takes no
// escape sequences).
int tty_fd();
// True when `fd` is the same terminal as tty_fd().
bool is_tty(int fd);
// True when `fd` is a terminal that takes no escape sequences (TERM=dumb,
// or it did not answer): output to it is kept free of control bytes.
bool plain_tty(int fd);
bool truecolor();

// Line mode: the terminal takes no escape sequences (TERM=dumb or unset, or
// it did not answer), so the screen goes to it as lines of text
// (write_lines) and each key read takes one line of input (keyboard.cc).
bool line_mode();
// True when `fd` is that terminal.
bool is_line_tty(int fd);
// Line mode: writes each row whose text changed since it was last written,
// top to bottom.  When a key (ASK_KEY) or a line (ASK_LINE) is about to be
// read, the cursor's row, where the question stands, comes last, also when
// the same question is asked again; for a key it is left open up to the
// cursor, so that the answer follows it on the same line.  A question's
// answer that the program echoes after it is not written again.  Does
// nothing otherwise.
constexpr int ASK_NONE = 0, ASK_KEY = 1, ASK_LINE = 2;
void write_lines(int ask);
// Line mode: a line of input was read as an answer; `shown` is its text fit
// for the terminal.  Unless the terminal `echoed` it after the question as
// it was typed, it is written there, so a log shows every answer.
void line_answer(const std::string& shown, bool echoed);

// As flush(), and the terminal's cursor is placed anew: before a key is read,
// when the user's typing may have moved it.
void flush_for_input();

// Bytes typed on the terminal, read between two key reads or while asking
// the terminal for its cursor (keyboard.cc decodes them into the BIOS
// buffer).
void stash_input(const std::string& bytes);
// Decodes what stash_input kept into the BIOS buffer.  TYPED_BREAK: a
// Ctrl-C was among it and `ctrl_c_breaks` (it is taken out: the caller acts
// on it as Ctrl-Break; otherwise it is the key 2E03h); TYPED_ESC: an Esc
// was (it stays in the buffer).
constexpr int TYPED_BREAK = 1, TYPED_ESC = 2;
int decode_typeahead(bool ctrl_c_breaks);
// Puts a key into the BIOS buffer (dropped when the buffer is full).
void push_typeahead(int code);
// Bytes stashed or read and not decoded into keys yet: at most the start of
// one sequence that waits for its rest.
size_t pending_input();

// The display file a creator without /proc removes at exit ("" if none).
const char* unlink_at_exit();

// After a program that shared the display has ended: the record is taken as
// it left it, with the cursor and mode brought back into range.
void resume();

// Called by video.cc when the program leaves a graphics mode and at exit.
void snapshot_if_asked();

// In a graphics mode, writes character `ch` into the pixels of text cell
// (col, row), 0-based, as the BIOS writes one: the glyph's pixels in the
// colour `attr` gives, the others colour 0; with bit 7 of `attr` (not in
// 256-colour modes) the glyph's pixels are combined by exclusive or and
// the others left alone.  A cell outside the picture is not drawn.
void draw_glyph(int col, int row, uint8_t ch, int attr);

}  // namespace dos::display
