// SPDX-License-Identifier: MIT
// The files-and-names room: drives, DOS paths and names, the directory
// cache, the no-follow walk, handles and streams, find first/next,
// attributes, directories, disk space, DOS time.
//   path.h   drives, current directories, resolution of a DOS path
//   edge.h   DOS text from the host: arguments typed, text files saved
//   file.h   handles and buffered streams
//   dir.h    directories, find first/next, attributes, disk space, stamps
//   dest.h   the place of one restored file, resolved once for its steps
//   fsint.h  what its services share (inside the layer only)
// It uses the ground, and the screen only as the console device (a handle
// that is CON writes through conio.h).  It never uses exec/ and never starts
// a process.
#pragma once
#include "dos/fs/edge.h"
#include "dos/fs/dest.h"
#include "dos/fs/dir.h"
#include "dos/fs/file.h"
#include "dos/fs/path.h"
