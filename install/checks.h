// SPDX-License-Identifier: MIT
// The installer's checks of what the script and the user give it, before any
// of it goes into a command line: the destination, the ":EXP" rows and the
// ":DEL" rows.  Each composes the very line the installer will run and
// reads it as its user will (the command interpreter, the extractor), so a
// check and the use can never read the same bytes differently.
#pragma once

#include <cstddef>

namespace install {

// Whether `path`, the directory part of the destination, can go into the
// extractor's command line and name one directory.  0 when it can; 1 when
// it holds a blank, a control character or a character that DOS refuses in
// names or the command interpreter reads; 2 when it names no directory of
// its own (empty, the root, an empty, "." or ".." part); 3 when it holds
// half a double-byte character (a lead byte at its end, or before a byte
// that is no second byte).
int destination(const char* path);

// Builds into `command` (of `size` bytes) the extractor's command for the
// ":EXP" row `row` and the destination `cpath`, "expak ROW CPATH\ *.* ".
// 0 when it may run; 1 redirection in it; 2 quotes or control characters;
// 3 switches, or a seventh word (a base directory or patterns of its own);
// 4 too long for `command`; 5 half a double-byte character; 6 fewer than
// six words, as the interpreter reads them.
int expcommand(const char* row, const char* cpath, char* command, size_t size);

// Builds into `command` the removal's "del ROW > nul" for the ":DEL" row
// `row`.  0 when it names only files below the install directory (as the
// interpreter reads the line: dos::del_stays_inside); 1 when not; 2 when
// the row holds half a double-byte character.
int delcommand(const char* row, char* command, size_t size);

}  // namespace install
