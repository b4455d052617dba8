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
// Backends: the terminal (the controlling terminal, /dev/tty, even when the
// standard streams are redirected; no escape sequence ever reaches a
// redirected standard stream; with no terminal the output goes nowhere) and an
// in-memory screen for tests (con_use_memory).  The terminal is put in raw
// mode only while a key is read, and mode, colours and cursor shape are given
// back on every way out (normal end, exit, Ctrl-C, SIGTERM, SIGHUP).
//
// Keys come from standard input, as on DOS, so redirected input answers
// questions.  Extended keys arrive as DOS delivers them: 0, then the scan code
// (Home 47h, Up 48h, PgUp 49h, Left 4Bh, Right 4Dh, End 4Fh, Down 50h, PgDn
// 51h, Ins 52h, Del 53h, F1-F10 3Bh-44h), decoded from the terminal's CSI and
// SS3 sequences; a lone Esc is told apart by a short timeout.  The terminal's
// Backspace key (0x7F) arrives as 8.  Input that runs out acts as Ctrl-Break.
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

// INT 16h: AH=01h (is a key waiting?) and AH=00h (scan code << 8 | character).
int bios_keyready();
int bios_readkey();

// Standard output and error as DOS handles 1 and 2.  When the handle is the
// terminal the bytes go through the console at the cursor (so they land where
// DOS would put them); names in code page 932 are shown readably and control
// characters never reach the terminal as control sequences.  Otherwise the
// bytes are written unchanged.
int std_write(int handle, const char* data, size_t n);
int std_printf(int handle, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Gives the terminal back (mode, colours, cursor shape, text mode) now; the
// layer also does so by itself at every way out.  Safe to call repeatedly.
void con_restore();

// ---- the in-memory backend (tests) ----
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
