// SPDX-License-Identifier: MIT
// The copy of stored members (copyfile) on arbitrary data and sizes.
//
// Input: a byte k (read-ahead: k bytes are taken through the archive
// stream's buffer first, as a header read leaves the stream part-way through
// its buffer), a byte j (j bytes are put to the member stream first), two
// bytes of copy size, then the archive data.  Sizes run past the data too:
// the archive ends inside the member.
//
// Checked: when the data holds the size, the member file gets exactly the
// bytes that follow the read-ahead, after the j bytes put before, crc is
// their CRC-16, and the archive stream goes on directly behind them; when it
// does not, the copy ends with error 13 and nothing past the data is
// written.
#include <cstdint>
#include <cstring>
#include <string>

#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/lzs.h"
#include "fuzz/check.h"
#include "fuzz/seam.h"

using namespace expak;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mkcrc();
  initmeter(1, 2, 15, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t k = data[0], j = data[1];
  uint32_t n = static_cast<uint32_t>(data[2] | data[3] << 8) * 3;
  const uint8_t* arc = data + 4;
  size_t arclen = size - 4;
  if (k > arclen) k = arclen;

  std::string out;
  dos::Stream* in = dos::sopen_memory(arc, arclen);
  dos::ssetbuf(in, buf2, BUFSIZE);
  dos::Stream* o = dos::sopen_sink(&out);
  dos::ssetbuf(o, buf3, BUFSIZE);
  for (size_t i = 0; i < k; ++i) FUZZ_CHECK(dos::sgetc(in) == arc[i]);
  for (size_t i = 0; i < j; ++i) dos::sputc('a' + static_cast<int>(i % 26), o);
  infname = "ARCHIVE.LZH";
  outfname = "MEMBER";
  crc = 0x1234;
  expsize = 0;
  total = n;
  int code = 0;
  fuzzseam::Outcome r = fuzzseam::guarded([&] { copyfile(in, o, n); }, &code);
  bool fits = arclen - k >= n;
  if (fits) {
    FUZZ_CHECK(r == fuzzseam::RETURNED);
    FUZZ_CHECK(dos::sflush(o) == 0);
    FUZZ_CHECK(out.size() == j + n);
    for (size_t i = 0; i < j; ++i) FUZZ_CHECK(out[i] == 'a' + static_cast<int>(i % 26));
    FUZZ_CHECK(std::memcmp(out.data() + j, arc + k, n) == 0);
    FUZZ_CHECK(crc == fuzzcheck::crc16(arc + k, n));
    int next = dos::sgetc(in);
    FUZZ_CHECK(next == (k + n < arclen ? arc[k + n] : dos::S_EOF));
  } else {
    FUZZ_CHECK(r == fuzzseam::ERROR && code == 13);
    dos::sflush(o);
    FUZZ_CHECK(out.size() <= j + (arclen - k));
  }
  dos::sclose(in);
  dos::sclose(o);
  return 0;
}
