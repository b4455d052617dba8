// Walking down to a destination without following links (see fsint.h).
//
// Names are found by path resolution (path.cc), which follows links as any
// read does.  A service that writes opens the directory that holds its
// entry again, from the drive's root, one component at a time, and works
// on the entry relative to that descriptor: a symbolic link anywhere below
// the root, planted beforehand or swapped in meanwhile, is refused rather
// than followed.  The root itself is the real directory the drive maps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/doserr.h"
#include "dos/fsint.h"
#include "dos/path.h"

namespace dos::fs {

int open_parent(const Resolved& r, int* dirfd) {
  if (r.comps.empty()) return E_ACCESS;
  // Host names never hold a separator or name a step up; one that did
  // would walk somewhere else than the components say.
  for (const std::string& c : r.comps)
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) return E_NOPATH;
  std::string root = drive_root(r.drive);
  if (root.empty()) return E_BADDRIVE;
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
  *dirfd = fd;
  return E_OK;
}

}  // namespace dos::fs
