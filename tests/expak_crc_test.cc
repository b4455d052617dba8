// SPDX-License-Identifier: MIT
// CRC-16/ARC, the output stage's block points, and the stored copy between
// real files, with its read and write failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "dos/screen/conio.h"
#include "dos/fs/file.h"
#include "expak/expak.h"
#include "expak/lzs.h"
#include "tests/expak_child.h"
#include "tests/testutil.h"
#include <fcntl.h>  // after the layer's headers: its O_RDWR is a macro here

namespace {

using namespace expak;

std::string noise(size_t n, uint32_t x) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 23);
  return s;
}

// A -lz5- stream of literals only: the plain bytes, a flag FF before each
// eight of them.
std::string lz5_literals(const std::string& plain) {
  std::string p;
  for (size_t i = 0; i < plain.size(); i++) {
    if (i % 8 == 0) p.push_back('\xFF');
    p.push_back(plain[i]);
  }
  return p;
}

class Crc : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::con_use_memory();
    mkcrc();
    crc = 0;
    expsize = 0;
    total = 0;
  }
};

TEST_F(Crc, TableAndCheckValue) {
  EXPECT_EQ(crctbl[0], 0x0000);
  EXPECT_EQ(crctbl[1], 0xC0C1);
  EXPECT_EQ(crctbl[128], 0xA001);
  EXPECT_EQ(crctbl[255], 0x4040);
  EXPECT_EQ(crcsub(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xBB3D);
  EXPECT_EQ(crc, 0xBB3D);
}

TEST_F(Crc, SameHoweverTheBytesAreSplit) {
  const std::string data = noise(20011, 5);
  const uint16_t want = testutil::crc16(data);
  for (size_t piece : {1, 3, 7, 8, 9, 15, 17, 63, 64, 127, 128, 129, 200, 1000, 4095, 4096, 20011}) {
    SCOPED_TRACE(piece);
    crc = 0;
    uint32_t b0 = crcblocks;
    for (size_t i = 0; i < data.size(); i += piece)
      crcsub(reinterpret_cast<const unsigned char*>(data.data()) + i,
             static_cast<unsigned>(std::min(piece, data.size() - i)));
    EXPECT_EQ(crc, want);
    EXPECT_EQ(crcblocks - b0, (data.size() + piece - 1) / piece);  // one redraw per block
  }
  uint32_t b0 = crcblocks;
  EXPECT_EQ(crcsub(nullptr, 0), want);  // an empty block changes nothing, draws nothing
  EXPECT_EQ(crcblocks, b0);
}

TEST_F(Crc, AnyLengthAndAlignment) {
  // Blocks go 128, 64 or 16 bytes at a time where the processor allows, the rest
  // byte by byte: every length and start must give the reference CRC.
  const std::string data = noise(800, 3);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t off = 0; off < 4; off++)
    for (size_t n = 0; n + off <= data.size(); n++) {
      crc = 0x5A5A;
      crcsub(p + off, static_cast<unsigned>(n));
      ASSERT_EQ(crc, testutil::crc16(data.substr(off, n), 0x5A5A)) << off << " " << n;
    }
}

TEST_F(Crc, DecodedMemberIsTakenAtTheBlockPoints) {
  struct Case {
    size_t size;
    uint32_t blocks;  // redraws: each full buffer written, then the rest at the end
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{4095, 1}, Case{4096, 1}, Case{4097, 2},
                 Case{8192, 2}, Case{8193, 3}}) {
    SCOPED_TRACE(c.size);
    const std::string plain = noise(c.size, 9);
    const std::string packed = lz5_literals(plain);
    std::string out;
    infile = dos::sopen_memory(packed.data(), packed.size());
    outfile = dos::sopen_sink(&out);
    textsize = static_cast<int32_t>(c.size);
    crc = 0;
    uint32_t b0 = crcblocks;
    DecodeOld();
    EXPECT_EQ(crcblocks - b0, c.blocks);
    EXPECT_EQ(crc, testutil::crc16(plain));
    // The full buffers are written during decoding, the rest by the flush.
    EXPECT_EQ(out.size(), c.size == 0 ? 0 : (c.size - 1) / 4096 * 4096);
    dos::sclose(outfile);
    dos::sclose(infile);
    EXPECT_TRUE(out == plain);
  }
}

// The archive file "ARC.LZH" in dir: a 3-byte header stand-in, the member's
// bytes, then "NEXT".  Opened as the driver opens it, with buf2 as buffer.
dos::Stream* open_archive(const testutil::TempDir& dir, const std::string& member) {
  testutil::write_file(dir / "ARC.LZH", "HDR" + member + "NEXT");
  int err = 0;
  dos::Stream* s = dos::sopen((dir / "ARC.LZH").c_str(), "rb", &err);
  if (s) dos::ssetbuf(s, buf2, BUFSIZE);
  return s;
}

dos::Stream* open_member(const std::string& path) {
  int err = 0;
  dos::Stream* s = dos::sopen(path.c_str(), "wb", &err);
  if (s) dos::ssetbuf(s, buf3, BUFSIZE);
  return s;
}

TEST_F(Crc, StoredMemberIsCopiedInChunksAndBothStreamsGoOn) {
  testutil::TempDir dir;
  const std::string data = noise(10000, 11);
  dos::Stream* in = open_archive(dir, data);
  ASSERT_NE(in, nullptr);
  for (int i = 0; i < 3; i++) dos::sgetc(in);  // the stream reads ahead the whole file
  dos::Stream* out = open_member(dir / "m");
  ASSERT_NE(out, nullptr);
  crc = 0x1234;
  initmeter(30, 20, 14, 1);
  total = 10000;
  uint32_t b0 = crcblocks;
  copyfile(in, out, 10000);
  EXPECT_EQ(crcblocks - b0, 3u);  // 4096, 4096, 1808
  EXPECT_EQ(expsize, 10000);      // stored bytes count toward the meter
  // Each chunk is counted before the meter shows it: the last redraw is
  // at 100 per cent, not at the 81 of the two chunks before it.
  EXPECT_EQ(dos::mem_row(20).substr(29, 13), "100% complete");
  EXPECT_EQ(crc, testutil::crc16(data));
  EXPECT_EQ(dos::sgetc(in), 'N');  // the archive stream stands behind the member
  dos::sputc('Z', out);            // the member stream behind the last byte written
  EXPECT_EQ(dos::sclose(out), 0);
  dos::sclose(in);
  EXPECT_TRUE(testutil::read_file(dir / "m") == data + "Z");
}

TEST_F(Crc, StoredMemberOfSizeZeroTouchesNothing) {
  testutil::TempDir dir;
  dos::Stream* in = open_archive(dir, "");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(dos::sgetc(in), 'H');
  dos::Stream* out = open_member(dir / "m");
  crc = 0x1234;
  uint32_t b0 = crcblocks;
  copyfile(in, out, 0);
  EXPECT_EQ(crc, 0);
  EXPECT_EQ(crcblocks, b0);
  EXPECT_EQ(expsize, 0);
  EXPECT_EQ(dos::sgetc(in), 'D');  // read-ahead kept
  dos::sclose(out);
  dos::sclose(in);
  EXPECT_EQ(testutil::read_file(dir / "m"), "");
}

TEST_F(Crc, ArchiveEndingInsideAStoredMemberIsAReadError) {
  testutil::TempDir dir;
  auto r = expaktest::in_child([&] {
    dos::Stream* in = open_archive(dir, noise(5000, 1));
    dos::Stream* out = open_member(dir / "m");
    infname = "ARC.LZH";
    outfname = "M";
    dos::sgetc(in);
    copyfile(in, out, 10000);  // the archive holds 5000 + 4 bytes after the header
    return 0;
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nCan't read file : 'ARC.LZH'\n");
}

TEST_F(Crc, FullDiskIsAWriteErrorWithTheMemberName) {
  // The member file's handle is made /dev/full's: every write fails as on
  // a full disk, in the stored copy and at the decoders' full buffer.  (The
  // layer itself never writes through a link to a device.)  The member is
  // larger than the block the layer gathers a disk file's buffers in.
  testutil::TempDir dir;
  const int size = 100000;
  const std::string data = noise(size, 2);
  const std::string packed = lz5_literals(data);
  struct Way {
    const char* what;
    int how;  // 0 stored copy, 1 -lz5- decoder
  };
  for (Way w : {Way{"stored", 0}, Way{"decoded", 1}}) {
    SCOPED_TRACE(w.what);
    auto r = expaktest::in_child([&] {
      dos::Stream* out = open_member(dir / "FULL.OUT");
      if (!out) return 9;
      int full = ::open("/dev/full", O_WRONLY);
      if (full < 0 || ::dup2(full, out->handle) < 0) return 9;
      infname = "ARC.LZH";
      outfname = "FULL.OUT";
      if (w.how == 0) {
        copyfile(open_archive(dir, data), out, size);
      } else {
        infile = dos::sopen_memory(packed.data(), packed.size());
        outfile = out;
        textsize = size;
        DecodeOld();
      }
      return 0;
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "\nCan't write file : 'FULL.OUT'\n");
  }
}

}  // namespace
