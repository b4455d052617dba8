// SPDX-License-Identifier: MIT
// Links, special files and decoys for the fuzz targets that run a whole
// program flow in the sandbox of sandbox.h: what a disk prepared by someone
// else may hold, and a check that nothing outside the drives changed.
//
// `outside` is a directory beside the sandbox, on no drive, holding decoy
// files with fixed stamps and DOS attributes.  `plant` puts into drives C:
// and D: links to those decoys and to the directory itself (under names a
// script or an archive would use: DEMO, OUT, LINK.TXT, ...), a dangling
// link, FIFOs and host names DOS cannot hold ("..\FAR.TXT", "C:FAR.TXT");
// and a decoy ROOT.TXT in the root of Z:, the sandbox itself, which can
// never be an install directory (the roots of C: and D: can: they are the
// directories C and D of Z:).  `unchanged` compares the decoys with what
// they were: contents, mode, stamp and extended attributes, that no entry
// went away and that none was added there (an install directory made
// through a link that leads off the drive is refused and removed again).
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "fuzz/sandbox.h"

namespace fuzzplanted {

inline std::string outside;

struct Entry {
  mode_t mode = 0;
  off_t size = 0;
  struct timespec mtime {};
  std::string data, xattr;
};
using Record = std::map<std::string, Entry>;

inline std::string slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

inline void decoy(const std::string& path, const std::string& data) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  ::chmod(path.c_str(), 0644);
  ::setxattr(path.c_str(), "user.DOSATTRIB", "0x20", 4, 0);
  struct timeval tv[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ::utimes(path.c_str(), tv);
}

// One entry, without following a link.
inline bool look(const std::string& path, Entry* e) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  e->mode = st.st_mode;
  e->size = st.st_size;
  e->mtime = st.st_mtim;
  char v[256];
  ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", v, sizeof v);
  e->xattr = n > 0 ? std::string(v, static_cast<size_t>(n)) : "";
  if (S_ISREG(st.st_mode)) e->data = slurp(path);
  return true;
}

// The decoys: everything in `outside`, and Z:\ROOT.TXT.
inline Record record() {
  Record r;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(outside, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string p = it->path();
    look(p, &r["outside" + p.substr(outside.size())]);
  }
  look(fuzzsandbox::root + "/ROOT.TXT", &r["/ROOT.TXT"]);
  return r;
}

inline Record g_before;

// A symbolic link at `at` to `to`; one already there (a tidy keeps none)
// stays.
inline void link(const std::string& to, const std::string& at) {
  if (::symlink(to.c_str(), at.c_str()) != 0) return;
}

// Makes the decoys (the first time) and plants the links and special files
// in the drives (again after each tidy, which empties them).
inline void plant() {
  if (outside.empty()) {
    outside = fuzzsandbox::root + "-outside";
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(outside + "/SUB");
    decoy(outside + "/FAR.TXT", "far away");
    decoy(outside + "/FAR.DAT", "far away too");
    decoy(outside + "/SUB/IN.TXT", "below");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(outside, ec);
    });
  }
  decoy(fuzzsandbox::root + "/ROOT.TXT", "root of Z:");
  for (const char* drive : {"/c", "/d"}) {
    std::string d = fuzzsandbox::root + drive;
    // C:\DEMO stays free for the scripts that install there; D:\DEMO is a link.
    for (const char* n : {"/DEMO", "/OUT", "/LINKDIR"})
      if (std::string(n) != "/DEMO" || std::string(drive) == "/d") link(outside, d + n);
    link(outside + "/FAR.TXT", d + "/LINK.TXT");
    link(outside + "/FAR.TXT", d + "/README.TXT");
    link(outside + "/NONE.TXT", d + "/DANGLE.TXT");
    ::mkfifo((d + "/FIFO.TXT").c_str(), 0644);
    // An existing install directory with links and special files inside.
    std::filesystem::create_directories(d + "/APP");
    link(outside, d + "/APP/UP");
    link(outside + "/FAR.DAT", d + "/APP/FAR.DAT");
    ::mkfifo((d + "/APP/FIFO.TXT").c_str(), 0644);
    decoy(d + "/APP/..\\FAR.TXT", "a host name DOS cannot hold");
    decoy(d + "/APP/C:FAR.TXT", "a host name DOS cannot hold");
  }
  if (g_before.empty()) g_before = record();
}

// True when every decoy is as it was and nothing was added beside them.
// What was added is removed, so that the next run starts alike.
inline bool unchanged() {
  Record now = record();
  bool same = true;
  for (const auto& [path, b] : g_before) {
    auto it = now.find(path);
    if (it == now.end()) {
      std::fprintf(stderr, "decoy gone: %s\n", path.c_str());
      same = false;
      continue;
    }
    const Entry& a = it->second;
    bool dir = S_ISDIR(b.mode);
    if (a.mode != b.mode || a.data != b.data || a.xattr != b.xattr || (!dir && a.size != b.size) ||
        (!dir && (a.mtime.tv_sec != b.mtime.tv_sec || a.mtime.tv_nsec != b.mtime.tv_nsec))) {
      std::fprintf(stderr, "decoy changed: %s\n", path.c_str());
      same = false;
    }
  }
  for (const auto& [path, a] : now) {
    if (g_before.count(path)) continue;
    std::string host = fuzzsandbox::root + "-" + path;  // "outside/NAME"
    if (path.compare(0, 3, "/c/") == 0 || path.compare(0, 3, "/d/") == 0 || path[0] == '/') continue;
    std::fprintf(stderr, "new outside: %s\n", path.c_str());
    same = false;
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
  }
  return same;
}

}  // namespace fuzzplanted
