// SPDX-License-Identifier: MIT
// The host layer: the DOS and BIOS services the programs were written for.
#pragma once
// Three rooms over one ground; each uses only what lies below it:
//   exec/    programs, the command interpreter, the emulator
//   fs/      drives, names, files, directories
//   screen/  the display, terminal, video, console, keyboard
//   ground/  errors, Ctrl-Break, the environment, the reading of DOS bytes
// scripts/rooms.sh prints the include graph between them and checks it.
#include "dos/ground/ground.h"
#include "dos/screen/screen.h"
#include "dos/fs/fs.h"
#include "dos/exec/exec.h"
