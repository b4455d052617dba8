// SPDX-License-Identifier: MIT
// Drives, current directories and DOS path resolution.
//
// Drive letters A..Z name host directories.  DOSDRIVE_<L>=<host dir> in the
// environment maps a letter (children inherit it).  Drive Z: is the host root
// "/" unless DOSDRIVE_Z says otherwise, so the host's current directory is
// always on some drive and relative names work with nothing configured.  A
// letter that maps to nothing is a drive that does not exist (E_BADDRIVE).
//
// The current drive is the drive whose host directory is the longest prefix of
// the host's current directory; its current directory follows the host's.
// Other drives keep a current directory of their own (initially the root),
// exported to children as DOSCWD_<L>=\DIR\SUB so they start where DOS would.
//
// A DOS path ("C:\DEMO\A.TXT", "SUB\B", "..\X", "\ROOT") resolves component by
// component: an existing host entry is found regardless of case; a missing
// last component keeps the case given.  "." and ".." act as DOS (".." at a
// root stays at the root and never leaves the drive's host directory).
// Both '\\' and '/' separate components, as in the DOS kernel; the split
// never looks at the trail byte of a double-byte character, so 0x95 0x5C is
// one character, not a separator.  One trailing separator names the
// directory itself.  Components DOS refuses (control characters, '"' '*' '+'
// ',' ':' ';' '<' '=' '>' '?' '[' ']' '|', an empty component between two
// separators, "..." and longer runs of dots, wildcards where none are
// allowed, or a lead byte followed by '/', which no host name can hold)
// are refused and never reach the host: E_NOPATH for a directory
// component; for the last one E_NOFILE when it must exist, else E_ACCESS.
// Names are not cut to 8.3: the host keeps long names whole.  Case is folded
// for 'a'-'z' only (never in the second byte of a double-byte character).
// Host entries that differ only in case (demo and DEMO) are one DOS name:
// every spelling of it means the first of them in byte order of the host
// names (DEMO, as upper-case letters sort first), so that which entry a path
// means depends on its DOS form alone and every program of the kit, however
// it spells the path, reaches the same entry.  In a directory that cannot be
// read (execute permission only) names can only be tried: in upper case,
// then in lower case, then as written.
//
// Names: DOS-side names are bytes in code page 932 (Shift JIS, where 0x5C is
// always a backslash); host names are UTF-8.  Conversion happens here.  Bytes
// that do not convert are kept as they are.  Codes that stand for one
// character (the NEC-selected IBM extensions, NEC row 13's copies of row 2's
// symbols) name the same entry: a host name reads back as one of them, and a
// name is compared in that form.  DOSNAMES=bytes turns the conversion off
// (names pass through unchanged).
#pragma once

#include <string>

namespace dos {

constexpr int MAXPATH = 80;  // a DOS path with its terminator

// Current drive, 0 = A.  set_drive returns E_BADDRIVE for a letter not mapped.
int get_drive();
int set_drive(int drive);
bool drive_exists(int drive);  // 0 = A

// The current directory of `drive` (0 = default, 1 = A) without drive and
// leading backslash, as INT 21h AH=47h: "" at the root, "DEMO\SUB" below it.
int getcwd(int drive, char* buf, int size);

// Change directory (the drive's current directory; the host's when it is the
// current drive).  A path with a drive letter changes that drive's directory
// without changing the current drive, as DOS does.
int chdir(const char* dospath);

// Resolves a DOS path to a host path.  `must_exist`: every component must
// exist; otherwise the last one may be missing (it is then given as written,
// converted to UTF-8).  Wildcards are refused unless `allow_wild`, which lets
// the last component hold them (find first).
int resolve(const char* dospath, std::string& host, bool must_exist, bool allow_wild = false);

// Name conversion at the file-system boundary (code page 932 <-> UTF-8).
std::string name_to_host(const std::string& dosname);
std::string name_from_host(const std::string& hostname);
// UTF-8 text as DOS text, character by character as name_from_host
// converts it (whatever DOSNAMES says), into *dos: npos when every
// character had a code page 932 form of its own, else the offset of the
// first that had none or was no UTF-8 (whose bytes are kept).
size_t utf8_to_dos(const std::string& host, std::string* dos);

// The host directory mapped to `drive` (0 = A), or "" for none.
std::string drive_root(int drive);
// Whether `drive` (0 = A) is the host's root directory itself (Z: with
// nothing configured): a path from its root reaches anywhere on the host.
inline bool drive_is_host_root(int drive) { return drive_root(drive) == "/"; }

// The DOS device that the last component of `dospath` names, in any
// directory and with any extension or a trailing ':' ("nul", "NUL.TXT",
// "C:\\X\\con:"): "CON", "NUL", "PRN", "AUX", "COM1"-"COM4", "LPT1"-"LPT3";
// nullptr for none.
const char* device_name(const char* dospath);

}  // namespace dos
