// SPDX-License-Identifier: MIT
// Archive headers and archive opening.
//
// An archive is any number of leading bytes (a self-extracting program, for
// one), then members, each a level-0 header followed by PacSiz data bytes,
// then an end marker, a single 0 byte.  The end of the file, or the first
// header that fails validation, ends the sequence as the marker does.
//
// Header on disk (little-endian, unaligned), read byte for byte into LzHead:
//   0  HeadSiz   header bytes after offset 1; 0 ends the archive
//   1  HeadChk   sum of the HeadSiz bytes from offset 2, mod 256
//   2  HeadID    method, 5 bytes
//   7  PacSiz    data bytes after the header
//  11  OrgSiz    restored length
//  15  Ftime     DOS time (low 16 bits), DOS date (high 16 bits)
//  19  Attr      DOS attribute word
//  21  n         name length
//  22  name      n bytes, directories separated by '\\'
//  22+n CRC      16 bits, present exactly when HeadSiz - n == 22
#include <bit>
#include <cstring>

#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/util.h"

namespace expak {

const char IDpat[4][6] = {
    "-lz4-",  // 0: stored
    "-lz5-",  // 1: DecodeOld
    "-lh0-",  // 2: stored
    "-lh1-",  // 3: Decode
};

constexpr int MAXHEAD = 98;     // largest HeadSiz accepted
constexpr int NAMEOFS = 22;     // offset of the name bytes in a header
constexpr int SCANSIZE = 2048;  // bytes searched for the first header

namespace {

// Multi-byte fields are little-endian on disk; on a big-endian host they are
// turned round after the header has been read and checked.
uint32_t le32(uint32_t v) { return std::endian::native == std::endian::little ? v : __builtin_bswap32(v); }
uint16_t le16(uint16_t v) { return std::endian::native == std::endian::little ? v : __builtin_bswap16(v); }

}  // namespace

// Opens the archive named by arcname into file1 and leaves it at the first
// header; infname names the archive from here on.  Does not return when the
// archive cannot be opened (error 25 for access denied, else 5), when its
// first 2048 bytes hold no method signature "-l?" "?-" (error 11), or when
// reading it fails (error 13).  The first signature is taken for the first
// header's method ID, without further checks: gethdr validates the header.
// A signature at offset 0 or 1 leaves no room for the two bytes in front of
// it: the stream is then put at the end of the file and the archive yields
// no members.
void openarc1() {
  infname = arcname;
  file1 = e_fopen(arcname, "rb", 5);
  int n = static_cast<int>(dos::sread(buf2, SCANSIZE, file1));
  if (dos::serror(file1)) error(13, infname);
  int i = 0;
  while (i <= n - 6 && !(buf2[i] == '-' && buf2[i + 1] == 'l' && buf2[i + 4] == '-')) ++i;
  if (i > n - 6) error(11, arcname);
  int rc = i >= 2 ? dos::sseek(file1, i - 2, dos::SEEK_FROM_START)
                  : dos::sseek(file1, 0, dos::SEEK_FROM_END);
  if (rc != 0) error(13, infname);
}

// Returns the checksum of h: the sum of its HeadSiz bytes from offset 2 on,
// modulo 256.
uint8_t mksum(const LzHead* h) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(h) + 2;
  unsigned sum = 0;
  for (int i = 0; i < h->HeadSiz; ++i) sum += b[i];
  return static_cast<uint8_t>(sum);
}

// Reads the header at the current position of arc into h and its name into
// filename (a '/' in it taken as the separator '\\').  Returns a pointer to the base name inside filename (after its
// last '\\', else after its first ':', else its start), with arc at the
// member's first data byte; or nullptr at the end of the archive: the end
// marker, the end of the file, a size byte above 98, a short header, a
// checksum that differs, or a name longer than the header holds
// (n > HeadSiz - 20).  Nothing is reported for those.  A read that fails
// (an unreadable sector, not the end of the file) is no end of the archive:
// error 13 with the archive's name, so that a damaged disk does not pass for
// a complete restore.
char* gethdr(dos::Stream* arc, LzHead* h) {
  int c = dos::sgetc(arc);
  if (c == dos::S_EOF && dos::serror(arc)) error(13, infname);
  if (c == dos::S_EOF || c == 0 || c > MAXHEAD) return nullptr;
  h->HeadSiz = static_cast<uint8_t>(c);
  size_t want = static_cast<size_t>(h->HeadSiz) + 1;
  if (dos::sread(&h->HeadChk, want, arc) != want) {
    if (dos::serror(arc)) error(13, infname);
    return nullptr;
  }
  if (mksum(h) != h->HeadChk) return nullptr;
  int n = h->Fname[0];
  if (n > h->HeadSiz + 2 - NAMEOFS) return nullptr;  // name beyond the header
  h->PacSiz = le32(h->PacSiz);
  h->OrgSiz = le32(h->OrgSiz);
  h->Ftime.u = le32(h->Ftime.u);
  h->Attr = le16(h->Attr);
  int k = 0;
  while (k < n && h->Fname[1 + k] != 0) {
    filename[k] = static_cast<char>(h->Fname[1 + k]);
    ++k;
  }
  filename[k] = 0;
  // DOS, and the host with it, takes '/' as a directory separator as much
  // as '\\'.  A stored '/' becomes '\\' so that every test of the name (its
  // base name, its directories, a ".." among them) sees the directories the
  // host will see; a trail byte is never taken for one.
  for (char* q = filename; *q; ++q) {
    if (dbcs::is_lead(static_cast<unsigned char>(*q))) {
      if (!q[1]) break;
      ++q;
    } else if (*q == '/') {
      *q = '\\';
    }
  }
  if (char* q = j_strrchr(filename, '\\')) return q + 1;
  if (char* q = j_strchr(filename, ':')) return q + 1;
  return filename;
}

// Returns the index of the method ID at h in IDpat (5 bytes compared exactly,
// from index 3 down), or -1.
int tstID(const char* h) {
  for (int i = 3; i >= 0; --i)
    if (std::memcmp(h, IDpat[i], 5) == 0) return i;
  return -1;
}

// Sets total to the sum of OrgSiz over the archive's members (wrapping at 32
// bits), reading only the headers and seeking over the data; the archive is
// opened and closed again.  A seek that fails ends the count there.
void list() {
  LzHead h;
  openarc1();
  total = 0;
  while (gethdr(file1, &h)) {
    total += h.OrgSiz;
    if (dos::sseek(file1, h.PacSiz, dos::SEEK_FROM_CUR) != 0) break;
  }
  dos::Stream* s = file1;
  file1 = nullptr;
  dos::sclose(s);
}

}  // namespace expak
