// SPDX-License-Identifier: MIT
// Double-byte-aware string functions and two DOS helpers.
//
// A lead byte (0x80-0x9F, 0xE0-0xFD: the kit's one reading, dbcs.h) and the
// byte after it are one character: these functions never compare, convert or
// report that second byte.  A lead byte directly before the terminator stands
// alone.
#pragma once

#include <cstdint>

#include "dos/ground/dbcs.h"

namespace expak {

namespace dbcs = dos::dbcs;

char* j_strupr(char* p);
int16_t j_strcmp(const char* p, const char* q);
char* j_strchr(const char* p, unsigned c);
char* j_strrchr(const char* p, unsigned c);
void setfattr(const char* fn, unsigned attr);
unsigned char getswchar();
void slash2yen(char* p);

}  // namespace expak
