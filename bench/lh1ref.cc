// SPDX-License-Identifier: MIT
// lh1ref: the yardstick of the -lh1- rows of bench/run.sh.  A
// straightforward extractor of plain LZH archives with level-0 headers:
// each -lh1- member decoded one bit at a time through the adaptive tree as
// the method defines it, with a one-pass update per symbol and the rebuild
// at the weight limit; stored members (-lh0-, -lz4-) copied.  Files are
// written with fopen/fwrite into the directory given, under their stored
// names; the CRC-16 of each is checked.  It shares no code with expak.
//
//   lh1ref ARCHIVE DIR
//
// Exit status 0, or 1 with a message for a member it cannot restore (an
// unknown method, a bad CRC, a file it cannot write).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int NSYM = 314;            // literals 0..255, match lengths 3..60
constexpr int NODES = 2 * NSYM - 1;  // 627; a son value of NODES or more marks a leaf
constexpr int TOP = NODES - 1;       // the root's position
constexpr unsigned LIMIT = 0x8000;   // root weight that halves the tree first

uint16_t wt[NODES + 1];        // weights by position; wt[NODES] = 0xFFFF ends the search
uint16_t sn[NODES];            // first child, or NODES + symbol
uint16_t up[NODES + NSYM];     // parent of a position; up[NODES + s] = leaf of s

// Packed input of one member, read bit by bit: 16 pending bits at most;
// two-byte refill (0xFF past the end) for symbols, one-byte refill (0x00
// past the end) for positions.
const uint8_t* in;
size_t inpos, inlen;
unsigned bits, nbits;

unsigned byte_or(unsigned fill) { return inpos < inlen ? in[inpos++] : fill; }

void start() {
  for (int s = 0; s < NSYM; s++) {
    wt[s] = 1;
    sn[s] = static_cast<uint16_t>(NODES + s);
    up[NODES + s] = static_cast<uint16_t>(s);
  }
  for (int j = NSYM, i = 0; j < NODES; j++, i += 2) {
    wt[j] = static_cast<uint16_t>(wt[i] + wt[i + 1]);
    sn[j] = static_cast<uint16_t>(i);
    up[i] = up[i + 1] = static_cast<uint16_t>(j);
  }
  wt[NODES] = 0xFFFF;
  up[TOP] = 0;
  bits = nbits = 0;
}

// The rebuild with halved leaf weights: leaves gathered in order, then each
// new node inserted above the nodes of equal weight, moving those above up.
void halve() {
  int j = 0;
  for (int i = 0; i < NODES; i++) {
    if (sn[i] >= NODES) {
      wt[j] = static_cast<uint16_t>((wt[i] + 1) / 2);
      sn[j] = sn[i];
      j++;
    }
  }
  for (int i = 0, k = NSYM; k < NODES; i += 2, k++) {
    unsigned f = wt[i] + wt[i + 1];
    int at = k - 1;
    while (f < wt[at]) at--;
    at++;
    memmove(wt + at + 1, wt + at, (k - at) * sizeof wt[0]);
    memmove(sn + at + 1, sn + at, (k - at) * sizeof sn[0]);
    wt[at] = static_cast<uint16_t>(f);
    sn[at] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < NODES; i++) {
    unsigned k = sn[i];
    up[k] = static_cast<uint16_t>(i);
    if (k < NODES) up[k + 1] = static_cast<uint16_t>(i);
  }
}

void count(int s) {
  if (wt[TOP] >= LIMIT) halve();
  unsigned p = up[NODES + s];
  do {
    unsigned k = ++wt[p];
    if (k > wt[p + 1]) {
      unsigned l = p + 1;
      while (k > wt[l + 1]) l++;
      wt[p] = wt[l];
      wt[l] = static_cast<uint16_t>(k);
      unsigned i = sn[p], j = sn[l];
      up[i] = static_cast<uint16_t>(l);
      if (i < NODES) up[i + 1] = static_cast<uint16_t>(l);
      sn[l] = static_cast<uint16_t>(i);
      up[j] = static_cast<uint16_t>(p);
      if (j < NODES) up[j + 1] = static_cast<uint16_t>(p);
      sn[p] = static_cast<uint16_t>(j);
      p = l;
    }
    p = up[p];
  } while (p != 0);
}

void fill2() {
  unsigned hi = byte_or(0xFF);
  bits = hi << 8 | byte_or(0xFF);
  nbits = 16;
}

int symbol() {
  unsigned n = sn[TOP];
  if (nbits == 0) fill2();
  while (n < NODES) {
    n = sn[n + (bits >> 15)];
    bits = (bits << 1) & 0xFFFF;
    if (--nbits == 0) fill2();
  }
  int s = static_cast<int>(n) - NODES;
  count(s);
  return s;
}

// n bits (1..8), one-byte refill first when 8 or fewer are pending.
unsigned take(unsigned n) {
  if (nbits <= 8) {
    bits |= byte_or(0x00) << (8 - nbits);
    nbits += 8;
  }
  unsigned v = bits >> (16 - n);
  bits = (bits << n) & 0xFFFF;
  nbits -= n;
  return v;
}

// A position: the code of its upper 6 bits (3 to 8 bits, canonical, from
// the lengths 3, 4 x3, 5 x8, 6 x12, 7 x24, 8 x16), then the lower 6 bits.
// The first 8 bits are taken at once, then the rest, as the method does.
unsigned position() {
  static uint8_t ucode[256], ulen[256];
  if (ulen[0] == 0) {
    unsigned code = 0, len = 3;
    for (unsigned u = 0; u < 64; u++) {
      unsigned l = u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
      if (u > 0) code = (code + 1) << (l - len);
      len = l;
      for (unsigned b = code << (8 - l); b < (code + 1) << (8 - l); b++) {
        ucode[b] = static_cast<uint8_t>(u);
        ulen[b] = static_cast<uint8_t>(l);
      }
    }
  }
  unsigned b = take(8);
  unsigned l = ulen[b], rest = take(l - 2);
  return ucode[b] << 6 | (((b << (l - 2)) | rest) & 0x3F);
}

uint16_t crctab[256];

struct Out {
  FILE* f;
  uint16_t crc = 0;
  unsigned char buf[4096];
  size_t n = 0;
  bool ok = true;
  void put(unsigned char c) {
    crc = static_cast<uint16_t>((crc >> 8) ^ crctab[(crc ^ c) & 0xFF]);
    buf[n++] = c;
    if (n == sizeof buf) flush();
  }
  void flush() {
    if (n && fwrite(buf, 1, n, f) != n) ok = false;
    n = 0;
  }
};

// Decodes one member of size bytes to o.
void lh1(size_t size, Out& o) {
  static unsigned char ring[4096];
  unsigned p = 0;
  for (int v = 0; v < 256; v++)
    for (int k = 0; k < 13; k++) ring[p++] = static_cast<unsigned char>(v);
  for (int v = 0; v < 256; v++) ring[p++] = static_cast<unsigned char>(v);
  for (int v = 255; v >= 0; v--) ring[p++] = static_cast<unsigned char>(v);
  while (p < 3968) ring[p++] = 0;
  while (p < 4096) ring[p++] = ' ';
  if (size == 0) return;
  start();
  unsigned r = 4096 - 60;
  size_t done = 0;
  while (done < size) {
    int c = symbol();
    if (c < 256) {
      ring[r] = static_cast<unsigned char>(c);
      o.put(static_cast<unsigned char>(c));
      r = (r + 1) & 0xFFF;
      done++;
    } else {
      unsigned q = (r - position() - 1) & 0xFFF, n = static_cast<unsigned>(c) - 253;
      for (unsigned k = 0; k < n; k++) {
        ring[r] = ring[q];
        o.put(ring[r]);
        q = (q + 1) & 0xFFF;
        r = (r + 1) & 0xFFF;
      }
      done += n;
    }
  }
}

uint32_t le(const unsigned char* b, int n) {
  uint32_t v = 0;
  for (int i = n; i-- > 0;) v = v << 8 | b[i];
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: lh1ref ARCHIVE DIR\n");
    return 2;
  }
  for (unsigned i = 0; i < 256; i++) {
    unsigned r = i;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    crctab[i] = static_cast<uint16_t>(r);
  }
  FILE* a = fopen(argv[1], "rb");
  if (!a) {
    perror(argv[1]);
    return 1;
  }
  int status = 0;
  std::vector<unsigned char> data;
  unsigned char h[256];
  while (fread(h, 1, 1, a) == 1 && h[0] != 0) {
    if (fread(h + 1, 1, h[0] + 1u, a) != h[0] + 1u) break;
    uint32_t pac = le(h + 7, 4), org = le(h + 11, 4);
    unsigned nlen = h[21];
    std::string name(reinterpret_cast<char*>(h + 22), nlen);
    bool hascrc = h[0] - nlen == 22;
    uint16_t want = hascrc ? static_cast<uint16_t>(le(h + 22 + nlen, 2)) : 0;
    data.resize(pac);
    if (fread(data.data(), 1, pac, a) != pac) {
      fprintf(stderr, "%s: archive ends early\n", name.c_str());
      return 1;
    }
    std::string path = std::string(argv[2]) + "/" + name;
    Out o;
    o.f = fopen(path.c_str(), "wb");
    if (!o.f) {
      perror(path.c_str());
      return 1;
    }
    if (!memcmp(h + 2, "-lh1-", 5)) {
      in = data.data();
      inpos = 0;
      inlen = pac;
      lh1(org, o);
    } else if (!memcmp(h + 2, "-lh0-", 5) || !memcmp(h + 2, "-lz4-", 5)) {
      for (size_t i = 0; i < pac; i++) o.put(data[i]);
    } else {
      fprintf(stderr, "%s: method not handled\n", name.c_str());
      status = 1;
    }
    o.flush();
    if (fclose(o.f) != 0 || !o.ok) {
      fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
    if (hascrc && o.crc != want) {
      fprintf(stderr, "%s: CRC error\n", name.c_str());
      status = 1;
    }
  }
  fclose(a);
  return status;
}
