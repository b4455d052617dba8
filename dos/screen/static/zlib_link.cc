// SPDX-License-Identifier: MIT
// dos::zlib() for the static programs: zlib is linked in (its archive), and
// they load nothing where they run.  Linked as an object before the host
// layer's libraries, it stands in for zlib_load.cc, whose member of the
// screen's archive is then never taken.
#include "dos/screen/zlib.h"

namespace dos {

const Zlib* zlib() {
  static const Zlib z = {::deflateInit2_, ::deflate, ::deflateEnd, ::deflateBound, ::crc32};
  return &z;
}

}  // namespace dos
