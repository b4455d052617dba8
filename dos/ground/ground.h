// SPDX-License-Identifier: MIT
// The ground of the host layer: what every room uses, using no room.
//   doserr.h  DOS error codes and the one mapping from host errors to them
//   brk.h     Ctrl-Break: the checking state, the handler, the pending break
//   env.h     the DOS environment of the program and its children
//   dbcs.h    the one reading of DOS bytes: characters, words, separators
// It never includes a header of screen/, fs/ or exec/.  A room that must
// take part (the terminal, which sees Ctrl-C as a key and must be given
// back at a break) hands the ground a hook instead.
#pragma once
#include "dos/ground/brk.h"
#include "dos/ground/dbcs.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
