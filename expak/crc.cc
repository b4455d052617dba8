// CRC-16, the output stage and the copy of stored members (see lzs.h).
//
// The CRC is CRC-16/ARC: polynomial 0x8005 taken reflected (feedback
// constant 0xA001), initial value 0, no final exclusive or.  It runs over
// whole blocks: each full 4096-byte output buffer just before it is written,
// the rest of the buffer at a member's end, and each chunk of a stored
// member.  These block points are also where the meter is redrawn.
#include <cstring>

#include "dos/file.h"
#include "expak/expak.h"
#include "expak/lzs.h"

namespace expak {

uint16_t crctbl[256];
uint32_t crcblocks;

namespace {

constexpr unsigned CRC_POLY = 0xA001;  // 0x8005 reflected
constexpr unsigned COPY_CHUNK = 4096;  // stored members move in chunks of this size

// crcslice[k][b]: the CRC of byte b followed by k zero bytes, from crctbl.
// With it eight bytes take eight look-ups and no dependent step between
// them; the result is the same as eight steps of the byte table.
uint16_t crcslice[8][256];

// Adds n bytes at p to the CRC c and returns it.
uint16_t crcrun(unsigned c, const unsigned char* p, size_t n) {
  while (n >= 8) {
    c = crcslice[7][(p[0] ^ c) & 0xFF] ^ crcslice[6][(p[1] ^ (c >> 8)) & 0xFF] ^
        crcslice[5][p[2]] ^ crcslice[4][p[3]] ^ crcslice[3][p[4]] ^ crcslice[2][p[5]] ^
        crcslice[1][p[6]] ^ crcslice[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- != 0) c = (c >> 8) ^ crctbl[(c ^ *p++) & 0xFF];
  return static_cast<uint16_t>(c);
}

}  // namespace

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
// the member stream out directly between their files, in chunks of 4096
// through buf2, and leaves their CRC in crc.  Each chunk is read, written,
// counted in expsize and then taken by getcrc, which redraws the meter; so
// the meter counts stored bytes as the decoders count theirs and shows 100
// per cent after an archive's last chunk.  A short read ends the run with
// error 13 and the archive's name, a short write with error 14 and the
// member file's name.  Afterwards both streams continue where the copy
// stopped.  Size 0 touches neither file.
void copyfile(dos::Stream* in, dos::Stream* out, uint32_t size) {
  crc = 0;
  if (size == 0) return;
  if (dos::salign(in) != 0) error(13, infname);
  if (dos::salign(out) != 0) error(14, outfname);
  while (size > 0) {
    unsigned n = size < COPY_CHUNK ? size : COPY_CHUNK;
    unsigned got = 0, put = 0;
    if (dos::read(in->handle, buf2, n, &got) != 0 || got < n) error(13, infname);
    if (dos::write(out->handle, buf2, n, &put) != 0 || put < n) error(14, outfname);
    size -= n;
    expsize = static_cast<int32_t>(static_cast<uint32_t>(expsize) + n);
    getcrc(n);
  }
  dos::sreattach(in);
  dos::sreattach(out);
}

}  // namespace expak
