// SPDX-License-Identifier: MIT
// BIOS video: the video mode, graphics pixels and the cursor shape, on a
// display shared by a program and the programs it starts.
//
// The mode, the pixels, the text screen and the cursor live in a small
// shared state (a mapped file under /dev/shm, $TMPDIR or /tmp) that the
// first program creates and names in DOSDISPLAY; children find it there, so
// a picture left by one program stays under what the next one draws.  On
// Linux the file is removed at once and DOSDISPLAY names it as
// /proc/<creator>/fd/<n>, so nothing is left behind however the creator
// ends; elsewhere the creator removes it at exit.
//
// Modes: text modes 0, 1, 2, 3 and 7 (all shown as the 80 x 25 screen);
// graphics modes 4, 5, 6, 0Dh, 0Eh, 10h, 11h, 12h (640 x 480 x 16) and 13h
// (320 x 200 x 256).  Another mode number is ignored.  Display pages are one.
//
// Text written in a graphics mode is drawn into the pixels with the mode's
// font, as the BIOS draws it (8 x 16 pixels a cell in the 480-line modes,
// whose last five of 30 cell rows show below the text screen where the
// terminal has the rows; 8 x 14 in mode 10h; 8 x 8 in the 200-line modes).
// On a terminal a graphics screen is drawn with half-cell blocks, two
// colours a cell (the colour most pixels of each half have), with the text
// shown as characters where a text cell is a terminal cell.
// DOSSNAPSHOT=<file.png> names a PNG (palette colours; the VGA's default
// palette in mode 13h) that receives the graphics screen, text included,
// whenever a graphics mode is left or a program ends in one.
//
// The cursor shape: start line 3 or less shows a block (DECSCUSR 2), a
// lower start an underline (DECSCUSR 4); start bit 5 hides the cursor, and
// graphics modes have none.  The terminal's own shape is given back at the
// end (DECSCUSR 0).  A mode set gives the default cursor (lines 6-7, the
// terminal's shape).
#pragma once

namespace dos {

constexpr int MODE_TEXT = 3;      // 80 x 25 colour text
constexpr int MODE_VGA16 = 0x12;  // 640 x 480, 16 colours
constexpr int MODE_VGA256 = 0x13; // 320 x 200, 256 colours

void bios_setmode(int mode);     // INT 10h AH=00h; mode 3 clears the screen
int bios_getmode();              // INT 10h AH=0Fh
// INT 10h AH=0Ch: colour bit 7 set combines by exclusive or (not in mode 13h).
void bios_putpixel(int page, int x, int y, int color);
// The pixels x1..x2 of row y, left to right, each as bios_putpixel would
// write it; nothing when x1 > x2.  One call for a row of them.
void bios_putpixels(int page, int x1, int x2, int y, int color);
int bios_getpixel(int page, int x, int y);
// INT 10h AH=01h: start and end scan lines.
void bios_setcursor(int start, int end);
// Writes the current graphics screen as a PNG; false when not in a graphics mode.
bool video_snapshot(const char* pngfile);
// The width and height of the current graphics mode (0, 0 in text mode).
void video_size(int* w, int* h);
// Brings the terminal up to date now.  Pixel writes are shown at the next
// console output, key read, mode change or exit, and every 50 ms during long
// drawing; a program that draws and then waits without the layer calls this.
void video_update();
// Makes sure the shared display exists and DOSDISPLAY names it, and brings
// the terminal up to date: call before starting a program that is to share
// the screen.
void video_share();
// After such a program has ended: takes the display as it left it, with what
// no program could have left there (a cursor off the screen) put right.
void video_resume();

}  // namespace dos
