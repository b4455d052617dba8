// SPDX-License-Identifier: MIT
// SHOWDEMO.EXE: the sample distribution's program.  The installer starts it
// in the install directory once the archives are restored; it lists what it
// finds there, with sizes and DOS time stamps, and waits for a key.
#include <cstdint>
#include <cstdio>

#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/fs/path.h"

int main() {
  dos::con_textattr(0x1F);
  dos::con_clrscr();
  char cwd[dos::MAXPATH] = {};
  dos::getcwd(0, cwd, sizeof cwd);
  dos::con_gotoxy(3, 2);
  dos::con_cprintf("The demo is installed in %c:\\%s", 'A' + dos::get_drive(), cwd);
  dos::con_gotoxy(3, 4);
  dos::con_cprintf("%-14s %9s  %-10s %-8s %s", "Name", "Size", "Date", "Time", "Attr");
  int row = 5;
  long files = 0, bytes = 0;
  dos::FindData f;
  for (int e = dos::findfirst("*.*", dos::FA_HIDDEN | dos::FA_SYSTEM, &f); e == 0 && row < 22;
       e = dos::findnext(&f)) {
    // The name goes through the standard output, which shows a Japanese
    // name (code page 932) as its characters on the terminal.
    dos::con_gotoxy(3, row++);
    int len = 0;
    while (f.name[len]) ++len;
    dos::std_printf(1, "%s%*s", f.name, len < 14 ? 14 - len : 0, "");
    dos::con_cprintf(" %9lu  %04d-%02d-%02d %02d:%02d:%02d %c%c%c%c",
                     static_cast<unsigned long>(f.size), 1980 + (f.date >> 9), (f.date >> 5) & 15,
                     f.date & 31, f.time >> 11, (f.time >> 5) & 63, (f.time & 31) * 2,
                     f.attrib & dos::FA_ARCH ? 'A' : '-', f.attrib & dos::FA_SYSTEM ? 'S' : '-',
                     f.attrib & dos::FA_HIDDEN ? 'H' : '-', f.attrib & dos::FA_RDONLY ? 'R' : '-');
    ++files;
    bytes += static_cast<long>(f.size);
  }
  dos::con_gotoxy(3, row + 1);
  dos::con_cprintf("%ld files, %ld bytes.", files, bytes);
  dos::con_gotoxy(3, row + 3);
  dos::con_cputs("Press any key to go on.");
  dos::con_getch();
  dos::con_textattr(0x07);
  dos::con_clrscr();
  return 0;
}
