// SPDX-License-Identifier: MIT
// dos::zlib() for the programs linked against the shared C library: zlib is
// opened at the first snapshot, so that a run which writes none (nearly
// every run) does not load and relocate it at start-up.
#include <dlfcn.h>

#include "dos/screen/zlib.h"

namespace dos {

const Zlib* zlib() {
  static Zlib z;
  static int state = 0;  // 0 not tried, 1 loaded, -1 not to be had
  if (state == 0) {
    state = -1;
    if (void* h = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL)) {
      z.deflateInit2_ = reinterpret_cast<decltype(z.deflateInit2_)>(::dlsym(h, "deflateInit2_"));
      z.deflate = reinterpret_cast<decltype(z.deflate)>(::dlsym(h, "deflate"));
      z.deflateEnd = reinterpret_cast<decltype(z.deflateEnd)>(::dlsym(h, "deflateEnd"));
      z.deflateBound = reinterpret_cast<decltype(z.deflateBound)>(::dlsym(h, "deflateBound"));
      z.crc32 = reinterpret_cast<decltype(z.crc32)>(::dlsym(h, "crc32"));
      if (z.deflateInit2_ && z.deflate && z.deflateEnd && z.deflateBound && z.crc32) state = 1;
    }
  }
  return state == 1 ? &z : nullptr;
}

}  // namespace dos
