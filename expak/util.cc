// SPDX-License-Identifier: MIT
// Double-byte-aware string functions and two DOS helpers.
//
// Names on the command line and in archives may hold Shift JIS characters:
// a lead byte (0x80-0x9F or 0xE0-0xFD, as dbcs::is_lead() says) and the byte
// after it form one character whose second byte may look like '\\', ':' or '.'.
// The j_ functions step over such pairs as units and never compare, convert
// or report the second byte.  A lead byte directly before the terminator
// stands alone: the walk ends there without stepping past the terminator.
#include "expak/util.h"

#include "dos/fs/dir.h"
#include "dos/ground/env.h"

namespace expak {

// Upper-cases 'a'..'z' of single-byte characters in place; the second byte of
// a double-byte character and every byte outside 'a'..'z' stay as they are.
// Returns p.
char* j_strupr(char* p) {
  unsigned char* s = reinterpret_cast<unsigned char*>(p);
  while (*s) {
    if (dbcs::is_lead(*s)) {
      if (*++s == 0) break;  // lone lead byte before the terminator
      ++s;
    } else {
      if (*s >= 'a' && *s <= 'z') *s = static_cast<unsigned char>(*s - 'a' + 'A');
      ++s;
    }
  }
  return p;
}

// Compares p and q byte by byte, case-sensitive.  Returns 0 when equal; else
// the difference of the first differing bytes (unsigned, -255..255), except
// that where a lead byte meets a non-lead byte in a character position the
// double-byte character sorts after: 1 when p has the lead byte, -1 when q.
int16_t j_strcmp(const char* p, const char* q) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(p);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(q);
  bool trail = false;  // the current position holds a trail byte
  while (*a == *b && *a) {
    trail = trail ? false : dbcs::is_lead(*a);
    ++a;
    ++b;
  }
  int d = *a - *b;
  if (trail) return static_cast<int16_t>(d);
  if (dbcs::is_lead(*a) && !dbcs::is_lead(*b)) return 1;
  if (dbcs::is_lead(*b) && !dbcs::is_lead(*a)) return -1;
  return static_cast<int16_t>(d);
}

// Returns the first character of p whose byte equals c, or nullptr.  Only
// bytes in character positions are compared; c == 0 finds the terminator,
// c > 255 never matches.
char* j_strchr(const char* p, unsigned c) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  for (;;) {
    if (*s == c) return const_cast<char*>(reinterpret_cast<const char*>(s));
    if (*s == 0) return nullptr;
    if (dbcs::is_lead(*s)) {
      if (*++s == 0) return nullptr;  // lone lead byte before the terminator
    }
    ++s;
  }
}

// Returns the last character of p whose byte equals c, or nullptr.  Searches
// again with j_strchr after every hit, so trail bytes are never taken for c.
// c == 0 gives the terminator (the search never steps past it).
char* j_strrchr(const char* p, unsigned c) {
  if (c == 0) return j_strchr(p, 0);
  char* last = nullptr;
  for (char* hit; (hit = j_strchr(p, c)) != nullptr; p = hit + 1) last = hit;
  return last;
}

// Sets the DOS attribute word of the file fn (INT 21h 4301h).  A refusal
// (missing file, directory or label bit) leaves the file as it was and is not
// reported.
void setfattr(const char* fn, unsigned attr) { (void)dos::setattr(fn, attr); }

// The DOS switch character (INT 21h 3700h), normally '/'.
unsigned char getswchar() { return dos::getswchar(); }

// Turns every '/' of p into '\\'.  The pass goes byte by byte and does not
// skip trail bytes: a trail byte 0x2F becomes 0x5C too.
void slash2yen(char* p) {
  for (; *p; ++p)
    if (*p == '/') *p = '\\';
}

}  // namespace expak
