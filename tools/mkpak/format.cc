// SPDX-License-Identifier: MIT
// Headers, the archive walk and member restoration: the format side of
// mkpak, built on the extractor's record layout, CRC table and decoders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "dos/screen/conio.h"
#include "dos/fs/file.h"
#include "dos/fs/path.h"
#include "expak/expak.h"
#include "expak/lzs.h"
#include "tools/mkpak/mkpak.h"

namespace mkpak {

// Accepts a bare name or the five-byte ID form. On an unknown name *m is left as it was.
bool parse_method(const std::string& s, Method* m) {
  static const struct {
    const char* name;
    Method m;
  } names[] = {{"lh0", Method::lh0}, {"lz4", Method::lz4}, {"lh1", Method::lh1},
               {"lz5", Method::lz5}, {"best", Method::best}};
  std::string t = s;
  // Strips the dashes of an ID, so "-lh1-" is looked up as "lh1". "best" has four characters and
  // passes through unchanged.
  if (t.size() == 5 && t.front() == '-' && t.back() == '-') t = t.substr(1, 3);
  for (const auto& n : names) {
    if (t == n.name) {
      *m = n.m;
      return true;
    }
  }
  return false;
}

const char* method_id(Method m) {
  switch (m) {
    case Method::lh0: return "-lh0-";
    case Method::lz4: return "-lz4-";
    case Method::lh1: return "-lh1-";
    case Method::lz5: return "-lz5-";
    case Method::best: break;
  }
  // Method::best names a choice between methods rather than a method of its own, so it has no ID
  // and the caller gets null.
  return nullptr;
}

void init() {
  static bool done = false;
  if (!done) {
    expak::mkcrc();
    done = true;
  }
}

uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc) {
  // Sets up the table on first use, so callers need not call init() themselves.
  init();
  return expak::crcrun(crc, data, n);
}

namespace {

// Multi-byte header fields are stored low byte first, whatever the host's byte order. 0x1234
// becomes 34 12.
void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
unsigned get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

// The header checksum: the HeadSiz bytes from offset 2 on, modulo 256.
uint8_t checksum(const uint8_t* h) {
  // Reads h[0] + 2 bytes in all, so the caller must hold the whole header before calling.
  unsigned sum = 0;
  for (int i = 0; i < h[0]; i++) sum += h[2 + i];
  return static_cast<uint8_t>(sum);
}

}  // namespace

Bytes make_header(const char id[5], uint32_t packed, uint32_t original, uint16_t dostime,
                  uint16_t dosdate, uint16_t attr, const std::string& name, uint16_t crc) {
  const int n = static_cast<int>(name.size());
  expak::LzHead h;
  std::memset(&h, 0, sizeof h);
  // HeadSiz leaves out itself and the checksum byte. It counts 5 ID bytes, three 4-byte fields, 2
  // attribute bytes, 1 length byte, the n name bytes and 2 CRC bytes: 22 + n. The sum must fit in
  // one byte, which the limit on the name length ensures.
  h.HeadSiz = static_cast<uint8_t>(22 + n);
  std::memcpy(h.HeadID, id, 5);
  auto* raw = reinterpret_cast<uint8_t*>(&h);
  put32(raw + offsetof(expak::LzHead, PacSiz), packed);
  put32(raw + offsetof(expak::LzHead, OrgSiz), original);
  // Time is the low word and date the high one, so time comes first in the file. walk_archive
  // reads them back from offsets 15 and 17.
  put32(raw + offsetof(expak::LzHead, Ftime), static_cast<uint32_t>(dosdate) << 16 | dostime);
  put16(raw + offsetof(expak::LzHead, Attr), attr);
  h.Fname[0] = static_cast<uint8_t>(n);
  std::memcpy(h.Fname + 1, name.data(), static_cast<size_t>(n));
  // The CRC follows the last name byte directly, so its offset varies with the name and may be
  // odd. It is therefore written bytewise.
  put16(h.Fname + 1 + n, crc);
  // Has to come last: the sum covers all the fields above and takes its length from HeadSiz.
  h.HeadChk = checksum(raw);
  // The two bytes HeadSiz leaves out are added back: an 8-byte name gives HeadSiz 30 and a 32-byte
  // header.
  return Bytes(raw, raw + h.HeadSiz + 2);
}

Reader::Reader(Fill fill, Seek seek, uint64_t at) : fill_(std::move(fill)), seek_(std::move(seek)), pos_(at) {}

// The pointer handed out goes into buf_, and a later call that refills may move or overwrite those
// bytes. Use or copy them before reading on.
size_t Reader::peek(size_t n, const uint8_t** p) {
  if (n > WINDOW) n = WINDOW;
  if (tail_ - head_ < n) {
    // Fewer than n bytes, hence less than one WINDOW, are held when a refill starts. Twice WINDOW
    // thus leaves room for more than a WINDOW, and fill_ is never asked for zero bytes, whose
    // answer would look like the end of input.
    if (buf_.size() < 2 * WINDOW) buf_.resize(2 * WINDOW);
    if (head_ > 0) {  // what is held moves to the start, room follows it
      std::memmove(buf_.data(), buf_.data() + head_, tail_ - head_);
      tail_ -= head_;
      head_ = 0;
    }
    while (tail_ < n && !error_) {
      long got = fill_(buf_.data() + tail_, buf_.size() - tail_);
      // error_ must become nonzero on a failure, even if errno was left at 0, because it is what
      // stops further reads.
      if (got < 0) error_ = errno ? errno : EIO;
      if (got <= 0) break;
      tail_ += static_cast<size_t>(got);
    }
  }
  *p = buf_.data() + head_;
  // A refill may bring in more than was asked for; the surplus stays buffered for later calls.
  return std::min(n, tail_ - head_);
}

size_t Reader::take(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const uint8_t* p;
    size_t k = peek(std::min(n - done, WINDOW), &p);
    if (k == 0) break;
    std::memcpy(out + done, p, k);
    head_ += k;
    pos_ += k;
    done += k;
  }
  return done;
}

uint64_t Reader::skip(uint64_t n) {
  // Buffered bytes go first, since the source already stands behind them. Only when they are used
  // up may the source itself be moved, or pos_ and the buffer would disagree.
  uint64_t held = std::min<uint64_t>(n, tail_ - head_);
  head_ += static_cast<size_t>(held);
  pos_ += held;
  uint64_t done = held;
  if (done < n && seek_) {
    uint64_t k = seek_(n - done);
    pos_ += k;
    return done + k;
  }
  while (done < n) {
    const uint8_t* p;
    size_t k = peek(static_cast<size_t>(std::min<uint64_t>(n - done, WINDOW)), &p);
    if (k == 0) break;
    head_ += k;
    pos_ += k;
    done += k;
  }
  return done;
}

Reader file_reader(int fd) {
  Reader::Fill fill = [fd](uint8_t* buf, size_t n) -> long {
    for (;;) {
      ssize_t got = ::read(fd, buf, n);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  };
  struct stat st;
  // Pipes and other files that cannot be sought over get no seek function, and skip() reads
  // through the data instead.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Reader(fill);
  // A regular file: what is skipped is sought over, never read.
  Reader::Seek seek = [fd](uint64_t n) -> uint64_t {
    struct stat now;
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd, &now) != 0) return 0;
    // lseek would go past the end of the file without complaint, so the distance is cut to what is
    // left. With 3000 bytes left and 5000 to skip, 3000 is returned, and that shortfall is how
    // walk_archive notices a truncated member.
    uint64_t left = now.st_size > at ? static_cast<uint64_t>(now.st_size - at) : 0;
    uint64_t k = std::min(n, left);
    return ::lseek(fd, static_cast<off_t>(k), SEEK_CUR) < 0 ? 0 : k;
  };
  return Reader(fill, seek);
}

Reader memory_reader(const uint8_t* data, size_t n, uint64_t at) {
  // The position lives in the closure, while the data are only pointed to and must outlive the
  // reader.
  return Reader(
      [data, n, pos = size_t{0}](uint8_t* buf, size_t want) mutable -> long {
        size_t k = std::min(want, n - pos);
        if (k) std::memcpy(buf, data + pos, k);
        pos += k;
        return static_cast<long>(k);
      },
      nullptr, at);
}

// Returns false only when no signature is found. Damage or truncation further on still returns
// true, with the reason in a->end and a->problem and the members before it already delivered.
bool walk_archive(Reader& r, Archive* a, std::string* err,
                  const std::function<void(const Member&, Reader&)>& each) {
  *a = Archive{};
  // The search expak makes: '-', 'l', two bytes, '-' in the first 2048 bytes.
  const uint8_t* data;
  const size_t scan = r.peek(SFX_SEARCH, &data);
  size_t i = 0;
  bool found = false;
  // The test on scan comes first because scan - 6 is unsigned and would wrap for a shorter input.
  for (; scan >= 6 && i <= scan - 6; i++) {
    if (data[i] == '-' && data[i + 1] == 'l' && data[i + 4] == '-') {
      found = true;
      break;
    }
  }
  if (!found) {
    *err = "no archive header in the first 2048 bytes";
    return false;
  }
  if (i < 2) {
    a->start = i;
    a->end = Archive::DAMAGED;
    a->problem = "the signature leaves no room for the two bytes before it";
    return true;
  }
  a->start = i - 2;
  r.skip(a->start);
  for (;;) {
    a->end_offset = r.pos();
    const uint8_t* h;
    if (r.peek(1, &h) == 0) {
      a->end = Archive::END_OF_FILE;
      return true;
    }
    const int hs = h[0];
    if (hs == 0) {
      a->end = Archive::MARKER;
      return true;
    }
    if (hs > 98) {
      a->end = Archive::DAMAGED;
      a->problem = "header size " + std::to_string(hs) + " out of range";
      return true;
    }
    // Peeks again from the size byte, now for the whole header; h is set anew because the refill
    // may have moved the buffer.
    if (r.peek(static_cast<size_t>(hs) + 2, &h) < static_cast<size_t>(hs) + 2) {
      a->end = Archive::TRUNCATED;
      a->problem = "the archive ends inside a header";
      return true;
    }
    if (checksum(h) != h[1]) {
      a->end = Archive::DAMAGED;
      a->problem = "header checksum wrong";
      return true;
    }
    // The name length is at offset 21, and the header occupies offsets 0 to hs + 1, so hs must be
    // at least 20 for it to exist.
    if (hs < 20) {
      a->end = Archive::DAMAGED;
      a->problem = "header size " + std::to_string(hs) + " leaves no room for the name length";
      return true;
    }
    const int nl = h[21];
    // The name starts at offset 22, which leaves hs - 20 bytes for it and a CRC. With hs = 30 and
    // nl = 8, 10 bytes are available and the last two are the CRC.
    if (nl > hs - 20 || nl > 79) {
      a->end = Archive::DAMAGED;
      a->problem = "name length " + std::to_string(nl) + " does not fit the header";
      return true;
    }
    Member m;
    m.header_offset = r.pos();
    m.data_offset = r.pos() + static_cast<uint64_t>(hs) + 2;
    m.headsiz = hs;
    m.id.assign(reinterpret_cast<const char*>(h + 2), 5);
    m.packed = get32(h + 7);
    m.original = get32(h + 11);
    m.dostime = static_cast<uint16_t>(get16(h + 15));
    m.dosdate = static_cast<uint16_t>(get16(h + 17));
    m.attr = static_cast<uint16_t>(get16(h + 19));
    m.name.assign(reinterpret_cast<const char*>(h + 22), static_cast<size_t>(nl));
    // Shortens only the reported name. The CRC below is still located by the stored length nl.
    if (auto z = m.name.find('\0'); z != std::string::npos) m.name.resize(z);
    m.has_crc = hs - nl == 22;
    if (m.has_crc) m.crc = static_cast<uint16_t>(get16(h + 22 + nl));
    // The fields have been copied out of h by now; h is not to be used after this.
    r.skip(static_cast<uint64_t>(hs) + 2);
    a->count++;
    if (each) each(m, r);
    else a->members.push_back(m);
    // Computed in 64 bits, so a large packed size cannot wrap.
    const uint64_t next = m.data_offset + m.packed;
    // The callback may have taken some, all or none of the data. It must not go beyond next, as
    // the difference is unsigned.
    r.skip(next - r.pos());
    if (r.pos() < next) {
      a->end = Archive::TRUNCATED;
      a->end_offset = r.pos();
      a->problem = "the archive ends inside the data of the last member";
      return true;
    }
  }
}

bool read_archive(const uint8_t* data, size_t n, Archive* a, std::string* err) {
  Reader r = memory_reader(data, n);
  return walk_archive(r, a, err, nullptr);
}

// The decoding branch works through expak's global variables, so only one member can be restored
// at a time.
Restored restore_member(Reader& rd, const Member& m, bool keep_bytes) {
  init();
  Restored r;
  int idx = -1;
  // The index picks the branch below: 0 and 2 are stored, 3 goes to Decode and 1 to DecodeOld.
  for (int k = 0; k < 4; k++)
    if (std::memcmp(m.id.data(), expak::IDpat[k], 5) == 0) idx = k;
  if (idx < 0) {
    r.known_method = false;
    return r;
  }
  const uint64_t end = m.data_offset + m.packed;  // the reader stands at m.data_offset
  if (idx == 0 || idx == 2) {  // stored
    uint8_t buf[1 << 14];
    // If the sizes differ, the smaller one limits the copy, which keeps it out of the next header.
    uint64_t left = std::min<uint64_t>(m.original, m.packed);
    uint16_t crc = 0;
    while (left > 0) {
      size_t k = rd.take(buf, static_cast<size_t>(std::min<uint64_t>(left, sizeof buf)));
      if (k == 0) break;
      crc = crc16(buf, k, crc);
      if (keep_bytes) r.bytes.append(reinterpret_cast<const char*>(buf), k);
      r.produced += static_cast<int64_t>(k);
      left -= k;
    }
    r.crc = crc;
    rd.skip(end - rd.pos());
    r.complete = rd.pos() == end && m.packed == m.original;
  } else if (m.original > MAX_MEMBER) {
    rd.skip(end - rd.pos());
    r.complete = false;  // the decoders cannot count that far
  } else {
    // The decoders read the member's data from the reader, and past them
    // the bytes that follow, read but not taken, as the bit input of expak
    // reads ahead into the next header.
    size_t ahead = 0;
    dos::Stream* in = dos::sopen_reader([&](void* buf, size_t n) -> size_t {
      if (rd.pos() < end) return rd.take(static_cast<uint8_t*>(buf), static_cast<size_t>(std::min<uint64_t>(n, end - rd.pos())));
      const uint8_t* p;
      size_t k = rd.peek(ahead + n, &p);
      if (k <= ahead) return 0;
      std::memcpy(buf, p + ahead, k - ahead);
      const size_t given = k - ahead;
      ahead = k;
      return given;
    });
    dos::Stream* out = dos::sopen_sink(keep_bytes ? &r.bytes : nullptr);
    dos::ssetbuf(in, expak::buf2, expak::BUFSIZE);
    dos::ssetbuf(out, expak::buf3, expak::BUFSIZE);
    // As in expak, the decoders get the member's packed data and no more
    // (plus the two bytes the -lh1- bit input reads ahead): an OrgSiz far
    // beyond the data stops where the data ends instead of decoding fill.
    dos::slimit(in, static_cast<int64_t>(m.packed) + (idx == 3 ? 2 : 0));
    expak::infile = in;
    expak::outfile = out;
    expak::textsize = static_cast<int32_t>(m.original);
    expak::crc = 0;
    expak::expsize = 0;
    // Keeps total nonzero for an empty member.
    expak::total = m.original ? m.original : 1;
    if (idx == 3) expak::Decode();
    else expak::DecodeOld();
    // textsize holds what is still to be produced: an original size of 1000 with 200 remaining
    // means 800 bytes came out.
    r.produced = static_cast<int64_t>(m.original) - expak::textsize;
    r.crc = expak::crc;
    r.overrun = dos::soverrun(in);
    dos::sclose(out);
    dos::sclose(in);
    // The streams are closed, so the shared pointers must not keep referring to them.
    expak::infile = expak::outfile = nullptr;
    // The decoder may stop before using all packed bytes; this leaves the reader at the member's
    // end either way.
    rd.skip(end - rd.pos());
    r.complete = rd.pos() == end;
  }
  r.ok = r.complete && !r.overrun && r.produced == static_cast<int64_t>(m.original) && (!m.has_crc || r.crc == m.crc);
  return r;
}

Restored restore_member(const uint8_t* file, size_t n, const Member& m, bool keep_bytes) {
  // An offset beyond the buffer gives an empty reader instead of a pointer outside it.
  const size_t at = m.data_offset < n ? static_cast<size_t>(m.data_offset) : n;
  Reader r = memory_reader(file + at, n - at, m.data_offset);
  return restore_member(r, m, keep_bytes);
}

std::string display_name(const std::string& stored) {
  const std::string host = dos::name_to_host(stored);
  std::string out;
  char esc[8];
  for (size_t i = 0; i < host.size();) {
    const auto c = static_cast<unsigned char>(host[i]);
    // Sequence length from the UTF-8 lead byte. 0 marks a byte that cannot start a sequence, such
    // as a stray continuation byte.
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && i + len <= host.size();
    for (int k = 1; ok && k < len; k++) ok = (static_cast<unsigned char>(host[i + k]) & 0xC0) == 0x80;
    if (ok && len == 1) ok = c >= 0x20 && c != 0x7F;
    // C0 and C1 would only encode ASCII in overlong form, and C2 80 to C2 9F are control
    // characters, so these are escaped too.
    if (ok && len == 2) ok = c >= 0xC2 && !(c == 0xC2 && static_cast<unsigned char>(host[i + 1]) < 0xA0);
    if (ok) {
      out.append(host, i, static_cast<size_t>(len));
      i += static_cast<size_t>(len);
    } else {
      // Escapes one byte only and resumes at the next, so a valid character after a bad byte still
      // shows as text.
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
      i++;
    }
  }
  return out;
}

}  // namespace mkpak
