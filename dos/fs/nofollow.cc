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
//
// Asking the kernel for that name costs a walk through /proc at every use
// (about a tenth of the time of restoring a small file).  open_parent_quick
// asks it once more, and then has the kernel report instead any move or
// removal of the kept directory or of a directory above it (inotify, one
// watch on each directory of the kernel's name, from "/" down): while
// nothing has been reported, the name is the same, and a use costs one
// read that finds nothing.  Any report, and a kernel without inotify, go
// back to asking the name.
#include <fcntl.h>
#include <sys/inotify.h>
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
  int watch = -1;                  // inotify watching where's directories, -1: none yet
  bool unwatched = false;          // watching failed: ask the name each time
};
LastWalk g_last;
unsigned long g_generation = 0;  // of g_last.fd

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

// Forgets the kept directory's watch.
void unwatch(LastWalk& w) {
  if (w.watch >= 0) ::close(w.watch);
  w.watch = -1;
}

// Whether the kept directory is still at its kernel name: asked, or, once
// watched, told by the absence of any report since the watch was set.
bool still_there(LastWalk& w, bool quick) {
  if (w.where.empty()) return false;
  if (quick && w.watch >= 0) {
    char ev[sizeof(struct inotify_event) + NAME_MAX + 1];
    if (::read(w.watch, ev, sizeof ev) < 0 && errno == EAGAIN) return true;
    unwatch(w);  // something moved (or the watch broke): asked again below
    w.unwatched = true;
  }
  if (where_is(w.fd) != w.where) return false;
  if (!quick || w.unwatched) return true;
  // Still there: watch each directory of its name, then make sure it was
  // still there once the watches were in place.
  w.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  bool ok = w.watch >= 0;
  for (size_t k = 0; ok && k < w.where.size(); k++) {
    if (k != 0 && w.where[k] != '/') continue;
    std::string dir = k == 0 ? "/" : w.where.substr(0, k);
    ok = ::inotify_add_watch(w.watch, dir.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW) >= 0;
  }
  ok = ok && ::inotify_add_watch(w.watch, w.where.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW) >= 0;
  if (!ok || where_is(w.fd) != w.where) {
    unwatch(w);
    w.unwatched = true;
    return false;
  }
  return true;
}

bool same_dir(const LastWalk& w, const std::string& root, const Resolved& r) {
  if (w.fd < 0 || w.root != root || w.comps.size() + 1 != r.comps.size()) return false;
  for (size_t i = 0; i < w.comps.size(); i++)
    if (w.comps[i] != r.comps[i]) return false;
  return true;
}

}  // namespace

namespace {

int walk(const Resolved& r, int* dirfd, bool quick) {
  if (r.comps.empty()) return E_ACCESS;
  // Host names never hold a separator or name a step up; one that did
  // would walk somewhere else than the components say.
  for (const std::string& c : r.comps)
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) return E_NOPATH;
  std::string root = drive_root(r.drive);
  if (root.empty()) return E_BADDRIVE;
  if (same_dir(g_last, root, r) && still_there(g_last, quick)) {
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
  unwatch(g_last);
  g_last.unwatched = false;
  g_generation++;
  g_last.root = root;
  g_last.comps.assign(r.comps.begin(), r.comps.end() - 1);
  g_last.fd = fd;
  g_last.where = where_is(fd);
  *dirfd = fd;
  return E_OK;
}

}  // namespace

int open_parent(const Resolved& r, int* dirfd) { return walk(r, dirfd, false); }
int open_parent_quick(const Resolved& r, int* dirfd) { return walk(r, dirfd, true); }

unsigned long walk_generation() { return g_generation; }

void close_parent(int dirfd) {
  if (dirfd != g_last.fd) ::close(dirfd);
}

}  // namespace dos::fs
