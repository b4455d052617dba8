// SPDX-License-Identifier: MIT
// File handles (INT 21h 3Ch-42h, 44h, 57h) and the buffered streams over them.
//
// Handles are host file descriptors.  Memory and sink streams get pseudo
// handles (MEMHANDLE_BASE and up) so that the direct reads and writes the
// stored copy makes after salign() work on them as on files.
#include "dos/fs/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos {

namespace {

constexpr unsigned F_READ = 0x01;     // opened for reading
constexpr unsigned F_WRITE = 0x02;    // opened for writing
constexpr unsigned F_TEXT = 0x04;     // "rt": CR LF -> LF, Ctrl-Z ends the file
constexpr unsigned F_EOF = 0x08;      // end of file seen
constexpr unsigned F_ERR = 0x10;      // an I/O error happened
constexpr unsigned F_STARTED = 0x20;  // a write stream has taken its first byte
constexpr unsigned F_CTRLZ = 0x40;    // text mode met Ctrl-Z: nothing more is read

constexpr int DEFAULT_BUFSIZE = 4096;
constexpr size_t HOST_BLOCK = 65536;  // bytes a disk file moves per host read or write
constexpr int MEMHANDLE_BASE = 0x4000;  // pseudo handles of memory streams
constexpr int64_t MAX_POS = 0xFFFFFFFFLL;  // the largest offset a DOS field holds

std::vector<Stream*> memstreams;  // index = pseudo handle - MEMHANDLE_BASE

Stream* memstream_of(int handle) {
  if (handle < MEMHANDLE_BASE) return nullptr;
  size_t i = static_cast<size_t>(handle - MEMHANDLE_BASE);
  return i < memstreams.size() ? memstreams[i] : nullptr;
}

int register_memstream(Stream* s) {
  for (size_t i = 0; i < memstreams.size(); ++i) {
    if (!memstreams[i]) {
      memstreams[i] = s;
      return MEMHANDLE_BASE + static_cast<int>(i);
    }
  }
  memstreams.push_back(s);
  return MEMHANDLE_BASE + static_cast<int>(memstreams.size() - 1);
}

// Disk streams by handle.  The handle-level services (read, write, lseek,
// ioctl_info, copy) see the stream's host block through this, so that a
// handle aligned with its stream reads the bytes already read ahead instead
// of reading them again, and its position is known without asking the host.
std::vector<Stream*> disk_streams;  // index = handle

Stream* disk_stream(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= disk_streams.size()) return nullptr;
  return disk_streams[static_cast<size_t>(handle)];
}

void register_disk(Stream* s) {
  size_t h = static_cast<size_t>(s->handle);
  if (h >= disk_streams.size()) disk_streams.resize(h + 1, nullptr);
  disk_streams[h] = s;
}

void unregister_disk(int handle) {
  if (disk_stream(handle)) disk_streams[static_cast<size_t>(handle)] = nullptr;
}

// Reads n bytes from host descriptor fd (fewer only at the end of the file).
int fd_read(int fd, void* buf, unsigned n, unsigned* got) {
  *got = 0;
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    ssize_t k = ::read(fd, p + *got, n - *got);
    if (k < 0) {
      if (errno == EINTR) {
        check_break();
        continue;
      }
      return from_errno(errno);
    }
    if (k == 0) break;
    *got += static_cast<unsigned>(k);
  }
  return E_OK;
}

// Writes n bytes to host descriptor fd; a short write is E_DISKFULL.
int fd_write(int fd, const void* buf, unsigned n, unsigned* put) {
  *put = 0;
  const char* p = static_cast<const char*>(buf);
  while (*put < n) {
    ssize_t k = ::write(fd, p + *put, n - *put);
    if (k < 0) {
      if (errno == EINTR) {
        check_break();
        continue;
      }
      return *put ? E_DISKFULL : from_errno(errno);
    }
    if (k == 0) return E_DISKFULL;
    *put += static_cast<unsigned>(k);
  }
  return E_OK;
}

int block_read(Stream* s, void* buf, unsigned n, unsigned* got);
int block_write(Stream* s, const void* buf, unsigned n, unsigned* put);
int block_seek(Stream* s, int64_t off, int whence, int64_t* newpos);

// The console output device: writes go through the console, as text, so
// that a file opened as CON shows its bytes as characters and nothing in it
// reaches the terminal as a control sequence.
constexpr int CONOUT_HANDLE = 0x3FFF;

// Opens the device `dev` (as device_name gives it) for reading (mode 0) or
// writing.  CON reads the keys (standard input) and writes to the console;
// printers and serial ports, which this host has not, are the null device.
int open_device(const char* dev, int mode, int* handle) {
  if (!strcmp(dev, "CON") && mode != O_READ) {
    *handle = CONOUT_HANDLE;
    return E_OK;
  }
  int fd = !strcmp(dev, "CON")
               ? ::dup(0)
               : ::open("/dev/null", (mode == O_READ ? O_RDONLY : mode == O_WRITE ? O_WRONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return from_errno(errno);
  *handle = fd;
  return E_OK;
}

// Clears O_NONBLOCK (used only so that opening never waits) and returns fd.
int blocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Creates the file `name` in the directory at dirfd, or truncates the one
// there, never writing through a link and never into another file:
//  - a regular file with no other hard link (and not read-only) is opened
//    and truncated, after fstat has shown that what was opened is such a
//    file (O_NOFOLLOW and O_NONBLOCK while opening);
//  - a symbolic link (dangling or not) or a file with other hard links is
//    removed and a new file made in its place (O_CREAT | O_EXCL), so the
//    file it led to, wherever it lies, keeps its contents and attributes;
//    read-only or not, since that mode is the other file's, which no
//    service changes through this name;
//  - a directory, or a read-only file with no other hard link, is E_ACCESS
//    as on DOS;
//  - a FIFO, socket or device is E_SPECIAL and left alone: opening one
//    could block, or act on a device.
// *made tells whether a new entry was made, *mode (when given) the mode
// the file has.  `absent`: the name was not found there, so the file is
// made at once; one that appeared meanwhile is dealt with as above.
// `seen`: the entry's lstat as the caller has just taken it (nullptr: taken
// here); what is opened is checked again either way.  The descriptor keeps
// O_NONBLOCK, which changes nothing for a regular file.
int create_at(int dirfd, const char* name, mode_t mode, bool absent, int* out, bool* made,
              const struct stat* seen = nullptr, mode_t* got = nullptr) {
  if (absent) {
    int fd = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      *out = fd;
      *made = true;
      if (got) *got = mode & ~fs::process_umask();
      return E_OK;
    }
    if (errno != EEXIST) return from_errno(errno);
    seen = nullptr;  // what appeared meanwhile is looked at below
  }
  struct stat st;
  if (seen) st = *seen;
  if (seen || ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return E_ACCESS;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return E_SPECIAL;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      if (fs::read_only_mode(st.st_mode)) return E_ACCESS;
      int fd = ::openat(dirfd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ELOOP && errno != ENXIO && errno != ENOENT) return from_errno(errno);
      if (fd >= 0) {
        struct stat now;
        if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == 1 && !fs::read_only_mode(now.st_mode)) {
          if (::ftruncate(fd, 0) != 0) {
            int e = from_errno(errno);
            ::close(fd);
            return e;
          }
          *out = fd;
          if (got) *got = now.st_mode & 07777;
          return E_OK;
        }
        bool special = ::fstat(fd, &now) == 0 && !S_ISREG(now.st_mode);
        ::close(fd);
        if (special) return E_SPECIAL;
      }
      // Changed since it was looked at: replaced below like a link.
    }
    if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT) return from_errno(errno);
  }
  int fd = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno == EEXIST ? E_ACCESS : from_errno(errno);
  *out = fd;
  *made = true;
  if (got) *got = mode & ~fs::process_umask();
  return E_OK;
}

// A DOS open for writing (O_WRITE, O_RDWR) of an existing file: only a
// regular file with no other hard link, opened without following a link
// (E_ACCESS for a link, a directory or a read-only file, E_SPECIAL for a
// FIFO, socket or device), since its contents are kept and written in place.
int open_for_write(const fs::Resolved& r, int mode, int* handle) {
  int dfd;
  int e = fs::open_parent(r, &dfd);
  if (e) return e;
  const char* name = r.comps.back().c_str();
  struct stat st;
  if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    e = from_errno(errno);
  } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
    e = E_SPECIAL;
  } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || fs::read_only_mode(st.st_mode)) {
    e = E_ACCESS;
  } else {
    int fd = ::openat(dfd, name, (mode == O_WRITE ? O_WRONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat now;
    if (fd < 0) {
      e = errno == ELOOP ? E_ACCESS : from_errno(errno);
    } else if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1) {
      ::close(fd);
      e = E_ACCESS;
    } else {
      *handle = blocking(fd);
    }
  }
  fs::close_parent(dfd);
  return e;
}

// DOS runs any file named .COM or .EXE; on the host such a file is created
// executable, so a program restored from an archive can be started.
bool dos_program_name(const char* dospath) {
  size_t n = strlen(dospath);
  if (n < 4 || dospath[n - 4] != '.') return false;
  char ext[4];
  for (int i = 0; i < 3; ++i) {
    char c = dospath[n - 3 + i];
    ext[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  ext[3] = 0;
  return !strcmp(ext, "EXE") || !strcmp(ext, "COM");
}

}  // namespace

// ---- handles ----

// A read follows links, as reading a name anywhere does (an archive may be
// a link to one elsewhere), and opens only a regular file (or one of the
// DOS devices): a terminal, FIFO, socket or other device is E_SPECIAL, since
// a read of it may wait for ever (with the break keys read as data) or
// never end.  A write is a destination: see open_for_write.
int open(const char* dospath, int mode, int* handle) {
  check_break();
  if (const char* dev = device_name(dospath)) return open_device(dev, mode, handle);
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e) return e;
  if (mode != O_READ) return open_for_write(r, mode, handle);
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return from_errno(errno);
  // DOS opens no directory.
  if (S_ISDIR(st.st_mode)) return E_ACCESS;
  if (!S_ISREG(st.st_mode)) return E_SPECIAL;
  // O_NONBLOCK and O_NOCTTY: what was swapped in since the stat is opened
  // without waiting and without becoming the controlling terminal, and
  // then refused.
  int fd = ::open(r.host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return from_errno(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return E_SPECIAL;
  }
  *handle = blocking(fd);
  return E_OK;
}

// Creates or truncates the file, in a destination: see create_at.  `attr`
// beyond the archive bit is set through the new handle.  *regular: the
// handle is a regular file (not a device).
static int create_file(const char* dospath, unsigned attr, int* handle, bool* regular) {
  check_break();
  *regular = false;
  if (const char* dev = device_name(dospath)) return open_device(dev, O_WRITE, handle);
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, false, false);
  if (e) return e;
  int dfd;
  e = fs::open_parent(r, &dfd);
  if (e) return e;
  int fd = -1;
  bool made = false;
  e = create_at(dfd, r.comps.back().c_str(), dos_program_name(dospath) ? 0777 : 0666, !r.exists, &fd, &made);
  fs::close_parent(dfd);
  if (e) return e;
  if (made) fs::cache_added(r.host, DT_REG);  // a new entry, perhaps in place of a link
  if (attr & ~static_cast<unsigned>(FA_ARCH)) fs::set_attr_fd(fd, attr);
  *handle = fd;
  *regular = true;
  return E_OK;
}

int creat(const char* dospath, unsigned attr, int* handle) {
  bool regular;
  return create_file(dospath, attr, handle, &regular);
}

bool same_file(int handle, const char* dospath) {
  if (handle < 0 || handle >= MEMHANDLE_BASE || device_name(dospath)) return false;
  std::string host;
  struct stat a, b;
  if (resolve(dospath, host, true) != E_OK || ::fstat(handle, &a) != 0 || ::stat(host.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int file_size(int handle, int64_t* size) {
  if (Stream* m = memstream_of(handle)) {
    *size = m->mem ? static_cast<int64_t>(m->memlen) : m->sink ? static_cast<int64_t>(m->sink->size()) : 0;
    return E_OK;
  }
  struct stat st;
  if (handle < 0 || handle == CONOUT_HANDLE || ::fstat(handle, &st) != 0) return E_BADHANDLE;
  *size = st.st_size;
  return E_OK;
}

int close(int handle) {
  if (handle == CONOUT_HANDLE) return E_OK;
  if (Stream* m = memstream_of(handle)) {
    (void)m;
    memstreams[static_cast<size_t>(handle - MEMHANDLE_BASE)] = nullptr;
    return E_OK;
  }
  if (handle < 0) return E_BADHANDLE;
  unregister_disk(handle);
  return ::close(handle) == 0 ? E_OK : from_errno(errno);
}

int read(int handle, void* buf, unsigned n, unsigned* got) {
  check_break();
  *got = 0;
  if (Stream* m = memstream_of(handle)) {
    if (m->source) {
      *got = static_cast<unsigned>(n ? std::min<size_t>(m->source(buf, n), n) : 0);
      return E_OK;
    }
    if (!m->mem) return E_ACCESS;
    size_t k = std::min<size_t>(n, m->memlen - m->mempos);
    memcpy(buf, m->mem + m->mempos, k);
    m->mempos += k;
    *got = static_cast<unsigned>(k);
    return E_OK;
  }
  if (Stream* s = disk_stream(handle)) return block_read(s, buf, n, got);
  return fd_read(handle, buf, n, got);
}

int write(int handle, const void* buf, unsigned n, unsigned* put) {
  check_break();
  *put = 0;
  if (handle == CONOUT_HANDLE) {
    *put = static_cast<unsigned>(con_write(static_cast<const char*>(buf), n));
    return E_OK;
  }
  if (Stream* m = memstream_of(handle)) {
    if (!(m->flags & F_WRITE)) return E_ACCESS;
    if (m->sink) m->sink->append(static_cast<const char*>(buf), n);
    *put = n;
    return E_OK;
  }
  if (Stream* s = disk_stream(handle)) return block_write(s, buf, n, put);
  return fd_write(handle, buf, n, put);
}

int lseek(int handle, int64_t off, int whence, int64_t* newpos) {
  check_break();
  if (handle == CONOUT_HANDLE) {
    if (newpos) *newpos = 0;
    return E_OK;
  }
  if (Stream* m = memstream_of(handle)) {
    int64_t size = m->mem ? static_cast<int64_t>(m->memlen)
                          : (m->sink ? static_cast<int64_t>(m->sink->size()) : 0);
    int64_t cur = m->mem ? static_cast<int64_t>(m->mempos) : size;
    int64_t to = whence == SEEK_FROM_START ? off : whence == SEEK_FROM_CUR ? cur + off : size + off;
    if (to < 0) return E_INVFUNC;
    if (m->mem) m->mempos = static_cast<size_t>(std::min<int64_t>(to, size));
    if (newpos) *newpos = m->mem ? static_cast<int64_t>(m->mempos) : size;
    return E_OK;
  }
  if (Stream* s = disk_stream(handle)) return block_seek(s, off, whence, newpos);
  int w = whence == SEEK_FROM_START ? SEEK_SET : whence == SEEK_FROM_CUR ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(handle, static_cast<off_t>(off), w);
  if (r < 0) return errno == EINVAL ? E_INVFUNC : from_errno(errno);
  if (r > MAX_POS) return E_RANGE;
  if (newpos) *newpos = r;
  return E_OK;
}

int ioctl_info(int handle, unsigned* info) {
  check_break();
  if (handle == CONOUT_HANDLE) {
    *info = DEV_CHAR | DEV_CONIN | DEV_CONOUT;
    return E_OK;
  }
  if (memstream_of(handle) || disk_stream(handle)) {
    *info = 0;  // a disk stream's handle is a regular file (new_stream saw it)
    return E_OK;
  }
  struct stat st;
  if (fstat(handle, &st) != 0) return from_errno(errno);
  if (S_ISCHR(st.st_mode)) {
    unsigned v = DEV_CHAR;
    if (isatty(handle)) v |= DEV_CONIN | DEV_CONOUT;
    struct stat nul;
    if (::stat("/dev/null", &nul) == 0 && nul.st_rdev == st.st_rdev) v |= DEV_NUL;
    *info = v;
  } else {
    *info = 0;  // a disk file on the current drive, written or not alike
  }
  return E_OK;
}

int get_ftime(int handle, uint16_t* time, uint16_t* date) {
  check_break();
  if (handle == CONOUT_HANDLE || memstream_of(handle)) {
    *time = *date = 0;
    return E_OK;
  }
  struct stat st;
  if (fstat(handle, &st) != 0) return from_errno(errno);
  host_to_dostime(static_cast<int64_t>(st.st_mtime), time, date);
  return E_OK;
}

// A stamp that names no real time (archives often carry 0, "no date") is
// set as the nearest real time, each field brought into its range, as
// dostime_to_host gives it: 0 becomes 1980-01-01 00:00:00, which is also how
// DOS lists such a file, rather than the time of the extraction.  Only a
// regular file takes a stamp: on a device (NUL is the host's /dev/null) it
// would change the host's device node, so there it is accepted and dropped.
int set_ftime(int handle, uint16_t time, uint16_t date) {
  check_break();
  if (handle == CONOUT_HANDLE || memstream_of(handle)) return E_OK;
  if (!disk_stream(handle)) {  // a disk stream's handle is known to be a regular file
    struct stat st;
    if (fstat(handle, &st) != 0) return from_errno(errno);
    if (!S_ISREG(st.st_mode)) return E_OK;
  }
  int64_t t;
  dostime_to_host(time, date, &t);
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(t);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (futimens(handle, ts) != 0) return from_errno(errno);
  return E_OK;
}

int set_fattr(int handle, unsigned attr) {
  check_break();
  if (attr & (FA_DIREC | FA_LABEL)) return E_ACCESS;
  if (handle < 0 || handle == CONOUT_HANDLE || memstream_of(handle)) return E_ACCESS;
  // A file the layer has just made or truncated is known to be a regular
  // file with no other hard link, of a known mode: no fstat.
  if (Stream* s = disk_stream(handle); s && s->mode >= 0) {
    mode_t mode = static_cast<mode_t>(s->mode);
    s->mode = -1;  // whatever the change leaves
    return fs::set_attr_known(handle, mode, attr);
  }
  return fs::set_attr_fd(handle, attr);
}

namespace fs {

bool handle_identity(int handle, uint64_t* dev, uint64_t* ino) {
  if (handle < 0 || handle >= MEMHANDLE_BASE) return false;
  Stream* s = disk_stream(handle);
  if (!s || !s->id_known) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
  }
  *dev = s->id_dev;
  *ino = s->id_ino;
  return true;
}

}  // namespace fs

int copy(int in, int out, unsigned n, unsigned char* buf, int* side) {
  check_break();
  *side = 0;
  unsigned got = 0, put = 0;
  if (read(in, buf, n, &got) != E_OK || got < n) return E_READ;
  *side = 1;
  int e = write(out, buf, n, &put);
  if (e) return e;
  if (put < n) return E_DISKFULL;
  *side = 0;
  return E_OK;
}

// ---- streams ----

namespace {

// `regular`: the handle is known to be a regular file (no need to ask).
Stream* new_stream(int handle, unsigned flags, bool regular = false) {
  Stream* s = new Stream;
  s->handle = handle;
  s->flags = flags;
  s->own = new unsigned char[DEFAULT_BUFSIZE];
  s->base = s->ptr = s->rend = s->wend = s->own;
  s->bsize = DEFAULT_BUFSIZE;
  struct stat st;
  if (regular || (handle >= 0 && handle < MEMHANDLE_BASE && fstat(handle, &st) == 0 && S_ISREG(st.st_mode))) {
    if (!regular) {
      s->id_known = true;
      s->id_dev = st.st_dev;
      s->id_ino = st.st_ino;
    }
    s->hbuf = new unsigned char[HOST_BLOCK];
    s->hcap = HOST_BLOCK;
    s->hend = 0;  // freshly opened (or created) files stand at their start
    register_disk(s);
  }
  return s;
}

int fail(Stream* s, int err) {
  s->flags |= F_ERR;
  s->error = err;
  return err;
}

// Writes what the host block holds.  What could not be written is dropped:
// a later flush must not repeat the fault silently.
int flush_host(Stream* s) {
  if (s->hlen == 0) return E_OK;
  unsigned n = static_cast<unsigned>(s->hlen), put = 0;
  int e = fd_write(s->handle, s->hbuf, n, &put);
  s->hend += put;
  if (!e && put != n) e = E_DISKFULL;
  s->hlen = 0;
  return e ? fail(s, e) : E_OK;
}

// Hands the bytes base..ptr on (to the host block, or straight to the
// handle) and empties the buffer; the room stays.
int drain(Stream* s) {
  unsigned n = static_cast<unsigned>(s->ptr - s->base);
  if (n == 0) return E_OK;
  s->ptr = s->base;
  if (s->hbuf) {
    if (s->hlen + n > s->hcap) {
      int e = flush_host(s);
      if (e) return e;
    }
    memcpy(s->hbuf + s->hlen, s->base, n);
    s->hlen += n;
    s->hpos += n;
    return E_OK;
  }
  unsigned put = 0;
  int e = write(s->handle, s->base, n, &put);  // no host block: memory, pipes, devices
  s->hpos += put;
  if (!e && put != n) e = E_DISKFULL;
  return e ? fail(s, e) : E_OK;
}

// Everything written so far reaches the handle.
int settle(Stream* s) {
  int e = drain(s);
  int f = flush_host(s);
  return e ? e : f;
}

// Reads up to n bytes for the stream, from the host block (refilled in large
// reads) or, for a large request, straight from the handle.
int host_read(Stream* s, unsigned char* dst, unsigned n, unsigned* got) {
  if (!s->hbuf) return read(s->handle, dst, n, got);
  *got = 0;
  if (s->hoff == s->hlen) {
    s->hoff = s->hlen = 0;
    if (n >= s->hcap) {
      int e = fd_read(s->handle, dst, n, got);
      s->hend += *got;
      return e;
    }
    unsigned k = 0;
    int e = fd_read(s->handle, s->hbuf, static_cast<unsigned>(s->hcap), &k);
    s->hend += k;
    if (e) return e;
    s->hlen = k;
  }
  size_t k = std::min<size_t>(n, s->hlen - s->hoff);
  memcpy(dst, s->hbuf + s->hoff, k);
  s->hoff += k;
  *got = static_cast<unsigned>(k);
  return E_OK;
}

void drop_readahead(Stream* s) { s->hoff = s->hlen = 0; }

// A read on the handle of a disk stream: the bytes read ahead first, then
// the host file (large requests straight into buf).
int block_read(Stream* s, void* buf, unsigned n, unsigned* got) {
  if (!(s->flags & F_READ)) return fd_read(s->handle, buf, n, got);
  unsigned char* dst = static_cast<unsigned char*>(buf);
  while (*got < n) {
    unsigned k = 0;
    int e = host_read(s, dst + *got, n - *got, &k);
    *got += k;
    if (e) return e;
    if (k == 0) break;
  }
  return E_OK;
}

// A write on the handle of a disk stream: what the stream has gathered
// goes first, so the bytes reach the file in the order they were written.
int block_write(Stream* s, const void* buf, unsigned n, unsigned* put) {
  if (!(s->flags & F_WRITE)) return fd_write(s->handle, buf, n, put);
  int e = flush_host(s);
  if (e) return e;
  e = fd_write(s->handle, buf, n, put);
  s->hend += *put;
  return e;
}

// A seek on the handle of a disk stream.  Within the block read ahead it
// only moves the read offset; a write stream answers "where am I" from its
// own count.  Otherwise the host file is moved and the block dropped.
int block_seek(Stream* s, int64_t off, int whence, int64_t* newpos) {
  int64_t start = s->hend - static_cast<int64_t>(s->hlen);
  int64_t cur = (s->flags & F_READ) ? start + static_cast<int64_t>(s->hoff) : s->hend;
  if (s->flags & F_READ) {
    int64_t to = whence == SEEK_FROM_START ? off : cur + off;
    if (whence != SEEK_FROM_END && to >= start && to <= s->hend) {
      if (to > MAX_POS) return E_RANGE;
      s->hoff = static_cast<size_t>(to - start);
      if (newpos) *newpos = to;
      return E_OK;
    }
  } else {
    if (whence == SEEK_FROM_CUR && off == 0 && s->hlen == 0) {
      if (newpos) *newpos = s->hend;
      return E_OK;
    }
    int e = flush_host(s);
    if (e) return e;
    cur = s->hend;
  }
  // The host file stands at hend, not at the stream's idea of the handle.
  int w = whence == SEEK_FROM_END ? SEEK_END : SEEK_SET;
  int64_t to = whence == SEEK_FROM_CUR ? cur + off : off;
  if (w == SEEK_SET && to < 0) return E_INVFUNC;
  off_t r = ::lseek(s->handle, static_cast<off_t>(to), w);
  if (r < 0) return errno == EINVAL ? E_INVFUNC : from_errno(errno);
  s->hend = r;
  drop_readahead(s);
  if (r > MAX_POS) return E_RANGE;
  if (newpos) *newpos = r;
  return E_OK;
}

// Text mode: CR LF becomes LF in buf[0..n), Ctrl-Z ends the file.  Returns the
// new length.
size_t translate_text(Stream* s, size_t n) {
  unsigned char* b = s->base;
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = b[i];
    if (c == 0x1A) {
      s->flags |= F_CTRLZ;
      break;
    }
    if (c == '\r') {
      if (i + 1 < n) {
        if (b[i + 1] == '\n') continue;
      } else {
        // The CR is the buffer's last byte: look at the next one.
        unsigned char next;
        unsigned got = 0;
        if (host_read(s, &next, 1, &got) == E_OK && got == 1) {
          if (next == '\n') {
            b[o++] = '\n';
            break;
          }
          s->pending = next;
        }
      }
    }
    b[o++] = c;
  }
  return o;
}

}  // namespace

Stream* sopen(const char* dospath, const char* mode, int* err) {
  int e, h = -1;
  bool regular = false;
  unsigned flags;
  if (!strcmp(mode, "rb") || !strcmp(mode, "r")) {
    flags = F_READ;
    e = open(dospath, O_READ, &h);
  } else if (!strcmp(mode, "rt")) {
    flags = F_READ | F_TEXT;
    e = open(dospath, O_READ, &h);
  } else if (!strcmp(mode, "wb") || !strcmp(mode, "w")) {
    flags = F_WRITE;
    e = create_file(dospath, 0, &h, &regular);
  } else {
    e = E_INVFUNC;
  }
  if (e) {
    if (err) *err = e;
    return nullptr;
  }
  if (err) *err = E_OK;
  return new_stream(h, flags, regular);
}

Stream* sopen_memory(const void* data, size_t n) {
  Stream* s = new Stream;
  s->flags = F_READ;
  s->mem = static_cast<const unsigned char*>(data);
  s->memlen = n;
  s->handle = register_memstream(s);
  s->own = new unsigned char[DEFAULT_BUFSIZE];
  s->base = s->ptr = s->rend = s->wend = s->own;
  s->bsize = DEFAULT_BUFSIZE;
  return s;
}

Stream* sopen_reader(std::function<size_t(void*, size_t)> source) {
  Stream* s = sopen_memory(nullptr, 0);
  s->source = std::move(source);
  return s;
}

Stream* sopen_sink(std::string* out) {
  Stream* s = new Stream;
  s->flags = F_WRITE;
  s->sink = out;
  s->handle = register_memstream(s);
  s->own = new unsigned char[DEFAULT_BUFSIZE];
  s->base = s->ptr = s->rend = s->wend = s->own;
  s->bsize = DEFAULT_BUFSIZE;
  return s;
}

int ssetbuf(Stream* s, void* buf, int size) {
  if (!buf || size <= 0) return E_INVFUNC;
  if (s->ptr != s->base || s->rend != s->base || (s->flags & F_STARTED)) return E_INVFUNC;
  delete[] s->own;
  s->own = nullptr;
  s->base = s->ptr = s->rend = s->wend = static_cast<unsigned char*>(buf);
  s->bsize = size;
  return E_OK;
}

namespace {

// Under a read limit: cuts the buffered input at the limit (never below the
// read position), keeping its real end in lend.
void cut_at_limit(Stream* s) {
  if (s->limit < 0 || s->lend) return;
  int64_t below = s->limit - s->hpos;  // buffer bytes that lie below the limit
  if (below >= s->rend - s->base) return;
  s->lend = s->rend;
  s->rend = s->base + std::max<int64_t>(below, s->ptr - s->base);
}

// The end of the input, counted as a position while a limit is set.
int at_eof(Stream* s) {
  if (s->limit >= 0) s->past++;
  return S_EOF;
}

}  // namespace

int slimit(Stream* s, int64_t limit) {
  if (s->lend) {
    s->rend = s->lend;
    s->lend = nullptr;
  }
  s->limit = limit < 0 ? -1 : limit;
  s->past = 0;
  s->overrun = false;
  if (s->flags & F_READ) cut_at_limit(s);
  return E_OK;
}

int sfilbuf(Stream* s) {
  if (!(s->flags & F_READ)) {
    fail(s, E_ACCESS);
    return S_EOF;
  }
  if (s->ptr < s->rend) return *s->ptr++;
  // A refill is a DOS read: Ctrl-Break and the keys typed meanwhile are
  // looked at here, so a long member's decoding sees them at its next buffer.
  check_break();
  // With the buffer cut at the limit, hpos + (rend - base) is the limit or
  // beyond: the buffer's hidden bytes are never passed over here.
  if (s->limit >= 0 && s->hpos + (s->rend - s->base) + s->past >= s->limit) {
    s->overrun = true;
    return S_EOF;
  }
  s->hpos += s->rend - s->base;
  s->ptr = s->rend = s->base;
  if (s->flags & (F_EOF | F_CTRLZ)) {
    s->flags |= F_EOF;
    return at_eof(s);
  }
  size_t n = 0;
  if (s->pending >= 0) {
    s->base[n++] = static_cast<unsigned char>(s->pending);
    s->pending = -1;
  }
  unsigned got = 0;
  int e = host_read(s, s->base + n, static_cast<unsigned>(s->bsize - static_cast<int>(n)), &got);
  if (e) {
    fail(s, e);
    if (n == 0) return at_eof(s);
  }
  n += got;
  if (s->flags & F_TEXT) n = translate_text(s, n);
  if (n == 0) {
    s->flags |= F_EOF;
    return at_eof(s);
  }
  s->rend = s->base + n;
  cut_at_limit(s);
  return *s->ptr++;
}

int sflsbuf(int c, Stream* s) {
  if (!(s->flags & F_WRITE)) {
    fail(s, E_ACCESS);
    return S_EOF;
  }
  check_break();  // a DOS write, as the refill is a DOS read
  if (!(s->flags & F_STARTED)) {
    s->flags |= F_STARTED;
    s->wend = s->base + s->bsize;
  } else if (drain(s) != E_OK) {
    return S_EOF;
  }
  *s->ptr++ = static_cast<unsigned char>(c);
  return c & 0xFF;
}

size_t sread(void* buf, size_t n, Stream* s) {
  unsigned char* out = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    size_t have = static_cast<size_t>(s->rend - s->ptr);
    if (have) {
      size_t k = std::min(have, n - done);
      memcpy(out + done, s->ptr, k);
      s->ptr += k;
      done += k;
      continue;
    }
    int c = sfilbuf(s);
    if (c == S_EOF) break;
    out[done++] = static_cast<unsigned char>(c);
  }
  return done;
}

size_t swrite(const void* buf, size_t n, Stream* s) {
  const unsigned char* in = static_cast<const unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    size_t room = static_cast<size_t>(s->wend - s->ptr);
    if (room) {
      size_t k = std::min(room, n - done);
      memcpy(s->ptr, in + done, k);
      s->ptr += k;
      done += k;
      continue;
    }
    if (sflsbuf(in[done], s) == S_EOF) break;
    ++done;
  }
  return done;
}

char* sgets(char* buf, int n, Stream* s) {
  if (n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    int c = sgetc(s);
    if (c == S_EOF) break;
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[i] = 0;
  return i ? buf : nullptr;
}

int sflush(Stream* s) {
  check_break();
  if (s->flags & F_WRITE) return settle(s);
  if (s->flags & F_READ) return salign(s);
  return E_OK;
}

int sseek(Stream* s, int64_t off, int whence) {
  int64_t to;
  if (whence == SEEK_FROM_CUR) {
    int64_t cur = s->hpos + (s->ptr - s->base);
    to = cur + off;
    whence = SEEK_FROM_START;
  } else {
    to = off;
  }
  if (s->flags & F_TEXT) {
    if (!(whence == SEEK_FROM_START && to == 0)) return fail(s, E_INVFUNC);
    s->pending = -1;
  }
  if (s->flags & F_WRITE) {
    int e = settle(s);
    if (e) return e;
  }
  // The handle's seek keeps what was read ahead when the target lies in it.
  int64_t np = 0;
  int e = lseek(s->handle, to, whence, &np);
  if (e) return fail(s, e);
  s->hpos = np;
  s->ptr = s->rend = s->base;
  s->lend = nullptr;
  s->past = 0;
  s->flags &= ~(F_EOF | F_CTRLZ);
  return E_OK;
}

int64_t stell(Stream* s) {
  int64_t pos = s->hpos + (s->ptr - s->base);
  if (pos > MAX_POS) {
    fail(s, E_RANGE);
    return -1;
  }
  return pos;
}

int sfileno(const Stream* s) { return s->handle; }
bool seof(const Stream* s) { return (s->flags & F_EOF) != 0; }
bool serror(const Stream* s) { return (s->flags & F_ERR) != 0; }

int salign(Stream* s) {
  if (s->flags & F_WRITE) return settle(s);
  int64_t pos = s->hpos + (s->ptr - s->base);
  int64_t np = 0;
  int e = lseek(s->handle, pos, SEEK_FROM_START, &np);
  if (e) return fail(s, e);
  s->hpos = np;
  s->ptr = s->rend = s->base;
  s->lend = nullptr;
  s->past = 0;
  s->pending = -1;
  return E_OK;
}

int sreattach(Stream* s) {
  int64_t np = 0;
  int e = lseek(s->handle, 0, SEEK_FROM_CUR, &np);
  if (e) return fail(s, e);
  s->hpos = np;
  s->ptr = s->rend = s->base;
  s->lend = nullptr;
  s->past = 0;
  if (s->flags & F_WRITE) {
    s->flags |= F_STARTED;
    s->wend = s->base + s->bsize;
  } else {
    s->flags &= ~(F_EOF | F_CTRLZ);
    s->pending = -1;
  }
  return E_OK;
}

int sclose(Stream* s) {
  if (!s) return E_BADHANDLE;
  int e = E_OK;
  if (s->flags & F_WRITE) e = settle(s);
  unregister_disk(s->handle);
  int c = close(s->handle);
  if (!e) e = c;
  delete[] s->own;
  delete[] s->hbuf;
  delete s;
  return e;
}

namespace fs {

Stream* create_stream_at(int dirfd, const std::string& host, const char* name, const char* dospath, bool absent,
                         const struct stat* seen, int* err) {
  check_break();
  int fd = -1;
  bool made = false;
  mode_t mode = 0;
  int e = create_at(dirfd, name, dos_program_name(dospath) ? 0777 : 0666, absent, &fd, &made, seen, &mode);
  if (e) {
    *err = e;
    return nullptr;
  }
  if (made) {
    if (kept_watched(dirfd)) {
      kept_changed(dirfd, name);
      cache_added_quiet(host, DT_REG);
    } else {
      cache_added(host, DT_REG);
    }
  }
  *err = E_OK;
  Stream* s = new_stream(fd, F_WRITE, true);
  s->mode = static_cast<int>(mode);
  return s;
}

}  // namespace fs

}  // namespace dos
