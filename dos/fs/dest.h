// SPDX-License-Identifier: MIT
// The place where one file is restored, resolved once for every step of
// its restore: whether it is the file being read, whether its directories
// are there, what stands there now, the create, the stamp and attributes
// (the last two through the stream's handle).
//
// A restore of many members resolves each output path once, not once per
// step, and checks the directory it writes into once: resolve() takes the
// directory from the last resolve when its DOS spelling is the same and
// nothing has changed how names resolve (resolve_epoch), and the directory
// the no-follow walk keeps is still the one on the path.  The directory
// cache is then known true from the walk's watch of that directory (on a
// local file system: nothing but the layer's own files made there since the
// last check), else from one fstat of it, which also takes the stamp of
// the layer's own last change.  So a file costs one look at its directory
// (a read of the watch that finds nothing, or the fstat), its create,
// write, stamp, attributes and close.  A directory on the way that another
// program gives a case twin while a run goes on is seen once the kept
// directory is walked to again, not at once.
//
// Paths off the common way (a device name, a name DOS refuses, a directory
// on the path that is missing, a link on the way, a drive's root) are
// handled as the path-based services handle them: quick() is false, and
// each step below asks those services with the path.
#pragma once

#include <sys/stat.h>

#include <string>

#include "dos/fs/file.h"

namespace dos {

class Dest {
 public:
  // Resolves `dospath`, the file about to be restored, for the steps below
  // (each uses what this call found; call it again after anything made or
  // changed on the path).
  void resolve(const char* dospath);

  // The common way was taken: every directory on the path is there, and
  // the entry is known.
  bool quick() const { return quick_; }
  // An entry of the file's name is there (in any case), as find first with
  // attributes 1Fh finds it.
  bool exists();
  // Its DOS attributes (only when exists()).
  unsigned attr();
  // Whether it is read-only (only when exists()), without reading the
  // extended attribute of a regular file.
  bool read_only();
  // Whether it is the file open at `handle` (the same host file).
  bool is_open_at(int handle);
  // Opens it for writing ("wb"), made or truncated, never through a link
  // and never into another file (see sopen).  nullptr with *err set.
  Stream* create(int* err);

 private:
  std::string path_;         // the DOS path
  bool quick_ = false;
  bool found_ = false;       // the lookup found the entry
  std::string host_;         // its host path
  std::string name_;         // its host name
  int dirfd_ = -1;           // the walk's descriptor of its directory (borrowed)
  unsigned long walk_ = 0;   // walk_generation() when dirfd_ was lent
  struct stat lst_ {};       // the entry as lstat shows it (found_)
  struct stat st_ {};        // ... and as stat shows it (a link followed)
  bool st_ok_ = false;       // st_ holds the stat of what the entry leads to
  bool attr_known_ = false;
  unsigned attr_ = 0;
};

}  // namespace dos
