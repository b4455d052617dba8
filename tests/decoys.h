// SPDX-License-Identifier: MIT
// Decoys: files a run must leave alone, and a record of everything about
// them that a run could change.  `Decoys::take` records every entry below a
// directory without following links: its kind, mode, size, modification
// time (to the nanosecond), contents or link target, and extended
// attributes.  `changes` compares two records and names each difference,
// so a test says EXPECT_EQ(changes(before, after), "").
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "tests/testutil.h"

namespace decoys {

struct Entry {
  mode_t mode = 0;  // kind and permission bits
  off_t size = 0;
  struct timespec mtime {};
  std::string data;                          // contents of a file, target of a link
  std::map<std::string, std::string> xattr;  // every extended attribute
};
using Record = std::map<std::string, Entry>;  // by path relative to the root

inline std::map<std::string, std::string> xattrs(const std::string& path) {
  std::map<std::string, std::string> r;
  char names[4096];
  ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t i = 0; i > -1 && i < n;) {
    std::string name = names + i;
    char v[1024];
    ssize_t vl = ::lgetxattr(path.c_str(), name.c_str(), v, sizeof v);
    r[name] = vl >= 0 ? std::string(v, static_cast<size_t>(vl)) : "?";
    i += static_cast<ssize_t>(name.size()) + 1;
  }
  return r;
}

// Every entry below `root` (not `root` itself), except the relative paths
// in `skip` and what lies below them.
inline void take(const std::string& root, Record* rec, const std::set<std::string>& skip = {},
                 const std::string& rel = "") {
  DIR* d = ::opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string r = rel.empty() ? n : rel + "/" + n;
    if (skip.count(r)) continue;
    std::string p = root + "/" + r;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    Entry& en = (*rec)[r];
    en.mode = st.st_mode;
    en.size = st.st_size;
    en.mtime = st.st_mtim;
    en.xattr = xattrs(p);
    if (S_ISREG(st.st_mode)) {
      en.data = testutil::read_file(p);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t k = ::readlink(p.c_str(), buf, sizeof buf);
      en.data.assign(buf, k > 0 ? static_cast<size_t>(k) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      take(root, rec, skip, r);
    }
  }
  ::closedir(d);
}

inline Record take(const std::string& root, const std::set<std::string>& skip = {}) {
  Record r;
  take(root, &r, skip);
  return r;
}

// The differences between two records, one line each; "" when none.
// Directories' own times are left out: a file made or removed inside one
// changes them, and that change is reported as the file itself.
inline std::string changes(const Record& before, const Record& after) {
  std::string out;
  for (const auto& [path, b] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      out += "gone: " + path + "\n";
      continue;
    }
    const Entry& a = it->second;
    if (a.mode != b.mode) out += "mode: " + path + "\n";
    if (a.data != b.data || a.size != b.size) out += "contents: " + path + "\n";
    if (!S_ISDIR(b.mode) && (a.mtime.tv_sec != b.mtime.tv_sec || a.mtime.tv_nsec != b.mtime.tv_nsec))
      out += "stamp: " + path + "\n";
    if (a.xattr != b.xattr) out += "attributes: " + path + "\n";
  }
  for (const auto& [path, a] : after)
    if (!before.count(path)) out += "new: " + path + "\n";
  return out;
}

// A regular file with the given contents, mode, an old stamp and, where the
// file system takes them, the DOS attributes archive and read-only (0x21 in the value; the mode says
// whether the file is read-only to DOS).
inline void file(const std::string& path, const std::string& data, mode_t mode = 0644) {
  testutil::write_file(path, data);
  ::chmod(path.c_str(), mode);
  ::setxattr(path.c_str(), "user.DOSATTRIB", "0x21", 4, 0);
  struct timeval tv[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ::utimes(path.c_str(), tv);
}

}  // namespace decoys
