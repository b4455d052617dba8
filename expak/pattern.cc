// SPDX-License-Identifier: MIT
// File-name patterns.
//
// A pattern and a member name are both brought into the fixed 11-byte form
// of a DOS directory entry (8 name and 3 extension positions, blank-padded,
// '*' filling the rest of its field with '?') and compared position by
// position, '?' in the pattern matching any byte.  A pattern's directory part
// (up to and including its last '\\', else its first ':') is compared with the
// member's as a whole string.  Each pattern counts its matches over the run;
// tstpat reports the ones that matched nothing.
#include <cstring>

#include "dos/screen/conio.h"
#include "expak/expak.h"
#include "expak/util.h"

namespace expak {

constexpr int FIXLEN = 11;     // fixed form: 8 name + 3 extension positions
constexpr int MAXPATDIR = 67;  // longest directory part: 67 + 12-byte name + NUL = 80

namespace {

// Start of the file-name part of p: after its last '\\', else after its first
// ':', else p itself.
char* fnpart(char* p) {
  if (char* q = j_strrchr(p, '\\')) return q + 1;
  if (char* q = j_strchr(p, ':')) return q + 1;
  return p;
}

}  // namespace

// Puts the fixed form of p's file-name part into pb (11 bytes and a NUL) and
// cuts p to its directory part (with its final '\\' or ':', or empty).  The
// fields count bytes: a longer name or extension is cut at 8 or 3 bytes.
void extfn(char* p, char* pb) {
  char* fn = fnpart(p);
  const char* q = fn;
  int i = 0;
  for (; i < 8; ++i) {
    if (*q == 0 || *q == '.') pb[i] = ' ';
    else if (*q == '*') pb[i] = '?';
    else pb[i] = *q++;
  }
  while (*q)
    if (*q++ == '.') break;
  for (; i < FIXLEN; ++i) {
    if (*q == 0) pb[i] = ' ';
    else if (*q == '*') pb[i] = '?';
    else pb[i] = *q++;
  }
  pb[FIXLEN] = 0;
  *fn = 0;
}

// Writes the dotted name of the fixed form q into p (13 bytes at most): the
// non-blank name bytes, '.', the non-blank extension bytes; no '.' when the
// extension is blank.
void packfn(char* p, const char* q) {
  for (int i = 0; i < 8; ++i)
    if (q[i] != ' ') *p++ = q[i];
  char* dot = p;
  *p++ = '.';
  for (int i = 8; i < FIXLEN; ++i)
    if (q[i] != ' ') *p++ = q[i];
  if (p == dot + 1) p = dot;
  *p = 0;
}

// Cuts p back to its directory part and returns its new terminator, where a
// file name can be appended.
char* backpath(char* p) {
  char* fn = fnpart(p);
  *fn = 0;
  return fn;
}

// Returns -1 when at least one pattern matches the stored name p, else 0, and
// counts a match for every pattern that matches (counters stop at 32767).  A
// pattern without a directory part matches in every directory unless flg_p
// is set; then it matches only names stored without one.
int matchpat(const char* p) {
  char dir[NAMESIZE];
  char fix[FIXLEN + 1];
  std::strncpy(dir, p, NAMESIZE - 1);
  dir[NAMESIZE - 1] = 0;
  extfn(dir, fix);
  int r = 0;
  for (int i = 0; i < patno; ++i) {
    if ((flg_p || *patpath[i]) && j_strcmp(dir, patpath[i]) != 0) continue;
    int k = 0;
    while (k < FIXLEN && (patfile[i][k] == fix[k] || patfile[i][k] == '?')) ++k;
    if (k < FIXLEN) continue;
    if (patcnt[i] < INT16_MAX) ++patcnt[i];
    r = -1;
  }
  return r;
}

// Ends the run with error 11 when no pattern matched anything; otherwise
// writes "Can't find File : '<pattern>'" to the standard error stream for each
// pattern that matched nothing and sets errorlevel to 1.
void tstpat() {
  int32_t sum = 0;
  for (int i = 0; i < patno; ++i) sum += patcnt[i];
  if (sum == 0) error(11);
  for (int i = 0; i < patno; ++i) {
    if (patcnt[i] != 0) continue;
    char text[NAMESIZE];
    size_t len = std::strlen(patpath[i]);  // at most MAXPATDIR: addpat refuses longer
    std::memcpy(text, patpath[i], len);
    packfn(text + len, patfile[i]);
    dos::std_printf(2, "%s : '%s'\n", errmes[18], text);
    errorlevel = 1;
  }
}

// Registers the command-line argument arg (already upper-cased and with '/'
// turned into '\\') as pattern number patno and cuts arg to its directory
// part, which stays in use.  Not registered, with a note on the standard
// output, the run going on: a 65th pattern ("File table overflow. ignore"),
// and a pattern whose directory part is longer than 67 bytes ("Too long path
// name. ignore"), which its report could not hold.
void addpat(char* arg) {
  if (patno >= MAXPAT) {
    message("File table overflow. ignore", arg);
    return;
  }
  if (fnpart(arg) - arg > MAXPATDIR) {
    message("Too long path name. ignore", arg);
    return;
  }
  patpath[patno] = arg;
  extfn(arg, patfile[patno]);
  ++patno;
}

}  // namespace expak
