// SPDX-License-Identifier: MIT
// floor: the yardstick of the many-member rows of bench/run.sh.  Restores
// the stored members (-lh0-, -lz4-) of a plain LZH archive with level-0
// headers doing only what any restore must do for each member: create the
// file (or truncate the one there), write its bytes, set its time stamp,
// set its DOS attributes (the text form of user.DOSATTRIB), close it.
// Members go into DIR under their stored names, which must be plain names.
// It shares no code with expak.
//
//   floor ARCHIVE DIR
//
// Exit status 0, or 1 with a message for an archive or member it cannot
// restore (another method, a name with a directory, a failed call).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr size_t CHUNK = 1 << 20;  // bytes read from the archive at a time

int fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "floor: %s: %s%s%s\n", what, name.c_str(), errno ? ": " : "", errno ? std::strerror(errno) : "");
  return 1;
}

// The archive, read in large chunks; take(n) gives the next n bytes.
struct Reader {
  int fd = -1;
  std::vector<unsigned char> buf;
  size_t pos = 0, end = 0;
  bool fill(size_t n) {
    if (end - pos >= n) return true;
    std::memmove(buf.data(), buf.data() + pos, end - pos);
    end -= pos;
    pos = 0;
    if (buf.size() < n + CHUNK) buf.resize(n + CHUNK);
    while (end < n) {
      ssize_t k = ::read(fd, buf.data() + end, buf.size() - end);
      if (k <= 0) return false;
      end += static_cast<size_t>(k);
    }
    return true;
  }
  const unsigned char* take(size_t n) {
    if (!fill(n)) return nullptr;
    pos += n;
    return buf.data() + pos - n;
  }
};

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor ARCHIVE DIR\n");
    return 2;
  }
  Reader in;
  in.fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return fail("cannot open", argv[1]);
  int dir = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail("cannot open", argv[2]);
  // DOS stamps are local time: the offset is taken once (the bench's
  // stamps lie in one season).
  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff;
  for (;;) {
    const unsigned char* h = in.take(1);
    if (!h || h[0] == 0) break;
    size_t size = h[0];
    h = in.take(size + 1);
    if (!h) return fail("short header in", argv[1]);
    // h[0] checksum; method at 1..5, packed and original sizes, stamp,
    // attribute, name length and name.
    if (std::memcmp(h + 1, "-lh0-", 5) != 0 && std::memcmp(h + 1, "-lz4-", 5) != 0)
      return fail("not a stored member in", argv[1]);
    uint32_t packed = le32(h + 6);
    uint32_t stamp = le32(h + 14);
    unsigned attr = h[18];
    size_t nlen = h[20];
    std::string name(reinterpret_cast<const char*>(h + 21), nlen);
    if (name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..")
      return fail("not a plain name", name);
    struct tm t {};
    t.tm_year = static_cast<int>(stamp >> 25) + 80;
    t.tm_mon = static_cast<int>(stamp >> 21 & 15) - 1;
    t.tm_mday = static_cast<int>(stamp >> 16 & 31);
    t.tm_hour = static_cast<int>(stamp >> 11 & 31);
    t.tm_min = static_cast<int>(stamp >> 5 & 63);
    t.tm_sec = static_cast<int>(stamp & 31) * 2;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = timegm(&t) - offset;
    times[0].tv_nsec = times[1].tv_nsec = 0;

    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail("cannot create", name);
    for (uint32_t left = packed; left > 0;) {
      size_t n = left < CHUNK ? left : CHUNK;
      const unsigned char* d = in.take(n);
      if (!d) return fail("archive ends inside", name);
      if (::write(fd, d, n) != static_cast<ssize_t>(n)) return fail("cannot write", name);
      left -= static_cast<uint32_t>(n);
    }
    if (::futimens(fd, times) != 0) return fail("cannot stamp", name);
    char text[16];
    int len = std::snprintf(text, sizeof text, "0x%x", attr);
    if (::fsetxattr(fd, "user.DOSATTRIB", text, static_cast<size_t>(len), 0) != 0 && errno != ENOTSUP)
      return fail("cannot set the attributes of", name);
    if (::close(fd) != 0) return fail("cannot close", name);
  }
  return 0;
}
