// SPDX-License-Identifier: MIT
// The extractor's entry: Ctrl-Break handling, the meter's numbers, default
// switches from VARZO, the arguments (archive name, base directory,
// patterns, switch groups), the loop over every archive file that the
// archive name matches, and the exit status.
//
//   expak x y fore back text archive [basedir\ | drive:] [pattern ...]
//
// Exit status: 0 normal end; 1 a CRC mismatch or a pattern that matched
// nothing; 2 a fatal error (through error()).
//
// Names longer than the 79 characters a DOS path holds are refused with
// error 10 and the name, never cut: an archive name (with ".LZH" added), a
// found archive in its directory, a base directory that leaves no room for
// a file name.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/ground/env.h"
#include "dos/screen/video.h"
#include "expak/expak.h"
#include "expak/lzs.h"
#include "expak/usage.h"
#include "expak/util.h"

namespace expak {

constexpr unsigned ARCFIND = 0x07;  // archives: read-only, hidden and system files too

namespace {

const char flg[] = "rpxmacntvw";  // switch letters; the position selects the flag
uint8_t* const flgpos[10] = {&flg_r, &flg_p, &flg_x, &flg_m, &flg_a,
                             &flg_c, &flg_n, &flg_t, &flg_v, &flg_w};

// VARZO, cut into its pieces; pager, wdir, keyword may point here.  It holds
// whatever length the environment gives.
std::string envsw;

// The switch group being parsed, as it was written (the whole argument, or
// "VARZO=" and the piece, kept in envpiece): the name that "Invalid switch"
// reports.
const char* swgroup;
std::string envpiece;

// Decimal conversion as atoi: leading white space, one sign, digits up to
// the first other character (none: 0); the low 16 bits are the result.
int16_t num16(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  if (neg) v = 0u - v;
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// Takes a as the archive name: arcname, with ".LZH" appended when the last
// path component holds no '.'.
void setarc(const char* a) {
  const char* last = j_strrchr(a, '\\');
  last = last ? last + 1 : a;
  const char* ext = j_strchr(last, '.') ? "" : ".LZH";
  size_t len = std::strlen(a), elen = std::strlen(ext);
  if (len + elen > NAMESIZE - 1) error(10, a);
  std::memcpy(arcname, a, len);
  std::memcpy(arcname + len, ext, elen + 1);
}

// Non-zero when a ends in '\\' or ':' (double-byte-aware): a base directory.
int isbase(const char* a) {
  if (!*a) return 0;
  const char* q = j_strrchr(a, '\\');
  if (q && q[1] == 0) return 1;
  q = j_strrchr(a, ':');
  return q && q[1] == 0;
}

// Applies the default switches of VARZO: pieces separated by blanks or
// backspaces, each a switch group with or without its switch character.
void envswitches() {
  const char* v = dos::getenv("VARZO");
  if (!v) return;
  envsw = v;
  char* p = envsw.data();
  while (*p) {
    char* e = p;
    while (*e && *e != ' ' && *e != '\b') ++e;
    bool more = *e != 0;
    *e = 0;
    if (*p) {
      envpiece = "VARZO=";
      envpiece += p;
      swgroup = envpiece.c_str();
      if (static_cast<unsigned char>(*p) == swchar || *p == '-') ++p;
      getsw(p);
    }
    if (!more) break;
    p = e + 1;
  }
}

}  // namespace

// The run: returns the exit status (errorlevel).  Fewer than six arguments
// give the usage line and status 0.  Every fatal condition ends the run
// through error() with status 2, the display mode unchanged; a normal end
// sets text mode 3.
int main(int argc, char** argv) {
  dos::set_break_handler(userbreak);
  cbrk = static_cast<int16_t>(dos::get_cbrk());
  dos::set_cbrk(1);
  std::atexit(recovercbrk);
  dos::std_printf(1, "\n");
  mkcrc();
  swchar = getswchar();
  if (argc < 7) {
    dos::std_printf(1, "Usage: Expak x y fore back text archive path *.*\n");
    return 0;
  }
  int16_t x = num16(argv[1]), y = num16(argv[2]), fore = num16(argv[3]), back = num16(argv[4]);
  int16_t tcolor = num16(argv[5]);
  initmeter(x, y, fore, back);
  dos::con_textattr((tcolor & 0x8F) | ((back & 7) << 4));
  envswitches();
  readargs(argc, argv);
  dos::FindData ff;
  if (dos::findfirst(arcname, ARCFIND, &ff) != 0) error(5, arcname);
  do {
    char* p = backpath(arcname);
    size_t dlen = static_cast<size_t>(p - arcname), nlen = std::strlen(ff.name);
    if (dlen + nlen > NAMESIZE - 1) {
      static char whole[2 * NAMESIZE];
      std::memcpy(whole, arcname, dlen);
      std::memcpy(whole + dlen, ff.name, nlen + 1);
      error(10, whole);
    }
    std::memcpy(p, ff.name, nlen + 1);
    executecmd();
  } while (dos::findnext(&ff) == 0);
  tstpat();
  dos::bios_setmode(dos::MODE_TEXT);
  return errorlevel;
}

// Sorts the arguments from the sixth on: switch groups are parsed; every
// other argument is upper-cased and its '/' turned into '\\', the first
// becoming the archive name, the next the base directory when it ends in
// '\\' or ':', the others patterns ("*.*" when there are none).  Error 3
// without an archive name; error 27 (HALFCHAR) with an argument that ends
// in a lone lead byte: where it ends depends on what follows it (the
// installer's '\\' after a destination would have become its second byte).
void readargs(int argc, char** argv) {
  bool basetaken = false;  // only the argument after the archive name can be the base directory
  bool patgiven = false;   // a pattern argument was seen, taken or not
  for (int i = 6; i < argc; ++i) {
    char* a = argv[i];
    if (static_cast<unsigned char>(a[0]) == swchar || a[0] == '-') {
      swgroup = a;
      getsw(a + 1);
      continue;
    }
    if (dbcs::ends_in_lead(a)) error(HALFCHAR, a);
    j_strupr(a);
    slash2yen(a);
    if (patno < 0) {
      setarc(a);
      patno = 0;
    } else if (!basetaken) {
      basetaken = true;
      if (isbase(a)) {
        if (std::strlen(a) > NAMESIZE - 2) error(10, a);
        basedir = a;
      } else {
        patgiven = true;
        addpat(a);
      }
    } else {
      patgiven = true;
      addpat(a);
    }
  }
  if (patno < 0) error(3);
  // "*.*" stands in only when the arguments name no pattern.  When every
  // pattern given was refused, nothing matches: the run ends with error 11
  // rather than restoring every member.
  if (!patgiven) addpat(patnul);
}

// Parses one switch group p (the text after its switch character): each
// letter of "rpxmacntvw" sets its flag with a following '+' (1), '-' (0) or
// '2' (2), else toggles it; 'v' and 'w' followed by more text take that text
// (pager, wdir) and end the group, as 'k' does (keyword); every 'r' that
// leaves flg_r on also sets flg_x.  '?' writes the help text and ends the
// run with status 0; any other character ends it with error 16, which names
// the group as written (swgroup), so that a path read as switches shows.
void getsw(char* p) {
  while (*p) {
    unsigned ch = static_cast<unsigned char>(*p++);
    if (const char* q = j_strchr(flg, ch)) {
      uint8_t* f = flgpos[q - flg];
      if (*p == '+') {
        *f = 1;
        ++p;
      } else if (*p == '-') {
        *f = 0;
        ++p;
      } else if (*p == '2') {
        *f = 2;
        ++p;
      } else if (ch == 'v' && *p) {
        if (!flg_v) flg_v = 1;
        pager = p;
        return;
      } else if (ch == 'w' && *p) {
        flg_w = 1;
        wdir = p;
        return;
      } else {
        *f = *f ? 0 : 1;
      }
      if (ch == 'r' && flg_r) flg_x = 1;
    } else if (ch == 'k') {
      keyword = p;
      return;
    } else if (ch == '?') {
      usage();
    } else {
      error(16, swgroup);
    }
  }
}

// Writes the help text to the standard output and ends the run, status 0.
void usage() {
  dos::std_write(1, use, std::strlen(use));
  std::exit(0);
}

// Restores the archive named by arcname, then ends its line of output on
// the standard error stream.
void executecmd() {
  extract();
  dos::std_printf(2, "\n");
}

// The Ctrl-Break handler: ends the run with error 17.
void userbreak() { error(17); }

// Puts the Ctrl-Break checking state found at start-up back; runs at exit.
void recovercbrk() { dos::set_cbrk(cbrk); }

}  // namespace expak
