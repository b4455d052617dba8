// SPDX-License-Identifier: MIT
// The -lh1- and -lz5- decoders over the 4096-byte ring (see lzs.h).
//
// Both decoders keep their cursors in locals: the write position r, the
// output put position and its end, the bit buffer (-lh1-) or the input
// position (-lz5-), and the counts textsize and expsize.  The counts and the
// output position go back to the shared state and the stream whenever the
// output stage takes over (a full buffer: crcputc redraws the meter with
// expsize) and at the end.
//
// textsize comes from the header's OrgSiz, an unsigned 32-bit size, and a
// member of 2 GiB or more reads there as a negative number.  Both decoders
// take it as that unsigned size (0..4294967295) in a 64-bit local count: such
// a member is restored in full, and no count overflows.  At the end
// textsize is 0, or minus the bytes the last match ran over the size.
//
// The -lh1- decoder walks the model's tree bit by bit, or, where it pays,
// through a table of its first levels kept in step with every exchange
// (rtab; see MODE_WIN), and updates the weights along the walk it recorded.
#include "expak/lzs.h"

#include <array>
#include <cstring>

#include "expak/expak.h"
#include "expak/huf.h"

namespace expak {

unsigned char text_buf[RING_SIZE];
uint32_t lh1tables;

namespace {

constexpr unsigned LZ5_START = RING_SIZE - 18;  // -lz5- write position at the start
constexpr unsigned LH1_START = RING_SIZE - F;   // -lh1- write position at the start

// The ring's initial contents: each byte value 13 times in ascending order
// (0..3327), 0x00..0xFF (3328..3583), 0xFF..0x00 (3584..3839), 128 bytes of
// 0x00 and 128 spaces.  Matches at the start of a member copy from here.
constexpr std::array<unsigned char, RING_SIZE> RING_INIT = [] {
  std::array<unsigned char, RING_SIZE> a{};
  int p = 0;
  for (int v = 0; v < 256; v++)
    for (int k = 0; k < 13; k++) a[p++] = static_cast<unsigned char>(v);
  for (int v = 0; v < 256; v++) a[p++] = static_cast<unsigned char>(v);
  for (int v = 255; v >= 0; v--) a[p++] = static_cast<unsigned char>(v);
  for (int k = 0; k < 128; k++) a[p++] = 0x00;
  for (int k = 0; k < 128; k++) a[p++] = 0x20;
  return a;
}();

// Puts byte c at the output cursor op (room up to oe).  When there is no
// room the cursor and the counts ts/es go back to outfile and the shared
// state, crcputc takes the full buffer, and the cursor is taken up again.
[[gnu::always_inline]] inline void emit(unsigned c, unsigned char*& op, unsigned char*& oe, int64_t ts, uint32_t es) {
  if (op < oe) {
    *op++ = static_cast<unsigned char>(c);
    return;
  }
  outfile->ptr = op;
  textsize = static_cast<int32_t>(ts);
  expsize = static_cast<int32_t>(es);
  crcputc(static_cast<int>(c), outfile);
  op = outfile->ptr;
  oe = outfile->wend;
}

// Copies 16 bytes from s to d1 and d2.
[[gnu::always_inline]] inline void copy16(unsigned char* d1, unsigned char* d2, const unsigned char* s) {
  uint8_t a[16];
  memcpy(a, s, 16);
  memcpy(d1, a, 16);
  memcpy(d2, a, 16);
}

// Copies a match of n bytes (1..60) from ring position q to the write
// position r and emits it; returns the new write position.  The result is
// that of copying one byte at a time, each source byte read after the
// previous one was stored: a source less than n bytes behind r repeats the
// bytes between them, a source equal to r copies the ring's bytes as they
// stand.  Away from the ring's end and with room in the output, the copy
// goes by 16-byte blocks, two or four of them, each loaded before it is
// stored: with the source at least 16 or at least n bytes behind (or at
// r), no block reads a byte of this copy that a later block stores.  The
// ring bytes that the last block stores past the match are put back; the
// output's bytes past it are overwritten by the bytes that follow.
[[gnu::always_inline]] inline unsigned copymatch(unsigned q, unsigned r, unsigned n, unsigned char*& op,
                          unsigned char*& oe, int64_t ts, uint32_t es) {
  unsigned dist = (r - q) & RING_MASK;
  if (q <= RING_SIZE - 64 && r <= RING_SIZE - 64 - 28 && static_cast<unsigned>(oe - op) >= 64) {
    unsigned char* d = text_buf + r;
    const unsigned char* s = text_buf + q;
    if (dist >= 16 || dist >= n || dist == 0) {
      uint8_t keep[32];
      memcpy(keep, d + n, 32);
      copy16(d, op, s);
      copy16(d + 16, op + 16, s + 16);
      if (n > 32) {
        copy16(d + 32, op + 32, s + 32);
        copy16(d + 48, op + 48, s + 48);
      }
      memcpy(d + n, keep, 32);
    } else if (dist == 1) {
      memset(d, *s, n);  // a run of the byte written last
      memset(op, *s, n);
    } else {
      for (unsigned i = 0; i < n; i++) op[i] = d[i] = s[i];  // a repeating run: s lies dist below d
    }
    op += n;
    return (r + n) & RING_MASK;
  }
  do {
    unsigned b = text_buf[q];
    text_buf[r] = static_cast<unsigned char>(b);
    emit(b, op, oe, ts, es);
    q = (q + 1) & RING_MASK;
    r = (r + 1) & RING_MASK;
  } while (--n != 0);
  return r;
}

// The next byte of the input at ip (buffered up to ie), refilling the
// stream only when its buffer is empty; past the end of the input 0xFF.
[[gnu::always_inline]] inline unsigned getbyte(unsigned char*& ip, unsigned char*& ie, dos::Stream* s) {
  if (ip < ie) return *ip++;
  s->ptr = ip;
  int c = dos::sfilbuf(s);
  ip = s->ptr;
  ie = s->rend;
  return static_cast<unsigned>(c) & 0xFF;
}

}  // namespace

// Writes the initial contents of the ring.
void InitBuf() { memcpy(text_buf, RING_INIT.data(), RING_SIZE); }

namespace {

// The -lh1- bit input for the inner loop.  Bits come from a 64-bit
// register bb (next bit at the top; bn of them taken from the stream, the
// bits below may already hold the start of the next byte), refilled with
// whole bytes from the stream buffer, never beyond in->rend.  Beside it the
// count vn that the 16-bit bit input of huf.h would have (iolen) is kept,
// so that the register holds (bn - vn) / 8 bytes that the 16-bit input
// would not have taken yet.  The bits are the stream's bits in order either
// way; the two inputs differ only at the end of the input, where the refill
// rules decide the fill bytes.  So near the end of the stream buffer the
// bytes read ahead go back to the stream and a symbol is read by the 16-bit
// input itself (DecodeCharPath, DecodePositionIn).
struct Bits {
  uint64_t bb;
  unsigned bn, vn;
  unsigned char* ip;
  unsigned char* ie;
};

// The longest code the fast path takes: the register holds at least 56
// bits after a refill, and a code of up to 24 bits and a position of up to
// 14 leave more than the 16 the 16-bit input may hold.  A tree whose root
// weight stays at most 0x8000 has no leaf deeper than 22.
constexpr unsigned FAST_DEPTH = 24;

// Tops the register up to 56..63 bits from the 8 bytes at ip (ie - ip >= 8).
[[gnu::always_inline]] inline void refill(Bits& x) {
  uint64_t w;
  memcpy(&w, x.ip, 8);
  w = __builtin_bswap64(w);
  x.bb |= w >> x.bn;
  x.ip += (63 - x.bn) >> 3;
  x.bn |= 56;
}

// Gives the bytes read ahead back to the stream and returns the 16-bit
// input's buffer (the vn pending bits, left-aligned).
[[gnu::always_inline]] inline unsigned tostream(const Bits& x, dos::Stream* in) {
  in->ptr = x.ip - (x.bn - x.vn) / 8;
  return static_cast<unsigned>(x.bb >> 48) & (0xFFFF0000u >> x.vn) & 0xFFFF;
}

// Takes the 16-bit input's state (buf, len) and the stream up again.
[[gnu::always_inline]] inline void fromstream(Bits& x, unsigned buf, unsigned len, dos::Stream* in) {
  x.bb = static_cast<uint64_t>(buf) << 48;
  x.bn = x.vn = len;
  x.ip = in->ptr;
  x.ie = in->rend;
}

// The root table: the tree's first ROOT_BITS levels read at once.  For
// every value of the next ROOT_BITS bits, rtab holds the son value reached
// by walking down along them from the root, stopping at a leaf or after
// ROOT_BITS steps (low 16 bits: T + symbol at a leaf, else the first child
// of the position reached), and the number of bits walked (high 16 bits);
// rwalk holds ROOT, then the positions passed down to the leaf, then PAD up
// to step ROOT_BITS, as updatewalk and updateroot take them.
//
// The table depends only on son[] of the positions within ROOT_BITS levels
// of the root.  An exchange changes son[] at its two positions and moves
// their subtrees, but the positions keep their parents and so their depth
// and code: the entries below an exchanged position within those levels
// are filled again.  rcode[x] is where position x stood when the table was
// last filled through it: its step d (low 4 bits) in the first row of its
// code (above), as one index into rwalk; that element names x exactly when
// x still lies within the table's levels.
constexpr unsigned ROOT_BITS = 8;
constexpr unsigned ROOT_SIZE = 1u << ROOT_BITS;
static_assert(ROOT_BITS + 8 <= 16, "a row holds ROOT, ROOT_BITS steps and the 8 that rootfill stores at once");
uint32_t rtab[ROOT_SIZE];
alignas(32) uint16_t rwalk[ROOT_SIZE][16];
uint16_t rcode[T];  // row * 16 + step of a position; 0 (the root's step): none

// The steps of a row below its leaf name PAD, a scratch weight with an
// upper neighbour of 0xFFFF: updateroot adds one to every step of a row
// alike, and PAD never has the weight above it.  It grows by at most
// ROOT_BITS a symbol and goes back to 0 at every choice of MODE_WIN.
constexpr unsigned PAD = T + 1;
static_assert(sizeof freq / sizeof freq[0] >= PAD + 2, "freq holds PAD and the weight above it");

// Fills the entries whose first dx bits are pre, the code of position x at
// depth dx (1..ROOT_BITS): x at walk step dx, and below it the subtree.
void rootfill(unsigned x, unsigned dx, unsigned pre) {
  rcode[x] = static_cast<uint16_t>((pre << (ROOT_BITS - dx)) * 16 + dx);
  unsigned c = son[x];
  if (dx == ROOT_BITS) {  // one entry
    rtab[pre] = c | ROOT_BITS << 16;
    rwalk[pre][ROOT_BITS] = static_cast<uint16_t>(x);
    return;
  }
  unsigned lo = pre << (ROOT_BITS - dx), hi = (pre + 1) << (ROOT_BITS - dx);
  if (c >= static_cast<unsigned>(T)) {  // a leaf above the last level: x at step dx, then PAD
    // Steps dx..dx + 7 of each row in one store (a row has 16).
    const uint16_t pat[8] = {static_cast<uint16_t>(x), PAD, PAD, PAD, PAD, PAD, PAD, PAD};
    for (unsigned i = lo; i < hi; i++) {
      rtab[i] = c | dx << 16;
      memcpy(&rwalk[i][dx], pat, sizeof pat);
    }
    return;
  }
  for (unsigned i = lo; i < hi; i++) rwalk[i][dx] = static_cast<uint16_t>(x);
  rootfill(c, dx + 1, pre << 1);
  rootfill(c + 1, dx + 1, pre << 1 | 1);
}

// Builds the whole root table from the tree as it stands.
void rootbuild() {
  lh1tables++;
  memset(rcode, 0, sizeof rcode);
  for (unsigned i = 0; i < ROOT_SIZE; i++) rwalk[i][0] = static_cast<uint16_t>(ROOT);
  unsigned c = son[ROOT];
  rootfill(c, 1, 0);
  rootfill(c + 1, 1, 1);
}

// Whether position x lies within the table's levels (see rcode); asked
// for the two positions of an exchange before the table is filled again.
[[gnu::always_inline]] inline bool inroot(unsigned x) {
  unsigned k = rcode[x];
  return rwalk[k >> 4][k & 15] == x;
}

// Entries filled again since the decoder last looked (see Decode).
unsigned rootwork;

// rootfill of position x again, out of line.  Its own step in its rows
// stays: only what lies below it is filled.
[[gnu::noinline]] void rootredo(unsigned x, unsigned d, unsigned pre) {
  unsigned c = son[x];
  if (c >= static_cast<unsigned>(T)) {
    rootfill(x, d, pre);
  } else {
    rootfill(c, d + 1, pre << 1);
    rootfill(c + 1, d + 1, pre << 1 | 1);
  }
}

// Fills the entries below position x, which lies within the table's
// levels, again.  At the last level that is one entry, whose walk (x at
// its step) stays: only its son value changes.
[[gnu::always_inline]] inline void rootagain(unsigned x) {
  unsigned k = rcode[x], d = k & 15, row = k >> 4;
  rootwork += ROOT_SIZE >> d;
  if (d == ROOT_BITS) rtab[row] = son[x] | ROOT_BITS << 16;
  else rootredo(x, d, row >> (ROOT_BITS - d));
}

// exchange of huf.h, keeping the root table in step.  The two positions'
// subtrees are disjoint (neither is above the other), so the two fills do
// not meet.
[[gnu::always_inline]] inline void xchange(unsigned p, unsigned l, unsigned k) {
  exchange(p, l, k);
  bool pin = inroot(p), lin = inroot(l);
  if (pin) rootagain(p);
  if (lin) rootagain(l);
}

// The exchange partner of position p (below ROOT) whose weight has grown
// to k: the highest position still lighter than k, found as update's
// upward search finds it (p + 1 is lighter).  The weights above p are
// sorted, so the partner is the top of the run of weight k - 1 that starts
// at p + 1.  After three steps, lead[w] is tried: the top of the last run
// of weight w that an exchange left (the partner less one), taken when it
// still is one (only a position above p can be).  Otherwise the search goes
// by doubling steps and then halving: runs of equal weights, as in a fresh
// or a halved model, cost their logarithm and not their length.
uint16_t lead[FREQ_LIMIT];

template <bool LEAD>
[[gnu::always_inline]] inline unsigned partner(unsigned p, unsigned k) {
  unsigned l = p + 1;
  if (k <= freq[l + 1]) return l;
  if (k <= freq[l + 2]) return l + 1;
  if (k <= freq[l + 3]) return l + 2;
  if constexpr (LEAD) {
    unsigned w = k - 1, h = lead[w];
    if (h > l && freq[h] == w && freq[h + 1] != w) return h;
  }
  unsigned lo = l + 3, hi, step = 4;  // freq[lo] < k <= freq[hi]
  for (;;) {
    hi = lo + step;
    if (hi >= static_cast<unsigned>(ROOT)) {
      hi = ROOT;
      break;
    }
    if (k <= freq[hi]) break;
    lo = hi;
    step <<= 1;
  }
  while (hi - lo > 1) {
    unsigned m = (lo + hi) / 2;
    if (freq[m] < k) lo = m;
    else hi = m;
  }
  return lo;
}

// update along a recorded walk: path[1..depth] are the positions passed
// from below the root to the leaf, path[0] is ROOT; true when it exchanged
// nodes.  freq[T] is 0 while the decoder runs, so that the root's increase
// ends the pass at the one test that also finds an exchange; no other
// position can exceed freq[ROOT] before the root is increased (its weight
// is at least one more than any other's), so the search for an exchange
// partner still stops below it.
// TABLE: whether the root table is kept in step with the exchanges.
template <bool TABLE>
[[gnu::always_inline]] inline bool updatewalk(const uint16_t* path, unsigned depth) {
  const uint16_t* pp = path + depth;
  uint16_t* f;
  unsigned k;
  do {
    f = freq + *pp--;
    k = static_cast<uint16_t>(*f + 1);
    *f = static_cast<uint16_t>(k);
  } while (k <= f[1]);
  unsigned p = static_cast<unsigned>(f - freq);
  if (p == static_cast<unsigned>(ROOT)) return false;
  for (;;) {  // from an exchange on, along the parent links
    unsigned l = partner<!TABLE>(p, k);
    if constexpr (!TABLE) lead[k - 1] = static_cast<uint16_t>(l - 1);  // p .. l - 1 now weigh k - 1
    if constexpr (TABLE) xchange(p, l, k);
    else exchange(p, l, k);
    p = prnt[l];
    for (;;) {
      k = freq[p] + 1u;
      freq[p] = static_cast<uint16_t>(k);
      if (k > freq[p + 1]) break;
      p = prnt[p];
    }
    if (p == static_cast<unsigned>(ROOT)) return true;
  }
}

// updatewalk for a walk of the root table (depth 1..ROOT_BITS; the row
// goes on with PAD up to step ROOT_BITS).  When no position on the walk has
// the weight of its upper neighbour, no exchange follows and every weight
// on it grows by one: all ROOT_BITS steps are compared first, then
// increased, without a branch per step.  The weights are sorted, so a step
// is lighter than its upper neighbour exactly when their difference is
// negative, and the AND of the differences keeps the sign bit only if every
// step is.  The weights a step compares are untouched by the steps below
// it, whose positions lie lower.  Otherwise updatewalk does the update.
[[gnu::always_inline]] inline bool updateroot(const uint16_t* walk, unsigned depth) {
  unsigned all = ~0u;
#pragma GCC unroll 8
  for (unsigned i = 1; i <= ROOT_BITS; i++) {
    unsigned q = walk[i];
    all &= static_cast<unsigned>(freq[q]) - freq[q + 1];
  }
  if (!(all >> 31)) return updatewalk<true>(walk, depth);
#pragma GCC unroll 8
  for (unsigned i = 1; i <= ROOT_BITS; i++) freq[walk[i]]++;
  freq[ROOT]++;
  return false;
}

// The update after a code that the root table took.  Where most updates
// exchange nodes (data close to random), updateroot's reading ahead is
// wasted, so the choice is made again for every TIE_WIN such updates from
// the share of them that exchanged.
constexpr unsigned TIE_WIN = 256;  // updates per choice
constexpr unsigned TIE_MAX = 128;  // exchanging updates up to which updateroot goes on
unsigned tiewin, tiecnt;
bool tieplain;

[[gnu::always_inline]] inline void updatetable(const uint16_t* walk, unsigned depth) {
  tiecnt += tieplain ? updatewalk<true>(walk, depth) : updateroot(walk, depth);
  if (--tiewin == 0) {
    tieplain = tiecnt > TIE_MAX;
    tiecnt = 0;
    tiewin = TIE_WIN;
  }
}

// Whether the root table pays is decided anew after every MODE_WIN
// symbols.  Without it the decoder walks the tree bit by bit and the
// exchanges cost nothing more; with it the first ROOT_BITS steps are one
// look-up (no chain of dependent loads), but every exchange within those
// levels fills entries again.  A member starts without it: a young model
// exchanges on almost every symbol, next to the root too, and a small
// member ends before a table would pay for its upkeep.  After MODE_START
// windows the table is built; a window that fills more than MODE_OFF of
// its entries again drops it for MODE_AGAIN windows.
constexpr unsigned MODE_WIN = 256;   // symbols per choice
constexpr unsigned MODE_START = 8;   // windows without the table at the start of a member
constexpr unsigned MODE_OFF = 512;   // entries filled again in a window above which it is dropped
constexpr unsigned MODE_AGAIN = 8;   // windows without it after that

// update(c) after a rebuild: the walk's positions no longer hold.  The
// table, when kept, is built again.
[[gnu::noinline]] void updaterebuilt(int c, bool table) {
  reconst();
  if (table) rootbuild();
  uint16_t up[T], path[T + 1];
  unsigned n = 0;
  for (unsigned p = prnt[T + c]; p != static_cast<unsigned>(ROOT); p = prnt[p]) up[n++] = static_cast<uint16_t>(p);
  path[0] = static_cast<uint16_t>(ROOT);
  for (unsigned i = 0; i < n; i++) path[n - i] = up[i];
  if (table) updatewalk<true>(path, n);
  else updatewalk<false>(path, n);
}

}  // namespace

// Restores one -lh1- member: textsize bytes from infile to outfile through
// the output stage, counting them in expsize.  A symbol below 256 is a
// literal; a symbol s of 256 or more is a match of s - 253 bytes whose
// source lies DecodePosition() + 1 bytes behind the write position.  The
// count is tested only after a whole literal or match, so a match running
// past the end is written in full and textsize ends negative; a member of
// size 0 reads nothing.  crcend runs in every case.  Afterwards the bit
// input (iobuf, iolen) and the stream stand where DecodeChar and
// DecodePosition would have left them.  Under a read limit on infile (the
// driver sets one at the end of the member's data and the two bytes the bit
// input may read ahead) decoding stops as soon as the bit input asks for a
// byte beyond it: soverrun(infile) then tells the driver that the member's
// data ran out before its size was reached, and the symbol being read is
// not written.
void Decode() {
  if (textsize == 0) {
    crcend();
    return;
  }
  StartModel();
  InitBuf();
  dos::Stream* in = infile;
  Bits x;
  fromstream(x, 0, 0, in);
  unsigned r = LH1_START;
  unsigned char* op = outfile->ptr;
  unsigned char* oe = outfile->wend;
  tiewin = TIE_WIN;
  tiecnt = 0;
  tieplain = false;
  bool table = false;  // whether the root table is built and kept (see MODE_WIN)
  unsigned modewin = MODE_WIN, modeleft = MODE_START;
  rootwork = 0;
  int64_t ts = static_cast<uint32_t>(textsize);  // the member's size, unsigned
  uint32_t es = static_cast<uint32_t>(expsize);
  alignas(32) uint16_t path[T + 16];  // ROOT, then the positions of the last walk
  path[0] = static_cast<uint16_t>(ROOT);
  freq[T] = 0;  // see updatewalk
  freq[PAD] = 0;
  freq[PAD + 1] = 0xFFFF;
  do {
    int c;
    unsigned p = 0;
    if (x.ie - x.ip >= 8) {
      refill(x);
      uint64_t b = x.bb;
      const uint16_t* walk = path;
      unsigned v, d = 0;
      uint16_t* pw = path;
      if (table) {
        unsigned e = rtab[b >> (64 - ROOT_BITS)];  // the first ROOT_BITS steps at once
        walk = rwalk[b >> (64 - ROOT_BITS)];
        v = e & 0xFFFF;
        d = e >> 16;
        b <<= d;
        if (v < static_cast<unsigned>(T)) {  // a code longer than the table: on from there
          memcpy(path, walk, sizeof rwalk[0]);
          pw = path + ROOT_BITS;
          walk = path;
        }
      } else {
        v = son[ROOT];
      }
      if (walk == path) {  // bit by bit
        while (v < static_cast<unsigned>(T)) {
          v += static_cast<unsigned>(b >> 63);
          *++pw = static_cast<uint16_t>(v);
          v = son[v];
          b <<= 1;
        }
        d = static_cast<unsigned>(pw - path);
      }
      if (d > FAST_DEPTH) goto slow;
      c = static_cast<int>(v) - T;
      x.bb = b;
      x.bn -= d;
      x.vn = ((x.vn - d - 1) & 15) + 1;  // 1..16: two-byte refills at 0
      if (freq[ROOT] >= FREQ_LIMIT) updaterebuilt(c, table);
      else if (walk != path) updatetable(walk, d);
      else if (table) updatewalk<true>(path, d);
      else updatewalk<false>(path, d);
      if (c >= 256) {
        unsigned i = static_cast<unsigned>(x.bb >> 56);  // as GetByte
        unsigned j = d_len[i] - 2u;  // as GetNBits(j), 1..6
        // GetByte leaves 1..8 bits (a one-byte refill at 8 or fewer), and
        // GetNBits refills one byte first.
        x.vn = ((x.vn - 1) & 7) + 9 - j;
        p = static_cast<unsigned>(d_code[i]) << 6 | (static_cast<unsigned>(x.bb >> (56 - j)) & 0x3F);
        x.bb <<= 8 + j;
        x.bn -= 8 + j;
      }
    } else {
    slow:
      unsigned buf = tostream(x, in), len = x.vn, depth;
      c = DecodeCharPath(buf, len, in, path + 1, depth);
      if (freq[ROOT] >= FREQ_LIMIT) updaterebuilt(c, table);
      else if (table) updatewalk<true>(path, depth);
      else updatewalk<false>(path, depth);
      if (c >= 256) p = static_cast<unsigned>(DecodePositionIn(buf, len, in));
      fromstream(x, buf, len, in);
      // The symbol took bits beyond the member's data (and the read-ahead
      // the bit input is allowed): the member is damaged, and nothing
      // decoded from bytes that are not its own is written.
      if (dos::soverrun(in)) break;
    }
    if (c < 256) {
      emit(static_cast<unsigned>(c), op, oe, ts, es);
      text_buf[r] = static_cast<unsigned char>(c);
      r = (r + 1) & RING_MASK;
      es += 1;
      ts -= 1;
    } else {
      unsigned n = static_cast<unsigned>(c) - 253;  // 3..60
      ts -= n;
      es += n;
      r = copymatch((r - p - 1) & RING_MASK, r, n, op, oe, ts, es);
    }
    if (--modewin == 0) {  // the choice of MODE_WIN
      if (!table) {
        if (--modeleft == 0) {
          rootbuild();
          table = true;
        }
      } else if (rootwork > MODE_OFF) {
        table = false;
        modeleft = MODE_AGAIN;
      }
      rootwork = 0;
      modewin = MODE_WIN;
      freq[PAD] = 0;
    }
  } while (ts > 0);
  freq[T] = 0xFFFF;
  iobuf = static_cast<uint16_t>(tostream(x, in));
  iolen = static_cast<uint8_t>(x.vn);
  outfile->ptr = op;
  textsize = static_cast<int32_t>(ts);  // 0 or down to -59: what the last match ran over
  expsize = static_cast<int32_t>(es);
  crcend();
}

// Restores one -lz5- member: groups of a flag byte and up to eight items,
// bit 0 first; a 1 bit is a literal byte, a 0 bit a match b1 b2 of
// (b2 & 15) + 3 bytes from the absolute ring position b1 + 256 * (b2 >> 4).
// Nothing is read after the item that completes the member; past the end of
// the input every byte reads as 0xFF.  Stop rule and counts as in Decode;
// under a read limit on infile (the end of the member's data) decoding stops
// at the first item that asks for a byte beyond it, without writing it.
void DecodeOld() {
  if (textsize == 0) {
    crcend();
    return;
  }
  InitBuf();
  dos::Stream* in = infile;
  unsigned char* ip = in->ptr;
  unsigned char* ie = in->rend;
  unsigned r = LZ5_START;
  unsigned flags = 0, mask = 0x80;
  unsigned char* op = outfile->ptr;
  unsigned char* oe = outfile->wend;
  int64_t ts = static_cast<uint32_t>(textsize);  // the member's size, unsigned
  uint32_t es = static_cast<uint32_t>(expsize);
  do {
    // A whole group at once when it can neither run out of input (a flag
    // and at most 16 item bytes) nor fill the output buffer (8 items of at
    // most 18 bytes) nor complete the member: no checks per item.
    if (mask == 0x80 && ie - ip >= 17 && oe - op >= 8 * 18 && ts > 8 * 18) {
      flags = *ip++;
      if (flags == 0xFF && r + 8 <= RING_SIZE) {  // eight literals
        memcpy(text_buf + r, ip, 8);
        memcpy(op, ip, 8);
        ip += 8;
        op += 8;
        r = (r + 8) & RING_MASK;
        ts -= 8;
        es += 8;
        continue;
      }
      for (unsigned bit = 1; bit < 0x100; bit <<= 1) {
        unsigned b1 = *ip++;
        if (flags & bit) {
          *op++ = static_cast<unsigned char>(b1);
          text_buf[r] = static_cast<unsigned char>(b1);
          r = (r + 1) & RING_MASK;
          ts -= 1;
          es += 1;
        } else {
          unsigned b2 = *ip++;
          unsigned n = (b2 & 0x0F) + 3;
          ts -= n;
          es += n;
          r = copymatch(b1 | (b2 & 0xF0) << 4, r, n, op, oe, ts, es);
        }
      }
      continue;
    }
    mask = ((mask << 1) | (mask >> 7)) & 0xFF;
    if (mask == 1) flags = getbyte(ip, ie, in);
    unsigned b1 = getbyte(ip, ie, in);
    if (dos::soverrun(in)) break;  // beyond the member's data: damaged, see Decode
    if (flags & mask) {
      emit(b1, op, oe, ts, es);
      text_buf[r] = static_cast<unsigned char>(b1);
      r = (r + 1) & RING_MASK;
      ts -= 1;
      es += 1;
    } else {
      unsigned b2 = getbyte(ip, ie, in);
      if (dos::soverrun(in)) break;
      unsigned n = (b2 & 0x0F) + 3;  // 3..18
      ts -= n;
      es += n;
      r = copymatch(b1 | (b2 & 0xF0) << 4, r, n, op, oe, ts, es);
    }
  } while (ts > 0);
  in->ptr = ip;
  outfile->ptr = op;
  textsize = static_cast<int32_t>(ts);  // 0 or down to -17: what the last match ran over
  expsize = static_cast<int32_t>(es);
  crcend();
}

}  // namespace expak
