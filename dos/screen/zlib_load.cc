// SPDX-License-Identifier: MIT
// dos::zlib() for the programs linked against the shared C library: zlib is
// opened at the first snapshot, so that a run which writes none (nearly
// every run) does not load and relocate it at start-up.
#include "dos/screen/library.h"
#include "dos/screen/zlib.h"

namespace dos {

const Zlib* zlib() {
  static Zlib z;
  static int state = 0;  // 0 not tried, 1 loaded, -1 not to be had
  if (state == 0) {
    state = -1;
    void* h = open_library("libz.so.1");
    if (h && find_function(h, z.deflateInit2_, "deflateInit2_") && find_function(h, z.deflate, "deflate") &&
        find_function(h, z.deflateEnd, "deflateEnd") && find_function(h, z.deflateBound, "deflateBound") &&
        find_function(h, z.crc32, "crc32"))
      state = 1;
  }
  return state == 1 ? &z : nullptr;
}

}  // namespace dos
