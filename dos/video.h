// BIOS video: the video mode, graphics pixels and the cursor shape, on a
// display shared by a program and the programs it starts.
//
// The mode and the pixels live in a small shared state (a mapped file) that
// the first program creates and names in DOSDISPLAY; children find it there,
// so a picture left by one program stays under what the next one draws.  On a
// terminal a graphics screen is drawn with block characters, text on top.
// DOSSNAPSHOT=<file.png> names a PNG that receives the graphics screen
// whenever a graphics mode is left or the program ends.
#pragma once

namespace dos {

constexpr int MODE_TEXT = 3;      // 80 x 25 colour text
constexpr int MODE_VGA16 = 0x12;  // 640 x 480, 16 colours
constexpr int MODE_VGA256 = 0x13; // 320 x 200, 256 colours

void bios_setmode(int mode);     // INT 10h AH=00h; mode 3 clears the screen
int bios_getmode();              // INT 10h AH=0Fh
// INT 10h AH=0Ch: colour bit 7 set combines by exclusive or (not in mode 13h).
void bios_putpixel(int page, int x, int y, int color);
int bios_getpixel(int page, int x, int y);
// INT 10h AH=01h: a tall cursor (start <= 3) shows as a block, a thin one as
// an underline; start bit 5 hides it.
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
// the screen (exec does).
void video_share();

}  // namespace dos
