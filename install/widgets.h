// SPDX-License-Identifier: MIT
// Text-screen widgets of the installer: the frame, the separator line,
// centred text, the message line, the two cursor shapes, the key reader and
// the one-line path editor.  None of them keeps state between calls.
//
// Positions are (column, row) on the 80 x 25 text screen, both from 1.  Key
// codes are 16-bit: an ordinary key gives its character code, an extended
// key its scan code times 256.
#pragma once

namespace install {

constexpr int K_BS = 8, K_ENTER = 13, K_ESC = 27;
constexpr int K_HOME = 0x4700, K_LEFT = 0x4B00, K_RIGHT = 0x4D00, K_END = 0x4F00,
              K_INS = 0x5200, K_DEL = 0x5300;

void big_cursor();    // insert mode: scan lines 3 to 7
void small_cursor();  // overwrite mode: scan lines 5 to 6
int GetKey();
int getst(int size, const char* deflt, char* buffer);
void CenterText(int row, const char* text);
void Message(const char* text);
void DrawLine(int x);
void DrawBox(int x1, int y1, int x2, int y2);

}  // namespace install
