// SPDX-License-Identifier: MIT
// A program for the shared-display tests.
//
//   testvid parent   mode 12h, pixel (10,20) colour 5, then runs `testvid
//                    child` and waits; prints "mode=.. a=.. b=.." as it sees
//                    the display afterwards, and "display=<DOSDISPLAY>"
//   testvid child    prints the mode and pixel (10,20) it finds, draws pixel
//                    (30,40) colour 9 and XORs (10,20) with 3
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/screen/video.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc > 1 && !strcmp(argv[1], "child")) {
    printf("child mode=%x a=%d\n", dos::bios_getmode(), dos::bios_getpixel(0, 10, 20));
    fflush(stdout);
    dos::bios_putpixel(0, 30, 40, 9);
    dos::bios_putpixel(0, 10, 20, 0x83);
    return 0;
  }
  if (argc > 1 && !strcmp(argv[1], "parent")) {
    dos::bios_setmode(dos::MODE_VGA16);
    dos::bios_putpixel(0, 10, 20, 5);
    dos::video_share();
    char* cargv[] = {argv[0], const_cast<char*>("child"), nullptr};
    pid_t pid;
    fflush(stdout);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, cargv, environ) != 0) return 3;
    int st = 0;
    waitpid(pid, &st, 0);
    printf("mode=%x a=%d b=%d\n", dos::bios_getmode(), dos::bios_getpixel(0, 10, 20),
           dos::bios_getpixel(0, 30, 40));
    const char* d = getenv("DOSDISPLAY");
    printf("display=%s\n", d ? d : "");
    return 0;
  }
  return 2;
}
