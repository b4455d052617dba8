// SPDX-License-Identifier: MIT
// Round trips: archives built by mkpak, restored by the project's decoders
// (in process and through mkpak -t) and by the expak program, byte for byte
// and with their time stamps.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/screen/conio.h"
#include "tests/plain_decode.h"
#include "tests/testutil.h"
#include "tools/mkpak/mkpak.h"

namespace {

using testutil::TempDir;

// Deterministic inputs of the kinds an archive meets.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
};

std::string text(size_t n, uint64_t seed) {
  static const char* words[] = {"the", "installer", "reads", "a", "script", "and", "archive",
                                "member", "directory", "of", "DEMO", "program", "disk",
                                "copy", "\n", "  ", "files,", "C:\\DEMO", "1996", "\r\n"};
  Rng r(seed);
  std::string s;
  while (s.size() < n) {
    s += words[r.next() % 20];
    s += ' ';
  }
  s.resize(n);
  return s;
}

std::string binary(size_t n, uint64_t seed) {  // records: small numbers, a name, a little noise
  Rng r(seed);
  std::string s;
  for (uint32_t k = 0; s.size() < n; k++) {
    uint32_t v[4] = {k, k * 3 + 7, r.next() % 100, 0x00010000u};
    s.append(reinterpret_cast<const char*>(v), sizeof v);
    s += "REC";
    s += static_cast<char>(r.next());
  }
  s.resize(n);
  return s;
}

std::string noise(size_t n, uint64_t seed) {
  Rng r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(r.next());
  return s;
}

std::string runs(size_t n, uint64_t seed) {  // runs of zeros, spaces and other bytes
  Rng r(seed);
  std::string s;
  while (s.size() < n) {
    uint32_t k = r.next();
    char c = k % 3 == 0 ? '\0' : k % 3 == 1 ? ' ' : static_cast<char>(k >> 8);
    s.append(1 + (k >> 20) % 700, c);
  }
  s.resize(n);
  return s;
}

struct Input {
  std::string name, data;
};

std::vector<Input> inputs(bool big) {
  std::vector<Input> v = {{"empty", ""},
                          {"one.bin", "x"},
                          {"t4096.txt", text(4096, 1)},
                          {"t4097.txt", text(4097, 2)},
                          {"b4096.bin", binary(4096, 3)},
                          {"n4097.bin", noise(4097, 4)},
                          {"r4096.bin", runs(4096, 5)},
                          {"zeros.bin", std::string(10000, '\0')},
                          {"spaces.txt", std::string(5000, ' ')}};
  if (big) {  // long enough to cross the adaptive model's halving many times
    v.push_back({"big.txt", text(2u << 20, 6)});
    v.push_back({"big.bin", binary(1u << 19, 7)});
    v.push_back({"noise.bin", noise(1u << 19, 8)});
    v.push_back({"runs.bin", runs(1u << 19, 9)});
  }
  return v;
}

// Local time -> host seconds; DOS keeps even seconds, so the stamps are even.
time_t local(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

time_t mtime_of(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mtime : -1;
}

class MkpakRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(MkpakRoundTrip, ExpakAndTheDecodersGiveBackEveryByteAndStamp) {
  dos::con_use_memory();  // the decoders redraw expak's meter
  const std::string method = GetParam();
  TempDir dir;
  // The big inputs cross many of the encoders' blocks and input pieces;
  // under best, noise.bin is read a second time to be stored.
  const bool big = method != std::string("lz4");
  const auto in = inputs(big);
  std::vector<std::string> argv = {MKPAK_BIN, "-c", dir / "a.lzh", "-m", method, "-C", dir / "in"};
  mkdir((dir / "in").c_str(), 0755);
  for (size_t k = 0; k < in.size(); k++) {
    const std::string p = dir / ("in/" + in[k].name);
    testutil::write_file(p, in[k].data);
    const int ki = static_cast<int>(k);
    const time_t t = local(1996, 3, 4 + ki, 12, 34, 2 * ki);
    struct utimbuf ub = {t, t};
    ASSERT_EQ(utime(p.c_str(), &ub), 0);
    argv.push_back(in[k].name);
  }
  auto made = testutil::run(argv);
  ASSERT_EQ(made.status, 0) << made.err;

  // In process: every member restored by Decode / DecodeOld / the stored
  // copy equals its input, with the input's stamp in the header.
  const std::string arc = testutil::read_file(dir / "a.lzh");
  const auto* bytes = reinterpret_cast<const uint8_t*>(arc.data());
  mkpak::Archive a;
  std::string err;
  ASSERT_TRUE(mkpak::read_archive(bytes, arc.size(), &a, &err)) << err;
  EXPECT_EQ(a.end, mkpak::Archive::MARKER);
  EXPECT_EQ(a.end_offset + 1, arc.size());
  ASSERT_EQ(a.members.size(), in.size());
  for (size_t k = 0; k < in.size(); k++) {
    const mkpak::Member& m = a.members[k];
    SCOPED_TRACE(in[k].name);
    EXPECT_EQ(m.name, in[k].name);
    EXPECT_EQ(m.original, in[k].data.size());
    if (method == std::string("best")) {
      EXPECT_LE(m.packed, m.original);
      if (in[k].data.size() <= 1 || in[k].name == "n4097.bin" || in[k].name == "noise.bin") {
        EXPECT_EQ(m.id, "-lh0-");
      }
    } else {
      EXPECT_EQ(m.id, "-" + method + "-");
    }
    EXPECT_EQ(m.dosdate, ((1996 - 1980) << 9 | 3 << 5 | 4) + k) << "date";
    EXPECT_EQ(m.dostime, (12 << 11 | 34 << 5) + k) << "time";
    const mkpak::Restored r = mkpak::restore_member(bytes, arc.size(), m, true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.produced, static_cast<int64_t>(in[k].data.size()));
    EXPECT_TRUE(r.bytes == in[k].data) << "restored bytes differ";
    // mkpak codes with the product's model: the independent decoders must
    // read the same bytes from what it wrote.
    if (m.id == "-lh1-" || m.id == "-lz5-") {
      const plaindecode::Result ref = (m.id == "-lh1-" ? plaindecode::lh1 : plaindecode::lz5)(
          bytes + m.data_offset, m.packed, static_cast<int32_t>(m.original));
      EXPECT_TRUE(ref.out == in[k].data) << "the independent decoder reads other bytes";
    }
  }

  auto tested = testutil::run({MKPAK_BIN, "-t", dir / "a.lzh"});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;

#ifdef EXPAK_BIN
  mkdir((dir / "out").c_str(), 0755);
  testutil::RunOptions ro;
  ro.cwd = dir.path;
  ro.no_stdin = true;
  auto ex = testutil::run({EXPAK_BIN, "30", "20", "14", "1", "15", "a.lzh", "out\\", "*.*"}, ro);
  EXPECT_EQ(ex.status, 0) << ex.out << ex.err;
  for (const auto& i : in) {
    SCOPED_TRACE(i.name);
    EXPECT_TRUE(testutil::read_file(dir / ("out/" + i.name)) == i.data) << "expak's bytes differ";
    EXPECT_EQ(mtime_of(dir / ("out/" + i.name)), mtime_of(dir / ("in/" + i.name)));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Methods, MkpakRoundTrip, ::testing::Values("lh1", "lz5", "lh0", "lz4", "best"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

// Every short length, with the member's data running to the very end of the
// file: the -lh1- decoder's read-ahead then meets the end of the input and
// must still decode what was written (the last byte is padded, the refills
// past the end supply fill bytes that are never used).
TEST(MkpakEncoders, EveryShortLengthDecodesAtTheEndOfTheInput) {
  dos::con_use_memory();
  const std::string src = text(300, 11) + runs(200, 12) + noise(100, 13);
  for (size_t n = 0; n <= src.size(); n++) {
    for (int method = 0; method < 2; method++) {
      const auto* d = reinterpret_cast<const uint8_t*>(src.data());
      const mkpak::Bytes packed = method ? mkpak::encode_lz5(d, n) : mkpak::encode_lh1(d, n);
      mkpak::Member m;
      m.id = method ? "-lz5-" : "-lh1-";
      m.packed = static_cast<uint32_t>(packed.size());
      m.original = static_cast<uint32_t>(n);
      m.has_crc = true;
      m.crc = mkpak::crc16(d, n);
      const mkpak::Restored r = mkpak::restore_member(packed.data(), packed.size(), m, true);
      ASSERT_TRUE(r.ok && r.bytes == src.substr(0, n)) << m.id << " length " << n;
      const plaindecode::Result ref = (method ? plaindecode::lz5 : plaindecode::lh1)(
          packed.data(), packed.size(), static_cast<int32_t>(n));
      ASSERT_TRUE(ref.out == src.substr(0, n)) << m.id << " length " << n << " (independent decoder)";
    }
  }
}

// What the ring's initial contents and overlapping matches are worth: runs
// and the ring's own patterns cost a few bytes, not one item per byte.
TEST(MkpakEncoders, RunsAndInitialRingContentsCompressToAlmostNothing) {
  dos::con_use_memory();
  std::string ring_start;  // 0x00..0xFF each 13 times: the start of the ring
  for (int v = 0; v < 256; v++) ring_start.append(13, static_cast<char>(v));
  struct Case {
    const char* what;
    std::string data;
    size_t lh1_max, lz5_max;
  } cases[] = {
      {"4096 zeros", std::string(4096, '\0'), 120, 520},
      {"4096 spaces", std::string(4096, ' '), 120, 520},
      {"one byte repeated", std::string(100000, 'q'), 2200, 12000},
      {"the ring's first 3328 bytes", ring_start, 200, 420},
      // The copy lies exactly 4096 bytes back: the source is the write position itself.
      {"4096 noise bytes twice", noise(4096, 21) + noise(4096, 21), 4500, 5150},
  };
  for (const auto& c : cases) {
    const auto* d = reinterpret_cast<const uint8_t*>(c.data.data());
    const mkpak::Bytes lh1 = mkpak::encode_lh1(d, c.data.size());
    const mkpak::Bytes lz5 = mkpak::encode_lz5(d, c.data.size());
    EXPECT_LE(lh1.size(), c.lh1_max) << c.what;
    EXPECT_LE(lz5.size(), c.lz5_max) << c.what;
    for (const auto* p : {&lh1, &lz5}) {
      mkpak::Member m;
      m.id = p == &lh1 ? "-lh1-" : "-lz5-";
      m.packed = static_cast<uint32_t>(p->size());
      m.original = static_cast<uint32_t>(c.data.size());
      const mkpak::Restored r = mkpak::restore_member(p->data(), p->size(), m, true);
      EXPECT_TRUE(r.ok && r.bytes == c.data) << c.what << " " << m.id;
    }
  }
}

}  // namespace
