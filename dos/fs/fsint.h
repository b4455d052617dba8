// SPDX-License-Identifier: MIT
// Internals shared by the host layer's file-system services (path, find,
// attributes, programs).  Not part of the layer's interface.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dos {
struct Stream;
}

namespace dos::fs {

// 'a'-'z' to upper case, never touching the trail byte of a double-byte character.
std::string dos_upper(const std::string& s);

// The form of DOS name `dosname` that the host name made from it reads
// back as.  Some code page 932 codes stand for the same character as
// another code, to which the host name converts back: the NEC-selected IBM
// extensions (lead bytes 0xED, 0xEE), NEC row 13's copies of row 2's
// symbols, the IBM extensions' copies of row 13 and row 2.  Names compare
// with host names' DOS forms in this form.  An ASCII name is its own form
// and is returned as it is; otherwise the result is `buf`, filled.
const std::string& canonical_name(const std::string& dosname, std::string& buf);

// A path component DOS takes: no control characters, none of
// '"' '*' '+' ',' '/' ':' ';' '<' '=' '>' '?' '[' ']' '|' '\\' (wildcards
// allowed when `wild_ok`), no lead byte followed by '/', not empty, not
// three or more dots alone.
bool valid_name(const std::string& s, bool wild_ok);

// A DOS path taken apart and found on the host.
struct Resolved {
  int drive = 0;                   // 0 = A
  std::vector<std::string> comps;  // host names below the drive's root
  std::string host;                // the host path
  bool exists = false;             // the last component exists on the host
};

// The work of dos::resolve, keeping the pieces.  See path.h for the rules.
int resolve_full(const char* dospath, Resolved& r, bool must_exist, bool allow_wild);

// `name` without the dots that end it, as DOS takes "README." for README
// (a name of dots alone stays as it is).
std::string drop_end_dots(const std::string& name);

// Opens the host directory that holds the entry `r` names (its drive's
// root, then r.comps without the last one), one component at a time with
// openat and O_NOFOLLOW, so that no symbolic link below the drive's root is
// followed.  *dirfd gets the descriptor.  E_OK;
// E_SPECIAL for a link (or a special file) on the way; E_NOPATH for a
// component that is no directory; E_ACCESS for the root itself (r.comps
// empty); else the host's error as a DOS code.  Used by every service that
// writes: a link planted in a destination never takes a write elsewhere.
// The descriptor may be the one the walk keeps for the next: the caller
// hands it back with close_parent, never with close.
int open_parent(const Resolved& r, int* dirfd);
void close_parent(int dirfd);
// As open_parent, but a kept directory still in use is known to be at its
// place from the kernel's reports of moves and removals (nofollow.cc)
// rather than asked at every call.  A removal of the kept directory itself
// may be reported late: the caller checks that it is not removed (fstat,
// st_nlink), as lookup_at does.
int open_parent_quick(const Resolved& r, int* dirfd);

// Joins a drive root and components below it into a host path.
std::string join(const std::string& root, const std::vector<std::string>& comps);

// Finds the entry of host directory `hostdir` whose DOS name is `dosname`
// without regard to case; of case twins, the first in byte order of the host
// names, whatever the spelling (see path.h).
// False when there is none.  *type (when given) gets the entry's d_type as
// the directory listed it (DT_UNKNOWN when not known).  Answered from the
// directory cache (dircache.cc), which one stat of the directory checks.
bool lookup(const std::string& hostdir, const std::string& dosname, std::string* hostname,
            unsigned char* type = nullptr);
// As lookup, in the directory open at `dirfd` (the walk's), whose
// freshness one fstat of the descriptor tells: -1 when it is no directory
// (or removed), else 1 found or 0 not.
int lookup_at(const std::string& hostdir, int dirfd, const std::string& dosname, std::string* hostname,
              unsigned char* type);
// As lookup, in a directory not yet known to be one: -1 when `hostdir` is
// no directory, else 1 found or 0 not (one stat, as lookup alone).
int lookup_in_dir(const std::string& hostdir, const std::string& dosname, std::string* hostname);

// What the layer changes itself, so that the cache stays true without a
// new read: the entry at host path `host` made (of d_type `type`) or
// removed, and a point after which anything may have changed (another
// program ran).  A directory the layer made is known to be empty.
void cache_added(const std::string& host, unsigned char type);
// As cache_added, without taking the directory's new stamp: for the kept
// directory whose watch vouches for the cache (kept_vouches); a later look
// by stamp reads the directory again.
void cache_added_quiet(const std::string& host, unsigned char type);
// As lookup, from the table as it is, without a stat: -1 when the
// directory has no table (or one read under another DOSNAMES).
int lookup_in_table(const std::string& hostdir, const std::string& dosname, std::string* hostname,
                    unsigned char* type);
void cache_removed(const std::string& host);
void cache_forget();
// Slots of the cache's tables that lookups have looked at so far (for
// tests: a lookup looks at about two, however its directory's names were
// chosen).
size_t cache_probes();
// Sets the most names the tables keep together, beyond which the least
// recently used are dropped (0: the built-in 256 Ki).  For tests, which
// cross it with small directories.
void cache_limit(size_t names);

// Splits a DOS path at its last separator ('\\' or '/', double-byte aware;
// else after a drive's ':'): `dir` keeps the separator ("C:\DEMO\", "C:",
// ""), `last` is the rest.
void split_last(const std::string& dospath, std::string* dir, std::string* last);

// DOS attributes of a host entry: read-only from the write bits (from the
// extended attribute for directories), hidden, system and archive from
// user.DOSATTRIB, directory from the host; without the extended attribute a
// file shows archive, a directory nothing more.
unsigned host_attr(const std::string& host, const struct stat& st);
// Whether a file of host mode `mode` is read-only for DOS: nobody may
// write it.  (A directory's read-only bit is its DOS attribute alone.)
inline bool read_only_mode(mode_t mode) { return (mode & 0222) == 0; }
// The attributes of the entry `host` as find first reports them, from its
// lstat `lst` and, for a symbolic link, the stat `to` of what it leads to
// (nullptr: it leads nowhere): a link shows as what it leads to, but one
// that leads to no directory is never read-only, since a create replaces
// the link and a delete removes it, and neither touches that file.
unsigned entry_attr(const std::string& host, const struct stat& lst, const struct stat* to);

// Sets the DOS attributes `attr` (read-only, hidden, system, archive) of
// the regular file open at `fd` through the descriptor (fchmod,
// fsetxattr), as setattr does; E_ACCESS for anything but a regular file
// with no other hard link.
int set_attr_fd(int fd, unsigned attr);
// As set_attr_fd, for a regular file with no other hard link that the
// layer has just made or opened itself, whose mode is `mode`: no fstat.
int set_attr_known(int fd, mode_t mode, unsigned attr);
// The umask of the process (the layer never changes it for long).
mode_t process_umask();

// The device and inode of the file open at `handle` (a disk stream's, as
// it was found when opened); false for none.
bool handle_identity(int handle, uint64_t* dev, uint64_t* ino);

// Creates or truncates the file `name` in the directory open at dirfd, as
// create_at in file.cc does (`seen`: its lstat as just taken, or nullptr;
// `absent`: not there when looked up), and opens a "wb" stream on it;
// `host` is its host path for the cache; `dospath` its DOS path (a .COM or
// .EXE is made executable).  nullptr with *err on failure.
Stream* create_stream_at(int dirfd, const std::string& host, const char* name, const char* dospath, bool absent,
                         const struct stat* seen, int* err);

// The attribute value held in a user.DOSATTRIB value (Wine's "0x%x" text or
// Samba's binary form); false when it holds none.
bool parse_dosattrib(const unsigned char* v, size_t n, unsigned* attr);

// The current directories of the drives other than the current one, as the
// environment entries DOSCWD_<L>=\DIR that children inherit; `unset` gets
// the names of drives at their root or current (to be dropped).
void cwd_exports(std::vector<std::string>* set, std::vector<std::string>* unset);

// The host directory where a child program starts: the current drive's
// current directory.
std::string child_cwd();

// The host's current directory was changed other than through the layer
// (a test standing somewhere else): it is asked again.
void cwd_changed();

// A number that changes whenever a name may resolve otherwise than before
// without the directories on its way changing: the cache forgotten, the
// current drive or directory changed, the drive map read anew.  What was
// resolved under one number may be used again under the same.
unsigned long resolve_epoch();
void bump_epoch();

// A number that changes whenever the directory the walk keeps open
// (open_parent) is closed for another.
unsigned long walk_generation();

// Whether dirfd is the kept directory and its watch reports its entries
// (nofollow.cc); whether, besides, nothing but the layer's own changes
// (kept_changed) has been reported there since the cache was last found
// true by a stat (kept_confirmed), so that it is true now.
bool kept_watched(int dirfd);
bool kept_vouches(int dirfd);
void kept_confirmed(int dirfd);
void kept_changed(int dirfd, const std::string& name);

// Forgets the drives' current directories and the drive set_drive chose, as
// a program starting afresh (for tests that run in one process).
void forget_drives();

}  // namespace dos::fs
