// SPDX-License-Identifier: MIT
// CRC-16, the output stage and the copy of stored members (see lzs.h).
//
// The CRC is CRC-16/ARC: polynomial 0x8005 taken reflected (feedback
// constant 0xA001), initial value 0, no final exclusive or.  It runs over
// whole blocks: each full 4096-byte output buffer just before it is written,
// the rest of the buffer at a member's end, and each chunk of a stored
// member.  These block points are also where the meter is redrawn.
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC_CLMUL 1
#endif

#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/lzs.h"

namespace expak {

uint16_t crctbl[256];
uint32_t crcblocks;

namespace {

constexpr unsigned CRC_POLY = 0xA001;  // 0x8005 reflected
constexpr unsigned COPY_CHUNK = 4096;  // stored members are taken in chunks of this size
constexpr unsigned COPY_BLOCK = 32 * COPY_CHUNK;  // and read and written this many at a time

// The stored copy's transfer area: a fixed block of whole chunks, so that a
// large member costs one read and one write per 128 KiB instead of per
// chunk.  The block counts in the run's peak memory, which is to stay
// small; a larger block was no faster.
unsigned char copybuf[COPY_BLOCK];

// crcslice[k][b]: the CRC of byte b followed by k zero bytes, from crctbl.
// With it eight bytes take eight look-ups and no dependent step between
// them; the result is the same as eight steps of the byte table.
uint16_t crcslice[8][256];

// Adds n bytes at p to the CRC c by the tables and returns it.
unsigned crctable(unsigned c, const unsigned char* p, size_t n) {
  while (n >= 8) {
    c = crcslice[7][(p[0] ^ c) & 0xFF] ^ crcslice[6][(p[1] ^ (c >> 8)) & 0xFF] ^
        crcslice[5][p[2]] ^ crcslice[4][p[3]] ^ crcslice[3][p[4]] ^ crcslice[2][p[5]] ^
        crcslice[1][p[6]] ^ crcslice[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- != 0) c = (c >> 8) ^ crctbl[(c ^ *p++) & 0xFF];
  return c;
}

#ifdef CRC_CLMUL
// Carry-less multiplication, where the processor has it, folds 64 bytes per
// step.  The CRC-16 register is that of a reflected 32-bit CRC with the
// polynomial x^16 * P(x) (its upper half stays 0), so the usual folding of
// reflected 32-bit CRCs applies: a 128-bit lane R, read as a polynomial with
// bit i the coefficient of x^(127 - i), is moved D bits on by multiplying its
// two halves with x^(D + 63) and x^(D - 1) modulo that polynomial (the one
// less than D makes up for the product of two reflected numbers standing
// one place low).  The folded rest goes through the tables.
bool have_clmul, have_vclmul;
alignas(16) uint64_t fold1024[2], fold512[2], fold128[2];  // {high half, low half} multipliers

// x^k modulo x^32 + x^31 + x^18 + x^16 (x^16 times 0x18005), reflected into
// the upper half of a 64-bit multiplier.
uint64_t xpow(unsigned k) {
  uint64_t r = 1;
  while (k-- > 0) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x180050000ull;
  }
  uint64_t f = 0;
  for (int i = 0; i < 32; i++)
    if (r >> i & 1) f |= 1ull << (31 - i);
  return f << 32;
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i r, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_clmulepi64_si128(r, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) unsigned crcfold(unsigned c, const unsigned char* p,
                                                        size_t n) {
  const __m128i k512 = _mm_load_si128(reinterpret_cast<const __m128i*>(fold512));
  const __m128i k128 = _mm_load_si128(reinterpret_cast<const __m128i*>(fold128));
  auto load = [](const unsigned char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load(p));
    x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = _mm_xor_si128(fold(x0, k128), x1);
  x2 = _mm_xor_si128(fold(x1, k128), x2);
  x3 = _mm_xor_si128(fold(x2, k128), x3);
  while (n >= 16) {
    x3 = _mm_xor_si128(fold(x3, k128), load(p));
    p += 16;
    n -= 16;
  }
  alignas(16) unsigned char rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
  return crctable(crctable(0, rest, 16), p, n);
}

#define CRC_VTARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse2")))

CRC_VTARGET inline __m256i load2(const unsigned char* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

CRC_VTARGET inline __m256i fold2(__m256i r, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(r, k, 0x00), _mm256_clmulepi64_epi128(r, k, 0x11));
}

// The same with the 256-bit form of the multiplication, where there is one:
// eight lanes in four registers fold 128 bytes per step (n >= 256), then
// are folded into one lane in their order and the rest goes as above.
CRC_VTARGET unsigned crcfold2(unsigned c, const unsigned char* p, size_t n) {
  const __m256i k1024 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(fold1024)));
  const __m128i k128 = _mm_load_si128(reinterpret_cast<const __m128i*>(fold128));
  __m256i y0 = _mm256_xor_si256(load2(p), _mm256_set_m128i(_mm_setzero_si128(), _mm_cvtsi32_si128(static_cast<int>(c))));
  __m256i y1 = load2(p + 32), y2 = load2(p + 64), y3 = load2(p + 96);
  p += 128;
  n -= 128;
  while (n >= 128) {
    y0 = _mm256_xor_si256(fold2(y0, k1024), load2(p));
    y1 = _mm256_xor_si256(fold2(y1, k1024), load2(p + 32));
    y2 = _mm256_xor_si256(fold2(y2, k1024), load2(p + 64));
    y3 = _mm256_xor_si256(fold2(y3, k1024), load2(p + 96));
    p += 128;
    n -= 128;
  }
  const __m128i lanes[8] = {_mm256_castsi256_si128(y0), _mm256_extracti128_si256(y0, 1),
                            _mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1),
                            _mm256_castsi256_si128(y2), _mm256_extracti128_si256(y2, 1),
                            _mm256_castsi256_si128(y3), _mm256_extracti128_si256(y3, 1)};
  __m128i x = lanes[0];
  for (int i = 1; i < 8; i++) x = _mm_xor_si128(fold(x, k128), lanes[i]);
  while (n >= 16) {
    x = _mm_xor_si128(fold(x, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    n -= 16;
  }
  alignas(16) unsigned char rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return crctable(crctable(0, rest, 16), p, n);
}
#endif

}  // namespace

// Adds n bytes at p to the CRC c and returns it: by folding with carry-less
// multiplication where the processor has it, else by the slice tables.
uint16_t crcrun(unsigned c, const unsigned char* p, size_t n) {
#ifdef CRC_CLMUL
  if (have_vclmul && n >= 256) return static_cast<uint16_t>(crcfold2(c, p, n));
  if (have_clmul && n >= 128) return static_cast<uint16_t>(crcfold(c, p, n));
#endif
  return static_cast<uint16_t>(crctable(c, p, n));
}

// Fills crctbl: entry i is the remainder of the byte i, eight reflected
// steps with CRC_POLY (entry 1 is 0xC0C1, entry 128 is 0xA001); and the
// slice tables derived from it.
void mkcrc() {
  for (unsigned i = 0; i < 256; i++) {
    unsigned r = i;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ CRC_POLY : r >> 1;
    crctbl[i] = static_cast<uint16_t>(r);
  }
  for (unsigned i = 0; i < 256; i++) {
    crcslice[0][i] = crctbl[i];
    for (int k = 1; k < 8; k++) {
      unsigned v = crcslice[k - 1][i];
      crcslice[k][i] = static_cast<uint16_t>((v >> 8) ^ crctbl[v & 0xFF]);
    }
  }
#ifdef CRC_CLMUL
  have_clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  have_vclmul = have_clmul && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  fold1024[0] = xpow(1024 + 63);
  fold1024[1] = xpow(1024 - 1);
  fold512[0] = xpow(512 + 63);
  fold512[1] = xpow(512 - 1);
  fold128[0] = xpow(128 + 63);
  fold128[1] = xpow(128 - 1);
#endif
}

// Takes a block of restored bytes: unless it is empty, redraws the meter
// with expsize (before the block is added), then adds the len bytes at
// data to crc.  Returns crc.
uint16_t crcsub(const unsigned char* data, unsigned len) {
  if (len == 0) return crc;
  crcblocks++;
  mbar(static_cast<uint32_t>(expsize));
  crc = crcrun(crc, data, len);
  return crc;
}

// crcsub over the bytes waiting in the buffer of the output stream s.
uint16_t crcbuf(dos::Stream* s) {
  return crcsub(s->base, static_cast<unsigned>(s->ptr - s->base));
}

// The output stage's buffer-full path: takes the CRC over the full buffer
// (nothing on the stream's very first byte), writes the buffer and starts
// the next one with c.  A failed or short write ends the run with error 14
// and the member file's name.  Returns c.
int crcputc(int c, dos::Stream* s) {
  crcbuf(s);
  if (dos::sflsbuf(c, s) == dos::S_EOF) error(14, outfname);
  return c;
}

// Adds the bytes still in the output buffer at the end of a member.
void crcend() { crcbuf(outfile); }

// crcsub over the first len bytes of buf2, the copy area.
uint16_t getcrc(unsigned len) { return crcsub(buf2, len); }

// Restores a stored member: copies size bytes from the archive stream in to
// the member stream out directly between their files and leaves their CRC
// in crc.  The bytes move in blocks of up to 128 KiB (inside the host where
// it can: dos::copy);
// each block is then taken in chunks of 4096: counted in expsize, added to
// the CRC and shown on the meter, chunk by chunk, as a copy of 4096 bytes at
// a time would show them.  Counting the chunks in expsize makes the meter
// reach 100 per cent after an archive's last chunk, stored members included.
// A short read ends the run with error 13 and the archive's name, a short
// write with error 14 and the member file's name; a block that is not
// written in full reaches neither the CRC nor the meter.  Afterwards both
// streams continue where the copy stopped.  Size 0 touches neither file.
void copyfile(dos::Stream* in, dos::Stream* out, uint32_t size) {
  crc = 0;
  if (size == 0) return;
  if (dos::salign(in) != 0) error(13, infname);
  if (dos::salign(out) != 0) error(14, outfname);
  while (size > 0) {
    unsigned n = size < COPY_BLOCK ? size : COPY_BLOCK;
    const unsigned char* bytes = copybuf;
    int side = 0;
    if (dos::copy(in->handle, out->handle, n, copybuf, &side) != 0) {
      if (side == 0) error(13, infname);
      error(14, outfname);
    }
    size -= n;
    for (unsigned i = 0; i < n; i += COPY_CHUNK) {
      unsigned k = n - i < COPY_CHUNK ? n - i : COPY_CHUNK;
      expsize = static_cast<int32_t>(static_cast<uint32_t>(expsize) + k);
      crcsub(bytes + i, k);
    }
  }
  dos::sreattach(in);
  dos::sreattach(out);
}

}  // namespace expak
