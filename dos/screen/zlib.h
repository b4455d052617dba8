// SPDX-License-Identifier: MIT
// The zlib functions the snapshots use, reached through one table so that a
// program loads zlib only when it writes a snapshot (zlib_load.cc: the
// shared library, opened at the first call) or carries it inside
// (zlib_link.cc: linked in, for the static programs, which load nothing).
// A program links exactly one of the two; both define dos::zlib().
#pragma once
#include <zlib.h>

namespace dos {

struct Zlib {
  int (*deflateInit2_)(z_streamp, int, int, int, int, int, const char*, int);
  int (*deflate)(z_streamp, int);
  int (*deflateEnd)(z_streamp);
  uLong (*deflateBound)(z_streamp, uLong);
  uLong (*crc32)(uLong, const Bytef*, uInt);
};

// zlib, or nullptr when it cannot be had (no libz.so.1 where the program
// runs): the snapshot is then not written.
const Zlib* zlib();

}  // namespace dos
