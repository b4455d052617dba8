// SPDX-License-Identifier: MIT
// The mkpak command: create, list and test archives.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "kit_version.h"
#include "dos/ground/dbcs.h"
#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/fs/path.h"
#include "tools/mkpak/mkpak.h"

namespace mkpak {
namespace {

const char USAGE[] =
    "Usage: mkpak -c ARCHIVE [OPTION]... FILE|DIR...   create an archive\n"
    "       mkpak -l ARCHIVE                          list its members\n"
    "       mkpak -t [-v] ARCHIVE                     test every member's data\n"
    "Try 'mkpak --help' for more information.\n";

const char HELP[] =
    "Usage: mkpak -c ARCHIVE [OPTION]... FILE|DIR...\n"
    "       mkpak -l ARCHIVE\n"
    "       mkpak -t [-v] ARCHIVE\n"
    "Builds, lists and tests LZH archives with level-0 headers, the kind expak\n"
    "restores.  Directories are stored recursively, in sorted order; member\n"
    "names keep their directories (separated by '\\') and are stored in code\n"
    "page 932, so Japanese names survive.  The same inputs and options always\n"
    "give the same archive.\n"
    "\n"
    "Modes:\n"
    "  -c, --create ARCHIVE   create ARCHIVE (replaced only when all went well)\n"
    "  -l, --list ARCHIVE     list the members: method, sizes, ratio, date, time,\n"
    "                         attributes, CRC, name\n"
    "  -t, --test ARCHIVE     decode every member and check its length and CRC\n"
    "The archive is the first name after the options; options may stand before\n"
    "or after it (mkpak -t -v A.LZH, mkpak -c A.LZH -m lz5 DIR).  An archive '-'\n"
    "is the standard output for -c and the standard input for -l and -t.\n"
    "\n"
    "Options for -c:\n"
    "  -m, --method METHOD    lh1, lz5, lh0 or lz4 for every member, or best\n"
    "                         (default): the smaller of lh1 and lz5, or stored\n"
    "                         (lh0) when neither is smaller than the file\n"
    "  -C, --directory DIR    take the FILEs relative to DIR (as tar -C)\n"
    "      --time STAMP       give every member the time stamp STAMP, local time\n"
    "                         'YYYY-MM-DD HH:MM:SS' or 'YYYY-MM-DD' (DOS keeps\n"
    "                         even seconds); default: each file's modification time\n"
    "      --attr N           give every member the DOS attributes N (0x20 archive,\n"
    "                         0x01 read-only, 0x02 hidden, 0x04 system); default:\n"
    "                         each file's own, as the host layer maps them\n"
    "      --sfx PROGRAM      put PROGRAM in front of the archive, as a\n"
    "                         self-extracting file carries it (at most 2040 bytes)\n"
    "  -v, --verbose          -c: one line per member added; -t: one per member\n"
    "\n"
    "  -h, --help             this text\n"
    "      --version          the version\n"
    "\n"
    "Every name that cannot be stored is named, then nothing is written.\n"
    "\n"
    "Exit status: 0 all went well; 1 -t or -l found a damaged member or header;\n"
    "2 bad usage, a name refused, or a file, the archive or the standard output\n"
    "could not be read or written.\n";

// A failure that ends the command with status 2; the message is complete.
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string errstr() { return std::strerror(errno); }

// Reads at most `most` bytes of the host file `path` ("-": the standard
// input): a file longer than that gives `most` + 1 bytes, never more.
Bytes read_host_file(const std::string& path, size_t most) {
  int fd = path == "-" ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Fatal(format("cannot open '%s': %s", path.c_str(), errstr().c_str()));
  Bytes data;
  uint8_t buf[1 << 16];
  while (data.size() <= most) {
    ssize_t got = ::read(fd, buf, std::min(sizeof buf, most + 1 - data.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::string e = errstr();
      ::close(fd);
      throw Fatal(format("cannot read '%s': %s", path.c_str(), e.c_str()));
    }
    if (got == 0) break;
    data.insert(data.end(), buf, buf + got);
  }
  ::close(fd);
  return data;
}

// An input file read in pieces, so that no input is ever held whole.
class InputFile {
 public:
  explicit InputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Fatal(format("cannot open '%s': %s", path.c_str(), errstr().c_str()));
    struct stat st;
    if (::fstat(fd_, &st) == 0) opened_size_ = static_cast<uint64_t>(st.st_size);
  }
  ~InputFile() { ::close(fd_); }
  // The file's size when it was opened (0 for files such as those in /proc,
  // whose size says nothing).
  uint64_t opened_size() const { return opened_size_; }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // The next piece (empty at the end of the file).
  const Bytes& next() {
    piece_.resize(PIECE);
    ssize_t got;
    do got = ::read(fd_, piece_.data(), PIECE);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw Fatal(format("cannot read '%s': %s", path_.c_str(), errstr().c_str()));
    piece_.resize(static_cast<size_t>(got));
    total_ += static_cast<uint64_t>(got);
    if (total_ > MAX_MEMBER)
      throw Fatal(format("'%s' is too large: expak restores at most 2 GiB - 1 bytes a member",
                         path_.c_str()));
    return piece_;
  }
  void rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
      throw Fatal(format("cannot read '%s': %s", path_.c_str(), errstr().c_str()));
    total_ = 0;
  }

 private:
  uint64_t opened_size_ = 0;
  static constexpr size_t PIECE = 1 << 16;
  std::string path_;
  int fd_ = -1;
  Bytes piece_;
  uint64_t total_ = 0;
};

// ---- stamps ----

bool parse_stamp(const std::string& s, uint16_t* dostime, uint16_t* dosdate) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  char sep = ' ', end = 0;
  int got = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &se, &end);
  if (!(got == 3 || (got == 7 && (sep == ' ' || sep == 'T')))) return false;
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1980 || y > 2107 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] ||
      (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0)
    return false;
  *dosdate = static_cast<uint16_t>((y - 1980) << 9 | mo << 5 | d);
  *dostime = static_cast<uint16_t>(h << 11 | mi << 5 | se / 2);
  return true;
}

std::string show_stamp(uint16_t t, uint16_t d) {
  return format("%04d-%02d-%02d %02d:%02d:%02d", 1980 + (d >> 9), d >> 5 & 15, d & 31, t >> 11,
                t >> 5 & 63, (t & 31) * 2);
}

std::string show_attr(unsigned a) {
  std::string s = "----";
  if (a & dos::FA_RDONLY) s[0] = 'r';
  if (a & dos::FA_HIDDEN) s[1] = 'h';
  if (a & dos::FA_SYSTEM) s[2] = 's';
  if (a & dos::FA_ARCH) s[3] = 'a';
  unsigned rest = a & ~(dos::FA_RDONLY | dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_ARCH);
  if (rest) s += format("+%X", rest);
  return s;
}

// ---- names ----

// Why DOS would refuse the name component `cp` (code page 932), or "".
std::string dos_name_problem(const std::string& cp) {
  if (cp == "." || cp == "..") return "'.' and '..' are not names";
  if (cp.back() == '.') return "DOS drops the dots that end a name";
  for (size_t i = 0; i < cp.size(); i++) {
    const auto c = static_cast<unsigned char>(cp[i]);
    if (dos::dbcs::char_len(cp, i) == 2) {
      i++;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return "it holds a control character";
    if (std::strchr("\"*+,/:;<=>?[]|\\", c)) return format("DOS names cannot hold '%c'", c);
  }
  // DOS takes these for its devices in every directory and with any
  // extension: expak would write the member to the device, not to a file.
  if (const char* dev = dos::device_name(cp.c_str()))
    return format("%s is a DOS device name, with any extension", dev);
  return "";
}

// The name as DOS compares it: ASCII letters in upper case, double-byte
// characters untouched.
std::string fold(const std::string& cp) {
  std::string s = cp;
  for (size_t i = 0; i < s.size(); i++) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (dos::dbcs::char_len(s, i) == 2) i++;
    else if (c >= 'a' && c <= 'z') s[i] = static_cast<char>(c - 32);
  }
  return s;
}

// ---- create ----

struct Options {
  Method method = Method::best;
  bool fixed_time = false;
  uint16_t dostime = 0, dosdate = 0;
  bool fixed_attr = false;
  uint16_t attr = 0;
  std::string sfx, dir;
  bool verbose = false;
};

struct Input {
  std::string host;    // path to open (relative to -C, or absolute)
  std::string stored;  // code page 932, '\\' between directories
  struct stat st;
};

class Collector {
 public:
  explicit Collector(const struct stat* archive) : archive_(archive) {}

  // Adds the file or the tree at `arg`.
  void add(const std::string& arg) {
    std::vector<std::string> comps;
    size_t p = 0;
    while (p <= arg.size()) {
      size_t q = arg.find('/', p);
      if (q == std::string::npos) q = arg.size();
      std::string c = arg.substr(p, q - p);
      if (c == "..") {
        refused.push_back(format("'%s': a member name cannot climb out with '..'; use -C DIR", arg.c_str()));
        return;
      }
      if (!c.empty() && c != ".") comps.push_back(c);
      p = q + 1;
    }
    if (!arg.empty() && arg[0] == '/' && !comps.empty() && !noted_root_) {
      std::fprintf(stderr, "mkpak: removing leading '/' from member names\n");
      noted_root_ = true;
    }
    struct stat st;
    if (::lstat(arg.c_str(), &st) != 0)
      throw Fatal(format("cannot read '%s': %s", arg.c_str(), errstr().c_str()));
    if (S_ISLNK(st.st_mode) && ::stat(arg.c_str(), &st) != 0)
      throw Fatal(format("'%s': broken symbolic link", arg.c_str()));
    visit(arg, comps, st);
  }

  std::vector<Input> inputs;
  // Why each name that cannot be stored was refused: the walk goes on, so
  // that one run names them all.
  std::vector<std::string> refused;

 private:
  // Adds the entry at `host` (already stat'ed, links followed) whose stored
  // name is `comps`; a directory adds its entries in byte order of their
  // names, so the same tree always gives the same member order.
  void visit(const std::string& host, std::vector<std::string>& comps, const struct stat& st) {
    if (archive_ && st.st_dev == archive_->st_dev && st.st_ino == archive_->st_ino) {
      std::fprintf(stderr, "mkpak: '%s' is the archive itself; not stored\n", host.c_str());
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      DIR* d = ::opendir(host.c_str());
      if (!d) throw Fatal(format("cannot read directory '%s': %s", host.c_str(), errstr().c_str()));
      std::vector<std::string> names;
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      }
      ::closedir(d);
      std::sort(names.begin(), names.end());
      if (names.empty() && !comps.empty())
        std::fprintf(stderr, "mkpak: '%s' is an empty directory; the format holds files only\n",
                     host.c_str());
      for (const auto& n : names) {
        std::string child = host == "/" ? "/" + n : host + "/" + n;
        struct stat cs;
        if (::lstat(child.c_str(), &cs) != 0)
          throw Fatal(format("cannot read '%s': %s", child.c_str(), errstr().c_str()));
        if (S_ISLNK(cs.st_mode)) {
          if (::stat(child.c_str(), &cs) != 0) {
            std::fprintf(stderr, "mkpak: '%s': broken symbolic link; not stored\n", child.c_str());
            continue;
          }
          if (S_ISDIR(cs.st_mode)) {
            std::fprintf(stderr, "mkpak: '%s': symbolic link to a directory; not followed\n",
                         child.c_str());
            continue;
          }
        }
        comps.push_back(n);
        visit(child, comps, cs);
        comps.pop_back();
      }
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "mkpak: '%s' is not a regular file; not stored\n", host.c_str());
      return;
    }
    if (comps.empty()) throw Fatal(format("'%s': no name to store", host.c_str()));
    if (static_cast<uint64_t>(st.st_size) > MAX_MEMBER) {
      refused.push_back(format("'%s' is too large: expak restores at most 2 GiB - 1 bytes a member",
                               host.c_str()));
      return;
    }
    std::string stored;
    for (const auto& c : comps) {
      std::string cp = dos::name_from_host(c);
      if (dos::name_to_host(cp) != c) {
        refused.push_back(format("'%s': the name '%s' has no code page 932 (Shift JIS) form",
                                 host.c_str(), c.c_str()));
        return;
      }
      std::string why = dos_name_problem(cp);
      if (!why.empty()) {
        refused.push_back(format("'%s': cannot be a DOS name: %s", host.c_str(), why.c_str()));
        return;
      }
      if (!stored.empty()) stored += '\\';
      stored += cp;
    }
    if (stored.size() > static_cast<size_t>(MAX_NAME)) {
      refused.push_back(format("'%s': the stored name is %zu bytes long; the format holds at most %d",
                               host.c_str(), stored.size(), MAX_NAME));
      return;
    }
    auto [it, fresh] = seen_.emplace(fold(stored), inputs.size());
    if (!fresh) {
      const Input& other = inputs[it->second];
      if (other.st.st_dev == st.st_dev && other.st.st_ino == st.st_ino) return;  // named twice
      refused.push_back(format("'%s' and '%s' would be the same DOS file '%s'", other.host.c_str(),
                               host.c_str(), display_name(stored).c_str()));
      return;
    }
    inputs.push_back(Input{host, stored, st});
  }

  const struct stat* archive_;
  std::map<std::string, size_t> seen_;
  bool noted_root_ = false;
};

// The DOS attributes of an input, as the host layer maps them; the host's
// permission alone when the layer cannot reach the file by a DOS path.
uint16_t host_attr(const Input& in) {
  std::string dospath;
  if (in.host[0] != '/') dospath = in.stored;
  else if (dos::drive_root(25) == "/") dospath = "Z:\\" + in.stored;
  unsigned a = 0;
  if (dospath.empty() || dospath.size() >= static_cast<size_t>(dos::MAXPATH) ||
      dos::getattr(dospath.c_str(), &a) != 0) {
    a = dos::FA_ARCH;
    if (!(in.st.st_mode & S_IWUSR)) a |= dos::FA_RDONLY;
  }
  return static_cast<uint16_t>(a & ~(dos::FA_DIREC | dos::FA_LABEL) & 0xFF);
}

// The temporary archive's name, for the signal handler: an interrupted run
// leaves neither a partial archive nor a stray file behind.
char pending_temp[4096];

void drop_temp_and_die(int sig) {
  if (pending_temp[0]) ::unlink(pending_temp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The file that the archive name stands for.  A symbolic link is followed,
// so that the file it leads to is replaced and the link stays; anything but
// a regular file is refused, since renaming over /dev/stdout, /dev/null or
// a FIFO would put a plain file in its place.
std::string archive_target(const std::string& name, mode_t* mode) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return name;  // a new archive
  std::string target = name;
  if (S_ISLNK(st.st_mode)) {
    if (::stat(name.c_str(), &st) != 0)
      throw Fatal(format("'%s' is a symbolic link that leads nowhere", name.c_str()));
    if (S_ISREG(st.st_mode)) {
      char* real = ::realpath(name.c_str(), nullptr);
      if (!real) throw Fatal(format("cannot follow '%s': %s", name.c_str(), errstr().c_str()));
      target = real;
      std::free(real);
    }
  }
  if (!S_ISREG(st.st_mode))
    throw Fatal(format("'%s' is not a regular file; mkpak writes archives to files only", name.c_str()));
  *mode = st.st_mode & 07777;
  return target;
}

// Output file written beside the archive and renamed over it at the end;
// an archive that existed keeps its permissions.  For the archive "-" it is
// an unnamed file in TMPDIR, copied to the standard output at the end (the
// headers are written again once their data is known, so the archive must
// be built where it can be rewritten).
class TempOut {
 public:
  explicit TempOut(const std::string& final_path)
      : to_stdout_(final_path == "-"), final_(to_stdout_ ? final_path : archive_target(final_path, &mode_)) {
    if (to_stdout_) {
      if (::isatty(1)) throw Fatal("will not write an archive to a terminal; redirect the standard output");
      const char* tmp = std::getenv("TMPDIR");
      path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/mkpak-XXXXXX";
      fd_ = ::mkstemp(path_.data());
      if (fd_ < 0) throw Fatal(format("cannot make a temporary file: %s", errstr().c_str()));
      ::unlink(path_.c_str());
      final_ = "standard output";
      return;
    }
    path_ = final_ + ".XXXXXX";
    if (path_.size() >= sizeof pending_temp) throw Fatal(format("'%s': name too long", final_.c_str()));
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) throw Fatal(format("cannot create '%s': %s", final_path.c_str(), errstr().c_str()));
    std::memcpy(pending_temp, path_.c_str(), path_.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, drop_temp_and_die);
  }
  ~TempOut() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
    pending_temp[0] = 0;
  }
  void write(const uint8_t* p, size_t n) {
    size_ += n;
    if (size_ > MAX_ARCHIVE)
      throw Fatal(format("'%s' would pass 2 GiB, beyond what expak can seek in", final_.c_str()));
    while (n > 0) {
      ssize_t put = ::write(fd_, p, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw Fatal(format("cannot write '%s': %s", final_.c_str(), errstr().c_str()));
      p += put;
      n -= static_cast<size_t>(put);
    }
  }
  void write(const Bytes& b) { write(b.data(), b.size()); }
  uint64_t size() const { return size_; }
  // Writes b at offset `at`, inside what is written already (a header
  // whose sizes are known only after its data).
  void write_at(uint64_t at, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t put = ::pwrite(fd_, b.data() + done, b.size() - done, static_cast<off_t>(at + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw Fatal(format("cannot write '%s': %s", final_.c_str(), errstr().c_str()));
      done += static_cast<size_t>(put);
    }
  }
  // Drops everything from offset `at` on.
  void truncate(uint64_t at) {
    if (::ftruncate(fd_, static_cast<off_t>(at)) != 0 || ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0)
      throw Fatal(format("cannot write '%s': %s", final_.c_str(), errstr().c_str()));
    size_ = at;
  }
  void commit() {
    if (to_stdout_) {
      copy_to_stdout();
      return;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, mode_ != NEW_FILE ? mode_ : 0666 & ~mask) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      ::unlink(path_.c_str());
      throw Fatal(format("cannot write '%s': %s", final_.c_str(), errstr().c_str()));
    }
    fd_ = -1;
    if (::rename(path_.c_str(), final_.c_str()) != 0) {
      std::string e = errstr();
      ::unlink(path_.c_str());
      pending_temp[0] = 0;
      throw Fatal(format("cannot create '%s': %s", final_.c_str(), e.c_str()));
    }
    pending_temp[0] = 0;
  }

 private:
  void copy_to_stdout() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) throw Fatal(format("cannot read a temporary file: %s", errstr().c_str()));
    uint8_t buf[1 << 16];
    for (;;) {
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw Fatal(format("cannot read a temporary file: %s", errstr().c_str()));
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        ssize_t put = ::write(1, buf + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw Fatal(format("cannot write the standard output: %s", errstr().c_str()));
        done += put;
      }
    }
  }

  static constexpr mode_t NEW_FILE = static_cast<mode_t>(-1);
  mode_t mode_ = NEW_FILE;
  bool to_stdout_;
  std::string final_, path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Packed bytes kept aside in an unnamed temporary file (the -lz5- try of
// -m best), to be copied into the archive when they win.
class AsideFile {
 public:
  AsideFile() {
    f_ = std::tmpfile();
    if (!f_) throw Fatal(format("cannot make a temporary file: %s", errstr().c_str()));
  }
  ~AsideFile() { std::fclose(f_); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;
  void write(const uint8_t* p, size_t n) {
    if (std::fwrite(p, 1, n, f_) != n)
      throw Fatal(format("cannot write a temporary file: %s", errstr().c_str()));
  }
  void copy_to(TempOut& out) {
    if (std::fflush(f_) != 0 || std::fseek(f_, 0, SEEK_SET) != 0)
      throw Fatal(format("cannot read a temporary file: %s", errstr().c_str()));
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) out.write(buf, n);
    if (std::ferror(f_)) throw Fatal(format("cannot read a temporary file: %s", errstr().c_str()));
  }

 private:
  FILE* f_ = nullptr;
};

std::string absolute(const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) throw Fatal("cannot tell the current directory");
  return std::string(cwd) + "/" + p;
}

int create(const std::string& archive_arg, const std::vector<std::string>& files, const Options& o) {
  if (files.empty()) throw Fatal("no FILE or DIR given: nothing to store");
  const std::string archive = archive_arg == "-" ? archive_arg : absolute(archive_arg);
  Bytes program;
  if (!o.sfx.empty()) {
    program = read_host_file(o.sfx, SFX_SEARCH - 8);
    if (program.size() > static_cast<size_t>(SFX_SEARCH - 8))
      throw Fatal(format("'%s' is more than %d bytes; expak finds the archive only behind a program "
                         "of at most %d bytes",
                         o.sfx.c_str(), SFX_SEARCH - 8, SFX_SEARCH - 8));
  }
  // The archive is never stored in itself, also when it is the standard
  // output redirected into the tree being stored.
  struct stat ast;
  const bool have_archive = archive == "-" ? ::fstat(1, &ast) == 0 && S_ISREG(ast.st_mode)
                                           : ::stat(archive.c_str(), &ast) == 0;
  if (!o.dir.empty() && ::chdir(o.dir.c_str()) != 0)
    throw Fatal(format("cannot change to '%s': %s", o.dir.c_str(), errstr().c_str()));
  Collector col(have_archive ? &ast : nullptr);
  for (const auto& f : files) col.add(f);
  if (!col.refused.empty()) {
    for (const auto& why : col.refused) std::fprintf(stderr, "mkpak: %s\n", why.c_str());
    throw Fatal(format("%zu name%s refused; nothing written", col.refused.size(),
                       col.refused.size() == 1 ? "" : "s"));
  }
  if (col.inputs.empty()) throw Fatal("no files to store");

  TempOut out(archive);
  out.write(program);
  bool first = true;
  for (const Input& in : col.inputs) {
    uint16_t t = o.dostime, d = o.dosdate;
    if (!o.fixed_time) {
      dos::host_to_dostime(in.st.st_mtime, &t, &d);
      struct tm tm;
      const time_t mt = in.st.st_mtime;
      if (localtime_r(&mt, &tm) && (tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107))
        std::fprintf(stderr, "mkpak: '%s': modified in %d, outside DOS's 1980 to 2107; stored as %s\n",
                     in.host.c_str(), tm.tm_year + 1900, show_stamp(t, d).c_str());
    }
    const uint16_t attr = o.fixed_attr ? o.attr : host_attr(in);
    // The header goes first with its sizes and CRC open, and is written
    // again when the data is done: the input streams through once.
    const uint64_t head_at = out.size();
    Method m = o.method == Method::best ? Method::lh1 : o.method;
    out.write(make_header(method_id(m), 0, 0, t, d, attr, in.stored, 0));
    const uint64_t data_at = out.size();
    InputFile file(in.host);
    uint64_t orig = 0;
    uint16_t crc = 0;
    auto to_archive = [&](const uint8_t* p, size_t n) { out.write(p, n); };
    if (m == Method::lh0 || m == Method::lz4) {
      for (const Bytes* piece; !(piece = &file.next())->empty();) {
        crc = crc16(piece->data(), piece->size(), crc);
        orig += piece->size();
        out.write(*piece);
      }
    } else if (o.method != Method::best) {
      auto enc = make_encoder(m, DEFAULT_DEPTH, to_archive);
      for (const Bytes* piece; !(piece = &file.next())->empty();) {
        crc = crc16(piece->data(), piece->size(), crc);
        orig += piece->size();
        enc->feed(piece->data(), piece->size());
      }
      enc->finish();
    } else {
      // Both encoders at once: -lh1- into the archive, -lz5- aside; the
      // smaller stays, or the plain bytes when neither is smaller.
      AsideFile aside;
      auto lh1 = make_encoder(Method::lh1, DEFAULT_DEPTH, to_archive);
      auto lz5 = make_encoder(Method::lz5, DEFAULT_DEPTH,
                              [&](const uint8_t* p, size_t n) { aside.write(p, n); });
      for (const Bytes* piece; !(piece = &file.next())->empty();) {
        crc = crc16(piece->data(), piece->size(), crc);
        orig += piece->size();
        lh1->feed(piece->data(), piece->size());
        lz5->feed(piece->data(), piece->size());
      }
      lh1->finish();
      lz5->finish();
      uint64_t best = lh1->packed();
      if (lz5->packed() < best) {
        m = Method::lz5;
        best = lz5->packed();
      }
      if (best >= orig) {
        // Stored after all: the bytes are read again and must be the same.
        m = Method::lh0;
        out.truncate(data_at);
        file.rewind();
        uint64_t again = 0;
        uint16_t crc2 = 0;
        for (const Bytes* piece; !(piece = &file.next())->empty();) {
          crc2 = crc16(piece->data(), piece->size(), crc2);
          again += piece->size();
          out.write(*piece);
        }
        if (again != orig || crc2 != crc)
          throw Fatal(format("'%s' changed while it was being stored", in.host.c_str()));
      } else if (m == Method::lz5) {
        out.truncate(data_at);
        aside.copy_to(out);
      }
    }
    // A file that another program shortens or extends while it is read would
    // be stored as whatever was read, under a CRC that matches it.
    if (file.opened_size() != 0 && orig != file.opened_size())
      throw Fatal(format("'%s' changed while it was read: %llu bytes when opened, %llu read",
                         in.host.c_str(), static_cast<unsigned long long>(file.opened_size()),
                         static_cast<unsigned long long>(orig)));
    const uint64_t body = out.size() - data_at;
    const Bytes hdr = make_header(method_id(m), static_cast<uint32_t>(body), static_cast<uint32_t>(orig), t,
                                  d, attr, in.stored, crc);
    if (first && !program.empty()) {
      // expak takes the first "-l??-" it finds for the first header's ID.
      Bytes head = program;
      head.insert(head.end(), hdr.begin(), hdr.end());
      Archive a;
      std::string err;
      if (!read_archive(head.data(), head.size(), &a, &err) || a.start != program.size())
        throw Fatal(format("'%s' holds a byte sequence that expak would take for the first header "
                           "('-l', two bytes, '-'); it cannot lead the archive",
                           o.sfx.c_str()));
    }
    first = false;
    out.write_at(head_at, hdr);
    if (o.verbose)
      std::printf("%s %10llu -> %10llu  %s\n", method_id(m), static_cast<unsigned long long>(orig),
                  static_cast<unsigned long long>(body), display_name(in.stored).c_str());
  }
  const uint8_t end = 0;
  out.write(&end, 1);
  out.commit();
  return 0;
}

// ---- list and test ----

// The archive to list or test, open for reading in pieces ("-": the
// standard input).
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) : path_(path) {
    struct stat st;
    if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Fatal(format("'%s' is a directory", path.c_str()));
    fd_ = path == "-" ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Fatal(format("cannot open '%s': %s", path.c_str(), errstr().c_str()));
  }
  ~ArchiveFile() { ::close(fd_); }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // Walks it, handing each member to `each`.
  void walk(Archive* a, const std::function<void(const Member&, Reader&)>& each) {
    Reader r = file_reader(fd_);
    std::string err;
    bool found = walk_archive(r, a, &err, each);
    if (r.error()) throw Fatal(format("cannot read '%s': %s", path_.c_str(), std::strerror(r.error())));
    if (!found) throw Fatal(format("%s: %s", path_.c_str(), err.c_str()));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Reports how the walk ended; returns 1 when the archive is damaged.
int report_end(const std::string& path, const Archive& a) {
  if (a.end == Archive::DAMAGED || a.end == Archive::TRUNCATED) {
    std::fprintf(stderr, "mkpak: %s: at offset %llu: %s; expak stops there\n", path.c_str(),
                 static_cast<unsigned long long>(a.end_offset), a.problem.c_str());
    return 1;
  }
  return 0;
}

std::string ratio(uint64_t packed, uint64_t original) {
  if (original == 0) return "   -  ";
  return format("%5.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(original));
}

// Lists the members as the walk finds them: the archive is read in pieces,
// never whole, and the data are sought over.
int list(const std::string& path) {
  ArchiveFile file(path);
  Archive a;
  uint64_t tp = 0, to = 0;
  bool head = false;
  auto heading = [&] {
    if (head) return;
    head = true;
    if (a.start) std::printf("(leading program: %llu bytes)\n", static_cast<unsigned long long>(a.start));
    std::printf("Method     Packed   Original  Ratio Date       Time     Attr CRC  Name\n");
  };
  file.walk(&a, [&](const Member& m, Reader&) {
    heading();
    std::string id = display_name(m.id);
    std::printf("%-5s %11lu %10lu %s %s %-4s %s %s\n", id.c_str(),
                static_cast<unsigned long>(m.packed), static_cast<unsigned long>(m.original),
                ratio(m.packed, m.original).c_str(), show_stamp(m.dostime, m.dosdate).c_str(),
                show_attr(m.attr).c_str(), m.has_crc ? format("%04X", m.crc).c_str() : "----",
                display_name(m.name).c_str());
    tp += m.packed;
    to += m.original;
  });
  heading();
  std::printf("%-5s %11llu %10llu %s %zu member%s\n", "", static_cast<unsigned long long>(tp),
              static_cast<unsigned long long>(to), ratio(tp, to).c_str(), a.count,
              a.count == 1 ? "" : "s");
  return report_end(path, a);
}

// Tests the members as the walk finds them, each decoded from the archive
// read in pieces.
int test(const std::string& path, bool verbose) {
  ArchiveFile file(path);
  Archive a;
  int bad = 0;
  file.walk(&a, [&](const Member& m, Reader& reader) {
    const Restored r = restore_member(reader, m, false);
    std::string name = display_name(m.name), why;
    if (!r.known_method) why = "unknown method " + display_name(m.id) + "; expak skips it";
    else if (!r.complete && m.original > MAX_MEMBER) why = "too large for expak's decoders";
    else if (!r.complete) why = "data incomplete";
    else if (r.overrun)
      why = format("its %lu packed bytes end before its %lu bytes do; expak reports it damaged",
                   static_cast<unsigned long>(m.packed), static_cast<unsigned long>(m.original));
    else if (r.produced != static_cast<int64_t>(m.original))
      why = format("decodes to %lld bytes instead of %lu", static_cast<long long>(r.produced),
                   static_cast<unsigned long>(m.original));
    else if (m.has_crc && r.crc != m.crc) why = format("CRC error (stored %04X, data %04X)", m.crc, r.crc);
    if (!why.empty()) {
      bad++;
      std::printf("%s: %s\n", name.c_str(), why.c_str());
    } else if (verbose) {
      std::printf("%s: OK%s\n", name.c_str(), m.has_crc ? "" : " (no CRC stored)");
    }
  });
  int status = report_end(path, a);
  if (bad) {
    std::printf("%s: %d of %zu members failed\n", path.c_str(), bad, a.count);
    return 1;
  }
  if (status) {
    std::printf("%s: damaged; %zu member%s OK before the damage\n", path.c_str(), a.count,
                a.count == 1 ? "" : "s");
    return 1;
  }
  std::printf("%s: %zu member%s OK\n", path.c_str(), a.count, a.count == 1 ? "" : "s");
  return status;
}

}  // namespace

namespace {

int run_command(int argc, char** argv) {
  enum { OPT_TIME = 256, OPT_ATTR, OPT_SFX, OPT_VERSION };
  static const option longopts[] = {
      {"create", optional_argument, nullptr, 'c'}, {"list", optional_argument, nullptr, 'l'},
      {"test", optional_argument, nullptr, 't'},   {"method", required_argument, nullptr, 'm'},
      {"directory", required_argument, nullptr, 'C'}, {"time", required_argument, nullptr, OPT_TIME},
      {"attr", required_argument, nullptr, OPT_ATTR}, {"sfx", required_argument, nullptr, OPT_SFX},
      {"verbose", no_argument, nullptr, 'v'},      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, OPT_VERSION}, {nullptr, 0, nullptr, 0}};
  Options o;
  char mode = 0;
  std::string archive;
  auto usage_error = [](const std::string& msg) {
    std::fprintf(stderr, "mkpak: %s\n%s", msg.c_str(), USAGE);
    return 2;
  };
  optind = 1;
  opterr = 0;
  int c;
  // -c, -l and -t choose the mode; the archive is the first operand (or the
  // value of --create=, --list=, --test=), so that options stand in any
  // order around it, as the synopsis writes them: mkpak -t -v ARCHIVE.
  bool archive_given = false;
  while ((c = getopt_long(argc, argv, ":cltm:C:vh", longopts, nullptr)) != -1) {
    switch (c) {
      case 'c': case 'l': case 't':
        if (mode && mode != c) return usage_error("give only one of -c, -l and -t");
        mode = static_cast<char>(c);
        if (optarg) {
          archive = optarg;
          archive_given = true;
        }
        break;
      case 'm':
        if (!parse_method(optarg, &o.method))
          return usage_error(format("unknown method '%s' (lh1, lz5, lh0, lz4 or best)", optarg));
        break;
      case 'C': o.dir = optarg; break;
      case OPT_TIME:
        if (!parse_stamp(optarg, &o.dostime, &o.dosdate))
          return usage_error(format("bad time stamp '%s': want 'YYYY-MM-DD HH:MM:SS', 1980 to 2107",
                                    optarg));
        o.fixed_time = true;
        break;
      case OPT_ATTR: {
        char* end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(optarg, &end, 0);
        if (errno || !*optarg || *end || v > 0xFF || (v & (dos::FA_DIREC | dos::FA_LABEL)))
          return usage_error(format("bad attributes '%s': want a number up to 0xFF without the "
                                    "directory (0x10) and label (0x08) bits",
                                    optarg));
        o.attr = static_cast<uint16_t>(v);
        o.fixed_attr = true;
        break;
      }
      case OPT_SFX: o.sfx = optarg; break;
      case 'v': o.verbose = true; break;
      case 'h': std::fputs(HELP, stdout); return 0;
      case OPT_VERSION: std::puts("mkpak (dosinstallkit) " KIT_VERSION); return 0;
      case ':': return usage_error(format("option '%s' needs an argument", argv[optind - 1]));
      default: return usage_error(format("unknown option '%s'", argv[optind - 1]));
    }
  }
  std::vector<std::string> files(argv + optind, argv + argc);
  if (!mode) return usage_error("give one of -c, -l and -t");
  if (!archive_given) {
    if (files.empty()) return usage_error(format("-%c needs the archive", mode));
    archive = files.front();
    files.erase(files.begin());
  }
  if (mode != 'c' && !files.empty())
    return usage_error(format("-%c takes only the archive, not '%s'", mode, files[0].c_str()));
  // The decoders redraw expak's progress meter: keep it off the terminal.
  dos::con_use_memory();
  try {
    if (mode == 'c') return create(archive, files, o);
    if (mode == 'l') return list(archive);
    return test(archive, o.verbose);
  } catch (const Fatal& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "mkpak: %s\n", e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "mkpak: out of memory\n");
    return 2;
  }
}

}  // namespace

int run(int argc, char** argv) {
  const int status = run_command(argc, argv);
  // What could not be written (a full disk, a closed standard output) is a
  // failure, whatever the command found.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mkpak: cannot write the standard output: %s\n",
                 errno ? errstr().c_str() : "a write failed");
    return 2;
  }
  return status;
}

}  // namespace mkpak
