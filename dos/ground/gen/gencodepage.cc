// SPDX-License-Identifier: MIT
// gencodepage OUT.cc: writes the code page tables of the host layer, asked
// of the build machine's iconv, as C++ arrays.  The programs then convert
// Shift JIS (code page 932) and code page 437 without iconv, so they need
// no iconv module where they run (a static program on another system, an
// empty chroot) and convert exactly as the build machine's iconv does.
//
//   CP932_SINGLE[256]        the character of each single byte, 0 for none
//   CP932_DOUBLE[60 * 189]   the character of each lead byte 0x81-0x9F,
//                            0xE0-0xFC with each trail byte 0x40-0xFC
//   CP932_FROM[]             {character, code} for every character iconv
//                            converts to code page 932, by character; a
//                            code below 0x100 is one byte
//   CP437_UPPER[128]         the characters of bytes 0x80-0xFF in CP437
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The one character that `in` converts to, or 0 (none, or not one).
uint32_t decode(iconv_t cd, const unsigned char* in, size_t n) {
  char ibuf[4], obuf[16];
  std::memcpy(ibuf, in, n);
  char* ip = ibuf;
  char* op = obuf;
  size_t il = n, ol = sizeof obuf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return 0;
  if (op - obuf != 4) return 0;
  const auto* u = reinterpret_cast<const unsigned char*>(obuf);
  return static_cast<uint32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
}

// The code page 932 bytes of character u (1 or 2), or 0.
unsigned encode(iconv_t cd, uint32_t u) {
  unsigned char ibuf[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                           static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  char obuf[8];
  char* ip = reinterpret_cast<char*>(ibuf);
  char* op = obuf;
  size_t il = 4, ol = sizeof obuf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(obuf);
  if (op - obuf == 1) return b[0];
  if (op - obuf == 2) return static_cast<unsigned>(b[0] << 8 | b[1]);
  return 0;
}

bool lead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gencodepage OUT.cc\n");
    return 2;
  }
  iconv_t from932 = iconv_open("UTF-32LE", "CP932");
  iconv_t to932 = iconv_open("CP932", "UTF-32LE");
  iconv_t from437 = iconv_open("UTF-32LE", "CP437");
  if (from932 == reinterpret_cast<iconv_t>(-1) || to932 == reinterpret_cast<iconv_t>(-1) ||
      from437 == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "gencodepage: this system's iconv has no CP932 or CP437\n");
    return 1;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Written by gencodepage from the build machine's iconv: do not edit.\n");
  std::fprintf(out, "#include \"dos/ground/codepage.h\"\n\nnamespace dos::cp::table {\n\n");
  std::fprintf(out, "const char16_t CP932_SINGLE[256] = {");
  for (unsigned c = 0; c < 256; ++c) {
    unsigned char b = static_cast<unsigned char>(c);
    std::fprintf(out, "%s0x%04X,", c % 12 ? " " : "\n    ", lead(c) ? 0u : decode(from932, &b, 1));
  }
  std::fprintf(out, "};\n\nconst char16_t CP932_DOUBLE[60 * 189] = {");
  int k = 0;
  for (unsigned l = 0x81; l <= 0xFC; ++l) {
    if (!lead(l)) continue;
    for (unsigned t = 0x40; t <= 0xFC; ++t) {
      unsigned char b[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(t)};
      uint32_t u = decode(from932, b, 2);
      if (u > 0xFFFF) u = 0;  // code page 932 has none beyond the BMP
      std::fprintf(out, "%s0x%04X,", k++ % 12 ? " " : "\n    ", u);
    }
  }
  std::fprintf(out, "};\n\nconst CodeOf CP932_FROM[] = {");
  k = 0;
  for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    unsigned code = encode(to932, u);
    if (code) std::fprintf(out, "%s{0x%04X, 0x%04X},", k++ % 6 ? " " : "\n    ", u, code);
  }
  std::fprintf(out, "};\nconst size_t CP932_FROM_SIZE = %d;\n\n", k);
  std::fprintf(out, "const char16_t CP437_UPPER[128] = {");
  for (unsigned c = 0x80; c < 256; ++c) {
    unsigned char b = static_cast<unsigned char>(c);
    std::fprintf(out, "%s0x%04X,", c % 12 ? " " : "\n    ", decode(from437, &b, 1));
  }
  std::fprintf(out, "};\n\n}  // namespace dos::cp::table\n");
  iconv_close(from932);
  iconv_close(to932);
  iconv_close(from437);
  return std::fclose(out) == 0 ? 0 : 1;
}
