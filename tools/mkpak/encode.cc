// SPDX-License-Identifier: MIT
// The two sliding-dictionary encoders.
//
// Both methods copy from a 4096-byte ring that starts with the decoders'
// initial contents (InitBuf) and a write position of 4036 (-lh1-) or 4078
// (-lz5-).  Seen from the input, the ring is a window over the 4096 bytes
// before the current position, where the bytes "before the input" are the
// initial contents in the order the decoder finds them.  So the match finder
// works on one linear buffer: that prehistory followed by the input, with
// distances 1..4096 back.  A match may overlap the position it is written
// to (the decoders copy byte by byte), which the linear buffer gives for free.
//
// Parsing is optimal per block of input: every position is searched (but
// those inside a match of LONG_ENOUGH bytes, which is taken whole), then a
// shortest path over "literal" and "match of length l" steps picks the
// cheapest items.  For -lz5- the costs are exact (9 bits a literal, 17 a
// match).  For -lh1- the literal and length costs come from symbol counts of
// a quick parse of the same block and from the model's weights (adaptive
// Huffman follows the counts closely); the position cost is the exact length
// of its code.
//
// The encoders stream: input is fed in pieces and packed a block at a time,
// and packed bytes leave at the end of each block.  What stays in memory is
// the window (4096 bytes of history, the block and the longest match beyond
// it), the match finder's tree heads (512 KiB) and links (32 KiB), and one
// block's matches and parse (a few MiB at most), whatever the input's size.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "expak/huf.h"
#include "expak/lzs.h"
#include "tools/mkpak/mkpak.h"

namespace mkpak {
namespace {

constexpr int WINDOW = 4096;
constexpr int MIN_MATCH = 3;
constexpr size_t BLOCK = 1 << 16;  // positions per optimal-parse block
// The match finder's effort.  Strings are compared up to NICE bytes in the
// search (the longest match found is then followed to its end); a match of
// LONG_ENOUGH bytes or more is not searched inside.  With a tree walk of
// DEFAULT_DEPTH positions, these cost at most 1% of the output on text
// against a search of every candidate, at a fraction of its time.
constexpr int NICE = 28;
constexpr int LONG_ENOUGH = 40;

struct Match {
  uint16_t len, dist;
};

// Binary-tree match finder over prehistory + input, streaming.  Linear
// index k is input index k - WINDOW (the prehistory stands before the
// input); the buffer holds linear indexes from start_ on: the history a
// block's matches reach back to, the block, and what has been appended
// after it.
//
// The positions of the window whose first three bytes hash alike form a
// binary search tree ordered by the strings that start there (compared up
// to the longest match), newest at the root.  Searching at k walks from the
// root down the path where k's own string belongs, and re-roots the tree at
// k on the way: every position on the path is older than the one above it,
// and the positions with the longest common prefix with k lie on it, so a
// single walk finds, for each length, the nearest position that gives it.
// The walk stops after `depth` positions or at a full-length match, whose
// subtrees k then takes over (the strings equal k's as far as they are
// compared).  The trees hold the positions less than a whole window back.
class MatchFinder {
 public:
  // `ring0` is the decoder's initial write position; matches are at most
  // `maxlen` bytes and never run past the end of the input.
  MatchFinder(int ring0, int maxlen, int depth)
      : maxlen_(maxlen), depth_(depth), nice_(std::min(maxlen, NICE)), head_(HASH_SIZE, NONE) {
    expak::InitBuf();
    buf_.resize(WINDOW);
    for (int k = 0; k < WINDOW; k++) buf_[k] = expak::text_buf[(ring0 + k) & (WINDOW - 1)];
  }

  int maxlen() const { return maxlen_; }
  // Input bytes appended so far.
  uint64_t total() const { return start_ + buf_.size() - WINDOW; }
  // The byte at input index i (no more than WINDOW before the block).
  const uint8_t* input(uint64_t i) const { return &buf_[WINDOW + i - start_]; }

  void append(const uint8_t* p, size_t n) { buf_.insert(buf_.end(), p, p + n); }

  // Drops the bytes more than WINDOW before input index i (once there are
  // enough of them to be worth the move).
  void keep_from(uint64_t i) {
    if (i > start_ + COMPACT) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(i - start_));
      start_ = i;
    }
  }

  // Searches at input index i (every index in increasing order, each once)
  // and appends the matches that improve on the length found so far: so
  // lengths rise and so do distances, and for any length l the first entry
  // with len >= l has the shortest distance that gives l.  The caller has
  // appended maxlen bytes past i, or all the input there is.  With `report`
  // false the position only goes into the trees.
  void find(uint64_t i, std::vector<Match>& out, bool report = true) {
    const uint64_t k = WINDOW + i;
    // The prehistory's positions go into the trees before the input's
    // first (those whose three bytes are there).
    const uint64_t end = start_ + buf_.size();
    while (inserted_ < k) {
      if (inserted_ + MIN_MATCH <= end)
        walk(inserted_, static_cast<int>(std::min<uint64_t>(nice_, end - inserted_)), nullptr);
      inserted_++;
    }
    const uint64_t left = total() - i;
    const int limit = left < static_cast<uint64_t>(maxlen_) ? static_cast<int>(left) : maxlen_;
    if (limit >= MIN_MATCH) {
      const size_t first = out.size();
      walk(k, std::min(limit, nice_), report ? &out : nullptr);
      // The longest match goes on past the compared length when it can.
      if (report && out.size() > first && out.back().len == nice_ && nice_ < limit)
        out.back().len = static_cast<uint16_t>(common(at(k - out.back().dist), at(k), nice_, limit));
      // The position a whole window back shares its tree slot with k and
      // is not in the trees any more: it is compared on its own, last, as
      // the farthest there is (when its first three bytes are k's).
      if (report) {
        const uint8_t* a = at(k - WINDOW);
        const uint8_t* b = at(k);
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) {
          const int had = out.size() > first ? out.back().len : MIN_MATCH - 1;
          const int len = common(a, b, MIN_MATCH, limit);
          if (len > had) out.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(WINDOW)});
        }
      }
    }
    inserted_ = k + 1;
  }

 private:
  static constexpr int HASH_BITS = 16, HASH_SIZE = 1 << HASH_BITS;
  static constexpr int F_MAX = 64;  // more than the longest match of either method
  // An empty hash bucket: a position a whole window before any there is,
  // so the test of the window ends a walk there too.
  static constexpr int64_t NONE = -WINDOW - 1;
  static constexpr uint64_t COMPACT = 1 << 16;  // bytes dropped at a time
  const uint8_t* at(uint64_t k) const { return &buf_[k - start_]; }
  // Length of the common prefix of a and b, from `len` on, at most limit
  // (both readable that far), eight bytes at a time.
  static int common(const uint8_t* a, const uint8_t* b, int len, int limit) {
    for (; std::endian::native == std::endian::little && len + 8 <= limit; len += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + __builtin_ctzll(x ^ y) / 8;
    }
    while (len < limit && a[len] == b[len]) len++;
    return len;
  }
  uint32_t hash(uint64_t k) const {
    const uint8_t* p = at(k);
    uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
  }
  enum Side { LESS = 0, MORE = 1 };  // the subtrees of strings below and above a node's
  // A subtree link holds the low 32 bits of a linear index: a position at
  // most two windows older than any walk that reads it (a link is written
  // while both ends lie in the window), so the index is whole again from k.
  static int64_t subtree(uint64_t k, uint32_t link) {
    return static_cast<int64_t>(k - static_cast<uint32_t>(static_cast<uint32_t>(k) - link));
  }

  // Puts linear index k at the root of its tree, comparing at most `limit`
  // bytes, and appends to *out (when given) the matches met on the way.
  // The buffer, the heads and the links are reached through locals: the
  // matches gather in a local array (each longer than the one before, so
  // fewer than limit of them) and join *out at the end.
  void walk(uint64_t k, int limit, std::vector<Match>* out) {
    const uint8_t* const base = buf_.data();
    const uint64_t start = start_;
    uint32_t* const son = son_.data();
    const uint32_t h = hash(k);
    int64_t c = head_[h];
    head_[h] = static_cast<int64_t>(k);
    // Where the next position met whose string is below k's goes (the
    // highest of k's lower subtree so far), and where the next one above.
    uint32_t* lo = &son[(k & (WINDOW - 1)) * 2 + LESS];
    uint32_t* hi = &son[(k & (WINDOW - 1)) * 2 + MORE];
    int lolen = 0, hilen = 0;  // prefix k shares with every string below / above
    const uint8_t* cur = base + (k - start);
    int best = MIN_MATCH - 1;
    Match found[F_MAX];
    int nfound = 0;
    for (int budget = depth_;;) {
      if (k - static_cast<uint64_t>(c) >= WINDOW || budget-- == 0) {
        *lo = *hi = static_cast<uint32_t>(k - WINDOW);  // an empty subtree: out of the window
        break;
      }
      const uint64_t cu = static_cast<uint64_t>(c);
      const uint8_t* s = base + (cu - start);
      const int len = common(s, cur, std::min(lolen, hilen), limit);
      if (len > best) {
        best = len;
        found[nfound++] = {static_cast<uint16_t>(len), static_cast<uint16_t>(k - cu)};
      }
      uint32_t* cs = &son[(cu & (WINDOW - 1)) * 2];
      if (len == limit) {
        *lo = cs[LESS];
        *hi = cs[MORE];
        break;
      }
      if (s[len] < cur[len]) {
        *lo = static_cast<uint32_t>(cu);
        lo = &cs[MORE];
        c = subtree(k, *lo);
        lolen = len;
      } else {
        *hi = static_cast<uint32_t>(cu);
        hi = &cs[LESS];
        c = subtree(k, *hi);
        hilen = len;
      }
    }
    if (out) out->insert(out->end(), found, found + nfound);
  }

  std::vector<uint8_t> buf_;
  uint64_t start_ = 0;     // linear index of buf_[0]
  uint64_t inserted_ = 0;  // linear indexes below this are in the trees
  int maxlen_, depth_, nice_;
  std::vector<int64_t> head_;
  std::array<uint32_t, 2 * WINDOW> son_{};  // the two subtrees of each position of the window
};

// The matches of every position of one block: starts[i - b] .. starts[i - b + 1].
struct BlockMatches {
  std::vector<uint32_t> starts;
  std::vector<Match> pool;
  void collect(MatchFinder& mf, uint64_t b, uint64_t e) {
    starts.clear();
    pool.clear();
    for (uint64_t i = b; i < e; i++) {
      starts.push_back(static_cast<uint32_t>(pool.size()));
      mf.find(i, pool);
      // Inside a long match the positions are only put into the trees:
      // the parse takes such a match whole.
      if (pool.size() == starts.back() || pool.back().len < LONG_ENOUGH) continue;
      const Match top = pool.back();
      for (int k = 1; k < top.len && i + 1 < e; k++) {
        i++;
        starts.push_back(static_cast<uint32_t>(pool.size()));
        mf.find(i, pool, false);
      }
    }
    starts.push_back(static_cast<uint32_t>(pool.size()));
  }
};

struct Step {
  uint16_t len;   // 1: a literal
  uint16_t dist;  // for a match
};

// PARSE_PAD entries past the end of the cost arrays of optimal_parse (and
// of its lencost) are read and written back unchanged: the lengths of a
// match are tried four at a time.
constexpr int PARSE_PAD = 4;

// Cheapest sequence of steps that covers [b, e), given the block's matches
// (none crosses e).  lit(i) is the cost of the literal at input index i;
// a match of length l at distance d costs lencost[l] + distcost[d]
// (lencost readable PARSE_PAD entries past the longest length).  The
// lengths of a match are tried without a branch on the outcome (which is
// close to random): every one stores the cheaper of the two.
template <class Lit>
void optimal_parse(size_t b, size_t e, const BlockMatches& bm, Lit lit, const float* lencost,
                   const float* distcost, std::vector<Step>& steps) {
  static_assert(sizeof(Step) == 4 && offsetof(Step, len) == 0 && offsetof(Step, dist) == 2);
  const size_t m = e - b;
  std::vector<float> costv(m + 1 + PARSE_PAD, INFINITY);
  std::vector<Step> viav(m + 1 + PARSE_PAD, Step{1, 0});
  float* const cost = costv.data();
  Step* const via = viav.data();
  cost[0] = 0;
  for (size_t j = 0; j < m; j++) {
    const float c0 = cost[j];
    const float cl = c0 + lit(b + j);
    if (cl < cost[j + 1]) {
      cost[j + 1] = cl;
      via[j + 1] = Step{1, 0};
    }
    int from = MIN_MATCH;
    float* const cj = cost + j;
    Step* const vj = via + j;
    for (uint32_t q = bm.starts[j]; q < bm.starts[j + 1]; q++) {
      const Match mt = bm.pool[q];
      int top = mt.len;
      if (j + top > m) top = static_cast<int>(m - j);
      const float dc = distcost[mt.dist];
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // Four lengths at a time, the lanes past top left as they are.
      const __m128 vc0 = _mm_set1_ps(c0), vdc = _mm_set1_ps(dc);
      const __m128i lane = _mm_setr_epi32(0, 1, 2, 3), end = _mm_set1_epi32(top + 1);
      const __m128i tag = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(mt.dist) << 16));
      for (int l = from; l <= top; l += 4) {
        const __m128i ls = _mm_add_epi32(_mm_set1_epi32(l), lane);
        const __m128 c = _mm_add_ps(vc0, _mm_add_ps(_mm_loadu_ps(lencost + l), vdc));
        const __m128 old = _mm_loadu_ps(cj + l);
        const __m128 better = _mm_and_ps(_mm_cmplt_ps(c, old), _mm_castsi128_ps(_mm_cmplt_epi32(ls, end)));
        _mm_storeu_ps(cj + l, _mm_or_ps(_mm_and_ps(better, c), _mm_andnot_ps(better, old)));
        const __m128i bi = _mm_castps_si128(better);
        __m128i* const vp = reinterpret_cast<__m128i*>(vj + l);
        const __m128i vold = _mm_loadu_si128(vp);
        _mm_storeu_si128(vp, _mm_or_si128(_mm_and_si128(bi, _mm_or_si128(tag, ls)), _mm_andnot_si128(bi, vold)));
      }
#else
      for (int l = from; l <= top; l++) {
        const float c = c0 + (lencost[l] + dc);
        const float old = cj[l];
        const bool better = c < old;
        cj[l] = better ? c : old;
        vj[l] = better ? Step{static_cast<uint16_t>(l), mt.dist} : vj[l];
      }
#endif
      if (top > from - 1) from = top + 1;
    }
    // A match of LONG_ENOUGH bytes or more is taken as it is: the
    // positions it covers are not searched (see collect) and start nothing.
    if (from - 1 >= LONG_ENOUGH) j += static_cast<size_t>(from - 2);
  }
  size_t start = steps.size();
  for (size_t j = m; j > 0; j -= via[j].len) steps.push_back(via[j]);
  std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(start), steps.end());
}

// ---- -lh1- ----

// MSB-first bit output.
class BitWriter {
 public:
  void put(uint32_t bits, int len) {  // len <= 24
    acc_ = (acc_ << len) | bits;
    n_ += len;
    while (n_ >= 8) {
      n_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> n_));
    }
    acc_ &= (1u << n_) - 1;
  }
  // Hands the whole bytes written so far to `out`.
  void drain(const Output& out) {
    if (!out_.empty()) out(out_.data(), out_.size());
    out_.clear();
  }
  // Pads the last byte with zero bits; the decoder reads past them only to
  // refill and never decodes them (it stops at the unpacked size).
  void finish(const Output& out) {
    if (n_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - n_)));
    n_ = 0;
    acc_ = 0;
    drain(out);
  }

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

// The upper-position code, taken from the decoder's tables so that both
// sides agree: for u, the code is the leading d_len bits of the first byte
// that d_code maps to u.
struct PosCode {
  uint8_t code[64], len[64];
  PosCode() {
    for (int b = 255; b >= 0; b--) {
      int u = expak::d_code[b];
      len[u] = expak::d_len[b];
      code[u] = static_cast<uint8_t>(b >> (8 - expak::d_len[b]));
    }
  }
};

// Writes symbol s with the model's current code, then updates the model as
// DecodeChar does after reading it.
void put_symbol(BitWriter& bw, int s) {
  // From the leaf up the bits come last first: bit k of v is the branch
  // taken k levels above the leaf.
  uint64_t v = 0;
  int len = 0;
  for (unsigned p = expak::prnt[expak::T + s]; p != static_cast<unsigned>(expak::ROOT); len++) {
    unsigned parent = expak::prnt[p];
    v |= static_cast<uint64_t>(p - expak::son[parent]) << len;
    p = parent;
  }
  for (; len > 24; len -= 24) bw.put(static_cast<uint32_t>(v >> (len - 24)) & 0xFFFFFF, 24);
  bw.put(static_cast<uint32_t>(v) & ((1u << len) - 1), len);
  expak::update(s);
}

// Symbol counts -> estimated code lengths in bits (and PARSE_PAD zeros
// after them, for optimal_parse).
void costs_from_counts(const std::vector<uint32_t>& cnt, std::vector<float>& cost) {
  double total = 0;
  for (uint32_t c : cnt) total += c + 1;
  cost.assign(cnt.size() + PARSE_PAD, 0.0f);
  for (size_t s = 0; s < cnt.size(); s++) cost[s] = static_cast<float>(std::log2(total / (cnt[s] + 1)));
}

void count_steps(const std::vector<Step>& steps, size_t b, const uint8_t* data,
                 std::vector<uint32_t>& cnt) {
  std::fill(cnt.begin(), cnt.end(), 0);
  size_t i = b;
  for (const Step& st : steps) {
    cnt[st.len == 1 ? data[i] : st.len + 256 - MIN_MATCH]++;
    i += st.len;
  }
}

// A greedy parse with one step of lazy evaluation, for the first estimate.
void greedy_parse(size_t b, size_t e, const BlockMatches& bm, std::vector<Step>& steps) {
  auto longest = [&](size_t j) -> Match {
    if (bm.starts[j] == bm.starts[j + 1]) return Match{0, 0};
    Match mt = bm.pool[bm.starts[j + 1] - 1];
    if (j + mt.len > e - b) mt.len = static_cast<uint16_t>(e - b - j);
    return mt;
  };
  for (size_t j = 0; j < e - b;) {
    Match mt = longest(j);
    if (mt.len >= MIN_MATCH && (j + 1 >= e - b || longest(j + 1).len <= mt.len)) {
      steps.push_back(Step{mt.len, mt.dist});
      j += mt.len;
    } else {
      steps.push_back(Step{1, 0});
      j++;
    }
  }
}

// Feeds the block-wise encoders: gathers input until a whole block and the
// longest match past it are there, then packs the block.
class BlockEncoder : public Encoder {
 public:
  BlockEncoder(int ring0, int maxlen, int depth, Output out)
      : mf_(ring0, maxlen, depth), out_(std::move(out)) {}
  void feed(const uint8_t* p, size_t n) override {
    mf_.append(p, n);
    while (mf_.total() >= next_ + BLOCK + static_cast<uint64_t>(mf_.maxlen())) {
      block(next_, next_ + BLOCK);
      next_ += BLOCK;
    }
  }
  void finish() override {
    while (next_ < mf_.total()) {
      const uint64_t e = mf_.total() - next_ < BLOCK ? mf_.total() : next_ + BLOCK;
      block(next_, e);
      next_ = e;
    }
    flush_end();
  }
  uint64_t packed() const override { return packed_; }

 protected:
  // Packs the input [b, e) (whose matches are in bm_ after collect) and
  // hands what is complete to put().
  virtual void pack(uint64_t b, uint64_t e, const uint8_t* in) = 0;
  virtual void flush_end() = 0;
  void put(const uint8_t* p, size_t n) {
    if (n == 0) return;
    packed_ += n;
    out_(p, n);
  }
  MatchFinder mf_;
  BlockMatches bm_;
  std::vector<Step> steps_;

 private:
  void block(uint64_t b, uint64_t e) {
    mf_.keep_from(b);
    bm_.collect(mf_, b, e);
    pack(b, e, mf_.input(b));
  }
  Output out_;
  uint64_t next_ = 0;  // input index of the next block
  uint64_t packed_ = 0;
};

// ---- -lh1- ----

class Lh1Encoder : public BlockEncoder {
 public:
  Lh1Encoder(int depth, Output out)
      : BlockEncoder(expak::RING_SIZE - expak::F, expak::F, depth, std::move(out)), cnt_(expak::N_CHAR) {
    for (int d = 1; d <= WINDOW; d++) posbits_[d] = pc().len[(d - 1) >> 6] + 6.0f;
    expak::StartModel();
  }

 private:
  static const PosCode& pc() {
    static const PosCode c;
    return c;
  }
  void pack(uint64_t b, uint64_t e, const uint8_t* in) override {
    const size_t m = static_cast<size_t>(e - b);
    steps_.clear();
    // Symbol costs: the counts of a quick parse of this block plus the
    // model's present weights (what it has learnt from the blocks before).
    // A second estimate from the optimal parse's own counts gains nothing
    // measurable.
    greedy_parse(0, m, bm_, steps_);
    count_steps(steps_, 0, in, cnt_);
    for (int t = 0; t < expak::T; t++)
      if (expak::son[t] >= expak::T) cnt_[expak::son[t] - expak::T] += expak::freq[t];
    costs_from_counts(cnt_, cost_);
    steps_.clear();
    optimal_parse(
        0, m, bm_, [&](size_t i) { return cost_[in[i]]; }, cost_.data() + 256 - MIN_MATCH, posbits_, steps_);
    size_t i = 0;
    for (const Step& st : steps_) {
      if (st.len == 1) {
        put_symbol(bw_, in[i]);
      } else {
        put_symbol(bw_, st.len + 256 - MIN_MATCH);
        const int p = st.dist - 1;
        const int u = p >> 6;
        bw_.put(pc().code[u], pc().len[u]);
        bw_.put(p & 0x3F, 6);
      }
      i += st.len;
    }
    bw_.drain([&](const uint8_t* p, size_t n) { put(p, n); });
  }
  void flush_end() override {
    bw_.finish([&](const uint8_t* p, size_t n) { put(p, n); });
  }
  float posbits_[WINDOW + 1];
  BitWriter bw_;
  std::vector<uint32_t> cnt_;
  std::vector<float> cost_;
};

// ---- -lz5- ----

class Lz5Encoder : public BlockEncoder {
  // Every literal costs 9 bits, every match 17.
  static constexpr std::array<float, 19 + PARSE_PAD> LZ5_LEN = [] {
    std::array<float, 19 + PARSE_PAD> a{};
    for (float& v : a) v = 17.0f;
    return a;
  }();
  static constexpr std::array<float, WINDOW + 1> LZ5_DIST{};

 public:
  static constexpr int RING0 = expak::RING_SIZE - 18;
  Lz5Encoder(int depth, Output out) : BlockEncoder(RING0, 18, depth, std::move(out)) {}

 private:
  void pack(uint64_t b, uint64_t e, const uint8_t* in) override {
    const size_t m = static_cast<size_t>(e - b);
    steps_.clear();
    optimal_parse(0, m, bm_, [](size_t) { return 9.0f; }, LZ5_LEN.data(), LZ5_DIST.data(), steps_);
    uint64_t i = b;
    for (const Step& st : steps_) {
      if (items_ == 8) {
        flagpos_ = out_.size();
        out_.push_back(0);
        items_ = 0;
      }
      if (st.len == 1) {
        out_[flagpos_] |= static_cast<uint8_t>(1 << items_);
        out_.push_back(in[i - b]);
      } else {
        const unsigned q = static_cast<unsigned>((RING0 + i - st.dist) & (WINDOW - 1));
        out_.push_back(static_cast<uint8_t>(q & 0xFF));
        out_.push_back(static_cast<uint8_t>((q >> 8) << 4 | (st.len - MIN_MATCH)));
      }
      items_++;
      i += st.len;
    }
    // The group still open keeps its flag byte for the items to come.
    const size_t done = items_ == 8 ? out_.size() : flagpos_;
    put(out_.data(), done);
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(done));
    flagpos_ = 0;
  }
  void flush_end() override {
    put(out_.data(), out_.size());
    out_.clear();
  }
  Bytes out_;
  size_t flagpos_ = 0;
  int items_ = 8;  // items in the current group; 8 opens a new one
};

Bytes encode_all(Method m, const uint8_t* data, size_t n, int depth) {
  Bytes out;
  auto enc = make_encoder(m, depth, [&](const uint8_t* p, size_t k) { out.insert(out.end(), p, p + k); });
  constexpr size_t PIECE = 1 << 16;
  for (size_t i = 0; i < n; i += PIECE) enc->feed(data + i, n - i < PIECE ? n - i : PIECE);
  enc->finish();
  return out;
}

}  // namespace

std::unique_ptr<Encoder> make_encoder(Method m, int depth, Output out) {
  if (m == Method::lz5) return std::make_unique<Lz5Encoder>(depth, std::move(out));
  return std::make_unique<Lh1Encoder>(depth, std::move(out));
}

Bytes encode_lh1(const uint8_t* data, size_t n, int depth) { return encode_all(Method::lh1, data, n, depth); }
Bytes encode_lz5(const uint8_t* data, size_t n, int depth) { return encode_all(Method::lz5, data, n, depth); }

}  // namespace mkpak
