// SPDX-License-Identifier: MIT
// Make and remove directories, delete files (INT 21h 39h, 3Ah, 41h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "dos/ground/brk.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos {
namespace {

bool is_dir(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `host` is the current directory of some drive (or holds it).
bool holds_a_cwd(const std::string& host) {
  char here[PATH_MAX], real[PATH_MAX];
  if (!::getcwd(here, sizeof here) || !realpath(host.c_str(), real)) return false;
  std::string h = here, t = real;
  return h == t || (h.size() > t.size() && h.compare(0, t.size(), t) == 0 && h[t.size()] == '/');
}

}  // namespace

// An entry of that name (in any case) already there: E_ACCESS, as DOS; but
// E_SPECIAL when it is a symbolic link (dangling or not) or a special file,
// which a destination never takes for a directory or a file.
int mkdir(const char* dospath) {
  if (device_name(dospath)) {
    check_break();
    return E_ACCESS;
  }
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, false, false);
  if (e == E_NOFILE) e = E_NOPATH;
  if (e) return e;
  if (r.comps.empty()) return E_ACCESS;
  if (r.exists) {
    struct stat st;
    bool odd = ::lstat(r.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    return odd ? E_SPECIAL : E_ACCESS;
  }
  // Made in its parent as opened without following links: a link on the
  // way is E_SPECIAL, and nothing is made where it leads.
  int dfd;
  e = fs::open_parent(r, &dfd);
  if (e) return e;
  int rc = ::mkdirat(dfd, r.comps.back().c_str(), 0777);
  int err = errno;
  fs::close_parent(dfd);
  if (rc != 0) return err == ENOENT || err == ENOTDIR ? E_NOPATH : from_errno(err);
  fs::cache_added(r.host, DT_DIR);
  return E_OK;
}

// A missing directory or a file: E_NOPATH; a drive's root, a directory that
// holds entries, or one read-only by DOS attribute: E_ACCESS; the current
// directory (or one above it): E_CURDIR.
int rmdir(const char* dospath) {
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e == E_NOFILE) e = E_NOPATH;
  if (e) return e;
  if (!is_dir(r.host)) return E_NOPATH;
  if (r.comps.empty()) return E_ACCESS;
  if (holds_a_cwd(r.host)) return E_CURDIR;
  struct stat st;
  if (::stat(r.host.c_str(), &st) == 0 && (fs::host_attr(r.host, st) & FA_RDONLY)) return E_ACCESS;
  if (::rmdir(r.host.c_str()) != 0) return errno == ENOENT ? E_NOPATH : from_errno(errno);
  fs::cache_removed(r.host);
  return E_OK;
}

// A missing file: E_NOFILE; a directory, a device or a read-only file:
// E_ACCESS (DOS refuses to delete read-only files, whatever the host would
// allow).  A symbolic link is removed itself, never what it points to; the
// entry is removed from its directory as opened without following links
// (a link on the way: E_SPECIAL).
int unlink(const char* dospath) {
  if (device_name(dospath)) {
    check_break();
    return E_ACCESS;
  }
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e) return e;
  int dfd;
  e = fs::open_parent(r, &dfd);
  if (e) return e;
  const char* name = r.comps.back().c_str();
  struct stat st;
  if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    e = errno == ENOENT ? E_NOFILE : from_errno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    e = E_ACCESS;
  } else if (!S_ISLNK(st.st_mode) && (fs::host_attr(r.host, st) & FA_RDONLY)) {
    e = E_ACCESS;
  } else if (::unlinkat(dfd, name, 0) != 0) {
    e = errno == ENOENT ? E_NOFILE : from_errno(errno);
  } else {
    fs::cache_removed(r.host);
  }
  fs::close_parent(dfd);
  return e;
}

}  // namespace dos
