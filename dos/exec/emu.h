// SPDX-License-Identifier: MIT
// DOS executables and the DOS emulator that runs them.  Internal to the host
// layer (exec.cc starts the emulator); see emu.cc for the whole rule.
#pragma once

#include <string>
#include <vector>

#include "dos/fs/fsint.h"

namespace dos::emu {

// Whether the host file `host` (a regular file) is a DOS executable: a file
// named *.COM or *.EXE that begins with the "MZ" (or "ZM") signature, or a
// *.COM that is no host executable (not executable, or neither an ELF
// program nor a "#!" script).
bool is_dos_program(const std::string& host);

// A redirection of the DOS program's standard input (fd 0) or output (fd 1)
// to a DOS-side name ("NUL", "OUT.TXT", "C:\\LOG\\RUN.TXT").
struct Redirect {
  int fd;
  bool append;
  std::string target;
};

// One run of the emulator: its command line and the private directory that
// holds its configuration, the links to the drives and what it leaves
// behind.  The directory goes when the Launch does.
struct Launch {
  std::string program;            // the emulator's host path
  std::vector<std::string> argv;  // its command line, argument zero first
  std::string dir;                // the private directory ("" before prepare)
  std::string out, err;           // files for the emulator's own messages
  char status_drive = 0;          // the letter on which the status comes back
  Launch() = default;
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch();
};

// Prepares the run of DOS program `prog` (its host path) with the
// arguments `args` (the command tail, argument zero excluded) and the
// redirections `redirs`, in the current drive and directory.  Returns E_OK,
// or:
//   E_NOEMU      no emulator: DOSEMU names none that exists, or no `dosbox`
//                on PATH;
//   E_NODISPLAY  no display the emulator can open (no DISPLAY,
//                WAYLAND_DISPLAY or SDL_VIDEODRIVER);
//   E_NOREACH    the program, the current directory, a redirection or an
//                argument cannot be named inside the emulator (the host-root
//                drive Z:, a name that is no 8.3 name, a character the
//                emulator's shell would act on);
//   E_FAIL       the private directory cannot be made.
int prepare(const std::string& prog, const std::vector<std::string>& args,
            const std::vector<Redirect>& redirs, Launch* l);

// Reads the outcome after the emulator ran: `spawn_err` is what starting it
// gave, `emu_status` its own exit status.  E_OK with *status the DOS
// program's exit status (255 when the emulator ended before the program
// did, 128 + the signal when a signal ended the emulator); E_NOEMU when the
// emulator could not be started; E_NODISPLAY when it ended by itself
// without reaching the program (its display did not open).
int finish(const Launch& l, int spawn_err, int emu_status, int* status);

}  // namespace dos::emu
