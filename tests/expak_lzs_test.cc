// SPDX-License-Identifier: MIT
// The -lh1- and -lz5- decoders: the hand-made streams (matches from the
// ring's initial contents, overlapping copies, a match past the end, the end
// of the input), size 0, members of 2 GiB and more, the -lh1- root table
// through every kind of change to the tree's upper levels, and
// multi-megabyte members through real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/screen/conio.h"
#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/huf.h"
#include "expak/lzs.h"
#include "tests/expak_child.h"
#include "tests/lh1_model.h"
#include "tests/plain_decode.h"
#include "tests/testutil.h"

#include <fcntl.h>  // after the layer's headers: its O_RDWR is a macro here

namespace {

using namespace expak;

struct Result {
  std::string out;      // the bytes written
  int32_t left;         // textsize afterwards
  int32_t produced;     // growth of expsize
  int64_t consumed;     // input bytes taken from the stream
  uint16_t crc;
  uint32_t blocks;      // blocks the output stage took
};

// Runs decoder dec over `packed` (memory streams) with textsize `size`.
Result run(void (*dec)(), const std::string& packed, int32_t size) {
  dos::con_use_memory();
  Result r;
  infile = dos::sopen_memory(packed.data(), packed.size());
  outfile = dos::sopen_sink(&r.out);
  textsize = size;
  crc = 0;
  expsize = 1000;
  total = 0;
  uint32_t b0 = crcblocks;
  dec();
  r.left = textsize;
  r.produced = expsize - 1000;
  r.consumed = dos::stell(infile);
  r.crc = crc;
  r.blocks = crcblocks - b0;
  dos::sclose(outfile);
  dos::sclose(infile);
  infile = outfile = nullptr;
  return r;
}

struct StreamCase {
  std::string packed;
  int32_t size;     // unpacked size from the header
  std::string out;  // expected bytes
  int32_t left;     // textsize at the end
  int64_t consumed; // input bytes read
};

void check(void (*dec)(), const StreamCase& c) {
  mkcrc();
  Result r = run(dec, c.packed, c.size);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.left, c.left);
  EXPECT_EQ(r.produced, static_cast<int32_t>(c.out.size()));
  EXPECT_EQ(r.consumed, c.consumed);
  EXPECT_EQ(r.crc, testutil::crc16(c.out));
  EXPECT_EQ(r.blocks, c.out.empty() ? 0u : 1u);
}

const std::string S(const char* p, size_t n) { return std::string(p, n); }

TEST(Lh1Decode, HandMadeStreams) {
  const StreamCase cases[] = {
      // 10001100 = symbol 256 (match of 3), then position 707: code 10001
      // (u 11) and lower bits 000011; source 4036 - 707 - 1 = 3328, where
      // the ring holds 00 01 02.
      {S("\x8C\x88\x60", 3), 3, S("\x00\x01\x02", 3), 0, 3},
      // symbol 256, position 0: source 4035, a space of the initial ring;
      // the second and third bytes are copied from bytes this match stored.
      {S("\x8C\x00\x00", 3), 3, "   ", 0, 3},
      // the same match when the header says 1 byte: written in full.
      {S("\x8C\x00\x00", 3), 1, "   ", -2, 3},
      // the input ends at once: the refill reads FF FF, nine 1 bits are
      // symbol 115 ('s').
      {"", 1, "s", 0, 0},
      // size 0: nothing read, nothing written.
      {S("\x8C\x00\x00", 3), 0, "", 0, 0},
      // The hand-worked streams of HufModel.HandWorkedStreamsWithExchanges
      // (expak_huf_test.cc), in which nodes trade places: 't' twice, a
      // match of 60 at distance 1, 't'; "ABABBA"; "suutu".
      {S("\x00\xC5\x00\x00\x61", 5), 63, std::string(63, 't'), 0, 5},
      {S("\xE6\xF3\xB1\x71\x30\x60", 6), 6, "ABABBA", 0, 6},
      {S("\xFF\x80\xE2\x00\x61", 5), 5, "suutu", 0, 5},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    check(Decode, c);
  }
}

TEST(Lz5Decode, HandMadeStreams) {
  const StreamCase cases[] = {
      // flag 00: a match b1 00 b2 D0: position 0x00 + 256 * 13 = 3328, length 3.
      {S("\x00\x00\xD0", 3), 3, S("\x00\x01\x02", 3), 0, 3},
      // flag 01: literal 41, then the same match.
      {S("\x01\x41\x00\xD0", 4), 4, S("\x41\x00\x01\x02", 4), 0, 4},
      // flag 03: literals 41 42, then EF F2: position 4079 (the byte written
      // last), length 5: a run of 42, past the size by 2.
      {S("\x03\x41\x42\xEF\xF2", 5), 5, "ABBBBBB", -2, 5},
      // EE F0: position 4078, the write position itself: three spaces.
      {S("\x00\xEE\xF0", 3), 3, "   ", 0, 3},
      // flag FE, 00 0F: length 18 from position 0 (13 x 00, 5 x 01) for a
      // member of 1 byte.
      {S("\xFE\x00\x0F", 3), 1, std::string(13, '\0') + std::string(5, '\1'), -17, 3},
      // flag FF and eight literals complete the member: the next byte (a
      // flag) is not read.
      {S("\xFF" "ABCDEFGH" "\x99", 10), 8, "ABCDEFGH", 0, 9},
      // the input ends: flag and literals read as FF.
      {"", 2, "\xFF\xFF", 0, 0},
      // size 0.
      {S("\x01\x41", 2), 0, "", 0, 0},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    check(DecodeOld, c);
  }
}

TEST(Lz5Decode, MatchesThatWrapTheRing) {
  // The 18 literals fill 4078..4095 and the write position wraps to 0; a
  // match of 18 from 4090 reads the last 6 literals, then crosses the end
  // and reads 0..11, which this same match has just written: "mnopqr" x 3.
  std::string lits = "abcdefghijklmnopqr";
  std::string packed = "\xFF" + lits.substr(0, 8) + "\xFF" + lits.substr(8, 8) + "\x03" +
                       lits.substr(16, 2) + S("\xFA\xFF", 2);  // 4090, length 18
  std::string want = lits + "mnopqrmnopqrmnopqr";
  check(DecodeOld, {packed, 36, want, 0, static_cast<int64_t>(packed.size())});
}

// Greedy LZ over `plain`: matches of 3..maxlen bytes within the last 4096,
// as (plain index of the source, length); -1 for a literal.
struct Item {
  int src, len;
};
std::vector<Item> parse(const std::string& plain, size_t maxlen) {
  std::vector<Item> items;
  std::vector<int> head(1 << 16, -1), prev(plain.size(), -1);
  size_t n = plain.size();
  auto hash = [&](size_t i) {
    return ((static_cast<unsigned char>(plain[i]) << 8) ^ (static_cast<unsigned char>(plain[i + 1]) << 4) ^
            static_cast<unsigned char>(plain[i + 2])) & 0xFFFF;
  };
  auto insert = [&](size_t i) {
    if (i + 2 < n) {
      unsigned h = hash(i);
      prev[i] = head[h];
      head[h] = static_cast<int>(i);
    }
  };
  for (size_t i = 0; i < n;) {
    size_t best = 0, bestj = 0;
    if (i + 2 < n) {
      int tries = 16;
      for (int j = head[hash(i)]; j >= 0 && i - j <= 4096 && tries-- > 0; j = prev[j]) {
        size_t l = 0;
        while (l < maxlen && i + l < n && plain[j + l] == plain[i + l]) l++;
        if (l > best) best = l, bestj = j;
      }
    }
    if (best >= 3) {
      items.push_back({static_cast<int>(bestj), static_cast<int>(best)});
      for (size_t k = 0; k < best; k++) insert(i + k);
      i += best;
    } else {
      items.push_back({-1, static_cast<unsigned char>(plain[i])});
      insert(i);
      i++;
    }
  }
  return items;
}

// -lh1-: symbols and positions (distance back - 1) through the model-driven coder.
std::string pack_lh1(const std::string& plain) {
  std::vector<int> syms, poss;
  size_t i = 0;
  for (const Item& it : parse(plain, 60)) {
    if (it.src < 0) {
      syms.push_back(it.len);
      poss.push_back(-1);
      i++;
    } else {
      syms.push_back(it.len + 253);
      poss.push_back(static_cast<int>(i - it.src - 1));
      i += it.len;
    }
  }
  return lh1model::code_symbols(syms, poss);
}

// -lz5-: flag bytes, literals, and matches naming the absolute ring
// position of the source (plain index j sits at (4078 + j) mod 4096).
std::string pack_lz5(const std::string& plain) {
  std::string out;
  size_t flagpos = 0;
  int nitems = 0;
  for (const Item& it : parse(plain, 18)) {
    if (nitems % 8 == 0) {
      flagpos = out.size();
      out.push_back(0);
    }
    if (it.src < 0) {
      out[flagpos] = static_cast<char>(out[flagpos] | 1 << (nitems % 8));
      out.push_back(static_cast<char>(it.len));
    } else {
      unsigned q = (4078u + static_cast<unsigned>(it.src)) & 0xFFF;
      out.push_back(static_cast<char>(q & 0xFF));
      out.push_back(static_cast<char>((q >> 8) << 4 | (it.len - 3)));
    }
    nitems++;
  }
  return out;
}

// Text-like and binary-like plain data of n bytes.
std::string sample(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "archive ", "member ", "of ", "DEMO ", "install ",
                                "disk\r\n", "0123456789", "\x00\x01\x02\x03", "zz "};
  std::string s;
  uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    unsigned r = x >> 16;
    if (r % 11 == 0) {
      for (int k = 0; k < 20; k++) s.push_back(static_cast<char>((x = x * 69069 + 1) >> 24));
    } else if (r % 97 == 0) {
      s.append(200, static_cast<char>(r));
    } else {
      const char* w = words[r % 10];
      s.append(w, r % 10 == 8 ? 4 : strlen(w));
    }
  }
  s.resize(n);
  return s;
}

// Restores `packed` (plain.size() bytes) with dec through real files and
// the driver's 4096-byte buffers, and checks bytes, counts, CRC and the
// number of blocks the output stage took.
void restore_file(void (*dec)(), const std::string& packed, const std::string& plain) {
  mkcrc();
  dos::con_use_memory();
  testutil::TempDir dir;
  testutil::write_file(dir / "m.pak", packed + "TAIL");
  int err = 0;
  infile = dos::sopen((dir / "m.pak").c_str(), "rb", &err);
  ASSERT_NE(infile, nullptr) << err;
  dos::ssetbuf(infile, buf2, BUFSIZE);
  outfile = dos::sopen((dir / "m.out").c_str(), "wb", &err);
  ASSERT_NE(outfile, nullptr) << err;
  dos::ssetbuf(outfile, buf3, BUFSIZE);
  textsize = static_cast<int32_t>(plain.size());
  crc = 0;
  expsize = 0;
  total = static_cast<uint32_t>(plain.size());
  uint32_t b0 = crcblocks;
  dec();
  EXPECT_EQ(textsize, 0);
  EXPECT_EQ(expsize, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(crcblocks - b0, (plain.size() + 4095) / 4096);
  EXPECT_EQ(dos::sclose(outfile), 0);
  dos::sclose(infile);
  infile = outfile = nullptr;
  EXPECT_EQ(crc, testutil::crc16(plain));
  EXPECT_TRUE(testutil::read_file(dir / "m.out") == plain);
}

// -lh1- one symbol at a time (see plain_decode.h).
plaindecode::Result lh1_by_symbols(const std::string& packed, int32_t size) {
  return plaindecode::lh1(packed.data(), packed.size(), size);
}

TEST(Lh1Decode, InputEndingAnywhereReadsAsTheBitInputRulesSay) {
  // Members cut short after each of their bytes and restored to more bytes
  // than they hold: the symbols read from the fill bytes past the end (0xFF
  // from the two-byte refill of a symbol, 0x00 from the one-byte refill of a
  // position), the input bytes taken and the bit input left over are those
  // of the symbol-at-a-time decoder.
  mkcrc();
  for (uint32_t seed : {5u, 6u}) {
    std::string plain = sample(5000, seed);
    std::string packed = pack_lh1(plain);
    for (size_t cut = 0; cut <= packed.size(); cut++) {
      SCOPED_TRACE(std::to_string(seed) + " " + std::to_string(cut));
      std::string part = packed.substr(0, cut);
      int32_t size = static_cast<int32_t>(plain.size()) + 200;
      plaindecode::Result ref = lh1_by_symbols(part, size);
      Result got = run(Decode, part, size);
      ASSERT_TRUE(got.out == ref.out);
      ASSERT_EQ(got.consumed, ref.consumed);
      ASSERT_EQ(iobuf, ref.buf);
      ASSERT_EQ(iolen, ref.len);
      if (cut == packed.size()) {
        EXPECT_TRUE(got.out.substr(0, plain.size()) == plain);
      }
    }
  }
}

TEST(Lh1Decode, ArbitraryBytesDecodeAsSymbolBySymbol) {
  // Packed data that no coder made, read through the archive's 4096-byte
  // buffer: random bytes (codes of 8 and more bits, exchanges on most
  // symbols), long runs of one value (a few symbols grow heavy: codes of
  // one to three bits and exchanges next to the root), and the two in
  // turn, which moves the model back and forth between those states across
  // its halvings.  The bytes, the input taken and the bit input left are
  // those of the symbol-at-a-time decoder.
  mkcrc();
  uint32_t x = 12345;
  auto rnd = [&x] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  std::string random, runs, mixed;
  for (int i = 0; i < 150000; i++) random.push_back(static_cast<char>(rnd() >> 24));
  while (runs.size() < 150000) runs.append(1000 + rnd() % 20000, static_cast<char>(rnd() >> 24));
  while (mixed.size() < 300000) {
    if (rnd() & 1)
      mixed.append(200 + rnd() % 8000, static_cast<char>(rnd() & 1 ? 0 : rnd() >> 24));
    else
      for (unsigned n = 200 + rnd() % 8000; n > 0; n--) mixed.push_back(static_cast<char>(rnd() >> 24));
  }
  for (const std::string* packed : {&random, &runs, &mixed}) {
    SCOPED_TRACE(packed == &random ? "random" : packed == &runs ? "runs" : "mixed");
    int32_t size = 1500000;
    plaindecode::Result ref = lh1_by_symbols(*packed, size);
    std::string out;
    infile = dos::sopen_memory(packed->data(), packed->size());
    dos::ssetbuf(infile, buf2, BUFSIZE);
    outfile = dos::sopen_sink(&out);
    dos::ssetbuf(outfile, buf3, BUFSIZE);
    textsize = size;
    crc = 0;
    expsize = 0;
    Decode();
    ASSERT_EQ(dos::sflush(outfile), 0);
    int64_t consumed = dos::stell(infile);
    dos::sclose(outfile);
    dos::sclose(infile);
    infile = outfile = nullptr;
    EXPECT_TRUE(out == ref.out);
    EXPECT_EQ(crc, testutil::crc16(out));
    EXPECT_EQ(consumed, ref.consumed);
    EXPECT_EQ(iobuf, ref.buf);
    EXPECT_EQ(iolen, ref.len);
  }
}

TEST(Lh1Decode, MultiMegabyteMemberThroughRealFiles) {
  // About 3 MB: hundreds of thousands of symbols, so the model is halved
  // many times in the middle of the member.
  std::string plain = sample(3 << 20, 7);
  restore_file(Decode, pack_lh1(plain), plain);
}

TEST(Lz5Decode, MultiMegabyteMemberThroughRealFiles) {
  // Matches of every length and distance, overlapping runs, and sources
  // across the ring's end.
  std::string plain = sample(3 << 20, 8);
  restore_file(DecodeOld, pack_lz5(plain), plain);
}

TEST(Lh1Decode, MemberAcrossTheFirstHalving) {
  // 40,000 literals and matches of every length: the 32,455th symbol
  // halves the model in the middle of the member.
  mkcrc();
  std::string plain = sample(120000, 3);
  std::string packed = pack_lh1(plain);
  Result r = run(Decode, packed, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(r.left, 0);
  EXPECT_TRUE(r.out == plain);
  EXPECT_EQ(r.crc, testutil::crc16(plain));
}

TEST(Decoders, MemberOf2GiBOrMoreIsRestoredInFull) {
  // OrgSiz 0x80000000 and more is negative as textsize: the decoders take
  // it as the unsigned size and go on (no count overflows) until the output,
  // /dev/full, refuses the first full buffer.  A decoder that took the
  // negative count would stop after one step and end normally.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Row {
    void (*dec)();
    uint32_t size;
  };
  const Row rows[] = {
      {Decode, 0x80000000u},     // the count at INT32_MIN: one step would overflow it
      {Decode, 0xFFFFFFFFu},     // -1 as textsize
      {DecodeOld, 0x80000000u},
      {DecodeOld, 0x80000064u},
  };
  testutil::TempDir t;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(&row - rows));
    expaktest::ChildResult r = expaktest::in_child([&row, &t] {
      mkcrc();
      dos::con_use_memory();
      int err = 0;
      outfname = "BIG.DAT";
      infile = dos::sopen_memory("", 0);  // past the end: fill bytes, literals
      // A disk file whose handle is made /dev/full's (the layer itself never
      // writes through a link or to a device node).
      outfile = dos::sopen((t / "BIG.DAT").c_str(), "wb", &err);
      if (!outfile) return 3;
      int full = ::open("/dev/full", O_WRONLY);
      if (full < 0 || ::dup2(full, outfile->handle) < 0) return 3;
      dos::ssetbuf(outfile, buf3, BUFSIZE);
      textsize = static_cast<int32_t>(row.size);
      crc = 0;
      expsize = 0;
      row.dec();
      return 0;
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "\nCan't write file : 'BIG.DAT'\n");
  }
}

// The positions within `levels` of the root of tree t and the kid of each,
// in breadth order: equal for two trees exactly when their codes of up to
// `levels` bits are.
std::vector<unsigned> upper_levels(const lh1model::Tree& t, unsigned levels) {
  std::vector<unsigned> out, row = {static_cast<unsigned>(lh1model::TOP)};
  for (unsigned d = 0; d < levels && !row.empty(); d++) {
    std::vector<unsigned> next;
    for (unsigned p : row) {
      unsigned k = t.kid[p];
      out.push_back(p << 16 | k);
      if (k < static_cast<unsigned>(lh1model::NODES)) next.insert(next.end(), {k, k + 1});
    }
    row = next;
  }
  return out;
}

TEST(Lh1Decode, RootTableFollowsEveryChangeOfTheUpperLevels) {
  // Symbol streams in phases that move the tree's upper levels in every
  // way the decoder's table of its first levels must follow: a few symbols
  // with weights halving one to the next (leaves at every depth from 2 on),
  // one symbol far above all others (a leaf at depth 1), then another set
  // (the new favourites climb past the old: the exchanges reach the root),
  // all 314 symbols alike (leaves near depth 8, an exchange on most
  // symbols), in phases of 50 to 40000 symbols, so that the rebuilds at the
  // weight limit fall inside them.
  // Coded with the model, the stream is decoded by Decode through the
  // archive's 4096-byte buffer and compared with the symbol-at-a-time
  // decoder: bytes, input taken, bit input left.  The model replayed
  // beside the coding counts what the stream did to the upper levels, so
  // that the test shows it reached every case.
  mkcrc();
  uint32_t x = 2024;
  auto rnd = [&x] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  std::vector<int> syms, poss;
  while (syms.size() < 300000) {
    // kind 0: favourite i with weight 2^-(i + 1); 1: one symbol 15 times in
    // 16, else as 0; 2: all alike.  A quarter of the phases are long.
    unsigned kind = rnd() % 3, len = rnd() % 4 ? 50 + rnd() % 4950 : 10000 + rnd() % 30000;
    int favourites[16];
    for (int& f : favourites) f = static_cast<int>(rnd() % N_CHAR);
    for (unsigned k = 0; k < len; k++) {
      int s;
      unsigned r = rnd();
      if (kind == 2) s = static_cast<int>(r % N_CHAR);
      else if (kind == 1 && r % 16 != 0) s = favourites[0];
      else s = favourites[__builtin_ctz(r >> 4 | 1u << 15)];
      syms.push_back(s);
      poss.push_back(s >= 256 ? static_cast<int>(rnd() & 0xFFF) : -1);
    }
  }
  std::string packed = lh1model::code_symbols(syms, poss);

  // ROOT_LEVELS: the levels the decoder reads at once.
  constexpr unsigned ROOT_LEVELS = 8;
  unsigned depths[24] = {}, changed = 0, nearroot = 0, rebuilds = 0;
  lh1model::Tree t;
  for (int s : syms) {
    size_t d = t.code(s).size();
    depths[d < 23 ? d : 23]++;
    if (t.w[lh1model::TOP] >= lh1model::LIMIT) rebuilds++;
    std::vector<unsigned> top = upper_levels(t, ROOT_LEVELS), near = upper_levels(t, 3);
    t.bump(s);
    if (upper_levels(t, ROOT_LEVELS) != top) changed++;
    if (upper_levels(t, 3) != near) nearroot++;
  }
  for (unsigned d = 1; d <= 12; d++) EXPECT_GT(depths[d], 0u) << "no code of " << d << " bits";
  EXPECT_GT(changed, 10000u);  // updates that changed a code of up to 8 bits
  EXPECT_GT(nearroot, 20u);    // updates that changed a code of up to 2 bits
  EXPECT_GE(rebuilds, 8u);

  plaindecode::Result ref = lh1_by_symbols(packed, 1 << 22);
  std::string out;
  infile = dos::sopen_memory(packed.data(), packed.size());
  dos::ssetbuf(infile, buf2, BUFSIZE);
  outfile = dos::sopen_sink(&out);
  dos::ssetbuf(outfile, buf3, BUFSIZE);
  textsize = 1 << 22;  // past the coded symbols: on into the fill bytes
  crc = 0;
  expsize = 0;
  uint32_t tables = lh1tables;
  Decode();
  ASSERT_EQ(dos::sflush(outfile), 0);
  int64_t consumed = dos::stell(infile);
  dos::sclose(outfile);
  dos::sclose(infile);
  infile = outfile = nullptr;
  EXPECT_TRUE(out == ref.out);
  EXPECT_EQ(consumed, ref.consumed);
  EXPECT_EQ(iobuf, ref.buf);
  EXPECT_EQ(iolen, ref.len);
  // The decoder went with and without its table: built, dropped where its
  // upkeep cost too much, built again.
  EXPECT_GE(lh1tables - tables, 10u);

  // The first 2,000 bytes as a member of their own: a young model and a
  // small member, decoded without the table.
  tables = lh1tables;
  Result small = run(Decode, packed, 2000);
  EXPECT_TRUE(small.out == ref.out.substr(0, small.out.size()));
  EXPECT_EQ(lh1tables, tables);
}

}  // namespace
