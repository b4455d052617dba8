// SPDX-License-Identifier: MIT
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
// one symbol or item at a time and shares no code or table with the
// product (tests/plain_decode.h; for -lh1- the independent model of
// tests/lh1_model.h).
#include <cstdint>
#include <string>

#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/huf.h"
#include "expak/lzs.h"
#include "fuzz/check.h"
#include "fuzz/seam.h"
#include "tests/plain_decode.h"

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

#if FUZZ_METHOD == 1
  plaindecode::Result ref = plaindecode::lh1(data + 3, size - 3, n);
#else
  plaindecode::Result ref = plaindecode::lz5(data + 3, size - 3, n);
#endif
  FUZZ_CHECK(out == ref.out);
  FUZZ_CHECK(consumed == ref.consumed);
#if FUZZ_METHOD == 1
  FUZZ_CHECK(!ref.model || (buf == ref.buf && bits == ref.len));  // an empty member sets up no model
#else
  (void)buf;
  (void)bits;
#endif
  return 0;
}
