// SPDX-License-Identifier: MIT
// The screen room: the BIOS screen and keyboard, shared by a program and
// the programs it starts.
//   conio.h    console output at the cursor, key input, the CON device
//   video.h    BIOS video: modes, pixels, the cursor shape, PNG snapshots
//   display.h  the shared display record and the terminal that shows it
//              (terminal.h, glyphs.h, picture.h, png.h, zlib.h, library.h:
//              its parts; inside the layer only)
// It uses the ground alone.  It never uses fs/ or exec/: a snapshot is a host
// file written directly, and it starts no process (exec/ asks it to hand
// the terminal to a job and to take it back).
#pragma once
#include "dos/screen/conio.h"
#include "dos/screen/video.h"
