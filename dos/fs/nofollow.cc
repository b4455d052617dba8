// SPDX-License-Identifier: MIT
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
// back to asking the name.  On a local file system the same watch reports
// the entries made and removed in the kept directory: while every one of
// them is one the layer made itself (kept_changed), the directory cache is
// known to be true without a stat.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
  int kept_wd = -1;                // the watch of the kept directory itself
  bool entries = false;            // it also reports the entries made and removed there
  bool foreign = true;             // an entry may have changed otherwise than expected
  std::vector<std::string> expect; // entries the layer itself made or removed there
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
  w.kept_wd = -1;
  w.entries = false;
  w.foreign = true;
  w.expect.clear();
}

// File systems whose every change, by any program, inotify reports (a
// network file system reports only the changes made on this host).
bool reports_all(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

// Reads what the watch has reported since the last look: false when a
// directory of the path moved or went (or the queue overflowed); an entry
// of the kept directory made or removed other than the layer expected
// sets foreign.
bool drain(LastWalk& w) {
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(w.watch, buf, sizeof buf);
    if (n < 0) {
      w.expect.clear();
      return errno == EAGAIN;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->wd != w.kept_wd || (ev->mask & ~(IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ISDIR)))
        return false;
      bool own = false;
      for (const std::string& e : w.expect) own = own || (ev->len && e == ev->name);
      if (!own) w.foreign = true;
    }
    if (static_cast<size_t>(n) < sizeof buf - sizeof(struct inotify_event) - NAME_MAX - 1) {
      w.expect.clear();
      return true;  // room was left: nothing more was queued
    }
  }
}

// Whether the kept directory is still at its kernel name: asked, or, once
// watched, told by the absence of any report since the watch was set.
bool still_there(LastWalk& w, bool quick) {
  if (w.where.empty()) return false;
  if (quick && w.watch >= 0) {
    if (drain(w)) return true;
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
  // The kept directory's entries too, where the file system reports all
  // changes: then a look that finds nothing new vouches for the directory
  // cache as well (kept_vouches).
  w.entries = ok && reports_all(w.fd);
  uint32_t mask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                  (w.entries ? IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO : 0u);
  w.kept_wd = ok ? ::inotify_add_watch(w.watch, w.where.c_str(), mask) : -1;
  ok = ok && w.kept_wd >= 0;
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

bool kept_watched(int dirfd) { return dirfd == g_last.fd && g_last.watch >= 0 && g_last.entries; }

bool kept_vouches(int dirfd) { return kept_watched(dirfd) && !g_last.foreign; }

void kept_confirmed(int dirfd) {
  if (kept_watched(dirfd)) g_last.foreign = false;
}

void kept_changed(int dirfd, const std::string& name) {
  if (kept_watched(dirfd)) g_last.expect.push_back(name);
}

void close_parent(int dirfd) {
  if (dirfd != g_last.fd) ::close(dirfd);
}

}  // namespace dos::fs
