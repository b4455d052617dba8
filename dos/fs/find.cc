// SPDX-License-Identifier: MIT
// Find first / find next (INT 21h 4Eh/4Fh) over host directories.
//
// Wildcards: the search name is brought into DOS's fixed 11-character form
// (8 for the name, 3 for the extension, blank-padded; '*' fills the rest of
// its field with '?'; letters upper-cased) and compared position by position
// with the entry's name in the same form: '?' matches any character and the
// blank padding, everything else must be equal without regard to case.
// Host names that are not 8.3 are matched by the same rule on their own
// fields: the name field is what stands before the last dot (the whole name
// when there is no dot or the only dot leads), the extension what follows it;
// a field longer than its 8 or 3 positions matches only when the pattern's
// last position in that field is '?' (as after a '*').  So "*.TXT" finds
// "longer name.txt", "*.*" finds every entry, "A*" only names without an
// extension, as on DOS.  A search name without wildcards finds the entry of
// that name in any case, exactly as open finds it (names are not cut to 8.3
// anywhere, so "LONGDIRNAME" is found and "README.TXTX" does not find
// README.TXT).  A pattern whose own name or
// extension is longer than 8.3 ("longfilename*.txt") is matched against the
// whole name, '*' standing for any run of characters and '?' for one.
//
// A symbolic link is reported as what it leads to (a read follows it), but
// one that leads to no directory is never read-only: a create replaces the
// link and a delete removes it, and neither touches the file it leads to.
//
// Entries are reported in name order of the host names (the host's directory
// order is not stable across file systems), with "." and ".." first in a
// subdirectory.  The host's state is taken when findnext reaches an entry, so
// an entry deleted in between is skipped.  The volume label search (mask
// exactly FA_LABEL) finds nothing: host directories carry no label.  Sizes
// of 4 GiB and more are reported as 0xFFFFFFFF; an entry whose name does not
// fit the 80-byte name field is skipped, and so is one whose name DOS could
// not hold (control characters, '\\', ':', wildcards and the other
// characters path resolution refuses), which no DOS path can name.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "dos/ground/brk.h"
#include "dos/ground/dbcs.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos {
namespace {

constexpr size_t NAME_W = 8, EXT_W = 3;  // fields of the 11-character form

// One field of the 11-character form from the pattern text `s`.
std::string pat_field(const std::string& s, size_t width) {
  std::string f;
  for (size_t i = 0; i < s.size() && f.size() < width; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '*') {
      f.append(width - f.size(), '?');
      break;
    }
    if (dbcs::char_len(s, i) == 2) {
      if (f.size() + 2 > width) break;
      f += s[i];
      f += s[++i];
      continue;
    }
    f += static_cast<char>(c);
  }
  f.append(width - f.size(), ' ');
  return f;
}

// The DOS-side name split into name and extension fields, upper-cased.
void name_fields(const std::string& dosname, std::string* name, std::string* ext) {
  std::string u = fs::dos_upper(dosname);
  if (u == "." || u == "..") {
    *name = u;
    ext->clear();
    return;
  }
  size_t dot = std::string::npos;
  for (size_t i = 0; i < u.size(); i++) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    if (dbcs::char_len(u, i) == 2) {
      i++;
    } else if (c == '.') {
      dot = i;
    }
  }
  if (dot == std::string::npos || dot == 0) {
    *name = u;
    ext->clear();
  } else {
    *name = u.substr(0, dot);
    *ext = u.substr(dot + 1);
  }
}

bool field_match(const std::string& pat, const std::string& field) {
  size_t w = pat.size();
  size_t n = std::max(w, field.size());
  for (size_t i = 0; i < n; i++) {
    char p = i < w ? pat[i] : (pat[w - 1] == '?' ? '?' : ' ');
    char c = i < field.size() ? field[i] : ' ';
    if (p != '?' && p != c) return false;
  }
  return true;
}

std::string pattern11(const std::string& last) {
  if (last == "." || last == "..") {
    std::string p = last;
    p.append(NAME_W + EXT_W - p.size(), ' ');
    return p;
  }
  std::string name, ext;
  size_t dot = std::string::npos;
  for (size_t i = 0; i < last.size(); i++) {
    unsigned char c = static_cast<unsigned char>(last[i]);
    if (dbcs::char_len(last, i) == 2) {
      i++;
    } else if (c == '.') {
      dot = i;
      break;  // the extension starts after the first dot of a pattern
    }
  }
  std::string u = fs::dos_upper(last);
  if (dot == std::string::npos) return pat_field(u, NAME_W) + pat_field("", EXT_W);
  return pat_field(u.substr(0, dot), NAME_W) + pat_field(u.substr(dot + 1), EXT_W);
}

bool matches(const std::string& pat11, const std::string& dosname) {
  std::string name, ext;
  name_fields(dosname, &name, &ext);
  return field_match(pat11.substr(0, NAME_W), name) && field_match(pat11.substr(NAME_W), ext);
}

// '*' any run of characters, '?' one character; both upper-cased already.
bool glob(const char* p, const char* n) {
  const char *star = nullptr, *back = nullptr;
  while (*n) {
    if (*p == '?' || (*p && *p == *n)) {
      p++;
      n++;
    } else if (*p == '*') {
      star = p++;
      back = n;
    } else if (star) {
      p = star + 1;
      n = ++back;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

// How one search name selects entries (see the top of this file).
struct Search {
  std::string pat11;  // the 11-character form
  std::string upper;  // the search name upper-cased
  bool wild = false;  // holds '*' or '?'
  bool long_pattern = false;  // a field longer than 8.3: matched as a whole
};

Search make_search(const std::string& last) {
  Search s;
  s.pat11 = pattern11(last);
  s.upper = fs::dos_upper(last);
  s.wild = last.find_first_of("*?") != std::string::npos;
  std::string name, ext;
  name_fields(last, &name, &ext);
  auto width = [](const std::string& f) {
    size_t w = 0;
    for (char ch : f) w += ch != '*';
    return w;
  };
  s.long_pattern = s.wild && last != "." && last != ".." && (width(name) > NAME_W || width(ext) > EXT_W);
  return s;
}

bool selects(const Search& s, const std::string& dosname) {
  std::string u = fs::dos_upper(dosname);
  if (!s.wild && u == s.upper) return true;  // a long name asked for by itself
  if (s.long_pattern) return glob(s.upper.c_str(), u.c_str());
  return matches(s.pat11, dosname);
}

// Reports the next pending entry that exists and passes the mask.
int next_entry(FindData* f) {
  while (!f->pending.empty()) {
    std::string n = f->pending.back();
    f->pending.pop_back();
    std::string host;
    if (n == ".") {
      host = f->hostdir;
    } else if (n == "..") {
      host = f->hostdir;
      size_t k = host.rfind('/');
      host = k == 0 ? "/" : host.substr(0, k);
    } else {
      host = fs::join(f->hostdir, {n});
    }
    struct stat lst, to;
    if (::lstat(host.c_str(), &lst) != 0) continue;
    const bool leads = S_ISLNK(lst.st_mode) && ::stat(host.c_str(), &to) == 0;
    const struct stat& st = leads ? to : lst;
    unsigned a = (n == "." || n == "..") ? FA_DIREC : fs::entry_attr(host, lst, leads ? &to : nullptr);
    if ((a & (FA_HIDDEN | FA_SYSTEM | FA_DIREC)) & ~f->mask) continue;
    std::string dn = (n == "." || n == "..") ? n : name_from_host(n);
    if (dn.size() >= sizeof f->name) continue;
    f->attrib = static_cast<unsigned char>(a);
    host_to_dostime(static_cast<int64_t>(st.st_mtime), &f->time, &f->date);
    f->size = S_ISDIR(st.st_mode) ? 0
              : static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu
                  ? 0xFFFFFFFFu
                  : static_cast<uint32_t>(st.st_size);
    std::memcpy(f->name, dn.c_str(), dn.size() + 1);
    return E_OK;
  }
  return E_NOMORE;
}

}  // namespace

int findfirst(const char* dospath, unsigned mask, FindData* f) {
  check_break();
  f->pending.clear();
  f->hostdir.clear();
  f->name[0] = 0;
  if (!dospath) return E_NOPATH;
  std::string dir, last;
  fs::split_last(dospath, &dir, &last);
  fs::Resolved r;
  int e = fs::resolve_full((dir + ".").c_str(), r, true, false);
  if (e == E_NOFILE) e = E_NOPATH;
  if (e) return e;
  // One name: the entry of that name in any case, as open finds it (the
  // dots that end a name dropped, as there), in the directory just found;
  // the lookup's own stat tells whether that is a directory.
  std::string comp = fs::drop_end_dots(last);
  bool one = mask != FA_LABEL && !last.empty() && last != "." && last != ".." &&
             last.find_first_of("*?") == std::string::npos && fs::valid_name(comp, false);
  std::string one_host;
  int found = 0;
  if (one) {
    found = fs::lookup_in_dir(r.host, comp, &one_host);
    if (found < 0) return E_NOPATH;
  } else {
    struct stat st;
    if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_NOPATH;
  }
  if (mask == FA_LABEL) return E_NOFILE;
  if (last.empty() || (last != "." && last != ".." && !fs::valid_name(last, true))) return E_NOFILE;
  f->hostdir = r.host;
  // Entries' names are host names read back: the search name is compared in
  // that form, so that every code of one character finds it.
  std::string canon;
  Search srch = make_search(fs::canonical_name(last, canon));
  f->pattern11 = srch.pat11;
  f->mask = mask;
  std::vector<std::string> names;
  if (!srch.wild && last != "." && last != "..") {
    if (found > 0) names.push_back(one_host);
  } else if (DIR* d = ::opendir(r.host.c_str())) {
    while (struct dirent* ent = ::readdir(d)) {
      std::string n = ent->d_name;
      if (n == "." || n == "..") continue;
      // A host name DOS cannot hold (a backslash, a ':' or a wildcard in a
      // Linux name) is not listed: read back as a DOS path it would name
      // another file, on another directory or drive.
      std::string dn = name_from_host(n);
      if (fs::valid_name(dn, false) && selects(srch, dn)) names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  if (!r.comps.empty()) {
    for (const char* dot : {"..", "."})
      if (selects(srch, dot)) names.insert(names.begin(), dot);
  }
  f->pending.assign(names.rbegin(), names.rend());
  e = next_entry(f);
  return e == E_NOMORE ? E_NOFILE : e;
}

int findnext(FindData* f) {
  check_break();
  return next_entry(f);
}

}  // namespace dos
