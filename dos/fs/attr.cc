// SPDX-License-Identifier: MIT
// DOS file attributes on the host (INT 21h 4300h/4301h).
//
// Read-only is the host's write permission for files: a file is read-only
// when none of its write bits is set; setting read-only clears them all,
// clearing it gives write permission back where there is read permission,
// under the umask.  A directory's read-only bit lives in the extended
// attribute only, since DOS's read-only directory still takes new files.
// Hidden, system and archive live in user.DOSATTRIB, written as the text
// "0x%x" (no NUL) that Wine and Samba both read; the value also carries the
// read-only and directory bits, as Samba keeps them.  Samba's binary form
// (the hex text, a NUL, then the NDR record of versions 3 to 5) is read too.
// File systems without user extended attributes drop those bits silently.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/ground/brk.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos {
namespace {

constexpr const char* XATTR = "user.DOSATTRIB";
constexpr unsigned KEPT = FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH;  // bits DOS lets a program set
constexpr unsigned XATTR_DOSINFO_ATTRIB = 0x1;  // Samba's valid-flags bit for the attribute

uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Samba's NDR record starting at offset `at` of the value: version (16 bits),
// the union's switch (the same 16 bits), then for versions 3 to 5 the valid
// flags and the attribute, 32 bits each, aligned to 4 from the value's start
// (a writer that does not align is read too).
bool parse_ndr(const unsigned char* v, size_t n, size_t at, unsigned* attr) {
  if (at + 4 > n) return false;
  unsigned version = le16(v + at);
  if (le16(v + at + 2) != version || version < 3 || version > 5) return false;
  size_t body = at + 4;
  for (size_t off : {(body + 3) & ~static_cast<size_t>(3), body}) {
    if (off + 8 > n) continue;
    uint32_t flags = le32(v + off);
    if (flags & ~0x7Fu) continue;  // not a valid-flags word
    if (!(flags & XATTR_DOSINFO_ATTRIB)) return false;
    *attr = le32(v + off + 4);
    return true;
  }
  return false;
}

}  // namespace

namespace fs {

bool parse_dosattrib(const unsigned char* v, size_t n, unsigned* attr) {
  if (n >= 3 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    size_t i = 2;
    unsigned a = 0;
    bool digits = false;
    for (; i < n; i++) {
      unsigned char c = v[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) break;
      a = (a << 4) | static_cast<unsigned>(d);
      digits = true;
      if (a > 0xFFFFFF) break;
    }
    if (!digits) return false;
    *attr = a;
    // Samba's binary form follows the text after its NUL; its record wins.
    if (i < n && v[i] == 0) {
      unsigned b;
      if (parse_ndr(v, n, i + 1, &b)) *attr = b;
    }
    return true;
  }
  return parse_ndr(v, n, 0, attr);
}

unsigned host_attr(const std::string& host, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  unsigned a = dir ? FA_DIREC : FA_ARCH;
  unsigned char v[256];
  ssize_t n = ::getxattr(host.c_str(), XATTR, v, sizeof v);
  unsigned x;
  bool have = n > 0 && parse_dosattrib(v, static_cast<size_t>(n), &x);
  if (have) a = (x & (FA_HIDDEN | FA_SYSTEM | FA_ARCH)) | (dir ? FA_DIREC : 0);
  if (dir) {
    if (have && (x & FA_RDONLY)) a |= FA_RDONLY;
  } else if (read_only_mode(st.st_mode)) {
    a |= FA_RDONLY;
  }
  return a;
}

unsigned entry_attr(const std::string& host, const struct stat& lst, const struct stat* to) {
  const bool link = S_ISLNK(lst.st_mode);
  unsigned a = host_attr(host, link && to ? *to : lst);
  if (link && !(a & FA_DIREC)) a &= ~FA_RDONLY;
  return a;
}

}  // namespace fs

int getattr(const char* dospath, unsigned* attr) {
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e) return e;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0 && ::lstat(r.host.c_str(), &st) != 0) {
    return errno == ENOENT ? E_NOFILE : from_errno(errno);
  }
  *attr = fs::host_attr(r.host, st);
  return E_OK;
}

namespace {

// An entry opened by open_entry: a descriptor, O_PATH when the entry could
// be opened no other way (a file without read or write permission), in
// which case its /proc/self/fd name reaches the same inode.
struct Entry {
  int fd = -1;
  bool path_only = false;
  std::string proc() const { return "/proc/self/fd/" + std::to_string(fd); }
};

int chmod_entry(const Entry& e, mode_t m) {
  return e.path_only ? ::chmod(e.proc().c_str(), m) : ::fchmod(e.fd, m);
}
int setxattr_entry(const Entry& e, const char* text, size_t len) {
  return e.path_only ? ::setxattr(e.proc().c_str(), XATTR, text, len, 0) : ::fsetxattr(e.fd, XATTR, text, len, 0);
}

// Opens the entry `name` of the directory at dirfd for a change of its
// attributes: a real directory, or a regular file with no other hard link
// (its mode and attributes would change for every name it has).  A link or
// a special file is E_ACCESS, nothing opened.
int open_entry(int dirfd, const char* name, Entry* out, struct stat* st) {
  if (::fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? E_NOFILE : from_errno(errno);
  bool dir = S_ISDIR(st->st_mode);
  if (!dir && !(S_ISREG(st->st_mode) && st->st_nlink == 1)) return E_ACCESS;
  int flags = O_NOFOLLOW | O_CLOEXEC | (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK);
  int fd = ::openat(dirfd, name, flags);
  bool path_only = false;
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    path_only = true;
  }
  if (fd < 0) return errno == ELOOP ? E_ACCESS : from_errno(errno);
  // What was opened is what was looked at (not swapped for a link or a FIFO).
  struct stat now;
  if (::fstat(fd, &now) != 0 || now.st_ino != st->st_ino || now.st_dev != st->st_dev ||
      (!dir && now.st_nlink != 1)) {
    ::close(fd);
    return E_ACCESS;
  }
  out->fd = fd;
  out->path_only = path_only;
  return E_OK;
}

// setattr's work on an opened entry (st as fstat gives it).
int set_entry_attr(const Entry& en, const struct stat& st, unsigned attr) {
  attr &= KEPT;
  bool dir = S_ISDIR(st.st_mode);
  mode_t mode = st.st_mode & 07777;
  mode_t want = mode;
  if (!dir) {
    if (attr & FA_RDONLY) {
      want = mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
      want = mode | (((mode & 0444) >> 1) & ~fs::process_umask()) | S_IWUSR;
    }
  }
  // Setting a user extended attribute needs write permission: lend it while
  // the value is written, then settle the final mode.
  bool lent = false;
  if (!dir && !(mode & S_IWUSR)) {
    if (chmod_entry(en, mode | S_IWUSR) != 0) return from_errno(errno);
    lent = true;
  }
  char text[16];
  int len = std::snprintf(text, sizeof text, "0x%x", attr | (dir ? FA_DIREC : 0));
  if (setxattr_entry(en, text, static_cast<size_t>(len)) != 0) {
    int err = errno;
    if (err != ENOTSUP && err != EPERM) {
      if (lent) chmod_entry(en, mode);
      return from_errno(err);
    }
    // No user extended attributes here: hidden, system and archive are dropped.
  }
  if ((lent || want != mode) && chmod_entry(en, want) != 0) return from_errno(errno);
  return E_OK;
}

}  // namespace

namespace fs {

int set_attr_fd(int fd, unsigned attr) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return from_errno(errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return E_ACCESS;
  Entry en;
  en.fd = fd;
  return set_entry_attr(en, st, attr);
}

int set_attr_known(int fd, mode_t mode, unsigned attr) {
  struct stat st {};
  st.st_mode = S_IFREG | (mode & 07777);
  Entry en;
  en.fd = fd;
  return set_entry_attr(en, st, attr);
}

mode_t process_umask() {
  static const mode_t um = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return um;
}

}  // namespace fs

// FA_DIREC or FA_LABEL in `attr` is refused with E_ACCESS, as DOS does; other
// bits beyond the four a program may set are dropped.  The entry is changed
// through a descriptor opened without following links (open_parent, then
// O_NOFOLLOW): a symbolic link, a special file or a file with other hard
// links is refused with E_ACCESS and left as it is, and so is whatever it
// leads to; a link on the way gives E_SPECIAL.
int setattr(const char* dospath, unsigned attr) {
  if (attr & (FA_DIREC | FA_LABEL)) {
    check_break();
    return E_ACCESS;
  }
  if (device_name(dospath)) {
    check_break();
    return E_ACCESS;
  }
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e) return e;
  Entry en;
  struct stat st;
  if (r.comps.empty()) {  // a drive's root
    en.fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (en.fd < 0 || ::fstat(en.fd, &st) != 0) {
      e = from_errno(errno);
      if (en.fd >= 0) ::close(en.fd);
      return e;
    }
  } else {
    int dfd;
    e = fs::open_parent(r, &dfd);
    if (e) return e;
    e = open_entry(dfd, r.comps.back().c_str(), &en, &st);
    fs::close_parent(dfd);
    if (e) return e;
  }
  e = set_entry_attr(en, st, attr);
  ::close(en.fd);
  return e;
}

}  // namespace dos
