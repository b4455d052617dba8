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
// Parsing is optimal per block of input: every position is searched, then a
// shortest path over "literal" and "match of length l" steps picks the
// cheapest items.  For -lz5- the costs are exact (9 bits a literal, 17 a
// match).  For -lh1- the literal and length costs come from symbol counts of
// a quick parse of the same block and from the model's weights (adaptive
// Huffman follows the counts closely); the position cost is the exact length
// of its code.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "expak/huf.h"
#include "expak/lzs.h"
#include "tools/mkpak/mkpak.h"

namespace mkpak {
namespace {

constexpr int WINDOW = 4096;
constexpr int MIN_MATCH = 3;
constexpr size_t BLOCK = 1 << 16;  // positions per optimal-parse block

struct Match {
  uint16_t len, dist;
};

// Hash-chain match finder over prehistory + input.
class MatchFinder {
 public:
  // `ring0` is the decoder's initial write position; matches are at most
  // `maxlen` bytes and never run past the end of the input.
  MatchFinder(const uint8_t* data, size_t n, int ring0, int maxlen, int depth)
      : n_(n), maxlen_(maxlen), depth_(depth), head_(HASH_SIZE, -1) {
    expak::InitBuf();
    buf_.resize(WINDOW + n);
    for (int k = 0; k < WINDOW; k++) buf_[k] = expak::text_buf[(ring0 + k) & (WINDOW - 1)];
    if (n) std::memcpy(&buf_[WINDOW], data, n);
    prev_.fill(-1);
    for (int k = 0; k < WINDOW; k++) insert(k);
  }

  // Searches at input index i (every index in increasing order, each once)
  // and appends the matches that improve on the length found so far: so
  // lengths rise and so do distances, and for any length l the first entry
  // with len >= l has the shortest distance that gives l.
  void find(size_t i, std::vector<Match>& out) {
    const size_t k = WINDOW + i;
    const size_t left = n_ - i;
    const int limit = left < static_cast<size_t>(maxlen_) ? static_cast<int>(left) : maxlen_;
    if (limit >= MIN_MATCH) {
      const uint8_t* cur = &buf_[k];
      int best = MIN_MATCH - 1;
      int budget = depth_;
      for (int32_t c = head_[hash(k)]; c >= 0 && k - c <= WINDOW && budget-- > 0;
           c = prev_[c & (WINDOW - 1)]) {
        const uint8_t* s = &buf_[c];
        if (s[best] != cur[best] || s[0] != cur[0]) continue;
        const int len = common(s, cur, limit);
        if (len > best) {
          best = len;
          out.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(k - c)});
          if (len == limit) break;
        }
      }
    }
    insert(k);
  }

 private:
  static constexpr int HASH_BITS = 16, HASH_SIZE = 1 << HASH_BITS;
  // Length of the common prefix of a and b, at most limit (both readable
  // that far), eight bytes at a time.
  static int common(const uint8_t* a, const uint8_t* b, int limit) {
    int len = 0;
    for (; std::endian::native == std::endian::little && len + 8 <= limit; len += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + __builtin_ctzll(x ^ y) / 8;
    }
    while (len < limit && a[len] == b[len]) len++;
    return len;
  }
  uint32_t hash(size_t k) const {
    uint32_t v = buf_[k] | buf_[k + 1] << 8 | buf_[k + 2] << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
  }
  void insert(size_t k) {
    if (k + 2 >= buf_.size()) return;
    uint32_t h = hash(k);
    prev_[k & (WINDOW - 1)] = head_[h];
    head_[h] = static_cast<int32_t>(k);
  }

  std::vector<uint8_t> buf_;
  size_t n_;
  int maxlen_, depth_;
  std::vector<int32_t> head_;
  std::array<int32_t, WINDOW> prev_;
};

// The matches of every position of one block: starts[i - b] .. starts[i - b + 1].
struct BlockMatches {
  std::vector<uint32_t> starts;
  std::vector<Match> pool;
  void collect(MatchFinder& mf, size_t b, size_t e) {
    starts.clear();
    pool.clear();
    for (size_t i = b; i < e; i++) {
      starts.push_back(static_cast<uint32_t>(pool.size()));
      mf.find(i, pool);
    }
    starts.push_back(static_cast<uint32_t>(pool.size()));
  }
};

struct Step {
  uint16_t len;   // 1: a literal
  uint16_t dist;  // for a match
};

// Cheapest sequence of steps that covers [b, e), given the block's matches
// (none crosses e).  lit(i) is the cost of the literal at input index i,
// match(l, d) that of a match of length l at distance d.
template <class Lit, class Mat>
void optimal_parse(size_t b, size_t e, const BlockMatches& bm, Lit lit, Mat match,
                   std::vector<Step>& steps) {
  const size_t m = e - b;
  std::vector<float> cost(m + 1, INFINITY);
  std::vector<Step> via(m + 1, Step{1, 0});
  cost[0] = 0;
  for (size_t j = 0; j < m; j++) {
    const float c0 = cost[j];
    const float cl = c0 + lit(b + j);
    if (cl < cost[j + 1]) {
      cost[j + 1] = cl;
      via[j + 1] = Step{1, 0};
    }
    int from = MIN_MATCH;
    for (uint32_t q = bm.starts[j]; q < bm.starts[j + 1]; q++) {
      const Match mt = bm.pool[q];
      int top = mt.len;
      if (j + top > m) top = static_cast<int>(m - j);
      for (int l = from; l <= top; l++) {
        const float c = c0 + match(l, mt.dist);
        if (c < cost[j + l]) {
          cost[j + l] = c;
          via[j + l] = Step{static_cast<uint16_t>(l), mt.dist};
        }
      }
      if (top > from - 1) from = top + 1;
    }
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
  // Pads the last byte with zero bits; the decoder reads past them only to
  // refill and never decodes them (it stops at the unpacked size).
  Bytes finish() {
    if (n_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - n_)));
    n_ = 0;
    acc_ = 0;
    return std::move(out_);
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
  uint8_t path[expak::T];
  int len = 0;
  for (int p = expak::prnt[expak::T + s]; p != expak::ROOT;) {
    int parent = expak::prnt[p];
    path[len++] = static_cast<uint8_t>(p - expak::son[parent]);
    p = parent;
  }
  while (len > 0) {
    int chunk = len < 16 ? len : 16;
    uint32_t v = 0;
    for (int k = 0; k < chunk; k++) v = v << 1 | path[--len];
    bw.put(v, chunk);
  }
  expak::update(s);
}

// Symbol counts -> estimated code lengths in bits.
void costs_from_counts(const std::vector<uint32_t>& cnt, std::vector<float>& cost) {
  double total = 0;
  for (uint32_t c : cnt) total += c + 1;
  cost.resize(cnt.size());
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

}  // namespace

Bytes encode_lh1(const uint8_t* data, size_t n, int depth) {
  using expak::N_CHAR;
  static const PosCode pc;
  float posbits[WINDOW + 1];
  for (int d = 1; d <= WINDOW; d++) posbits[d] = pc.len[(d - 1) >> 6] + 6.0f;

  MatchFinder mf(data, n, expak::RING_SIZE - expak::F, expak::F, depth);
  expak::StartModel();
  BitWriter bw;
  BlockMatches bm;
  std::vector<Step> steps;
  std::vector<uint32_t> cnt(N_CHAR);
  std::vector<float> cost;
  for (size_t b = 0; b < n; b += BLOCK) {
    const size_t e = n - b < BLOCK ? n : b + BLOCK;
    bm.collect(mf, b, e);
    steps.clear();
    // Symbol costs: the counts of a quick parse of this block plus the
    // model's present weights (what it has learnt from the blocks before).
    // A second estimate from the optimal parse's own counts gains nothing
    // measurable.
    greedy_parse(b, e, bm, steps);
    count_steps(steps, b, data, cnt);
    for (int t = 0; t < expak::T; t++)
      if (expak::son[t] >= expak::T) cnt[expak::son[t] - expak::T] += expak::freq[t];
    costs_from_counts(cnt, cost);
    steps.clear();
    optimal_parse(
        b, e, bm, [&](size_t i) { return cost[data[i]]; },
        [&](int l, int d) { return cost[l + 256 - MIN_MATCH] + posbits[d]; }, steps);
    size_t i = b;
    for (const Step& st : steps) {
      if (st.len == 1) {
        put_symbol(bw, data[i]);
      } else {
        put_symbol(bw, st.len + 256 - MIN_MATCH);
        const int p = st.dist - 1;
        const int u = p >> 6;
        bw.put(pc.code[u], pc.len[u]);
        bw.put(p & 0x3F, 6);
      }
      i += st.len;
    }
  }
  return bw.finish();
}

// ---- -lz5- ----

Bytes encode_lz5(const uint8_t* data, size_t n, int depth) {
  constexpr int RING0 = expak::RING_SIZE - 18;
  MatchFinder mf(data, n, RING0, 18, depth);
  Bytes out;
  out.reserve(n + n / 8 + 1);
  BlockMatches bm;
  std::vector<Step> steps;
  size_t flagpos = 0;
  int items = 8;  // items in the current group; 8 opens a new one
  size_t i = 0;
  for (size_t b = 0; b < n; b += BLOCK) {
    const size_t e = n - b < BLOCK ? n : b + BLOCK;
    bm.collect(mf, b, e);
    steps.clear();
    optimal_parse(
        b, e, bm, [](size_t) { return 9.0f; }, [](int, int) { return 17.0f; }, steps);
    for (const Step& st : steps) {
      if (items == 8) {
        flagpos = out.size();
        out.push_back(0);
        items = 0;
      }
      if (st.len == 1) {
        out[flagpos] |= static_cast<uint8_t>(1 << items);
        out.push_back(data[i]);
      } else {
        const unsigned q = (RING0 + i - st.dist) & (WINDOW - 1);
        out.push_back(static_cast<uint8_t>(q & 0xFF));
        out.push_back(static_cast<uint8_t>((q >> 8) << 4 | (st.len - MIN_MATCH)));
      }
      items++;
      i += st.len;
    }
  }
  return out;
}

}  // namespace mkpak
