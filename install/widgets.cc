// SPDX-License-Identifier: MIT
// Text-screen widgets of the installer (see widgets.h).
//
// Everything is written at the console cursor through the host layer; a
// written character moves the cursor one column right and Backspace (8)
// moves it one column left without erasing, which is how the path editor
// makes every leftward movement.
#include "install/widgets.h"

#include <cstring>
#include <new>
#include <string>

#include "dos/screen/conio.h"
#include "dos/screen/video.h"

namespace install {

/* big_cursor: the tall cursor of insert mode, scan lines 3 to 7. */
void big_cursor() { dos::bios_setcursor(3, 7); }

/* small_cursor: the thin cursor of overwrite mode, scan lines 5 to 6. */
void small_cursor() { dos::bios_setcursor(5, 6); }

/*
 * GetKey: waits for a key without echo and returns its code.  The console
 * delivers an extended key as 0 followed by its scan code; that pair comes
 * back as one code, the scan code times 256.
 */
int GetKey() {
  int c = dos::con_getch();
  if (c == 0) return dos::con_getch() << 8;
  return c;
}

/* Moves the screen cursor n columns left, one Backspace at a time. */
static void back(int n) {
  while (n-- > 0) dos::con_putch(K_BS);
}

/*
 * getst: a one-line editor of `size` cells at the cursor.  `buffer` (at
 * least size + 1 bytes) receives the text.  The characters of `deflt` are
 * taken first, one by one as if typed, each as a signed 8-bit code (so that
 * bytes above 127 match nothing and are dropped); then keys from GetKey.
 * Characters 32 to 127 are typed in overwrite mode (the start) or insert
 * mode (Ins toggles it, with the big cursor); Backspace, Del, Left, Right,
 * Home and End edit and move; Esc empties the text and editing goes on;
 * Enter ends it.  Cells behind the text show '_'.  Returns the length of
 * the text, or -1 without drawing anything when the work copy in which the
 * text is rebuilt cannot be obtained.  Always leaves the small cursor.
 *
 * In line mode (a terminal without a screen, dos::con_lines) the answer is
 * one line: an empty line keeps the text the default put there; any other
 * line replaces it, its characters taken as keys typed after an Esc, then
 * Enter.
 */
int getst(int size, const char* deflt, char* buffer) {
  int cursor, l, insert, c, n, i;
  char* p;
  std::string answer;
  const char* typed = nullptr;  /* line mode: the rest of the answer line */

  buffer[0] = 0;
  p = new (std::nothrow) char[size + 1];
  if (p == nullptr) return -1;
  small_cursor();
  insert = 0;
  cursor = 0;
  for (i = 0; i < size; i++) dos::con_putch('_');
  back(size);
  do {
    l = static_cast<int>(strlen(buffer));
    if (*deflt) {
      c = static_cast<signed char>(*deflt++);
    } else if (typed) {
      c = *typed ? static_cast<signed char>(*typed++) : K_ENTER;
    } else if (dos::con_lines()) {
      answer = dos::con_getline();
      typed = answer.c_str();
      c = answer.empty() ? K_ENTER : K_ESC;
    } else {
      c = GetKey();
    }
    if (c >= 32 && c <= 127) {
      if (cursor == l && l < size) {
        buffer[l] = static_cast<char>(c);
        buffer[l + 1] = 0;
        dos::con_putch(c);
        cursor++;
      } else if (cursor < l && !insert) {
        buffer[cursor] = static_cast<char>(c);
        dos::con_putch(c);
        cursor++;
      } else if (cursor < l && l < size) {
        strcpy(p, buffer + cursor);
        buffer[cursor] = static_cast<char>(c);
        strcpy(buffer + cursor + 1, p);
        n = dos::con_cprintf("%s", buffer + cursor);
        back(n - 1);
        cursor++;
      }
      continue;
    }
    switch (c) {
      case K_BS:
        if (cursor == l && l > 0) {
          buffer[l - 1] = 0;
          dos::con_putch(K_BS);
          dos::con_putch('_');
          dos::con_putch(K_BS);
          cursor--;
        } else if (cursor > 0 && cursor < l) {
          cursor--;
          strcpy(p, buffer + cursor + 1);
          strcpy(buffer + cursor, p);
          n = dos::con_cprintf("%c%s%c", K_BS, buffer + cursor, '_');
          back(n - 1);
        }
        break;
      case K_DEL:
        if (cursor < l) {
          strcpy(p, buffer + cursor + 1);
          strcpy(buffer + cursor, p);
          n = dos::con_cprintf("%s%c", buffer + cursor, '_');
          back(n);
        }
        break;
      case K_LEFT:
        if (cursor > 0) {
          dos::con_putch(K_BS);
          cursor--;
        }
        break;
      case K_RIGHT:
        if (cursor < l) dos::con_putch(static_cast<unsigned char>(buffer[cursor++]));
        break;
      case K_HOME:
        back(cursor);
        cursor = 0;
        break;
      case K_END:
        while (cursor < l) dos::con_putch(static_cast<unsigned char>(buffer[cursor++]));
        break;
      case K_INS:
        insert = !insert;
        if (insert)
          big_cursor();
        else
          small_cursor();
        break;
      case K_ESC:
        dos::con_cputs(buffer + cursor);
        for (i = 0; i < l; i++) {
          dos::con_putch(K_BS);
          dos::con_putch('_');
          dos::con_putch(K_BS);
        }
        buffer[0] = 0;
        cursor = 0;
        break;
      default:  // Enter ends the loop below; any other code does nothing
        break;
    }
  } while (c != K_ENTER);
  delete[] p;
  small_cursor();
  return static_cast<int>(strlen(buffer));
}

/*
 * CenterText: writes `text` centred on `row`.  The length counts every
 * character, a trailing line end included, and the column is computed on
 * unsigned 16-bit numbers: a text of 79 characters or more gives column 0
 * or one far beyond the screen, the move is ignored, and the text is
 * written at the current cursor position.
 */
void CenterText(int row, const char* text) {
  unsigned short col = static_cast<unsigned short>(80 - static_cast<unsigned short>(strlen(text))) / 2;
  dos::con_gotoxy(col, row);
  dos::con_cputs(text);
}

/*
 * Message: the message line, column 10 of row 24.  Clears from there to
 * the end of the row and writes `text`; columns 1 to 9 are never touched.
 * The cursor stays behind the text, where an echoed answer appears.
 */
void Message(const char* text) {
  dos::con_gotoxy(10, 24);
  dos::con_clreol();
  dos::con_gotoxy(10, 24);
  dos::con_cputs(text);
}

/* DrawLine: a single line (0xC4) across all 80 columns of row `x`. */
void DrawLine(int x) {
  dos::con_gotoxy(1, x);
  for (int i = 0; i < 80; i++) dos::con_putch(0xC4);
}

/*
 * DrawBox: the border of a double-line frame with corners (x1, y1) and
 * (x2, y2); the inside is left alone.
 */
void DrawBox(int x1, int y1, int x2, int y2) {
  int i, y;
  dos::con_gotoxy(x1, y1);
  dos::con_putch(0xC9);
  for (i = 0; i < x2 - x1 - 1; i++) dos::con_putch(0xCD);
  dos::con_putch(0xBB);
  for (y = y1 + 1; y < y2; y++) {
    dos::con_gotoxy(x1, y);
    dos::con_putch(0xBA);
    dos::con_gotoxy(x2, y);
    dos::con_putch(0xBA);
  }
  dos::con_gotoxy(x1, y2);
  dos::con_putch(0xC8);
  for (i = 0; i < x2 - x1 - 1; i++) dos::con_putch(0xCD);
  dos::con_putch(0xBC);
}

}  // namespace install
