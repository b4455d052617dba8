// Plain decoders to check the fast ones against: -lh1- one symbol at a
// time through DecodeChar and DecodePosition (the 16-bit bit input of huf.h
// and its refill rules), -lz5- one item at a time with every byte past the
// end of the input read as 0xFF; each byte goes through the ring on its own.
// They read a memory stream over the packed bytes and give the bytes, the
// input taken and (-lh1-) the bit input left.  Used by the tests and by the
// decoder fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/file.h"
#include "expak/expak.h"
#include "expak/huf.h"
#include "expak/lzs.h"

namespace plaindecode {

struct Result {
  std::string out;
  int64_t consumed = 0;
  uint16_t buf = 0;  // -lh1-: iobuf and iolen at the end
  uint8_t len = 0;
};

// Copies len bytes from ring position q to r, one at a time, each also to
// out; returns the new r.
inline unsigned copy(unsigned q, unsigned r, unsigned len, std::string& out) {
  using namespace expak;
  for (unsigned k = 0; k < len; k++) {
    text_buf[r] = text_buf[q];
    out.push_back(static_cast<char>(text_buf[r]));
    q = (q + 1) & RING_MASK;
    r = (r + 1) & RING_MASK;
  }
  return r;
}

// A member of size bytes packed with -lh1-.  An empty member leaves the bit
// input as it was, as Decode does.
inline Result lh1(const void* data, size_t n, int32_t size) {
  using namespace expak;
  Result res;
  infile = dos::sopen_memory(data, n);
  if (size > 0) StartModel();
  InitBuf();
  unsigned r = RING_SIZE - F;
  for (int32_t ts = size; ts > 0;) {
    int c = DecodeChar();
    unsigned len = 1, q = r;
    if (c >= 256) {
      q = (r - static_cast<unsigned>(DecodePosition()) - 1) & RING_MASK;
      len = static_cast<unsigned>(c) - 253;
    } else {
      text_buf[q] = static_cast<unsigned char>(c);
    }
    r = copy(q, r, len, res.out);
    ts -= static_cast<int32_t>(len);
  }
  res.consumed = dos::stell(infile);
  res.buf = iobuf;
  res.len = iolen;
  dos::sclose(infile);
  infile = nullptr;
  return res;
}

// A member of size bytes packed with -lz5-.
inline Result lz5(const void* data, size_t n, int32_t size) {
  using namespace expak;
  Result res;
  infile = dos::sopen_memory(data, n);
  InitBuf();
  unsigned r = RING_SIZE - 18, flags = 0, mask = 0x80;
  auto next = [] { return static_cast<unsigned>(dos::sgetc(infile)) & 0xFF; };
  for (int32_t ts = size; ts > 0;) {
    mask = ((mask << 1) | (mask >> 7)) & 0xFF;
    if (mask == 1) flags = next();
    unsigned b1 = next();
    unsigned len = 1, q = r;
    if (flags & mask) {
      text_buf[q] = static_cast<unsigned char>(b1);
    } else {
      unsigned b2 = next();
      q = b1 | (b2 & 0xF0) << 4;
      len = (b2 & 0x0F) + 3;
    }
    r = copy(q, r, len, res.out);
    ts -= static_cast<int32_t>(len);
  }
  res.consumed = dos::stell(infile);
  dos::sclose(infile);
  infile = nullptr;
  return res;
}

}  // namespace plaindecode
