// SPDX-License-Identifier: MIT
// Streams and handles on real files: buffer contract, text mode, direct
// access past the buffer, refusals as DOS gives them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/file.h"
#include "tests/testutil.h"

#include <fcntl.h>  // after the layer's headers: its O_RDWR is a macro here

namespace {

using testutil::TempDir;

// Host paths work as DOS paths on drive Z: (the host root), so the tests
// use the temp directory's absolute path with backslashes.
std::string dospath(const std::string& host) {
  std::string d = "Z:";
  for (char c : host) d += (c == '/') ? '\\' : c;
  return d;
}

// The bytes a stream opened with `mode` reads before its end; -1 when it
// cannot be opened.
int stream_bytes(const std::string& path, const char* mode) {
  int err;
  dos::Stream* s = dos::sopen(path.c_str(), mode, &err);
  if (!s) return -1;
  int n = 0;
  while (dos::sgetc(s) != dos::S_EOF) n++;
  dos::sclose(s);
  return n;
}

TEST(DosStream, FreshWriteStreamHasNoRoomUntilItsFirstByte) {
  TempDir t;
  int err = -1;
  dos::Stream* s = dos::sopen(dospath(t / "a.bin").c_str(), "wb", &err);
  ASSERT_NE(s, nullptr) << err;
  unsigned char buf[16];
  ASSERT_EQ(dos::ssetbuf(s, buf, sizeof buf), dos::E_OK);
  EXPECT_EQ(s->ptr, s->wend);  // the first byte must go through sflsbuf
  for (int i = 0; i < 40; ++i) dos::sputc('a' + i % 26, s);
  // 40 bytes through a 16-byte buffer: two full buffers written, 8 pending.
  EXPECT_EQ(s->ptr - s->base, 8);
  EXPECT_EQ(s->wend - s->base, 16);
  EXPECT_EQ(dos::stell(s), 40);
  EXPECT_EQ(dos::sclose(s), dos::E_OK);
  std::string want;
  for (int i = 0; i < 40; ++i) want += static_cast<char>('a' + i % 26);
  EXPECT_EQ(testutil::read_file(t / "a.bin"), want);
}

TEST(DosStream, ReadsBackThroughTheBufferAndSeeks) {
  TempDir t;
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7);
  testutil::write_file(t / "b.bin", data);
  int err;
  dos::Stream* s = dos::sopen(dospath(t / "b.bin").c_str(), "rb", &err);
  ASSERT_NE(s, nullptr);
  std::string got;
  for (int c; (c = dos::sgetc(s)) != dos::S_EOF;) got += static_cast<char>(c);
  EXPECT_EQ(got, data);
  EXPECT_TRUE(dos::seof(s));
  ASSERT_EQ(dos::sseek(s, 4095, dos::SEEK_FROM_START), dos::E_OK);
  EXPECT_EQ(dos::sgetc(s), static_cast<unsigned char>(data[4095]));
  EXPECT_EQ(dos::stell(s), 4096);
  ASSERT_EQ(dos::sseek(s, 10, dos::SEEK_FROM_CUR), dos::E_OK);
  EXPECT_EQ(dos::stell(s), 4106);
  EXPECT_EQ(dos::sgetc(s), static_cast<unsigned char>(data[4106]));
  dos::sclose(s);
}

TEST(DosStream, TextModeFoldsCrLfAndStopsAtCtrlZ) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"ab\r\ncd\r\n", "ab\ncd\n"},
      {"a\rb\n", "a\rb\n"},         // a lone CR stays
      {"one\ntwo", "one\ntwo"},     // last line without a line end
      {"x\r\n\x1Ay\r\n", "x\n"},    // Ctrl-Z ends the file
      {std::string(4095, 'q') + "\r\nz", std::string(4095, 'q') + "\nz"},  // CR LF across the buffer end
      {std::string(4095, 'q') + "\rz", std::string(4095, 'q') + "\rz"},
  };
  TempDir t;
  for (const Case& c : cases) {
    testutil::write_file(t / "t.txt", c.bytes);
    int err;
    dos::Stream* s = dos::sopen(dospath(t / "t.txt").c_str(), "rt", &err);
    ASSERT_NE(s, nullptr);
    std::string got;
    for (int ch; (ch = dos::sgetc(s)) != dos::S_EOF;) got += static_cast<char>(ch);
    EXPECT_EQ(got, c.want) << "input of " << c.bytes.size() << " bytes";
    dos::sclose(s);
  }
}

TEST(DosStream, AlignAndReattachLetDirectAccessContinueWhereTheStreamIs) {
  TempDir t;
  std::string data;
  for (int i = 0; i < 9000; ++i) data += static_cast<char>('A' + i % 23);
  testutil::write_file(t / "in.bin", data);
  int err;
  dos::Stream* in = dos::sopen(dospath(t / "in.bin").c_str(), "rb", &err);
  dos::Stream* out = dos::sopen(dospath(t / "out.bin").c_str(), "wb", &err);
  ASSERT_TRUE(in && out);
  for (int i = 0; i < 100; ++i) dos::sputc(dos::sgetc(in), out);  // the stream reads ahead 4096
  ASSERT_EQ(dos::salign(in), dos::E_OK);
  ASSERT_EQ(dos::salign(out), dos::E_OK);
  char chunk[5000];
  unsigned got = 0, put = 0;
  ASSERT_EQ(dos::read(in->handle, chunk, 5000, &got), dos::E_OK);
  ASSERT_EQ(got, 5000u);
  ASSERT_EQ(dos::write(out->handle, chunk, got, &put), dos::E_OK);
  ASSERT_EQ(dos::sreattach(in), dos::E_OK);
  ASSERT_EQ(dos::sreattach(out), dos::E_OK);
  EXPECT_EQ(dos::stell(in), 5100);
  EXPECT_EQ(dos::stell(out), 5100);
  for (int c; (c = dos::sgetc(in)) != dos::S_EOF;) dos::sputc(c, out);
  dos::sclose(in);
  EXPECT_EQ(dos::sclose(out), dos::E_OK);
  EXPECT_EQ(testutil::read_file(t / "out.bin"), data);
}

// Seeks of a read stream, inside what it has read ahead and beyond it, and
// direct reads and seeks on its handle after salign, each land on the
// file's bytes at the position asked for.  The layer keeps its read-ahead
// across such seeks and answers the handle's position itself, so every row
// checks the bytes, the stream's position and the handle's.
TEST(DosStream, SeeksAndDirectReadsLandOnTheRightBytesInAndBeyondTheReadAhead) {
  TempDir t;
  std::string data;
  for (int i = 0; i < 200000; ++i) data += static_cast<char>((i * 7 + i / 251) & 0xFF);
  testutil::write_file(t / "in.bin", data);
  int err;
  dos::Stream* in = dos::sopen(dospath(t / "in.bin").c_str(), "rb", &err);
  ASSERT_TRUE(in);
  static unsigned char buf[4096];
  ASSERT_EQ(dos::ssetbuf(in, buf, sizeof buf), dos::E_OK);
  struct Row {
    int64_t off;
    int whence;
    unsigned direct;  // > 0: salign, read this many bytes from the handle, sreattach
  };
  const Row rows[] = {
      {10, dos::SEEK_FROM_START, 0},       // inside the first block
      {5000, dos::SEEK_FROM_START, 0},     // past the 4096-byte buffer, inside the block
      {100, dos::SEEK_FROM_START, 0},      // back again
      {-50, dos::SEEK_FROM_CUR, 0},        // relative
      {0, dos::SEEK_FROM_START, 9000},     // a direct read inside the block
      {65530, dos::SEEK_FROM_START, 20},   // a direct read across the block's end
      {70000, dos::SEEK_FROM_START, 0},    // beyond the block read first
      {65000, dos::SEEK_FROM_START, 0},    // before the block now held
      {-100, dos::SEEK_FROM_END, 0},       // from the end
      {120000, dos::SEEK_FROM_START, 70000},  // a direct read larger than a block
      {3, dos::SEEK_FROM_CUR, 0},
  };
  int64_t pos = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.off);
    pos = r.whence == dos::SEEK_FROM_START ? r.off
          : r.whence == dos::SEEK_FROM_CUR ? pos + r.off
                                           : static_cast<int64_t>(data.size()) + r.off;
    ASSERT_EQ(dos::sseek(in, r.off, r.whence), dos::E_OK);
    EXPECT_EQ(dos::stell(in), pos);
    char got[20];
    ASSERT_EQ(dos::sread(got, sizeof got, in), sizeof got);
    EXPECT_EQ(std::string(got, sizeof got), data.substr(static_cast<size_t>(pos), sizeof got));
    pos += sizeof got;
    if (r.direct) {
      ASSERT_EQ(dos::salign(in), dos::E_OK);
      int64_t hp = -1;
      ASSERT_EQ(dos::lseek(in->handle, 0, dos::SEEK_FROM_CUR, &hp), dos::E_OK);
      EXPECT_EQ(hp, pos);
      std::string chunk(r.direct, '\0');
      unsigned n = 0;
      ASSERT_EQ(dos::read(in->handle, chunk.data(), r.direct, &n), dos::E_OK);
      ASSERT_EQ(n, r.direct);
      EXPECT_EQ(chunk, data.substr(static_cast<size_t>(pos), r.direct));
      pos += r.direct;
      ASSERT_EQ(dos::sreattach(in), dos::E_OK);
      EXPECT_EQ(dos::stell(in), pos);
      ASSERT_EQ(dos::sread(got, sizeof got, in), sizeof got);
      EXPECT_EQ(std::string(got, sizeof got), data.substr(static_cast<size_t>(pos), sizeof got));
      pos += sizeof got;
    }
  }
  // The end of the file is still the end.
  ASSERT_EQ(dos::sseek(in, -5, dos::SEEK_FROM_END), dos::E_OK);
  char tail[16];
  EXPECT_EQ(dos::sread(tail, sizeof tail, in), 5u);
  EXPECT_TRUE(dos::seof(in));
  ASSERT_EQ(dos::sseek(in, 0, dos::SEEK_FROM_START), dos::E_OK);
  EXPECT_EQ(dos::sgetc(in), static_cast<unsigned char>(data[0]));
  dos::sclose(in);
}

TEST(DosStream, RefusesWhatDosRefuses) {
  TempDir t;
  mkdir((t / "sub").c_str(), 0755);
  testutil::write_file(t / "ro.txt", "keep");
  chmod((t / "ro.txt").c_str(), 0444);
  int err = 0;
  EXPECT_EQ(dos::sopen(dospath(t / "sub").c_str(), "rb", &err), nullptr);
  EXPECT_EQ(err, dos::E_ACCESS);  // a directory is no file
  EXPECT_EQ(dos::sopen(dospath(t / "ro.txt").c_str(), "wb", &err), nullptr);
  EXPECT_EQ(err, dos::E_ACCESS);  // read-only, even for root
  EXPECT_EQ(testutil::read_file(t / "ro.txt"), "keep");
  EXPECT_EQ(dos::sopen(dospath(t / "missing.txt").c_str(), "rb", &err), nullptr);
  EXPECT_EQ(err, dos::E_NOFILE);
}

TEST(DosStream, DeviceNamesAreDevicesInEveryDirectory) {
  TempDir t;
  int err;
  dos::Stream* s = dos::sopen(dospath(t / "nul.txt").c_str(), "wb", &err);
  ASSERT_NE(s, nullptr);
  unsigned info = 0;
  ASSERT_EQ(dos::ioctl_info(s->handle, &info), dos::E_OK);
  EXPECT_EQ(info & (dos::DEV_CHAR | dos::DEV_NUL), dos::DEV_CHAR | dos::DEV_NUL);
  dos::swrite("gone", 4, s);
  EXPECT_EQ(dos::sclose(s), dos::E_OK);
  EXPECT_FALSE(testutil::exists(t / "nul.txt"));
}

// The stream's handle is made /dev/full's (the layer never opens a device
// node where a file is written): the data gathered for the disk fails when
// it reaches the handle.
TEST(DosStream, FullDiskIsAWriteFailure) {
  testutil::TempDir t;
  int err;
  dos::Stream* s = dos::sopen((t / "full").c_str(), "wb", &err);
  ASSERT_NE(s, nullptr);
  int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  ASSERT_GE(::dup2(full, s->handle), 0);
  ::close(full);
  dos::sputc('x', s);
  std::string big(5000, 'y');
  dos::swrite(big.data(), big.size(), s);
  EXPECT_EQ(dos::sflush(s), dos::E_DISKFULL);
  EXPECT_TRUE(dos::serror(s));
  EXPECT_EQ(s->error, dos::E_DISKFULL);
  dos::sclose(s);
}

TEST(DosStream, MemoryAndSinkStreamsTakeDirectAccessToo) {
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  std::string out;
  dos::Stream* in = dos::sopen_memory(data.data(), data.size());
  dos::Stream* sink = dos::sopen_sink(&out);
  dos::sputc(dos::sgetc(in), sink);
  dos::salign(in);
  dos::salign(sink);
  char chunk[3000];
  unsigned got, put;
  ASSERT_EQ(dos::read(in->handle, chunk, sizeof chunk, &got), dos::E_OK);
  ASSERT_EQ(dos::write(sink->handle, chunk, got, &put), dos::E_OK);
  dos::sreattach(in);
  dos::sreattach(sink);
  for (int c; (c = dos::sgetc(in)) != dos::S_EOF;) dos::sputc(c, sink);
  dos::sclose(in);
  dos::sclose(sink);
  EXPECT_EQ(out, data);
}

// Attributes through the handle a file was written with: set as setattr
// sets them, the handle still writes; a directory or label bit, a device,
// or a file with another hard link is refused and left as it was.
TEST(DosHandle, AttributesSetThroughTheWritingHandle) {
  TempDir t;
  int h = -1;
  ASSERT_EQ(dos::creat(dospath(t / "a.txt").c_str(), 0, &h), dos::E_OK);
  EXPECT_EQ(dos::set_fattr(h, dos::FA_RDONLY | dos::FA_HIDDEN | dos::FA_ARCH), dos::E_OK);
  unsigned put = 0;
  EXPECT_EQ(dos::write(h, "xy", 2, &put), dos::E_OK);
  EXPECT_EQ(put, 2u);
  EXPECT_EQ(dos::set_fattr(h, dos::FA_DIREC), dos::E_ACCESS);
  dos::close(h);
  unsigned a = 0;
  ASSERT_EQ(dos::getattr(dospath(t / "a.txt").c_str(), &a), dos::E_OK);
  EXPECT_EQ(a & (dos::FA_RDONLY | dos::FA_HIDDEN), dos::FA_RDONLY | dos::FA_HIDDEN);
  EXPECT_EQ(testutil::read_file(t / "a.txt"), "xy");

  ASSERT_EQ(dos::creat(dospath(t / "b.txt").c_str(), 0, &h), dos::E_OK);
  ASSERT_EQ(::link((t / "b.txt").c_str(), (t / "other").c_str()), 0);
  EXPECT_EQ(dos::set_fattr(h, dos::FA_RDONLY), dos::E_ACCESS);
  dos::close(h);
  struct stat st;
  ASSERT_EQ(::stat((t / "other").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  ASSERT_EQ(dos::open("NUL", dos::O_WRITE, &h), dos::E_OK);
  EXPECT_EQ(dos::set_fattr(h, dos::FA_RDONLY), dos::E_ACCESS);
  dos::close(h);
}

TEST(DosHandle, AStampThatNamesNoRealTimeIsSetAsTheNearestOne) {
  TempDir t;
  int h = -1;
  ASSERT_EQ(dos::creat(dospath(t / "z.txt").c_str(), 0, &h), dos::E_OK);
  // 0 (month 0, day 0: "no date") becomes 1980-01-01 00:00:00 local time, not the time of now.
  ASSERT_EQ(dos::set_ftime(h, 0, 0), dos::E_OK);
  uint16_t time = 1, date = 1;
  ASSERT_EQ(dos::get_ftime(h, &time, &date), dos::E_OK);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
  dos::close(h);
}

}  // namespace

namespace {

// ---- read limits ----

// A limit inside the buffered input: the bytes below it are delivered, the
// one at it reads as the end and sets the overrun flag; lifted, the hidden
// bytes come back in order.  Past the real end of the input each byte
// asked for counts as a position, so reading on also reaches the limit.
TEST(DosStream, ReadLimitEndsTheInputAtItAndCountsTheFileEnd) {
  const char data[] = "abcdefgh";
  dos::Stream* s = dos::sopen_memory(data, 8);
  EXPECT_EQ(dos::sgetc(s), 'a');
  EXPECT_EQ(dos::sgetc(s), 'b');
  ASSERT_EQ(dos::slimit(s, 5), dos::E_OK);
  std::string got;
  for (int c; (c = dos::sgetc(s)) != dos::S_EOF;) got += static_cast<char>(c);
  EXPECT_EQ(got, "cde");
  EXPECT_TRUE(dos::soverrun(s));
  EXPECT_EQ(dos::stell(s), 5);
  dos::slimit(s, -1);
  EXPECT_FALSE(dos::soverrun(s));
  EXPECT_EQ(dos::sgetc(s), 'f');
  dos::sclose(s);

  s = dos::sopen_memory(data, 2);
  dos::slimit(s, 4);
  EXPECT_EQ(dos::sgetc(s), 'a');
  EXPECT_EQ(dos::sgetc(s), 'b');
  EXPECT_EQ(dos::sgetc(s), dos::S_EOF);  // position 2: the file's end
  EXPECT_EQ(dos::sgetc(s), dos::S_EOF);  // position 3
  EXPECT_FALSE(dos::soverrun(s));
  EXPECT_EQ(dos::sgetc(s), dos::S_EOF);  // position 4: the limit
  EXPECT_TRUE(dos::soverrun(s));
  dos::sclose(s);
}

// The same on a disk file with a small buffer, the limit lying in a later
// buffer than the one being read.
TEST(DosStream, ReadLimitOnADiskFileAcrossBuffers) {
  TempDir t;
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>('A' + i % 26);
  testutil::write_file(t / "l.bin", data);
  int err;
  dos::Stream* s = dos::sopen(dospath(t / "l.bin").c_str(), "rb", &err);
  ASSERT_NE(s, nullptr);
  unsigned char buf[16];
  ASSERT_EQ(dos::ssetbuf(s, buf, sizeof buf), dos::E_OK);
  ASSERT_EQ(dos::sseek(s, 10, dos::SEEK_FROM_START), dos::E_OK);
  dos::slimit(s, 100);
  std::string got;
  for (int c; (c = dos::sgetc(s)) != dos::S_EOF;) got += static_cast<char>(c);
  EXPECT_EQ(got, data.substr(10, 90));
  EXPECT_TRUE(dos::soverrun(s));
  dos::slimit(s, -1);
  EXPECT_EQ(dos::sgetc(s), static_cast<unsigned char>(data[100]));
  ASSERT_EQ(dos::sseek(s, 290, dos::SEEK_FROM_START), dos::E_OK);
  EXPECT_EQ(dos::sgetc(s), static_cast<unsigned char>(data[290]));
  dos::sclose(s);
}

// ---- what a destination may hold ----

// Creating, making a directory, deleting and setting attributes where a
// link or a special file stands: nothing is done through it.  Each row
// plants one thing in the directory `d` and calls one service on D\NAME;
// the decoy file beside `d` keeps its contents and mode in every case.
TEST(DosCreate, NothingIsDoneThroughALinkOrToASpecialFile) {
  struct Row {
    const char* what;
    std::function<void(const std::string& d, const std::string& decoy)> plant;
    std::function<int(const std::string& dos)> call;  // gets D\NAME as a DOS path
    int want;
    std::function<void(const std::string& d)> after;
  };
  auto creat = [](const std::string& p) {
    int h = -1;
    int e = dos::creat(p.c_str(), 0, &h);
    if (e == dos::E_OK) {
      unsigned put;
      dos::write(h, "new", 3, &put);
      dos::close(h);
    }
    return e;
  };
  auto is_new_file = [](const std::string& d) {
    struct stat st;
    EXPECT_EQ(::lstat((d + "/NAME").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    EXPECT_EQ(testutil::read_file(d + "/NAME"), "new");
  };
  const Row rows[] = {
      {"create over a symbolic link", [](auto& d, auto& x) { ASSERT_EQ(::symlink(x.c_str(), (d + "/NAME").c_str()), 0); },
       creat, dos::E_OK, is_new_file},
      {"create over a dangling link",
       [](auto& d, auto& x) { ASSERT_EQ(::symlink((x + ".none").c_str(), (d + "/NAME").c_str()), 0); }, creat,
       dos::E_OK, is_new_file},
      {"create over a hard link", [](auto& d, auto& x) { ASSERT_EQ(::link(x.c_str(), (d + "/NAME").c_str()), 0); },
       creat, dos::E_OK, is_new_file},
      {"create over a FIFO (no reader: opening it would wait)",
       [](auto& d, auto&) { ASSERT_EQ(::mkfifo((d + "/NAME").c_str(), 0644), 0); }, creat, dos::E_SPECIAL, nullptr},
      {"create below a linked directory",
       [](auto& d, auto& x) {
         ::rmdir(d.c_str());
         ASSERT_EQ(::symlink(x.substr(0, x.rfind('/')).c_str(), d.c_str()), 0);
       },
       creat, dos::E_SPECIAL, nullptr},
      {"make a directory below a linked directory",
       [](auto& d, auto& x) {
         ::rmdir(d.c_str());
         ASSERT_EQ(::symlink(x.substr(0, x.rfind('/')).c_str(), d.c_str()), 0);
       },
       [](const std::string& p) { return dos::mkdir(p.c_str()); }, dos::E_SPECIAL, nullptr},
      {"delete below a linked directory",
       [](auto& d, auto& x) {
         ::rmdir(d.c_str());
         std::string dir = x.substr(0, x.rfind('/'));
         testutil::write_file(dir + "/NAME", "keep");
         ASSERT_EQ(::symlink(dir.c_str(), d.c_str()), 0);
       },
       [](const std::string& p) { return dos::unlink(p.c_str()); }, dos::E_SPECIAL,
       [](const std::string& d) { EXPECT_EQ(testutil::read_file(d + "/NAME"), "keep"); }},
      {"attributes of a symbolic link",
       [](auto& d, auto& x) { ASSERT_EQ(::symlink(x.c_str(), (d + "/NAME").c_str()), 0); },
       [](const std::string& p) { return dos::setattr(p.c_str(), dos::FA_RDONLY); }, dos::E_ACCESS, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir t;
    std::string d = t / "dest", decoy = t / "else/DECOY";
    ::mkdir(d.c_str(), 0755);
    ::mkdir((t / "else").c_str(), 0755);
    testutil::write_file(decoy, "decoy");
    ::chmod(decoy.c_str(), 0644);
    r.plant(d, decoy);
    EXPECT_EQ(r.call(dospath(d) + "\\NAME"), r.want);
    EXPECT_EQ(testutil::read_file(decoy), "decoy");
    struct stat st;
    ASSERT_EQ(::stat(decoy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(testutil::exists(t / "else/NAME.none"));
    if (r.after) r.after(d);
  }
}

// The directory a write walked to is used again for the next write only
// while it is still the one on the path: moved off the drive (someone with
// rights over it) and a link or another directory put in its place, the
// next write goes where the path now leads, or is refused for the link;
// nothing reaches the moved directory.
TEST(DosCreate, AMovedDirectoryGetsNothingMore) {
  struct Row {
    const char* what;
    std::function<void(const std::string& sub, const std::string& moved)> replace;  // what stands at SUB
    int want;
  } rows[] = {
      {"a link to it", [](auto& sub, auto& moved) { ASSERT_EQ(::symlink(moved.c_str(), sub.c_str()), 0); },
       dos::E_SPECIAL},
      {"a new directory", [](auto& sub, auto&) { ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0); }, dos::E_OK},
      {"nothing", [](auto&, auto&) {}, dos::E_NOPATH},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir t;
    std::string sub = t / "drive/SUB", moved = t / "outside";
    ASSERT_EQ(::mkdir((t / "drive").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    int h = -1;
    ASSERT_EQ(dos::creat((dospath(sub) + "\\A.TXT").c_str(), 0, &h), dos::E_OK);
    dos::close(h);
    ASSERT_EQ(::rename(sub.c_str(), moved.c_str()), 0);
    r.replace(sub, moved);
    int e = dos::creat((dospath(sub) + "\\B.TXT").c_str(), 0, &h);
    if (e == dos::E_OK) dos::close(h);
    EXPECT_EQ(e, r.want);
    EXPECT_FALSE(testutil::exists(moved + "/B.TXT"));
    EXPECT_EQ(testutil::exists(t / "drive/SUB/B.TXT"), r.want == dos::E_OK);
  }
}

// A FIFO opened for reading does not wait for a writer: it is refused at
// once (E_SPECIAL), as the open's caller would otherwise read nothing or
// wait for bytes that never come.  Each open runs on a thread of its own,
// so a wait fails the test within seconds; a writer opened then lets the
// waiting open return.
TEST(DosStream, AFifoOpenedForReadingDoesNotWait) {
  TempDir t;
  const std::string fifo = t / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::function<int()> open_and_read;  // bytes read, or -1 when it could not open
  } cases[] = {
      {"open for reading",
       [&] {
         int h = -1;
         int e = dos::open(dospath(fifo).c_str(), dos::O_READ, &h);
         if (e != dos::E_OK) return e == dos::E_SPECIAL ? -1 : -2;
         char buf[16];
         unsigned got = 99;
         e = dos::read(h, buf, sizeof buf, &got);
         dos::close(h);
         return e == dos::E_OK ? static_cast<int>(got) : -2;
       }},
      {"a stream, binary", [&] { return stream_bytes(dospath(fifo), "rb"); }},
      {"a stream, text", [&] { return stream_bytes(dospath(fifo), "rt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::packaged_task<int()> task(c.open_and_read);
    std::future<int> got = task.get_future();
    std::thread th(std::move(task));
    if (got.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for a writer";
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    th.join();
    EXPECT_EQ(got.get(), -1);
  }
}

// Only a regular file is opened for reading: a device other than DOS's own
// is refused at once, so is a link to one; the DOS devices read as DOS
// reads them.
TEST(DosStream, OnlyRegularFilesAndDosDevicesAreOpenedForReading) {
  TempDir t;
  ASSERT_EQ(::symlink("/dev/zero", (t / "zero").c_str()), 0);
  testutil::write_file(t / "file", "x");
  const std::pair<std::string, int> rows[] = {
      {dospath(t / "zero"), dos::E_SPECIAL},
      {"Z:\\dev\\null", dos::E_SPECIAL},
      {dospath(t / "file"), dos::E_OK},
      {"NUL", dos::E_OK},
  };
  for (const auto& [name, want] : rows) {
    int err = -1;
    dos::Stream* s = dos::sopen(name.c_str(), "rb", &err);
    EXPECT_EQ(s ? dos::E_OK : err, want) << name;
    if (s) dos::sclose(s);
  }
}

}  // namespace
