// SPDX-License-Identifier: MIT
// A PNG writer for the display's snapshots: 8-bit palette pictures, one
// IDAT of zlib data, filter 0 on every row (the filter that suits palette
// pictures).  zlib compresses with its run-length strategy (Z_RLE): on the
// flat colours and dithered gradients of a 16-colour screen it is both
// faster and smaller than its level 1, and much faster than its level 6
// (bench/pngbench.cc measures them side by side on the demo's snapshot).
// zlib is reached through dos::zlib() (zlib.h): loaded at the first
// snapshot, or linked into the static programs.
#include "dos/screen/png.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/screen/zlib.h"

namespace dos {
namespace {

void put32(std::string& o, uint32_t v) {
  o.push_back(static_cast<char>(v >> 24));
  o.push_back(static_cast<char>(v >> 16));
  o.push_back(static_cast<char>(v >> 8));
  o.push_back(static_cast<char>(v));
}

// Appends one chunk: length, type, data, CRC-32 of type and data.
void chunk(const Zlib& zl, std::string& o, const char* type, const std::string& data) {
  put32(o, static_cast<uint32_t>(data.size()));
  const size_t body = o.size();
  o.append(type, 4);
  o += data;
  const auto* p = reinterpret_cast<const Bytef*>(o.data() + body);
  put32(o, static_cast<uint32_t>(zl.crc32(0, p, static_cast<uInt>(o.size() - body))));
}

// The zlib stream of data; false when zlib fails (out of memory).
bool deflate_all(const Zlib& zl, const std::string& data, std::string* z) {
  z_stream zs{};
  if (zl.deflateInit2_(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE, ZLIB_VERSION,
                       static_cast<int>(sizeof zs)) != Z_OK)
    return false;
  z->resize(zl.deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(z->data());
  zs.avail_out = static_cast<uInt>(z->size());
  const bool done = zl.deflate(&zs, Z_FINISH) == Z_STREAM_END;
  z->resize(zs.total_out);
  zl.deflateEnd(&zs);
  return done;
}

}  // namespace

bool write_png(int fd, const uint8_t* pix, int w, int h, const uint32_t* rgb, int colors) {
  if (w <= 0 || h <= 0 || colors < 1 || colors > 256) return false;
  const Zlib* zl = zlib();
  if (!zl) return false;
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, static_cast<uint32_t>(w));
  put32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // depth 8, palette, deflate, filter 0, no interlace
  chunk(*zl, out, "IHDR", ihdr);
  std::string plte;
  for (int i = 0; i < colors; i++) {
    plte.push_back(static_cast<char>(rgb[i] >> 16));
    plte.push_back(static_cast<char>(rgb[i] >> 8));
    plte.push_back(static_cast<char>(rgb[i]));
  }
  chunk(*zl, out, "PLTE", plte);
  std::string rows;
  rows.reserve(static_cast<size_t>(w + 1) * static_cast<size_t>(h));
  for (int y = 0; y < h; y++) {
    rows.push_back(0);  // filter: none
    rows.append(reinterpret_cast<const char*>(pix) + static_cast<size_t>(y) * w, static_cast<size_t>(w));
  }
  std::string z;
  if (!deflate_all(*zl, rows, &z)) return false;
  chunk(*zl, out, "IDAT", z);
  chunk(*zl, out, "IEND", "");
  const char* p = out.data();
  size_t n = out.size();
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace dos
