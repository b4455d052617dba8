// SPDX-License-Identifier: MIT
// Bit input and the adaptive Huffman model of the -lh1- method.
//
// The model is a tree of T nodes kept in arrays sorted by weight: freq[p] is
// the weight at position p, son[p] the first child (the second is son[p] + 1)
// or T + symbol for a leaf, prnt[p] the parent and prnt[T + s] the leaf of s.
// The node numbering, the tie-breaks of update and reconst and the refill
// rules below fix which bit strings mean which symbols; the archive writer
// (tools/mkpak) codes with the same functions, so both sides agree.
//
// The bit input holds up to 16 pending bits left-aligned in iobuf (bit 15
// first), iolen of them.  DecodeChar refills two bytes at a time when the
// count reaches 0 (a byte past the end of the input reads as 0xFF there);
// GetByte and GetNBits refill one byte when 8 or fewer bits are pending (a
// byte past the end reads as 0x00 there).
//
// The inline forms below (GetBuf, DecodeCharIn, DecodePositionIn, update)
// take the bit buffer and count by reference so that the -lh1- decoder keeps
// them in registers; the plain functions work on iobuf and iolen.
#pragma once

#include <cstdint>

#include "dos/fs/file.h"

namespace expak {

constexpr int THRESHOLD = 2;                    // a match is at least 3 bytes
constexpr int F = 60;                           // longest match
constexpr int N_CHAR = 256 - THRESHOLD + F;     // 314 symbols
constexpr int T = N_CHAR * 2 - 1;               // 627 tree nodes; a value >= T marks a leaf
constexpr int ROOT = T - 1;                     // 626
constexpr unsigned FREQ_LIMIT = 0x8000;         // root weight that triggers the halving

extern uint16_t freq[T + 3];       // weights, sorted; freq[T] = 0xFFFF sentinel; 2 for the decoder's use
extern uint16_t son[T];            // first child, or T + symbol for a leaf
extern uint16_t prnt[T + N_CHAR];  // parents; prnt[T + s] = leaf of s
extern uint16_t iobuf;             // pending bits, left-aligned
extern uint8_t iolen;              // number of pending bits
extern const uint8_t d_code[256];  // upper 6 bits of a position, by its leading byte
extern const uint8_t d_len[256];   // length of that code

void StartModel();
int DecodeChar();
int DecodePosition();
int GetByte();
unsigned GetNBits(int n);
void GetBufFill();
void reconst();

// Two-byte refill: the next two bytes of `s` as a 16-bit word, first byte
// high; a byte past the end is 0xFF (the end-of-file value cut to 8 bits).
inline unsigned GetBuf(dos::Stream* s) {
  unsigned char* p = s->ptr;
  if (s->rend - p >= 2) {
    s->ptr = p + 2;
    return static_cast<unsigned>(p[0]) << 8 | p[1];
  }
  unsigned hi = static_cast<unsigned>(dos::sgetc(s)) & 0xFF;
  unsigned lo = static_cast<unsigned>(dos::sgetc(s)) & 0xFF;
  return hi << 8 | lo;
}

// One-byte refill of `buf`/`len` (len <= 8): the next byte goes directly
// below the pending bits; a byte past the end is 0x00.
inline void GetBufFillIn(unsigned& buf, unsigned& len, dos::Stream* s) {
  int c = dos::sgetc(s);
  if (c < 0) c = 0;
  buf |= static_cast<unsigned>(c) << (8 - len);
  len += 8;
}

// Walks the tree from the root along the pending bits and returns the
// symbol of the leaf reached (0..313), without updating the model.  The
// count never stays 0: a code that uses up the last pending bit refills two
// bytes at once, so len is 1..16 afterwards.
[[gnu::always_inline]] inline int DecodeCharIn(unsigned& buf, unsigned& len, dos::Stream* s) {
  unsigned b = buf, n = len;
  unsigned c = son[ROOT];
  if (n == 0) {
    b = GetBuf(s);
    n = 16;
  }
  while (c < static_cast<unsigned>(T)) {
    c = son[c + ((b >> 15) & 1)];
    b = (b << 1) & 0xFFFF;
    if (--n == 0) {
      b = GetBuf(s);
      n = 16;
    }
  }
  buf = b;
  len = n;
  return static_cast<int>(c) - T;
}

// Reads one match position (0..4095): the code of its upper 6 bits, then
// its lower 6 bits, taken as GetByte and GetNBits take them.
[[gnu::always_inline]] inline int DecodePositionIn(unsigned& buf, unsigned& len, dos::Stream* s) {
  if (len <= 8) GetBufFillIn(buf, len, s);
  unsigned i = buf >> 8;  // GetByte
  buf = (buf << 8) & 0xFFFF;
  len -= 8;
  unsigned c = static_cast<unsigned>(d_code[i]) << 6;
  unsigned j = d_len[i] - 2u;  // 1..6
  if (len <= 8) GetBufFillIn(buf, len, s);
  unsigned x = buf & ~(0xFFFFu >> j) & 0xFFFF;  // GetNBits(j)
  buf = (buf << j) & 0xFFFF;
  len -= j;
  return static_cast<int>(c | (((i << j) | (x >> (16 - j))) & 0x3F));
}

// Exchanges the nodes at positions p and l of the model (l above p) after
// the weight at p has grown to k: the weights trade places and the subtrees
// move with them; the parent links of the two positions stay.
[[gnu::always_inline]] inline void exchange(unsigned p, unsigned l, unsigned k) {
  freq[p] = freq[l];
  freq[l] = static_cast<uint16_t>(k);
  unsigned i = son[p];
  prnt[i] = static_cast<uint16_t>(l);
  if (i < static_cast<unsigned>(T)) prnt[i + 1] = static_cast<uint16_t>(l);
  unsigned j = son[l];
  son[l] = static_cast<uint16_t>(i);
  prnt[j] = static_cast<uint16_t>(p);
  if (j < static_cast<unsigned>(T)) prnt[j + 1] = static_cast<uint16_t>(p);
  son[p] = static_cast<uint16_t>(j);
}

// The upward pass of update from position p: add one to the weight at p;
// if it now exceeds the weight above it, exchange the node with the highest
// one still lighter (the sentinel freq[T] ends the search) and go on from
// there; then go to the parent, until the root has been increased.
[[gnu::always_inline]] inline void updatefrom(unsigned p) {
  do {
    unsigned k = ++freq[p];
    if (k > freq[p + 1]) {
      unsigned l = p + 1;
      while (k > freq[l + 1]) l++;
      exchange(p, l, k);
      p = l;
    }
    p = prnt[p];
  } while (p != 0);
}

// Adds one to the weight of symbol c and moves nodes so that the weights
// stay sorted: a node that outgrows its upper neighbour is exchanged with
// the highest node still lighter than it (subtrees move, the positions'
// parent links stay).  One pass from the leaf up to the root; when the root
// has reached FREQ_LIMIT the model is first rebuilt with halved weights.
[[gnu::always_inline]] inline void update(int c) {
  if (freq[ROOT] >= FREQ_LIMIT) reconst();
  updatefrom(prnt[T + c]);
}

// DecodeCharIn that also records the positions the walk passes through in
// path (room for T entries) and their number in depth.
[[gnu::always_inline]] inline int DecodeCharPath(unsigned& buf, unsigned& len, dos::Stream* s,
                                                 uint16_t* path, unsigned& depth) {
  unsigned b = buf, n = len, d = 0;
  unsigned c = son[ROOT];
  if (n == 0) {
    b = GetBuf(s);
    n = 16;
  }
  while (c < static_cast<unsigned>(T)) {
    unsigned v = c + ((b >> 15) & 1);
    path[d++] = static_cast<uint16_t>(v);
    c = son[v];
    b = (b << 1) & 0xFFFF;
    if (--n == 0) {
      b = GetBuf(s);
      n = 16;
    }
  }
  buf = b;
  len = n;
  depth = d;
  return static_cast<int>(c) - T;
}

}  // namespace expak
