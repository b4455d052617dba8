// SPDX-License-Identifier: MIT
// The -lh1- bit input and adaptive model, checked against the independent
// model of lh1_model.h: the fresh code of every symbol, hand-worked streams
// in which nodes trade places, the worked bit strings, the fill bytes past
// the end of the input, the halving, the tree after long symbol streams and
// a round trip of such streams coded with the independent model.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/huf.h"
#include "tests/lh1_model.h"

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

// The independent model holding the product model's present tree.
lh1model::Tree model_of_product() {
  lh1model::Tree t;
  t.w.assign(freq, freq + T + 1);
  t.kid.assign(son, son + T);
  t.up.assign(prnt, prnt + T + N_CHAR);
  return t;
}

// The code of every symbol in the fresh tree, root first, as a number:
// values below 0x100 are 8-bit codes (symbols 116..313 get 00..C5 in
// order), values from 0x18C on 9-bit codes (symbols 0..115 get 18C..1FF).
// The leaves stand in symbol order at the bottom of the tree and are paired
// from there, so the 116 lowest pairs lie one level deeper than the rest.
const uint16_t FRESH_CODE[N_CHAR] = {
      0x18C, 0x18D, 0x18E, 0x18F, 0x190, 0x191, 0x192, 0x193, 0x194, 0x195, 0x196, 0x197,  // 0..11
      0x198, 0x199, 0x19A, 0x19B, 0x19C, 0x19D, 0x19E, 0x19F, 0x1A0, 0x1A1, 0x1A2, 0x1A3,  // 12..23
      0x1A4, 0x1A5, 0x1A6, 0x1A7, 0x1A8, 0x1A9, 0x1AA, 0x1AB, 0x1AC, 0x1AD, 0x1AE, 0x1AF,  // 24..35
      0x1B0, 0x1B1, 0x1B2, 0x1B3, 0x1B4, 0x1B5, 0x1B6, 0x1B7, 0x1B8, 0x1B9, 0x1BA, 0x1BB,  // 36..47
      0x1BC, 0x1BD, 0x1BE, 0x1BF, 0x1C0, 0x1C1, 0x1C2, 0x1C3, 0x1C4, 0x1C5, 0x1C6, 0x1C7,  // 48..59
      0x1C8, 0x1C9, 0x1CA, 0x1CB, 0x1CC, 0x1CD, 0x1CE, 0x1CF, 0x1D0, 0x1D1, 0x1D2, 0x1D3,  // 60..71
      0x1D4, 0x1D5, 0x1D6, 0x1D7, 0x1D8, 0x1D9, 0x1DA, 0x1DB, 0x1DC, 0x1DD, 0x1DE, 0x1DF,  // 72..83
      0x1E0, 0x1E1, 0x1E2, 0x1E3, 0x1E4, 0x1E5, 0x1E6, 0x1E7, 0x1E8, 0x1E9, 0x1EA, 0x1EB,  // 84..95
      0x1EC, 0x1ED, 0x1EE, 0x1EF, 0x1F0, 0x1F1, 0x1F2, 0x1F3, 0x1F4, 0x1F5, 0x1F6, 0x1F7,  // 96..107
      0x1F8, 0x1F9, 0x1FA, 0x1FB, 0x1FC, 0x1FD, 0x1FE, 0x1FF, 0x000, 0x001, 0x002, 0x003,  // 108..119
      0x004, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00A, 0x00B, 0x00C, 0x00D, 0x00E, 0x00F,  // 120..131
      0x010, 0x011, 0x012, 0x013, 0x014, 0x015, 0x016, 0x017, 0x018, 0x019, 0x01A, 0x01B,  // 132..143
      0x01C, 0x01D, 0x01E, 0x01F, 0x020, 0x021, 0x022, 0x023, 0x024, 0x025, 0x026, 0x027,  // 144..155
      0x028, 0x029, 0x02A, 0x02B, 0x02C, 0x02D, 0x02E, 0x02F, 0x030, 0x031, 0x032, 0x033,  // 156..167
      0x034, 0x035, 0x036, 0x037, 0x038, 0x039, 0x03A, 0x03B, 0x03C, 0x03D, 0x03E, 0x03F,  // 168..179
      0x040, 0x041, 0x042, 0x043, 0x044, 0x045, 0x046, 0x047, 0x048, 0x049, 0x04A, 0x04B,  // 180..191
      0x04C, 0x04D, 0x04E, 0x04F, 0x050, 0x051, 0x052, 0x053, 0x054, 0x055, 0x056, 0x057,  // 192..203
      0x058, 0x059, 0x05A, 0x05B, 0x05C, 0x05D, 0x05E, 0x05F, 0x060, 0x061, 0x062, 0x063,  // 204..215
      0x064, 0x065, 0x066, 0x067, 0x068, 0x069, 0x06A, 0x06B, 0x06C, 0x06D, 0x06E, 0x06F,  // 216..227
      0x070, 0x071, 0x072, 0x073, 0x074, 0x075, 0x076, 0x077, 0x078, 0x079, 0x07A, 0x07B,  // 228..239
      0x07C, 0x07D, 0x07E, 0x07F, 0x080, 0x081, 0x082, 0x083, 0x084, 0x085, 0x086, 0x087,  // 240..251
      0x088, 0x089, 0x08A, 0x08B, 0x08C, 0x08D, 0x08E, 0x08F, 0x090, 0x091, 0x092, 0x093,  // 252..263
      0x094, 0x095, 0x096, 0x097, 0x098, 0x099, 0x09A, 0x09B, 0x09C, 0x09D, 0x09E, 0x09F,  // 264..275
      0x0A0, 0x0A1, 0x0A2, 0x0A3, 0x0A4, 0x0A5, 0x0A6, 0x0A7, 0x0A8, 0x0A9, 0x0AA, 0x0AB,  // 276..287
      0x0AC, 0x0AD, 0x0AE, 0x0AF, 0x0B0, 0x0B1, 0x0B2, 0x0B3, 0x0B4, 0x0B5, 0x0B6, 0x0B7,  // 288..299
      0x0B8, 0x0B9, 0x0BA, 0x0BB, 0x0BC, 0x0BD, 0x0BE, 0x0BF, 0x0C0, 0x0C1, 0x0C2, 0x0C3,  // 300..311
      0x0C4, 0x0C5,  // 312..313
};

TEST(HufBits, FreshCodeOfEverySymbol) {
  // Each code, left-aligned in two bytes, is its symbol to DecodeChar and
  // leaves 16 - length bits; the independent model gives the same codes.
  lh1model::Tree fresh;
  for (int s = 0; s < N_CHAR; s++) {
    SCOPED_TRACE(s);
    unsigned len = FRESH_CODE[s] >= 0x100 ? 9 : 8;
    unsigned word = FRESH_CODE[s] << (16 - len);
    std::vector<int> bits;
    for (unsigned k = 0; k < len; k++) bits.push_back(FRESH_CODE[s] >> (len - 1 - k) & 1);
    ASSERT_EQ(fresh.code(s), bits);
    Input in(std::string{static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)});
    StartModel();
    ASSERT_EQ(DecodeChar(), s);
    ASSERT_EQ(iolen, 16 - len);
  }
}

// A hand-worked stream: its bytes and what they decode to, symbol by
// symbol (a match symbol is followed by its position).  The same bytes are
// restored as members in expak_lzs_test.cc (Lh1Decode.HandMadeStreams).
struct WorkedStream {
  std::vector<uint8_t> bytes;
  std::vector<int> items;  // symbols, each of 256 or more followed by its position
};

// Streams in which nodes trade places after a few symbols, so that a code
// means another symbol than it did in the fresh tree.  Positions count
// from 0 at the bottom of the tree; "w" is a weight; "|" splits a byte
// between two codes.
const WorkedStream WORKED[] = {
    {{0x00,   // 00000000: 't' (116) from the fresh tree; its leaf, now of w 2, passes the
              //   leaves of w 1 above it and trades places with the top one, leaf 313
      0xC5,   // 11000101: position 313, now 't'; w 3 passes the 156 pairs of w 2 and
              //   trades with the top one, node 469 (over 310, 311)
      0x00,   // 00000000: position 116, now leaf 313: a match of 60; it trades with leaf 312
      0x00,   // 000 | 00000: upper-position code of u 0, then five of the lower 6 bits
      0x61},  // 0 | 1100001: position 0 (distance 1); then position 469, 't' again
     {116, 116, 313, 0, 116}},
    {{0xE6,   // 11100110: the first 8 bits of 'A' (65), fresh code 1CD
      0xF3,   // 1 | 1110011: 'A' ends and trades with leaf 313; 'B' (66), fresh 1CE, begins
      0xB1,   // 10 | 110001: 'B' ends and trades with leaf 312; the code of 313 begins
      0x71,   // 01 | 110001: position 313, 'A' (w 3), trades with node 469; 312's code begins
      0x30,   // 00 | 110000: position 312, 'B' (w 3), trades with node 468; 468's code begins
      0x60},  // 0 | 1100000: position 468, 'B' (w 4), trades with 'A' (w 3) at 469; then
              //   position 468 again, now 'A'
     {65, 66, 65, 66, 66, 65}},
    {{0xFF,   // 11111111: the first 8 bits of 's' (115), fresh code 1FF
      0x80,   // 1 | 0000000: 's' ends and trades with leaf 313; 'u' (117), fresh 001, begins
      0xE2,   // 1 | 1100010: 'u' ends (the two-byte refill fell inside its code) and trades
              //   with leaf 312; the code of 312 begins
      0x00,   // 0 | 0000000: position 312, 'u' (w 3), trades with node 469 (over 310, 311),
              //   which comes down to 312; 't' (116) begins
      0x61},  // 0 | 1100001: 't' ends and trades with leaf 311, whose parent, the node now
              //   at 312, grows to w 3 and trades with node 468; then position 469, 'u'
     {115, 117, 117, 116, 117}},
};

TEST(HufModel, HandWorkedStreamsWithExchanges) {
  for (const WorkedStream& w : WORKED) {
    SCOPED_TRACE(&w - WORKED);
    std::string bytes(w.bytes.begin(), w.bytes.end());
    Input in(bytes);
    StartModel();
    lh1model::Decoder ref(bytes.data(), bytes.size());
    for (size_t i = 0; i < w.items.size(); i++) {
      int s = DecodeChar();
      ASSERT_EQ(s, w.items[i]) << "item " << i;
      ASSERT_EQ(ref.symbol(), w.items[i]) << "item " << i << " (model)";
      if (s >= 256) {
        i++;
        ASSERT_EQ(DecodePosition(), w.items[i]) << "item " << i;
        ASSERT_EQ(ref.position(), static_cast<unsigned>(w.items[i])) << "item " << i << " (model)";
      }
    }
    EXPECT_EQ(model_of_product().w, ref.tree.w);
    EXPECT_EQ(model_of_product().kid, ref.tree.kid);
  }
}

TEST(HufModel, TreeFollowsTheModelAcrossHalvings) {
  // 200,000 updates from a skewed source (six halvings): after every one
  // near the start, every 61st and each one that halved, the product's
  // tree is the model's.
  StartModel();
  lh1model::Tree ref;
  uint32_t x = 7;
  unsigned last_root = freq[ROOT];
  for (int i = 0; i < 200000; i++) {
    x = x * 1103515245 + 12345;
    unsigned r = x >> 16;
    int s = r % 13 == 0 ? static_cast<int>(r % N_CHAR) : r % 3 == 0 ? 256 + static_cast<int>(r % 5) : 'a' + static_cast<int>(r % 6);
    update(s);
    ref.bump(s);
    bool halved = freq[ROOT] < last_root;
    last_root = freq[ROOT];
    if (i < 2000 || i % 61 == 0 || halved) {
      ASSERT_EQ(std::vector<uint16_t>(freq, freq + T + 1), ref.w) << i;
      ASSERT_EQ(std::vector<uint16_t>(son, son + T), ref.kid) << i;
      ASSERT_EQ(std::vector<uint16_t>(prnt, prnt + T + N_CHAR), ref.up) << i;
    }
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
    lh1model::Tree m = model_of_product();
    m.halve();
    reconst();
    ASSERT_EQ(std::vector<uint16_t>(freq, freq + T + 1), m.w);
    ASSERT_EQ(std::vector<uint16_t>(son, son + T), m.kid);
    ASSERT_EQ(std::vector<uint16_t>(prnt, prnt + T + N_CHAR), m.up);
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
  std::string packed = lh1model::code_symbols(syms, poss);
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
