// SPDX-License-Identifier: MIT
// DOS error codes as the services of this layer return them.
//
// Every service answers with one of these (0 for success), exactly as
// INT 21h reports them in AX with the carry flag set.  The one place that
// turns a host errno into a DOS code is dos::from_errno().
#pragma once

namespace dos {

enum Err : int {
  E_OK = 0,
  E_INVFUNC = 1,     // invalid function
  E_NOFILE = 2,      // file not found
  E_NOPATH = 3,      // path not found
  E_NOHANDLE = 4,    // too many open files
  E_ACCESS = 5,      // access denied
  E_BADHANDLE = 6,   // invalid handle
  E_NOMEM = 8,       // insufficient memory
  E_BADENV = 10,     // invalid environment
  E_BADFORMAT = 11,  // invalid format (program cannot be run)
  E_BADDRIVE = 15,   // invalid drive
  E_CURDIR = 16,     // attempt to remove the current directory
  E_NOTSAME = 17,    // not the same device
  E_NOMORE = 18,     // no more files
  E_WRITE = 29,      // write fault
  E_READ = 30,       // read fault
  E_FAIL = 31,       // general failure
  E_DISKFULL = 39,   // handle disk full
  E_EXISTS = 80,     // file exists
  E_MKDIR = 82,      // cannot make directory entry
  E_RANGE = 0x100,   // beyond what a 32-bit DOS field holds (host-layer extension)
  // A DOS executable that the DOS emulator cannot run here (host-layer
  // extensions; dos::dosprog_reason() words them):
  E_NOEMU = 0x101,      // no DOS emulator installed
  E_NODISPLAY = 0x102,  // no display the emulator can open
  E_NOREACH = 0x103,    // on drive Z:, or a name the emulator cannot be given
  E_SPECIAL = 0x104,    // a symbolic link on the way, or a special file (FIFO, socket,
                        // device) where a file is written, or one opened for reading:
                        // refused (host-layer extension)
};

// Maps a host errno value to the DOS error code DOS would have given.
int from_errno(int host_errno);

}  // namespace dos
