// Walking down to a destination without following links (see fsint.h).
//
// Names are found by path resolution (path.cc), which follows links as any
// read does.  A service that writes opens the directory that holds its
// entry again, from the drive's root, one component at a time, and works
// on the entry relative to that descriptor: a symbolic link anywhere below
// the root, planted beforehand or swapped in meanwhile, is refused rather
// than followed.  The root itself is the real directory the drive maps.
// The last directory reached stays open and serves the next walk to the
// same components while it is still the directory at the end of that path:
// the kernel's name for it (its /proc/self/fd link) must be the one it had
// when it was walked to.  One moved off the drive, removed, or reached
// through a link swapped in for one of its parents since is walked to
// afresh, and the walk refuses the link.  Without /proc every service walks
// afresh.  Callers borrow that descriptor (no copy per service) and hand it
// back with close_parent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/ground/doserr.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos::fs {

namespace {

// The directory the last walk reached, kept open: members of an archive
// mostly go to one directory, and each would walk down to it again for
// every service it needs.
struct LastWalk {
  std::string root;
  std::vector<std::string> comps;  // the components walked below root
  std::string where;               // where_is(fd) just after the walk
  int fd = -1;
};
LastWalk g_last;

// Where the directory open at fd is now, as the kernel names it: its path
// from the root without links, " (deleted)" added once it is removed; ""
// when the kernel does not say (no /proc).
std::string where_is(int fd) {
  char link[32], buf[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  return std::string(buf, static_cast<size_t>(n));
}

bool same_dir(const LastWalk& w, const std::string& root, const Resolved& r) {
  if (w.fd < 0 || w.root != root || w.comps.size() + 1 != r.comps.size()) return false;
  for (size_t i = 0; i < w.comps.size(); i++)
    if (w.comps[i] != r.comps[i]) return false;
  return true;
}

}  // namespace

int open_parent(const Resolved& r, int* dirfd) {
  if (r.comps.empty()) return E_ACCESS;
  // Host names never hold a separator or name a step up; one that did
  // would walk somewhere else than the components say.
  for (const std::string& c : r.comps)
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) return E_NOPATH;
  std::string root = drive_root(r.drive);
  if (root.empty()) return E_BADDRIVE;
  if (same_dir(g_last, root, r) && !g_last.where.empty() && where_is(g_last.fd) == g_last.where) {
    *dirfd = g_last.fd;
    return E_OK;
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return from_errno(errno);
  for (size_t i = 0; i + 1 < r.comps.size(); i++) {
    const char* c = r.comps[i].c_str();
    struct stat st;
    int e = E_OK;
    if (::fstatat(fd, c, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      e = errno == ENOENT || errno == ENOTDIR ? E_NOPATH : from_errno(errno);
    } else if (S_ISLNK(st.st_mode)) {
      e = E_SPECIAL;
    } else if (!S_ISDIR(st.st_mode)) {
      e = E_NOPATH;
    }
    int next = -1;
    if (!e) {
      next = ::openat(fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) e = errno == ELOOP ? E_SPECIAL : errno == ENOTDIR || errno == ENOENT ? E_NOPATH : from_errno(errno);
    }
    ::close(fd);
    if (e) return e;
    fd = next;
  }
  if (g_last.fd >= 0) ::close(g_last.fd);
  g_last.root = root;
  g_last.comps.assign(r.comps.begin(), r.comps.end() - 1);
  g_last.fd = fd;
  g_last.where = where_is(fd);
  *dirfd = fd;
  return E_OK;
}

void close_parent(int dirfd) {
  if (dirfd != g_last.fd) ::close(dirfd);
}

}  // namespace dos::fs
