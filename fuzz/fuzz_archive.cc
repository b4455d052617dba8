// SPDX-License-Identifier: MIT
// Archive opening and the header walk on arbitrary bytes.
//
// The input is the whole archive file.  Two walks are made over it:
//  - the file walk, as a run makes it: the bytes are written to a scratch
//    file, arcname names it, list() sums the sizes and openarc1() finds the
//    first header (error 11 when there is no signature, caught by the seam);
//    then gethdr() reads each header from file1, tstID() looks its method up
//    and the walk seeks to the next header by absolute position.
//  - the memory walk, over a memory stream from the same first header,
//    seeking over PacSiz as list() does.
// Checked: every name gethdr() gives is terminated within its 80-byte area
// and no longer than the header's name length, the base name lies inside it
// and holds no '\\', the checksum of an accepted header is right, the walk
// ends, and both walks sum the same total.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/util.h"
#include "fuzz/check.h"
#include "fuzz/seam.h"

using namespace expak;

namespace {

std::string scratch_host, scratch_dos;

void check_header(const LzHead* h, const char* base) {
  FUZZ_CHECK(h->HeadSiz >= 1 && h->HeadSiz <= 98);
  FUZZ_CHECK(mksum(h) == h->HeadChk);
  size_t len = strnlen(filename, NAMESIZE);
  FUZZ_CHECK(len < static_cast<size_t>(NAMESIZE));
  FUZZ_CHECK(len <= h->Fname[0]);
  FUZZ_CHECK(base >= filename && base <= filename + len);
  // No separator after the base name's start (a trail byte 0x5C is none).
  FUZZ_CHECK(j_strchr(base, '\\') == nullptr || base == filename);
  int id = tstID(h->HeadID);
  FUZZ_CHECK(id >= -1 && id <= 3);
  if (id >= 0) FUZZ_CHECK(std::memcmp(h->HeadID, IDpat[id], 5) == 0);
}

// Walks the headers of s from its current position; returns the size sum.
uint32_t walk(dos::Stream* s, bool absolute) {
  uint32_t sum = 0;
  LzHead h;
  for (int guard = 0;; ++guard) {
    FUZZ_CHECK(guard < 1 << 20);  // every header takes at least two bytes
    int64_t at = dos::stell(s);
    char* base = gethdr(s, &h);
    if (!base) break;
    check_header(&h, base);
    int64_t data = dos::stell(s);
    FUZZ_CHECK(data == at + h.HeadSiz + 2);
    sum += h.OrgSiz;
    int rc = absolute ? dos::sseek(s, data + static_cast<int64_t>(h.PacSiz), dos::SEEK_FROM_START)
                      : dos::sseek(s, h.PacSiz, dos::SEEK_FROM_CUR);
    if (rc != 0) break;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* t = std::getenv("TMPDIR");
  std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (t && *t ? t : "/tmp");
  scratch_host = dir + "/fuzzarc-" + std::to_string(getpid()) + ".lzh";
  // The host root is a drive of its own: the scratch file as a DOS path.
  scratch_dos = scratch_host;
  for (char& c : scratch_dos)
    if (c == '/') c = '\\';
  std::atexit([] { ::unlink(scratch_host.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  FILE* f = std::fopen(scratch_host.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::snprintf(arcname, sizeof arcname, "%s", scratch_dos.c_str());

  int code = 0;
  int64_t first = -1;
  uint32_t file_total = 0;
  fuzzseam::Outcome o = fuzzseam::guarded(
      [&] {
        list();
        FUZZ_CHECK(file1 == nullptr);
        openarc1();
        first = dos::stell(file1);
        file_total = walk(file1, true);
        dos::Stream* s = file1;
        file1 = nullptr;
        dos::sclose(s);
      },
      &code);
  FUZZ_CHECK(file1 == nullptr);
  if (o != fuzzseam::RETURNED) {
    // Only "no header signature" can end a walk over a readable file.
    FUZZ_CHECK(o == fuzzseam::ERROR && code == 11);
    return 0;
  }
  FUZZ_CHECK(file_total == total);
  FUZZ_CHECK(first >= 0 && static_cast<size_t>(first) <= size);

  dos::Stream* m = dos::sopen_memory(data, size);
  dos::ssetbuf(m, buf2, BUFSIZE);
  if (dos::sseek(m, first, dos::SEEK_FROM_START) == 0) FUZZ_CHECK(walk(m, false) == total);
  dos::sclose(m);
  return 0;
}
