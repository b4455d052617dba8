// A PNG writer for the display's snapshots: 8-bit palette pictures, one
// IDAT of zlib data, filter 0 on every row.  The deflate stream uses the
// fixed code with runs only (a byte repeated, distance 1), which takes a
// screen of flat colours down to a few kilobytes; pictures that are not flat
// come out about as large as their pixels.  Written here rather than taken
// from a library so that the programs start without loading one.
#include "dos/screen/png.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dos {
namespace {

constexpr unsigned MIN_MATCH = 3;    // shortest deflate match
constexpr unsigned MAX_MATCH = 258;  // longest deflate match
constexpr size_t BLOCK_LIMIT = 1u << 16;  // pixels per fixed-code block (any size would do)

struct Crc32Table {
  uint32_t t[256];
  constexpr Crc32Table() : t{} {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
  }
};
constexpr Crc32Table CRC32;

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n) {
  crc = ~crc;
  while (n--) crc = CRC32.t[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::string& o, uint32_t v) {
  o.push_back(static_cast<char>(v >> 24));
  o.push_back(static_cast<char>(v >> 16));
  o.push_back(static_cast<char>(v >> 8));
  o.push_back(static_cast<char>(v));
}

// Appends one chunk: length, type, data, CRC-32 of type and data.
void chunk(std::string& o, const char* type, const std::string& data) {
  put32(o, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  o += body;
  put32(o, crc32(0, reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// Deflate's bit output: bits go out least significant first; Huffman codes
// are given most significant bit first and reversed here.
struct BitOut {
  std::string& o;
  uint64_t acc = 0;
  unsigned n = 0;
  void bits(uint32_t v, unsigned len) {
    acc |= static_cast<uint64_t>(v) << n;
    n += len;
    while (n >= 8) {
      o.push_back(static_cast<char>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  void code(uint32_t c, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; i++) r |= ((c >> i) & 1) << (len - 1 - i);
    bits(r, len);
  }
  void flush() {
    if (n > 0) o.push_back(static_cast<char>(acc));
    acc = 0;
    n = 0;
  }
};

// The fixed literal/length code of a symbol 0..287.
void fixed_symbol(BitOut& b, unsigned s) {
  if (s < 144) b.code(0x30 + s, 8);
  else if (s < 256) b.code(0x190 + (s - 144), 9);
  else if (s < 280) b.code(s - 256, 7);
  else b.code(0xC0 + (s - 280), 8);
}

// A match of len bytes (3..258) at distance 1.
void run_match(BitOut& b, unsigned len) {
  static constexpr uint16_t BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr uint8_t EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  unsigned i = 28;
  while (BASE[i] > len) i--;
  fixed_symbol(b, 257 + i);
  if (EXTRA[i]) b.bits(len - BASE[i], EXTRA[i]);
  b.code(0, 5);  // distance code 0: distance 1
}

// The zlib stream of data: header, fixed-code blocks, Adler-32.
std::string zlib_runs(const std::string& data) {
  std::string o;
  o.push_back(0x78);  // deflate, 32 KiB window
  o.push_back(0x01);  // no dictionary, fastest; 0x7801 is a multiple of 31
  BitOut b{o};
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size(), i = 0;
  do {
    size_t end = n - i > BLOCK_LIMIT ? i + BLOCK_LIMIT : n;
    b.bits(end == n ? 1 : 0, 1);  // last block?
    b.bits(1, 2);                 // fixed Huffman codes
    while (i < end) {
      fixed_symbol(b, p[i]);
      size_t j = i + 1;
      while (j < end && p[j] == p[i]) j++;
      size_t run = j - i - 1;  // copies of p[i] after it
      i++;
      while (run >= MIN_MATCH) {  // the rest, under MIN_MATCH, go as literals
        unsigned m = run < MAX_MATCH ? static_cast<unsigned>(run) : MAX_MATCH;
        run_match(b, m);
        i += m;
        run -= m;
      }
    }
    fixed_symbol(b, 256);  // end of block
  } while (i < n);
  b.flush();
  uint32_t s1 = 1, s2 = 0;
  for (size_t k = 0; k < n; k++) {
    s1 = (s1 + p[k]) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  put32(o, s2 << 16 | s1);
  return o;
}

}  // namespace

bool write_png(int fd, const uint8_t* pix, int w, int h, const uint32_t* rgb, int colors) {
  if (w <= 0 || h <= 0 || colors < 1 || colors > 256) return false;
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, static_cast<uint32_t>(w));
  put32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // depth 8, palette, deflate, filter 0, no interlace
  chunk(out, "IHDR", ihdr);
  std::string plte;
  for (int i = 0; i < colors; i++) {
    plte.push_back(static_cast<char>(rgb[i] >> 16));
    plte.push_back(static_cast<char>(rgb[i] >> 8));
    plte.push_back(static_cast<char>(rgb[i]));
  }
  chunk(out, "PLTE", plte);
  std::string rows;
  rows.reserve(static_cast<size_t>(w + 1) * static_cast<size_t>(h));
  for (int y = 0; y < h; y++) {
    rows.push_back(0);  // filter: none
    rows.append(reinterpret_cast<const char*>(pix) + static_cast<size_t>(y) * w, static_cast<size_t>(w));
  }
  chunk(out, "IDAT", zlib_runs(rows));
  chunk(out, "IEND", "");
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
