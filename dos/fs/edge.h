// SPDX-License-Identifier: MIT
// DOS text at the host's edge: the arguments of a kit program and a text
// file saved on the host (the installer's script), which arrive in the
// host's encoding, UTF-8, while the kit works in code page 932 bytes.
// Conversion is name_from_host's, character by character (path.h), and
// DOSNAMES=bytes turns all of it off.
//
// Arguments.  A kit program started by another one (or by the COMSPEC
// interpreter it runs) gets DOS bytes and takes them as they are.
// Started by a host program (a shell, a script), it gets what the user
// typed: when the locale's character set is UTF-8 (the first of LC_ALL,
// LC_CTYPE and LANG that is set names it: "C.UTF-8", "ja_JP.utf8"), every
// argument that is valid UTF-8 is converted to code page 932; a character
// without a code page 932 form of its own (the yen sign, which would be
// 0x5C) keeps its bytes, as the file of that name reads back from a
// directory.  An argument that is not valid UTF-8 (Shift JIS typed or
// scripted as bytes) passes unchanged.  The layer tells the two callers
// apart by DOSCALLER, which it sets to "kit" for the kit's programs and the
// COMSPEC interpreter it starts, and removes for every other program.
//
// Text files.  A file that is valid UTF-8 and holds a character beyond
// ASCII, or that begins with a UTF-8 byte-order mark, is read as UTF-8 and
// converted; every character must then have a code page 932 form of its
// own, and one that has none is refused with its line.  Any other file is
// code page 932 bytes, as the original disks hold them.  The one
// ambiguity: Shift JIS text that happens to be valid UTF-8 too (short runs
// of half-width katakana or of some kanji can be) is read as UTF-8; such a
// text mostly holds a character that code page 932 lacks and is refused,
// and DOSNAMES=bytes reads it as bytes.
#pragma once

#include <string>

namespace dos {

constexpr const char* DOSCALLER = "DOSCALLER";

// Converts argv[1..argc-1] in place by the rule above, before the program
// looks at them.  The converted texts live as long as the program.
void args_from_host(int argc, char** argv);

// Text file `text` (as read, line ends as LF) as DOS text, by the rule
// above.  TEXT_OK: *text is the DOS text (a byte-order mark removed);
// TEXT_NO_CP932: a character has no code page 932 form; TEXT_NOT_UTF8:
// after a byte-order mark, a byte that is no UTF-8.  On a refusal *line is
// the line (from 1) of the first such character and *text is left as it was.
constexpr int TEXT_OK = 0, TEXT_NO_CP932 = 1, TEXT_NOT_UTF8 = 2;
int text_from_host(std::string* text, int* line);

}  // namespace dos
