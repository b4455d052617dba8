// The -lh1- bit input and adaptive model: the worked bit strings, the
// fill bytes past the end of the input, the halving, and a round trip of
// long symbol streams coded with the model itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/file.h"
#include "expak/expak.h"
#include "expak/huf.h"

namespace lh1test {
std::string code_symbols(const std::vector<int>& syms, const std::vector<int>& poss);
}

namespace {

using namespace expak;

// A read stream over `bytes`, set as infile for the duration of a test.
struct Input {
  std::string bytes;
  dos::Stream* s;
  explicit Input(std::string b) : bytes(std::move(b)), s(dos::sopen_memory(bytes.data(), bytes.size())) {
    infile = s;
  }
  ~Input() { dos::sclose(s); infile = nullptr; }
};

struct CharCase {
  const char* bytes;  // packed input
  size_t n;           // its length
  int symbol;         // DecodeChar from a fresh model
  int left;           // iolen afterwards
};

TEST(HufBits, DecodeCharFromFreshModel) {
  const CharCase cases[] = {
      {"\x00\x00", 2, 116, 8},  // eight 0 bits: symbol 116 (literal 't'), 8 bits pending
      {"\xFF\xFF", 2, 115, 7},  // nine 1 bits: symbol 115
      {"\x8C\x00", 2, 256, 8},  // 10001100: symbol 256, a match of 3
      {"", 0, 115, 7},          // empty input: the two-byte refill reads FF FF
      {"\xFF", 1, 115, 7},      // one byte: the missing second byte reads as FF
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    Input in(std::string(c.bytes, c.n));
    StartModel();
    EXPECT_EQ(DecodeChar(), c.symbol);
    EXPECT_EQ(iolen, c.left);
    EXPECT_EQ(freq[ROOT], 315);  // the model took the symbol
  }
}

struct PosCase {
  const char* bytes;
  int pos;   // DecodePosition on an empty bit input
  int left;  // iolen afterwards
};

TEST(HufBits, DecodePositionFromEmptyInput) {
  const PosCase cases[] = {
      {"\x00\x00", 0, 7},     // code 000 (u 0), lower bits 000000
      {"\x21\xC0", 71, 6},    // code 0010 (u 1), lower bits 000111
      {"\xFF\xA8", 4074, 2},  // code 11111111 (u 63), lower bits 101010
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    Input in(std::string(c.bytes, 2));
    StartModel();
    EXPECT_EQ(DecodePosition(), c.pos);
    EXPECT_EQ(iolen, c.left);
  }
}

TEST(HufBits, PositionTablesAreTheCanonicalCode) {
  // Code lengths of u = 0..63; codes counted up from all zeros.
  unsigned code = 0, prevlen = 3;
  for (int u = 0; u < 64; u++) {
    unsigned len = u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
    if (u > 0) code = (code + 1) << (len - prevlen);
    prevlen = len;
    for (unsigned b = code << (8 - len); b < (code + 1) << (8 - len); b++) {
      ASSERT_EQ(d_code[b], u) << b;
      ASSERT_EQ(d_len[b], len) << b;
    }
  }
  EXPECT_EQ(code, 0xFFu);  // the code is complete
}

TEST(HufBits, FillBytesPastTheEndDependOnTheRefill) {
  // One byte 00: DecodeChar's two-byte refill reads 00 then FF (end of
  // input) and takes eight 0 bits (symbol 116); GetByte returns the FF; the
  // next GetByte refills one byte at the end, which reads as 00.
  Input in(std::string(1, '\0'));
  StartModel();
  EXPECT_EQ(DecodeChar(), 116);
  EXPECT_EQ(GetByte(), 0xFF);
  EXPECT_EQ(GetByte(), 0x00);
  EXPECT_EQ(GetNBits(3), 0u);
}

TEST(HufBits, GetNBitsLeavesBitsLeftAligned) {
  Input in("\xB5\x00");  // 10110101
  StartModel();
  EXPECT_EQ(GetNBits(3), 0xA000u);  // 101, left in the top of the word
  EXPECT_EQ(iolen, 5);
  EXPECT_EQ(GetNBits(5), 0xA800u);  // 10101
  EXPECT_EQ(iolen, 8);              // the refill came first: 8 + 8 - 3 - 5
}

// Checks the model's invariants: weights sorted, each internal node the sum
// of its adjacent children, links agreeing both ways.
void expect_sound_model() {
  for (int p = 0; p < ROOT; p++) ASSERT_LE(freq[p], freq[p + 1]) << p;
  ASSERT_EQ(freq[T], 0xFFFF);
  ASSERT_EQ(prnt[ROOT], 0);
  int leaves = 0;
  for (int p = 0; p < T; p++) {
    unsigned c = son[p];
    if (c >= static_cast<unsigned>(T)) {
      ASSERT_EQ(prnt[c], p);
      leaves++;
    } else {
      ASSERT_EQ(freq[p], freq[c] + freq[c + 1]) << p;
      ASSERT_EQ(prnt[c], p);
      ASSERT_EQ(prnt[c + 1], p);
    }
  }
  ASSERT_EQ(leaves, N_CHAR);
}

TEST(HufModel, ReconstHalvesLeafWeightsRoundingUp) {
  StartModel();
  update(7);                                // weight 2
  for (int i = 0; i < 2; i++) update(300);  // weight 3
  for (int i = 0; i < 3; i++) update(40);   // weight 4
  std::vector<unsigned> before;             // the leaves in position order
  for (int p = 0; p < T; p++)
    if (son[p] >= T) before.push_back(son[p]);
  reconst();
  expect_sound_model();
  EXPECT_EQ(freq[prnt[T + 0]], 1);    // 1 stays 1
  EXPECT_EQ(freq[prnt[T + 7]], 1);    // 2 becomes 1
  EXPECT_EQ(freq[prnt[T + 300]], 2);  // 3 becomes 2
  EXPECT_EQ(freq[prnt[T + 40]], 2);   // 4 becomes 2
  EXPECT_EQ(freq[ROOT], 311 + 1 + 2 + 2);
  for (int p = 0; p < N_CHAR; p++) ASSERT_EQ(son[p], before[p]) << p;  // same order, packed low
}

// The rebuild as its rule reads: leaves gathered and halved, then each node
// formed from the bottom pair by pair and inserted above all nodes of equal
// weight, the nodes over it moved up one place.
void reconst_by_insertion(std::vector<uint16_t>& f, std::vector<uint16_t>& s, std::vector<uint16_t>& p) {
  int j = 0;
  for (int i = 0; i < T; i++) {
    if (s[i] >= T) {
      f[j] = static_cast<uint16_t>((f[i] + 1u) / 2);
      s[j] = s[i];
      j++;
    }
  }
  for (int i = 0, n = N_CHAR; n < T; i += 2, n++) {
    uint16_t w = static_cast<uint16_t>(f[i] + f[i + 1]);
    int k = n - 1;
    while (w < f[k]) k--;
    k++;
    f.insert(f.begin() + k, w);
    f.erase(f.begin() + n + 1);
    s.insert(s.begin() + k, static_cast<uint16_t>(i));
    s.erase(s.begin() + n + 1);
  }
  for (int i = 0; i < T; i++) {
    p[s[i]] = static_cast<uint16_t>(i);
    if (s[i] < T) p[s[i] + 1] = static_cast<uint16_t>(i);
  }
}

TEST(HufModel, ReconstGivesTheTreeOfTheInsertionRule) {
  // Models after skewed symbol streams of several lengths (ties of every
  // kind among leaves and formed nodes), rebuilt both ways.
  uint32_t x = 99;
  for (int len : {0, 1, 50, 700, 5000, 20000, 32000, 40000, 90000}) {
    SCOPED_TRACE(len);
    StartModel();
    for (int i = 0; i < len; i++) {
      x = x * 1103515245 + 12345;
      unsigned r = x >> 16;
      update(static_cast<int>(r % 9 == 0 ? r % N_CHAR : r % 5 == 0 ? 256 + r % 7 : 'a' + r % 4));
    }
    std::vector<uint16_t> f(freq, freq + T), s(son, son + T), p(prnt, prnt + T + N_CHAR);
    reconst_by_insertion(f, s, p);
    reconst();
    ASSERT_EQ(std::vector<uint16_t>(freq, freq + T), f);
    ASSERT_EQ(std::vector<uint16_t>(son, son + T), s);
    ASSERT_EQ(std::vector<uint16_t>(prnt, prnt + T + N_CHAR), p);
    expect_sound_model();
  }
}

TEST(HufModel, ReconstOfTheFreshModelGivesTheInitialTree) {
  // All weights 1 stay 1, and every rebuilt node weighs at least as much as
  // those before it, so it must go above the nodes of equal weight (tie
  // rule) for the rebuild to give the tree of StartModel back.
  StartModel();
  std::vector<uint16_t> f0(freq, freq + T + 1), s0(son, son + T), p0(prnt, prnt + T + N_CHAR);
  reconst();
  EXPECT_EQ(std::vector<uint16_t>(freq, freq + T + 1), f0);
  EXPECT_EQ(std::vector<uint16_t>(son, son + T), s0);
  EXPECT_EQ(std::vector<uint16_t>(prnt, prnt + T + N_CHAR), p0);
}

TEST(HufModel, FirstHalvingComesWithThe32455thSymbol) {
  StartModel();
  for (int i = 0; i < 32454; i++) update(i % 5 == 0 ? 256 + i % 58 : i % 256);
  EXPECT_EQ(freq[ROOT], FREQ_LIMIT);  // 314 + 32454: not halved yet
  expect_sound_model();
  uint32_t halved = 0;
  for (int p = 0; p < T; p++)
    if (son[p] >= T) halved += (freq[p] + 1u) / 2;
  update(65);
  expect_sound_model();
  EXPECT_EQ(freq[ROOT], halved + 1);  // halved first, then the weight added
}

TEST(HufModel, LongSymbolStreamsRoundTripAcrossHalvings) {
  // 300,000 symbols (about nine halvings) from a skewed pseudo-random
  // source, each match symbol followed by a position, coded with the model.
  std::vector<int> syms, poss;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; i++) {
    x = x * 1103515245 + 12345;
    unsigned r = x >> 16;
    int s = r % 7 == 0 ? 256 + static_cast<int>(r % 58) : r % 3 == 0 ? ' ' + static_cast<int>(r % 60) : 'e';
    syms.push_back(s);
    poss.push_back(s >= 256 ? static_cast<int>((x >> 4) & 0xFFF) : -1);
  }
  std::string packed = lh1test::code_symbols(syms, poss);
  Input in(packed);
  StartModel();
  for (size_t i = 0; i < syms.size(); i++) {
    ASSERT_EQ(DecodeChar(), syms[i]) << i;
    ASSERT_GE(iolen, 1);  // never left empty, even at a 16-bit boundary
    if (syms[i] >= 256) {
      ASSERT_EQ(DecodePosition(), poss[i]) << i;
    }
  }
}

}  // namespace

// The -lh1- coder the round-trip tests use, written from the model: a
// symbol's code is the branch bits from the root down to its leaf (collected
// from the leaf up through prnt and sent root first), after which the model
// takes the symbol with update; a position is the canonical code of its
// upper 6 bits and then its lower 6 bits.  Also used by expak_lzs_test.cc.
namespace lh1test {

void position_code(unsigned u, unsigned* code, unsigned* len) {
  unsigned c = 0, prevlen = 3;
  for (unsigned k = 0; k <= u; k++) {
    unsigned l = k < 1 ? 3 : k < 4 ? 4 : k < 12 ? 5 : k < 24 ? 6 : k < 48 ? 7 : 8;
    if (k > 0) c = (c + 1) << (l - prevlen);
    prevlen = l;
  }
  *code = c;
  *len = prevlen;
}

std::string code_symbols(const std::vector<int>& syms, const std::vector<int>& poss) {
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
  StartModel();
  std::vector<unsigned> path;
  for (size_t i = 0; i < syms.size(); i++) {
    int s = syms[i];
    path.clear();
    for (unsigned p = prnt[T + s]; p != static_cast<unsigned>(ROOT); p = prnt[p])
      path.push_back(p - son[prnt[p]]);
    for (size_t k = path.size(); k-- > 0;) put(path[k], 1);
    update(s);
    if (s >= 256) {
      unsigned code, len;
      position_code(static_cast<unsigned>(poss[i]) >> 6, &code, &len);
      put(code, len);
      put(static_cast<unsigned>(poss[i]) & 0x3F, 6);
    }
  }
  if (nacc) put(0, 8 - nacc);
  return out;
}

}  // namespace lh1test
