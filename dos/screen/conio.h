// SPDX-License-Identifier: MIT
// The text console and the keyboard.
//
// The screen is 80 x 25 cells of code page 437 characters with a DOS text
// attribute each (bits 0-3 foreground, 4-6 background, 7 blink).  Positions
// are (column, row), both from 1.  The layer tracks the cursor itself:
//  - con_gotoxy to a position off the screen is ignored;
//  - a written character moves the cursor right; past column 80 it wraps to
//    the next row, and below row 25 the screen scrolls up one row;
//  - Backspace (8) moves one column left without erasing (never past column 1);
//    CR (13) goes to column 1; LF (10) goes one row down (scrolling at the
//    bottom); BEL (7) rings.
//
// Backends: the terminal and an in-memory screen for tests (con_use_memory).
//
// The terminal is the controlling terminal (/dev/tty, opened once; without
// one, a standard stream that is a terminal), written to even when the
// standard streams are redirected; no escape sequence ever reaches a
// redirected standard stream, and with no terminal at all the output goes
// nowhere while the screen is still kept.  The 80 x 25 screen occupies 25
// rows of the user's terminal (the normal screen, not the alternate one):
// row 1 is the row where the cursor stood when the first program began, or
// higher when fewer than 25 rows are left below it, and the cursor starts
// where the terminal's stood.  So nothing is cleared until the program
// clears the screen, and what it leaves stays visible after it ends; the
// program the user started puts the shell's prompt at the start of a line
// below everything the screen shows (on every way out), and writes again
// there what it wrote to standard output and error and then cleared off
// the screen before a key was read (terminal.cc).
// Columns right of 80 are cleared with the screen and otherwise unused; a
// terminal smaller than 80 x 25 is told so and waited for, and a resize
// repaints (terminal.h).  Attribute 07h (light grey
// on black) is shown in the terminal's own colours; every other attribute
// in the 16 ANSI colours in DOS order (foreground 8-15 as 90-97, the blink
// bit as blink), or in the exact VGA colours where COLORTERM is
// "truecolor" or "24bit".  Code page 437 is shown as UTF-8, box drawing and
// the glyphs of the control bytes included.  While the program holds the
// screen the terminal is in raw mode (terminal.h), and its mode, colours,
// cursor shape and cursor visibility are given back on every way out
// (normal end, exit, Ctrl-C, SIGTERM, SIGHUP); between two calls the
// terminal is left in its default colours.  Output is painted in one write
// per flush, at the latest when a key is read, a program is started or the
// program ends, and otherwise within a few milliseconds of the next call.
//
// Keys come from standard input, as on DOS, so redirected input answers
// questions (keyboard.cc tells how bytes become keys; in line mode each
// line of input is one key).  Extended keys
// arrive as DOS delivers them: 0, then the scan code (Home 47h, Up 48h,
// PgUp 49h, Left 4Bh, Right 4Dh, End 4Fh, Down 50h, PgDn 51h, Ins 52h, Del
// 53h, F1-F10 3Bh-44h, F11 85h, F12 86h; with Ctrl or Alt the PC's codes;
// Alt and a letter or digit as on the PC, Alt+Y 15h).  A UTF-8 character is
// one key: its code page 437 byte, or 0, FFh when it has none.  An Esc
// that no further byte follows within 100 ms is the Esc key.  The
// terminal's Backspace key (0x7F) arrives as 8.  Ctrl-C arrives as 3,
// which DOS console input (con_getch, con_getche, con_kbhit) takes as
// Ctrl-Break and the BIOS (bios_readkey) hands over as the key 2E03h, as
// on DOS; typed while no key is read, it is a Ctrl-Break at the next
// service call while checking is on, else it waits in the keyboard buffer.  From a pipe or a file, a line end (LF or CR LF) is the
// Enter key (13).  Input that runs out acts as Ctrl-Break; should the break
// handler return and the program read again, it ends as Ctrl-Break without
// a handler ends it.
#pragma once

#include <cstdarg>
#include <string>

namespace dos {

constexpr int SCREEN_COLS = 80, SCREEN_ROWS = 25;

void con_gotoxy(int x, int y);
int con_wherex();
int con_wherey();
void con_clrscr();                 // blanks in the current attribute, cursor to (1, 1)
void con_clreol();                 // from the cursor to the end of its row
void con_textattr(int attr);
void con_textcolor(int color);     // foreground 0-15 (+128 blink)
void con_textbackground(int color);  // background 0-7
int con_getattr();
void con_putch(int c);
void con_cputs(const char* s);
int con_cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int con_vcprintf(const char* fmt, va_list ap);

int con_getch();   // INT 21h AH=08h: one byte without echo (0 then scan code for extended keys)
int con_getche();  // AH=01h: with echo
int con_kbhit();   // AH=0Bh: non-zero when a key waits

// Line mode, on a terminal that takes no escape sequences (TERM=dumb or
// unset, or no answer to the cursor query): the screen goes to it as lines
// of text as it changes, and every key read takes one line of input, from
// the terminal or a pipe: its first character is the key, an empty line is
// Enter.
bool con_lines();
// The next line of input, without its line end, for a question answered
// with a whole line in line mode (the path editor).  Input that runs out
// acts as at a key read; the line is then empty.
std::string con_getline();

// INT 16h: AH=01h (is a key waiting?) and AH=00h (scan code << 8 | character).
int bios_keyready();
int bios_readkey();

// Standard output and error as DOS handles 1 and 2.  When the handle is the
// terminal that shows the screen (or writes it out as lines, in line mode)
// the bytes go through the console at the cursor as DOS's console device
// takes them (so they land where DOS would put them): LF starts a new
// line, CR, BS and BEL act, TAB goes to the next multiple of 8 columns, a
// character keeps its cell's attribute; a valid Shift JIS pair (code page
// 932) shows as its character over two cells, and every other byte as its
// code page 437 glyph, so control characters (ESC above all) never reach
// the terminal as control sequences.  Anywhere else (a file, a pipe, a
// terminal without a screen) the DOS text goes out as the host's text,
// UTF-8: each code page 932 character as the host names it (a name in a
// log reads as the file restored on the host), every other byte as the
// glyph the screen shows for it, and the control bytes but BEL, BS, TAB,
// LF and CR as their glyphs too (as '?' on a terminal), so no escape
// sequence in a name reaches a log, or a terminal that shows it later.
// DOSNAMES=bytes keeps every byte but those control bytes as it is.
int std_write(int handle, const char* data, size_t n);
int std_printf(int handle, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes through the DOS console device (CON) as std_write does on the
// terminal, wherever the standard streams go: for a file opened as CON.
// Returns n.
int con_write(const char* data, size_t n);

// Gives the terminal back (its mode, colours, cursor shape and visibility)
// now; the layer also does so by itself at every way out.  Safe to call
// repeatedly and from a signal handler.
void con_restore();

// ---- the in-memory backend (tests) ----
// con_use_memory switches to a fresh private screen (80 x 25 blanks in
// attribute 7, cursor at (1, 1), mode 3) with an empty key queue, and no
// terminal; a key read with the queue empty acts as input that ran out.
// Standard output and error keep going to their files.
void con_use_memory();
char mem_char(int x, int y);       // code page 437 byte at (x, y)
int mem_attr(int x, int y);
std::string mem_row(int y);        // the 80 bytes of row y
std::string mem_dump();            // 25 lines, trailing blanks trimmed
void mem_push_key(int code);       // < 256: a character; else scan code << 8 (delivered as 0, scan)
void mem_push_keys(const std::string& chars);  // each byte a key as it stands
// Bytes as a terminal sends them (escape sequences, 7Fh for Backspace),
// decoded as keys from the terminal are; an Esc at the end is the Esc key.
void mem_push_input(const std::string& bytes);
void mem_cursor_shape(int* start, int* end);

}  // namespace dos
