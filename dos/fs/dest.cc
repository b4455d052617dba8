// SPDX-License-Identifier: MIT
// The place of one restored file, resolved once (see dest.h).
#include "dos/fs/dest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "dos/fs/dir.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"
#include "dos/ground/brk.h"
#include "dos/ground/doserr.h"

namespace dos {
namespace {

// The directory part of the last path resolved, as the next one with the
// same spelling may take it again (under the same resolve_epoch).
struct LastDir {
  bool valid = false;
  std::string dos;           // the DOS spelling, up to and with the last separator
  unsigned long epoch = 0;
  fs::Resolved dir;          // the directory itself (its components below the root)
  std::string host;          // its host path
};
LastDir g_dir;

}  // namespace

void Dest::resolve(const char* dospath) {
  *this = Dest();
  path_ = dospath ? dospath : "";
  check_break();
  if (path_.empty() || device_name(dospath)) return;
  std::string dir, last;
  fs::split_last(path_, &dir, &last);
  const std::string comp = fs::drop_end_dots(last);
  if (last == "." || last == ".." || !fs::valid_name(comp, false)) return;
  LastDir& d = g_dir;
  if (!d.valid || d.dos != dir || d.epoch != fs::resolve_epoch()) {
    d.valid = false;
    if (fs::resolve_full((dir + ".").c_str(), d.dir, true, false) != E_OK) return;
    d.dos = dir;
    d.epoch = fs::resolve_epoch();  // after the resolve, which may have moved it
    d.host = fs::join(drive_root(d.dir.drive), d.dir.comps);
    d.valid = true;
  }
  fs::Resolved r = d.dir;
  r.comps.push_back(name_to_host(comp));  // stands for the entry in the walk
  int dfd;
  if (fs::open_parent_quick(r, &dfd) != E_OK) return;  // a link on the way, a root: the path-based way
  fs::close_parent(dfd);  // the kept descriptor stays open: walk_ tells while it is lent
  std::string h;
  unsigned char type;
  // The watch of the kept directory may vouch for the cache; else one
  // fstat of it checks the cache, and the watch vouches from there on.
  int f = fs::kept_vouches(dfd) ? fs::lookup_in_table(d.host, comp, &h, &type) : -1;
  if (f < 0) {
    f = fs::lookup_at(d.host, dfd, comp, &h, &type);
    if (f < 0) {
      d.valid = false;
      return;
    }
    fs::kept_confirmed(dfd);
  }
  dirfd_ = dfd;
  walk_ = fs::walk_generation();
  name_ = f ? h : r.comps.back();
  host_ = fs::join(d.host, {name_});
  if (f && ::fstatat(dfd, name_.c_str(), &lst_, AT_SYMLINK_NOFOLLOW) == 0) {
    found_ = true;
    st_ = lst_;
    st_ok_ = !S_ISLNK(lst_.st_mode) || ::fstatat(dfd, name_.c_str(), &st_, 0) == 0;
  }
  quick_ = true;
}

bool Dest::exists() {
  if (quick_) return found_;
  FindData ff;
  if (findfirst(path_.c_str(), FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_LABEL | FA_DIREC, &ff) != E_OK) return false;
  attr_ = ff.attrib;
  attr_known_ = true;
  return true;
}

unsigned Dest::attr() {
  if (!attr_known_) {
    if (quick_) {
      attr_ = fs::entry_attr(host_, lst_, st_ok_ ? &st_ : nullptr);
      attr_known_ = true;
    } else {
      exists();
    }
  }
  return attr_;
}

bool Dest::read_only() {
  if (quick_ && S_ISREG(lst_.st_mode)) return fs::read_only_mode(lst_.st_mode);
  return (attr() & FA_RDONLY) != 0;
}

bool Dest::is_open_at(int handle) {
  if (!quick_) return same_file(handle, path_.c_str());
  uint64_t dev, ino;
  return found_ && st_ok_ && fs::handle_identity(handle, &dev, &ino) && dev == st_.st_dev && ino == st_.st_ino;
}

Stream* Dest::create(int* err) {
  // The directory lent at resolve() may have been given back since, to
  // another walk: then the path-based way.
  if (!quick_ || walk_ != fs::walk_generation()) return sopen(path_.c_str(), "wb", err);
  return fs::create_stream_at(dirfd_, host_, name_.c_str(), path_.c_str(), !found_, found_ ? &lst_ : nullptr, err);
}

}  // namespace dos
