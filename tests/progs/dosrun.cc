// SPDX-License-Identifier: MIT
// Runs one program the way a DOS parent would, for the end-to-end tests:
//
//   dosrun [-mode N] [-fsize BYTES] -c LINE...     through the command interpreter
//                                                   (each -c LINE in turn, on one display)
//   dosrun [-mode N] [-fsize BYTES] PROGRAM ARG...  by file name
//
// -mode N sets video mode N first (the display is shared with the child);
// -fsize BYTES limits the size of every file the child writes, the way a
// full disk stops it (writes beyond the limit fail instead of killing it).
// A PROGRAM given as an absolute host path is run as the same file on drive
// Z: (the host root).  Afterwards the line "dosrun: status=S mode=M" goes to the standard output:
// the child's exit status and the video mode it left.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/exec/exec.h"
#include "dos/screen/video.h"

int main(int argc, char** argv) {
  int i = 1;
  int mode = -1;
  long long fsize = -1;
  std::vector<const char*> lines;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-mode") && i + 1 < argc) mode = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-fsize") && i + 1 < argc) fsize = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "-c") && i + 1 < argc) lines.push_back(argv[++i]);
    else break;
  }
  if (lines.empty() && i >= argc) {
    std::fprintf(stderr, "usage: dosrun [-mode N] [-fsize BYTES] (-c LINE | PROGRAM ARG...)\n");
    return 125;
  }
  if (fsize >= 0) {
    signal(SIGXFSZ, SIG_IGN);  // inherited: a write past the limit fails with EFBIG
    struct rlimit rl = {static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 124;
  }
  if (mode >= 0) dos::bios_setmode(mode);
  int status = -1;
  if (!lines.empty()) {
    for (const char* line : lines) status = dos::system(line);
  } else {
    std::string prog = argv[i];
    if (prog[0] == '/') {
      for (char& c : prog)
        if (c == '/') c = '\\';
      prog = "Z:" + prog;
    }
    std::vector<const char*> args(argv + i, argv + argc);
    args.push_back(nullptr);
    int e = dos::exec(prog.c_str(), args.data(), &status);
    if (e) std::printf("dosrun: exec error %d\n", e);
  }
  std::fflush(stdout);
  std::printf("dosrun: status=%d mode=%d\n", status, dos::bios_getmode());
  return 0;
}
