// SPDX-License-Identifier: MIT
// A console program for the terminal tests: carries out its arguments in
// order, each one console or video call, as a DOS program would make them.
//
//   clear            text attribute 7, clear the screen
//   attr:1E          set the text attribute (hex)
//   at:X,Y           move the cursor
//   puts:TEXT        console output (\xNN, \n, \r, \e, \t, \\ in TEXT)
//   out:TEXT         the same through standard output (err: standard error)
//   cursor:S,E       cursor shape (scan lines)
//   mode:N           video mode (hex)
//   pixel:X,Y,C      one pixel (C decimal)
//   rect:X0,Y0,X1,Y1,C  pixels of a rectangle, both corners included
//   pid:FILE         write the process id to FILE
//   keys:FILE        con_getch until 'q', each value appended to FILE
//   bioskeys:FILE    bios_readkey until 'q', each code appended to FILE (hex)
//   drain:FILE       empty the keyboard buffer, then append "drained" to FILE
//   getch            wait for one key
//   sleep:MS         wait
//   hold:FILE        append "held" to FILE, then wait, reading no key and
//                    making no service call, until FILE is removed (keys
//                    typed meanwhile are typed ahead)
//   services:MS      Ctrl-Break checking on, then DOS service calls for MS
//                    milliseconds (a program busy with files), then "done"
//                    at the cursor
//   unchecked:MS     the same with checking off
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/screen/video.h"

namespace {

std::string unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      o += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'x' && i + 2 < s.size() + 1) {
      o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (c == 'n') {
      o += '\n';
    } else if (c == 'r') {
      o += '\r';
    } else if (c == 'e') {
      o += '\033';
    } else if (c == 't') {
      o += '\t';
    } else {
      o += c;
    }
  }
  return o;
}

void append(const std::string& file, const std::string& text) {
  FILE* f = fopen(file.c_str(), "a");
  if (!f) return;
  fputs(text.c_str(), f);
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    size_t colon = a.find(':');
    std::string cmd = a.substr(0, colon), arg = colon == std::string::npos ? "" : a.substr(colon + 1);
    int x = 0, y = 0, z = 0;
    if (cmd == "clear") {
      dos::con_textattr(7);
      dos::con_clrscr();
    } else if (cmd == "attr") {
      dos::con_textattr(static_cast<int>(strtol(arg.c_str(), nullptr, 16)));
    } else if (cmd == "at" && sscanf(arg.c_str(), "%d,%d", &x, &y) == 2) {
      dos::con_gotoxy(x, y);
    } else if (cmd == "puts") {
      dos::con_cputs(unescape(arg).c_str());
    } else if (cmd == "out" || cmd == "err") {
      std::string t = unescape(arg);
      dos::std_write(cmd == "out" ? 1 : 2, t.data(), t.size());
    } else if (cmd == "cursor" && sscanf(arg.c_str(), "%d,%d", &x, &y) == 2) {
      dos::bios_setcursor(x, y);
    } else if (cmd == "mode") {
      dos::bios_setmode(static_cast<int>(strtol(arg.c_str(), nullptr, 16)));
    } else if (cmd == "pixel" && sscanf(arg.c_str(), "%d,%d,%d", &x, &y, &z) == 3) {
      dos::bios_putpixel(0, x, y, z);
    } else if (int x1, y1; cmd == "rect" &&
               sscanf(arg.c_str(), "%d,%d,%d,%d,%d", &x, &y, &x1, &y1, &z) == 5) {
      for (int py = y; py <= y1; py++)
        for (int px = x; px <= x1; px++) dos::bios_putpixel(0, px, py, z);
    } else if (cmd == "pid") {
      append(arg, std::to_string(getpid()));
    } else if (cmd == "keys") {
      for (;;) {
        int c = dos::con_getch();
        append(arg, std::to_string(c) + " ");
        if (c == 'q') break;
      }
    } else if (cmd == "bioskeys") {
      for (;;) {
        int c = dos::bios_readkey();
        char buf[16];
        snprintf(buf, sizeof buf, "%04X ", c);
        append(arg, buf);
        if ((c & 0xFF) == 'q') break;
      }
    } else if (cmd == "drain") {
      while (dos::bios_keyready()) dos::bios_readkey();
      append(arg, "drained ");
    } else if (cmd == "getch") {
      dos::con_getch();
    } else if (cmd == "services" || cmd == "unchecked") {
      dos::set_cbrk(cmd == "services");
      for (int ms = atoi(arg.c_str()); ms > 0; ms--) {
        dos::check_break();
        usleep(1000);
      }
      dos::con_cputs("done");
    } else if (cmd == "hold") {
      dos::video_update();
      append(arg, "held");
      while (access(arg.c_str(), F_OK) == 0) usleep(1000);
    } else if (cmd == "sleep") {
      dos::video_update();
      usleep(static_cast<useconds_t>(atoi(arg.c_str())) * 1000);
    } else {
      fprintf(stderr, "testcon: unknown command %s\n", a.c_str());
      return 2;
    }
  }
  return 0;
}
