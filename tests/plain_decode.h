// SPDX-License-Identifier: MIT
// Plain decoders to check the fast ones against, sharing no code or table
// with the product: -lh1- one symbol at a time through the independent
// model of lh1_model.h, -lz5- one item at a time with every byte past the
// end of the input read as 0xFF; each byte goes through a ring of their own
// on its own, the ring starting with the contents the methods prescribe.
// They read the packed bytes from memory and give the bytes, the input
// taken and (-lh1-) the bit input left.  Used by the tests and by the
// decoder fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/lh1_model.h"

namespace plaindecode {

struct Result {
  std::string out;
  int64_t consumed = 0;
  uint16_t buf = 0;  // -lh1-: pending bits and their number at the end
  uint8_t len = 0;
  bool model = false;  // -lh1-: false for an empty member, which sets up no model
};

// The ring of 4096 bytes as both methods start it: each value 13 times
// (0..3327), 00..FF, FF..00, 128 x 00, 128 x 20.
struct Ring {
  unsigned char b[4096];
  Ring() {
    unsigned p = 0;
    for (unsigned v = 0; v < 256; v++)
      for (int k = 0; k < 13; k++) b[p++] = static_cast<unsigned char>(v);
    for (unsigned v = 0; v < 256; v++) b[p++] = static_cast<unsigned char>(v);
    for (unsigned v = 256; v-- > 0;) b[p++] = static_cast<unsigned char>(v);
    for (int k = 0; k < 128; k++) b[p++] = 0x00;
    for (int k = 0; k < 128; k++) b[p++] = 0x20;
  }
  // Copies len bytes from position q to r, one at a time (a source byte is
  // read after the one before it was stored), each also to out; returns
  // the new r.
  unsigned copy(unsigned q, unsigned r, unsigned len, std::string& out) {
    for (unsigned k = 0; k < len; k++) {
      b[r] = b[q];
      out.push_back(static_cast<char>(b[r]));
      q = (q + 1) & 0xFFF;
      r = (r + 1) & 0xFFF;
    }
    return r;
  }
};

// A member of size bytes packed with -lh1-.  An empty member reads nothing
// and sets up no model (buf and len then say nothing).
inline Result lh1(const void* data, size_t n, int32_t size) {
  Result res;
  if (size <= 0) return res;
  res.model = true;
  lh1model::Decoder d(data, n);
  Ring ring;
  unsigned r = 4096 - 60;
  for (int32_t ts = size; ts > 0;) {
    int c = d.symbol();
    unsigned len = 1, q = r;
    if (c >= 256) {
      q = (r - d.position() - 1) & 0xFFF;
      len = static_cast<unsigned>(c) - 253;
    } else {
      ring.b[q] = static_cast<unsigned char>(c);
    }
    r = ring.copy(q, r, len, res.out);
    ts -= static_cast<int32_t>(len);
  }
  res.consumed = static_cast<int64_t>(d.in.taken(data));
  res.buf = static_cast<uint16_t>(d.in.buf);
  res.len = static_cast<uint8_t>(d.in.len);
  return res;
}

// A member of size bytes packed with -lz5-.
inline Result lz5(const void* data, size_t n, int32_t size) {
  Result res;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t at = 0;
  auto next = [&] { return at < n ? static_cast<unsigned>(p[at++]) : 0xFFu; };
  Ring ring;
  unsigned r = 4096 - 18, flags = 0, mask = 0x80;
  for (int32_t ts = size; ts > 0;) {
    mask = ((mask << 1) | (mask >> 7)) & 0xFF;
    if (mask == 1) flags = next();
    unsigned b1 = next();
    unsigned len = 1, q = r;
    if (flags & mask) {
      ring.b[q] = static_cast<unsigned char>(b1);
    } else {
      unsigned b2 = next();
      q = b1 | (b2 & 0xF0) << 4;
      len = (b2 & 0x0F) + 3;
    }
    r = ring.copy(q, r, len, res.out);
    ts -= static_cast<int32_t>(len);
  }
  res.consumed = static_cast<int64_t>(at);
  return res;
}

}  // namespace plaindecode
