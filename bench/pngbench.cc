// SPDX-License-Identifier: MIT
// pngbench [SNAPSHOT.png] [REPS]: the time and size of the display's
// snapshot encoder, side by side in one run with the hand-made deflate it
// replaced (fixed codes, runs of one byte only); then zlib's levels 1, 6
// and 9 on the same pixels, against which its run-length strategy (what
// the snapshots use) was chosen.  The picture is the demo's snapshot (docs/demo.png, made by the
// kit); its pixels are mapped back to the 16 colours.  Each encoder runs
// REPS times (default 200); the fastest run counts.
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos/screen/png.h"

namespace {

constexpr uint32_t VGA16[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// ---- the encoder the snapshots used before, kept here as the reference ----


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

// The whole PNG, as dos::write_png wrote it before.
bool write_png_before(int fd, const uint8_t* pix, int w, int h, const uint32_t* rgb, int colors) {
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


// ---- the bench ----

// The filtered rows of a palette picture, as the encoders take them.
std::string rows_of(const std::vector<uint8_t>& pix, int w, int h) {
  std::string rows;
  for (int y = 0; y < h; y++) {
    rows.push_back(0);
    rows.append(reinterpret_cast<const char*>(pix.data()) + static_cast<size_t>(y) * w, static_cast<size_t>(w));
  }
  return rows;
}

std::string zlib_level(const std::string& data, int level) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), level);
  z.resize(n);
  return z;
}

// The fastest of reps runs of f, in milliseconds.
double fastest(int reps, const std::function<size_t()>& f, size_t* size) {
  double best = 1e30;
  for (int r = 0; r < reps; r++) {
    auto t0 = std::chrono::steady_clock::now();
    *size = f();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "docs/demo.png";
  const int reps = argc > 2 ? std::atoi(argv[2]) : 200;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file)) {
    std::fprintf(stderr, "pngbench: cannot read %s\n", file);
    return 1;
  }
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return 1;
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  std::vector<uint8_t> pix(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < pix.size(); i++) {
    const uint32_t c = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    for (uint8_t k = 0; k < 16; k++)
      if (VGA16[k] == c) pix[i] = k;
  }
  const std::string rows = rows_of(pix, w, h);
  // Whole PNG files into a scratch file, as a snapshot is written.
  std::FILE* scratch = std::tmpfile();
  if (!scratch) return 1;
  const int fd = fileno(scratch);
  auto to_file = [&](const std::function<bool(int)>& write) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || !write(fd)) std::exit(1);
    return static_cast<size_t>(lseek(fd, 0, SEEK_CUR));
  };
  struct Row {
    const char* name;
    std::function<size_t()> run;
  };
  const Row table[] = {
      {"PNG, hand-made deflate (runs only): before",
       [&] { return to_file([&](int f) { return write_png_before(f, pix.data(), w, h, VGA16, 16); }); }},
      {"PNG, dos::write_png (zlib, Z_RLE): now",
       [&] { return to_file([&](int f) { return dos::write_png(f, pix.data(), w, h, VGA16, 16); }); }},
      {"  its pixels alone, zlib level 1", [&] { return zlib_level(rows, 1).size(); }},
      {"  its pixels alone, zlib level 6", [&] { return zlib_level(rows, 6).size(); }},
      {"  its pixels alone, zlib level 9", [&] { return zlib_level(rows, 9).size(); }},
  };
  std::printf("%s: %d x %d pixels, %d runs each, the fastest counts\n", file, w, h, reps);
  std::printf("%-46s %10s %12s\n", "encoder", "time/ms", "bytes");
  for (const Row& r : table) {
    size_t size = 0;
    const double ms = fastest(reps, r.run, &size);
    std::printf("%-46s %10.3f %12zu\n", r.name, ms, size);
  }
  std::fclose(scratch);
  return 0;
}
