// The -lh1- decoder (FUZZ_METHOD 1, Decode) or the -lz5- decoder
// (FUZZ_METHOD 5, DecodeOld) on arbitrary packed bytes.
//
// Input: two bytes of unpacked size (little-endian), of which only the low
// 12 bits count unless bit 0 of the third byte is set (then all 16 and, with
// bit 1 too, twice that, so that members past the model's first halving
// come up while most runs stay short), then the packed data.  The decoder reads a memory stream with the archive's buffer
// and writes, through the output stage, to a sink stream with the member
// file's buffer, as a run sets them up.
//
// Checked: the decoder ends; it produces at least the unpacked size and at
// most one match more (59 bytes for -lh1-, 17 for -lz5-); textsize and
// expsize account for every byte; crc is the CRC-16 of exactly the bytes
// written, however the buffer split them; and the bytes, the input taken
// and (-lh1-) the bit input left are those of a plain decoder that takes
// one symbol or item at a time (DecodeChar and DecodePosition for -lh1-).
#include <cstdint>
#include <string>

#include "dos/file.h"
#include "expak/expak.h"
#include "expak/huf.h"
#include "expak/lzs.h"
#include "fuzz/check.h"
#include "fuzz/seam.h"

using namespace expak;

#if FUZZ_METHOD == 1
#define DECODER Decode
constexpr int32_t MAX_OVERRUN = 59;
#elif FUZZ_METHOD == 5
#define DECODER DecodeOld
constexpr int32_t MAX_OVERRUN = 17;
#else
#error "FUZZ_METHOD must be 1 or 5"
#endif

namespace {

struct Plain {
  std::string out;
  int64_t consumed;
  unsigned buf, len;  // -lh1-: iobuf and iolen at the end
};

// The member decoded one symbol or item at a time, a byte at a time into
// the ring, from the same packed bytes and buffer size.
Plain plain_decode(const uint8_t* data, size_t size, int32_t n) {
  Plain p;
  infile = dos::sopen_memory(data, size);
  dos::ssetbuf(infile, buf2, BUFSIZE);
  InitBuf();
#if FUZZ_METHOD == 1
  if (n > 0) StartModel();  // Decode leaves the bit input alone for an empty member
  unsigned r = RING_SIZE - F;
  for (int32_t ts = n; ts > 0;) {
    int c = DecodeChar();
    unsigned len = 1, q = r;
    if (c >= 256) {
      q = (r - static_cast<unsigned>(DecodePosition()) - 1) & RING_MASK;
      len = static_cast<unsigned>(c) - 253;
    } else {
      text_buf[q] = static_cast<unsigned char>(c);
    }
    for (unsigned k = 0; k < len; k++) {
      text_buf[r] = text_buf[q];
      p.out.push_back(static_cast<char>(text_buf[r]));
      q = (q + 1) & RING_MASK;
      r = (r + 1) & RING_MASK;
    }
    ts -= static_cast<int32_t>(len);
  }
  p.buf = iobuf;
  p.len = iolen;
#else
  unsigned r = RING_SIZE - 18, flags = 0, mask = 0x80;
  auto next = [] { return static_cast<unsigned>(dos::sgetc(infile)) & 0xFF; };  // 0xFF past the end
  for (int32_t ts = n; ts > 0;) {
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
    for (unsigned k = 0; k < len; k++) {
      text_buf[r] = text_buf[q];
      p.out.push_back(static_cast<char>(text_buf[r]));
      q = (q + 1) & RING_MASK;
      r = (r + 1) & RING_MASK;
    }
    ts -= static_cast<int32_t>(len);
  }
  p.buf = p.len = 0;
#endif
  p.consumed = dos::stell(infile);
  dos::sclose(infile);
  infile = nullptr;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mkcrc();
  // The meter draws into the in-memory screen, not a terminal.
  initmeter(1, 2, 15, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int32_t n = data[0] | data[1] << 8;
  if (!(data[2] & 1)) n &= 0xFFF;
  else if (data[2] & 2) n *= 2;

  std::string out;
  infile = dos::sopen_memory(data + 3, size - 3);
  dos::ssetbuf(infile, buf2, BUFSIZE);
  outfile = dos::sopen_sink(&out);
  dos::ssetbuf(outfile, buf3, BUFSIZE);
  textsize = n;
  crc = 0;
  expsize = 0;
  total = static_cast<uint32_t>(n);
  int code = 0;
  fuzzseam::Outcome o = fuzzseam::guarded([] { DECODER(); }, &code);
  FUZZ_CHECK(o == fuzzseam::RETURNED);  // a sink never refuses a write
  FUZZ_CHECK(dos::sflush(outfile) == 0);

  int32_t len = static_cast<int32_t>(out.size());
  FUZZ_CHECK(len >= n && len <= n + (n ? MAX_OVERRUN : 0));
  FUZZ_CHECK(textsize == n - len);
  FUZZ_CHECK(expsize == len);
  FUZZ_CHECK(crc == fuzzcheck::crc16(out));
  int64_t consumed = dos::stell(infile);
  unsigned buf = iobuf, bits = iolen;
  dos::sclose(infile);
  dos::sclose(outfile);
  infile = outfile = nullptr;

  Plain ref = plain_decode(data + 3, size - 3, n);
  FUZZ_CHECK(out == ref.out);
  FUZZ_CHECK(consumed == ref.consumed);
#if FUZZ_METHOD == 1
  FUZZ_CHECK(buf == ref.buf && bits == ref.len);
#else
  (void)buf;
  (void)bits;
#endif
  return 0;
}
