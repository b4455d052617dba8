// SPDX-License-Identifier: MIT
// Shows how it was started: its host directory, its arguments, the DOS view
// of drives C: and D: and the DOSCWD_ and DOSCALLER entries it inherited.  "-cat" as the
// first argument copies standard input to standard output first.
// ARGDUMP_STATUS=<n> sets the exit status.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/fs/path.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-cat") == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0) fwrite(buf, 1, static_cast<size_t>(n), stdout);
  }
  char cwd[PATH_MAX];
  std::printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  for (int i = 0; i < argc; i++) std::printf("argv[%d]=%s\n", i, argv[i]);
  std::printf("drive=%c\n", 'A' + dos::get_drive());
  char buf[dos::MAXPATH];
  for (int d : {3, 4})
    if (dos::getcwd(d, buf, sizeof buf) == 0) std::printf("%c:\\%s\n", 'A' + d - 1, buf);
  for (char** e = environ; *e; e++)
    if (std::strncmp(*e, "DOSCWD_", 7) == 0 || std::strncmp(*e, "DOSCALLER=", 10) == 0) std::printf("%s\n", *e);
  const char* st = std::getenv("ARGDUMP_STATUS");
  return st ? std::atoi(st) : 0;
}
