// SPDX-License-Identifier: MIT
// mkpak: builds, lists and tests level-0 LZH archives of the kind expak
// restores (methods -lh0-, -lz4-, -lh1-, -lz5-, optionally behind a leading
// program).  The encoders share the decoders' model and tables (expak/huf,
// expak/lzs), so what mkpak writes is what expak reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mkpak {

using Bytes = std::vector<uint8_t>;

// Limits of the format as expak reads it.
constexpr int MAX_NAME = 76;                 // stored name bytes: HeadSiz = 22 + n <= 98
constexpr uint64_t MAX_MEMBER = 0x7FFFFFFF;  // the decoders count the size down in a signed 32-bit
constexpr uint64_t MAX_ARCHIVE = 0x7FFFFFFF; // expak seeks with 32-bit signed positions
constexpr int SFX_SEARCH = 2048;             // expak looks for the first header in this many bytes

enum class Method { lh0, lz4, lh1, lz5, best };

// Method name as on the command line ("lh1") -> Method; false if unknown.
bool parse_method(const std::string& s, Method* m);
// The five-byte ID written to the header ("-lh1-"); not for Method::best.
const char* method_id(Method m);

// Sets up the tables shared with the decoders (CRC table).  Idempotent.
void init();

// CRC-16/ARC of n bytes, continuing from `crc`.
uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc = 0);

// Encoders.  Each returns the packed data of one member whose OrgSiz is n; the
// result's size is the member's PacSiz.  `depth` bounds the match search
// (candidates per position).
constexpr int DEFAULT_DEPTH = 32;
Bytes encode_lh1(const uint8_t* data, size_t n, int depth = DEFAULT_DEPTH);
Bytes encode_lz5(const uint8_t* data, size_t n, int depth = DEFAULT_DEPTH);

// The same encoders streaming: input goes in by feed() in pieces of any
// size, packed bytes come out through `out` as each block of input is done,
// the rest at finish().  Memory stays bounded whatever the input's size.
// The -lh1- encoder uses the model shared with the decoders (one at a time).
using Output = std::function<void(const uint8_t*, size_t)>;
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void feed(const uint8_t* p, size_t n) = 0;
  virtual void finish() = 0;
  virtual uint64_t packed() const = 0;  // bytes handed to out so far
};
std::unique_ptr<Encoder> make_encoder(Method m, int depth, Output out);  // m: lh1 or lz5

// One member header with the CRC word (HeadSiz = 22 + name length).  `name`
// holds the stored name bytes (code page 932, '\\' between directories);
// its length must be 1..MAX_NAME.
Bytes make_header(const char id[5], uint32_t packed, uint32_t original, uint16_t dostime,
                  uint16_t dosdate, uint16_t attr, const std::string& name, uint16_t crc);

// A member header as found in an archive.
struct Member {
  uint64_t header_offset = 0;  // where its HeadSiz byte is
  uint64_t data_offset = 0;    // first data byte
  int headsiz = 0;
  std::string id;              // the five ID bytes
  uint32_t packed = 0, original = 0;
  uint16_t dostime = 0, dosdate = 0, attr = 0;
  std::string name;            // stored name bytes (code page 932)
  bool has_crc = false;
  uint16_t crc = 0;
};

// An archive read front to back in pieces, from a file, a pipe or memory,
// so that listing and testing one holds no more of it than a window of
// WINDOW bytes, whatever its size.
class Reader {
 public:
  static constexpr size_t WINDOW = 1 << 16;
  // `fill` puts up to n bytes at its first argument and returns how many
  // (0 at the end, -1 with errno set on a read error, which ends the input
  // too and is kept in error()); `seek`, when given, moves the source n
  // bytes on without reading them and returns how many it passed (fewer
  // only at the end).  `at` is the offset of the source's first byte.
  using Fill = std::function<long(uint8_t*, size_t)>;
  using Seek = std::function<uint64_t(uint64_t)>;
  explicit Reader(Fill fill, Seek seek = nullptr, uint64_t at = 0);
  uint64_t pos() const { return pos_; }          // offset of the next byte
  // The next n bytes (n <= WINDOW) at *p without taking them; returns how
  // many there are (fewer only at the end).
  size_t peek(size_t n, const uint8_t** p);
  size_t take(uint8_t* out, size_t n);            // fewer only at the end
  uint64_t skip(uint64_t n);                      // returns how many were passed
  int error() const { return error_; }            // errno of a read that failed, else 0

 private:
  Fill fill_;
  Seek seek_;
  uint64_t pos_;
  std::vector<uint8_t> buf_;
  size_t head_ = 0, tail_ = 0;  // buf_[head_, tail_) are the bytes from pos_ on
  int error_ = 0;
};
// A reader of the file open at `fd` (seeking over what it skips when the
// file is a regular one), or of the n bytes at `data`, the first of them at
// offset `at`.
Reader file_reader(int fd);
Reader memory_reader(const uint8_t* data, size_t n, uint64_t at = 0);

// What walking an archive found.
struct Archive {
  uint64_t start = 0;           // offset of the first header (length of a leading program)
  size_t count = 0;             // members found
  std::vector<Member> members;  // those members, unless a walk handed them on one by one
  enum End { MARKER, END_OF_FILE, DAMAGED, TRUNCATED } end = MARKER;
  uint64_t end_offset = 0;      // where the walk stopped
  std::string problem;          // for DAMAGED / TRUNCATED: what was wrong
};

// Finds the first header as expak does (a "-l??-" signature in the first
// 2048 bytes, the header starting two bytes before it) and walks the headers
// as expak does, validating each (size byte 1..98, checksum, name length).
// Returns false with *err set when there is no signature at all.
bool read_archive(const uint8_t* data, size_t n, Archive* a, std::string* err);
// The same from a reader standing at the archive's start: each member is
// handed to `each` as its header has been read, the reader standing at its
// data (it may take some of them, never more); members are not kept.
bool walk_archive(Reader& r, Archive* a, std::string* err,
                  const std::function<void(const Member&, Reader&)>& each);

// Restores one member with the project's decoders (Decode, DecodeOld) or, for
// stored members, takes its bytes; reports the CRC and length.  The
// decoders' output stage redraws expak's progress meter on the console, so
// a caller other than run() switches the console to its in-memory screen
// first (dos::con_use_memory).
struct Restored {
  bool known_method = true;
  bool complete = true;        // the archive holds all PacSiz bytes
  bool overrun = false;        // the decoder asked for more than the packed data
  int64_t produced = 0;        // bytes the decoder produced
  uint16_t crc = 0;            // CRC-16 of what was produced
  bool ok = false;             // known, complete, produced == original, CRC right (if stored)
  std::string bytes;           // the restored bytes, when asked for
};
Restored restore_member(const uint8_t* file, size_t n, const Member& m, bool keep_bytes);
// The same from a reader standing at the member's data, which takes at most
// the member's packed bytes.  A stored member whose sizes differ is not
// complete: its data are read up to the smaller of them.
Restored restore_member(Reader& r, const Member& m, bool keep_bytes);

// Name handling between the host (UTF-8) and the archive (code page 932).
// For a stored name: the host form for display, with control characters and
// bytes that are not text shown as \xNN.
std::string display_name(const std::string& stored);

// The command-line program; returns its exit status.
int run(int argc, char** argv);

}  // namespace mkpak
