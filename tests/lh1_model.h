// SPDX-License-Identifier: MIT
// A second, independent -lh1- model for the tests and the decoder fuzz
// target to check the product's against.  It is written from the rules of
// the method alone and shares no code or table with expak/huf.*: its own
// arrays, its own bit input, the upper-position code computed from its code
// lengths and decoded bit by bit, and the halving written as the insertion
// rule reads (leaves gathered and halved, each new node inserted above the
// nodes of equal weight, the nodes above it moved up one place).  It is
// plain and slow on purpose: every step is the rule as stated.
//
//   Tree       the adaptive code tree: init (the initial tree), bump (one
//              more of a symbol, with its exchanges), halve, code (the bits
//              of a symbol, root first)
//   Bits       the bit input over a byte range, with the two refill rules
//   Decoder    symbols and positions read from Bits through a Tree
//   code_symbols  symbols and positions packed into bytes with a Tree
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lh1model {

constexpr int NSYM = 314;          // 256 literals + 58 match lengths (3..60)
constexpr int NODES = 2 * NSYM - 1;  // 627; a kid value of NODES or more is a leaf mark
constexpr int TOP = NODES - 1;     // 626, the root's position
constexpr unsigned LIMIT = 0x8000; // root weight at which the next bump halves first

// The tree as an array of positions sorted by weight: w[p] the weight at
// position p (w[NODES] = 0xFFFF stops the upward search), kid[p] the
// position of the first child (the second is kid[p] + 1) or NODES + symbol
// for a leaf, up[p] the parent of position p (up[TOP] = 0) and
// up[NODES + s] the position of the leaf of s.
struct Tree {
  std::vector<uint16_t> w, kid, up;

  Tree() { init(); }

  // Leaves of weight 1 at positions 0..313 in symbol order; node j
  // (314..626) over positions 2(j - 314) and 2(j - 314) + 1.
  void init() {
    w.assign(NODES + 1, 0);
    kid.assign(NODES, 0);
    up.assign(NODES + NSYM, 0);
    for (int s = 0; s < NSYM; s++) {
      w[s] = 1;
      kid[s] = static_cast<uint16_t>(NODES + s);
      up[NODES + s] = static_cast<uint16_t>(s);
    }
    for (int j = NSYM, i = 0; j < NODES; j++, i += 2) {
      w[j] = static_cast<uint16_t>(w[i] + w[i + 1]);
      kid[j] = static_cast<uint16_t>(i);
      up[i] = up[i + 1] = static_cast<uint16_t>(j);
    }
    w[NODES] = 0xFFFF;
    up[TOP] = 0;
  }

  // Points the children of the node (or the leaf mark) now at position p
  // back at p.
  void relink(int p) {
    unsigned c = kid[p];
    up[c] = static_cast<uint16_t>(p);
    if (c < static_cast<unsigned>(NODES)) up[c + 1] = static_cast<uint16_t>(p);
  }

  // One more of symbol s.  From its leaf to the root: add one to the
  // weight; when it now exceeds the weight above it, the node trades places
  // with the highest node still lighter (weights and subtrees move, the
  // parent links of the two positions stay) and the walk goes on from the
  // higher place.  Halves first when the root has reached LIMIT.
  void bump(int s) {
    if (w[TOP] >= LIMIT) halve();
    int p = up[NODES + s];
    for (;;) {
      unsigned k = ++w[p];
      if (k > w[p + 1]) {
        int l = p + 1;
        while (k > w[l + 1]) l++;
        std::swap(w[p], w[l]);
        std::swap(kid[p], kid[l]);
        relink(p);
        relink(l);
        p = l;
      }
      p = up[p];
      if (p == 0) break;
    }
  }

  // The rebuild with halved weights, as its rule reads.
  void halve() {
    std::vector<uint16_t> fw, fk;  // the leaves, in position order, halved
    for (int i = 0; i < NODES; i++) {
      if (kid[i] >= NODES) {
        fw.push_back(static_cast<uint16_t>((w[i] + 1u) / 2));
        fk.push_back(kid[i]);
      }
    }
    fw.resize(NODES);
    fk.resize(NODES);
    for (int j = NSYM, i = 0; j < NODES; j++, i += 2) {
      uint16_t f = static_cast<uint16_t>(fw[i] + fw[i + 1]);
      int k = j - 1;
      while (f < fw[k]) k--;
      k++;
      fw.insert(fw.begin() + k, f);
      fw.pop_back();
      fk.insert(fk.begin() + k, static_cast<uint16_t>(i));
      fk.pop_back();
    }
    for (int i = 0; i < NODES; i++) {
      w[i] = fw[i];
      kid[i] = fk[i];
    }
    for (int i = 0; i < NODES; i++) relink(i);
  }

  // The branch bits from the root down to the leaf of s (0: the first
  // child, 1: the second), root first.
  std::vector<int> code(int s) const {
    std::vector<int> bits;
    for (int p = up[NODES + s]; p != TOP; p = up[p]) bits.insert(bits.begin(), p - kid[up[p]]);
    return bits;
  }
};

// Upper-position code: lengths 3, 4 (x3), 5 (x8), 6 (x12), 7 (x24), 8 (x16)
// for u = 0..63, codes assigned in increasing u from all zeros.
inline unsigned pos_len(unsigned u) {
  return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}
inline unsigned pos_code(unsigned u) {
  static const std::vector<unsigned> codes = [] {
    std::vector<unsigned> c(64, 0);
    for (unsigned k = 1; k < 64; k++) c[k] = (c[k - 1] + 1) << (pos_len(k) - pos_len(k - 1));
    return c;
  }();
  return codes[u];
}

// The bit input: up to 16 pending bits, the next one in bit 15 of buf.
// fill2 (symbols, only when empty) takes two bytes, 0xFF past the end;
// fill1 (positions, when 8 or fewer are pending) one byte, 0x00 past the end.
struct Bits {
  const uint8_t* p;
  const uint8_t* end;
  unsigned buf = 0, len = 0;
  Bits(const void* data, size_t n)
      : p(static_cast<const uint8_t*>(data)), end(static_cast<const uint8_t*>(data) + n) {}
  size_t taken(const void* data) const { return static_cast<size_t>(p - static_cast<const uint8_t*>(data)); }
  void fill2() {
    unsigned hi = p < end ? *p++ : 0xFF;
    unsigned lo = p < end ? *p++ : 0xFF;
    buf = hi << 8 | lo;
    len = 16;
  }
  void fill1() {
    unsigned b = p < end ? *p++ : 0x00;
    buf |= b << (8 - len);
    len += 8;
  }
  unsigned top() {  // takes one bit
    unsigned b = buf >> 15 & 1;
    buf = buf << 1 & 0xFFFF;
    len--;
    return b;
  }
};

struct Decoder {
  Tree tree;
  Bits in;
  Decoder(const void* data, size_t n) : in(data, n) {}

  // Walks from the root along the pending bits to a leaf, refilling two
  // bytes whenever the last pending bit was taken (also after the final
  // bit of a code), then counts the symbol.
  int symbol() {
    if (in.len == 0) in.fill2();
    unsigned n = tree.kid[TOP];
    while (n < static_cast<unsigned>(NODES)) {
      n = tree.kid[n + in.top()];
      if (in.len == 0) in.fill2();
    }
    int s = static_cast<int>(n) - NODES;
    tree.bump(s);
    return s;
  }

  // Eight bits (one-byte refill first when 8 or fewer are pending), in
  // which the upper-position code is found bit by bit; then as many bits
  // again as the code is long less two (refill rule as before); the lower
  // 6 bits are the byte's bits after the code followed by those.
  unsigned position() {
    if (in.len <= 8) in.fill1();
    unsigned byte = 0;
    for (int k = 0; k < 8; k++) byte = byte << 1 | in.top();
    unsigned u = 0, len = 0;
    for (;; u++) {
      len = pos_len(u);
      if (byte >> (8 - len) == pos_code(u)) break;
    }
    if (in.len <= 8) in.fill1();
    unsigned more = 0;
    for (unsigned k = 0; k < len - 2; k++) more = more << 1 | in.top();
    unsigned low = ((byte << (len - 2)) | more) & 0x3F;
    return u << 6 | low;
  }
};

// Packs symbols (and, after each symbol of 256 or more, the position in
// poss at the same index) with a Tree: a symbol is its code root first,
// after which the tree counts it; a position is the code of its upper 6
// bits and then its lower 6 bits.  The last byte is padded with 0 bits.
inline std::string code_symbols(const std::vector<int>& syms, const std::vector<int>& poss) {
  std::string out;
  unsigned acc = 0, nacc = 0;
  auto put = [&](unsigned v, unsigned n) {  // n bits of v, most significant first
    while (n-- > 0) {
      acc = acc << 1 | ((v >> n) & 1);
      if (++nacc == 8) {
        out.push_back(static_cast<char>(acc));
        acc = nacc = 0;
      }
    }
  };
  Tree tree;
  for (size_t i = 0; i < syms.size(); i++) {
    for (int b : tree.code(syms[i])) put(static_cast<unsigned>(b), 1);
    tree.bump(syms[i]);
    if (syms[i] >= 256) {
      unsigned q = static_cast<unsigned>(poss[i]);
      put(pos_code(q >> 6), pos_len(q >> 6));
      put(q & 0x3F, 6);
    }
  }
  if (nacc) put(0, 8 - nacc);
  return out;
}

}  // namespace lh1model
