// SPDX-License-Identifier: MIT
// Drives, current directories, DOS path resolution and name conversion.
//
// A drive is a host directory named in DOSDRIVE_<L> (Z: is "/" unless said
// otherwise).  The mapping is looked up in the environment again whenever
// the environment has changed (EnvNames), so a change through setenv takes
// effect at once and children inherit it, while a name costs the same
// however large the environment is; the real path of each root is cached
// per environment value.  A letter mapped to something that is not a
// directory is a drive that does not exist; the first service that names
// such a drive says on the standard error stream which variable and which
// host path are wrong, and why (missing, a file, empty, a "~" the shell left
// alone, a lower-case letter), once for each value in a program.
//
// The current drive is the one a set_drive chose, while the host's current
// directory stays below its root; otherwise the drive whose root is the
// longest prefix of the host's current directory (the lowest letter on a
// tie).  When the host's directory is on no drive at all, the first existing
// drive is current, at its own current directory, and relative names resolve
// there.
#include "dos/fs/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dos/ground/brk.h"
#include "dos/ground/codepage.h"
#include "dos/ground/dbcs.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
#include "dos/fs/fsint.h"
#include "dos/screen/conio.h"

namespace dos {
namespace {

constexpr int NDRIVES = 26;

struct RootCache {
  std::string value;  // the DOSDRIVE_<L> value the root was made from
  std::string root;   // its real path, "" when it is no directory
  std::string why;    // why a value that is set gives no root
  bool valid = false;
  unsigned long generation = 0;  // of the environment it was checked against
};
std::array<RootCache, NDRIVES> g_roots;
std::array<std::string, NDRIVES> g_cwd;  // host-relative current directory ("" = root)
std::array<bool, NDRIVES> g_cwd_known{};
int g_selected = -1;  // the drive set_drive chose

std::string letter_var(const char* prefix, int d) {
  std::string s = prefix;
  s += static_cast<char>('A' + d);
  return s;
}

// DOSDRIVE_A..Z, looked up again only after the environment changed (a
// relative name asks for every drive's root); DOSNAMES too, whose value
// names_as_bytes() reads: a change of it changes how every name resolves,
// and so moves resolve_epoch.
EnvNames& env_names() {
  static EnvNames names([] {
    std::vector<std::string> v;
    for (int d = 0; d < NDRIVES; d++) v.push_back(letter_var("DOSDRIVE_", d));
    v.push_back("DOSNAMES");
    return v;
  }());
  return names;
}

// The real host directory of drive d, or "".
const std::string& root_of(int d) {
  static const std::string none;
  if (d < 0 || d >= NDRIVES) return none;
  RootCache& c = g_roots[d];
  EnvNames& env = env_names();
  env.refresh();
  if (c.valid && c.generation == env.generation()) return c.root;
  c.generation = env.generation();
  const char* v = env.value(static_cast<size_t>(d));
  std::string value = v ? v : (d == 25 ? "/" : "");
  if (c.valid && c.value == value) return c.root;
  std::string root, why;
  if (!value.empty()) {
    char buf[PATH_MAX];
    struct stat st;
    if (!realpath(value.c_str(), buf) || ::stat(buf, &st) != 0)
      why = errno == ENOENT ? "no such directory" : errno == ENOTDIR ? "not a directory" : std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
      why = "not a directory";
    else
      root = buf;
  }
  // A root that is missing now may appear later: cache only real ones.
  c.value = value;
  c.root = root;
  c.why = why;
  c.valid = !root.empty() || value.empty();
  return c.root;
}

std::array<std::string, NDRIVES> g_told;  // the mapping last reported for each drive

// The root of drive d as root_of gives it, for a service that names the
// drive: when the drive's variable is set but gives no directory (or only
// its lower-case twin is set), the standard error stream is told which
// variable and host path are wrong, once per value.
std::string named_root(int d) {
  std::string root = root_of(d);
  if (!root.empty() || d < 0 || d >= NDRIVES) return root;
  const std::string var = letter_var("DOSDRIVE_", d);
  const char* v = ::getenv(var.c_str());
  std::string note;
  if (!v) {
    std::string lower = var;
    lower.back() = static_cast<char>(lower.back() - 'A' + 'a');
    if (!::getenv(lower.c_str())) return root;  // not mapped: simply no such drive
    note = lower + " is set, but drive " + var.back() + ": is mapped by " + var +
           " (an upper-case letter)";
  } else if (!*v) {
    note = var + " is empty";
  } else {
    note = var + "=" + v + ": " + g_roots[d].why;
    if (v[0] == '~')
      note += " (the shell replaces ~ only outside quotes: write $HOME instead)";
  }
  note += "; drive ";
  note += var.back();
  note += ": does not exist\n";
  if (g_told[d] == note) return root;
  g_told[d] = note;
  std_write(2, note.data(), note.size());
  return root;
}

// The host's current directory, asked once and again only after the layer
// changed it (nothing else in a program of the kit does).
std::string g_host_cwd;  // "" = not known

const std::string& host_cwd() {
  if (!g_host_cwd.empty()) return g_host_cwd;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return g_host_cwd;
  g_host_cwd = buf;
  return g_host_cwd;
}

// The part of `path` below `root` ("" at the root itself); false when path
// is not below root.
bool below(const std::string& root, const std::string& path, std::string* rel) {
  if (root.empty() || path.empty()) return false;
  if (root == "/") {
    *rel = path.substr(1);
    return true;
  }
  if (path == root) {
    rel->clear();
    return true;
  }
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    *rel = path.substr(root.size() + 1);
    return true;
  }
  return false;
}

std::vector<std::string> split_host(const std::string& rel) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    if (j > i) v.push_back(rel.substr(i, j - i));
    i = j + 1;
  }
  return v;
}

// The last answer of find_current, for the same host directory, drive
// choice and environment (every relative name asks).
struct CurrentMemo {
  bool valid = false;
  std::string cwd;
  int selected = -1;
  unsigned long generation = 0;
  int drive = -1;
  std::string rel;
};
CurrentMemo g_current;

int find_current(const std::string& cwd, std::string* rel);

// The current drive and, for it, its current directory relative to its root.
int current(std::string* rel) {
  const std::string& cwd = host_cwd();
  EnvNames& env = env_names();
  env.refresh();
  CurrentMemo& m = g_current;
  if (m.valid && m.selected == g_selected && m.generation == env.generation() && m.cwd == cwd) {
    if (rel) *rel = m.rel;
    return m.drive;
  }
  int selected = g_selected;
  std::string r;
  int d = find_current(cwd, &r);
  // Only an answer from the drives' roots holds while nothing changes; one
  // that follows a drive's own current directory is worked out each time.
  m.valid = g_selected == selected && !cwd.empty();
  m.cwd = cwd;
  m.selected = selected;
  m.generation = env.generation();
  m.drive = d;
  m.rel = r;
  if (rel) *rel = r;
  return d;
}

int find_current(const std::string& cwd, std::string* rel) {
  std::string r;
  if (g_selected >= 0) {
    const std::string& root = root_of(g_selected);
    if (below(root, cwd, &r)) {
      if (rel) *rel = r;
      return g_selected;
    }
    g_selected = -1;
  }
  int best = -1;
  size_t bestlen = 0;
  for (int d = 0; d < NDRIVES; d++) {
    const std::string& root = root_of(d);
    if (below(root, cwd, &r) && (best < 0 || root.size() > bestlen)) {
      best = d;
      bestlen = root.size();
      if (rel) *rel = r;
    }
  }
  if (best >= 0) return best;
  // The host's directory is on no drive: the first drive there is.
  for (int d = 0; d < NDRIVES; d++) {
    if (!root_of(d).empty()) {
      g_selected = d;
      if (rel) {
        *rel = g_cwd_known[d] ? g_cwd[d] : "";
      }
      return d;
    }
  }
  if (rel) rel->clear();
  return 25;
}

bool bad_char(unsigned char c, bool wild_ok) {
  if (c < 0x20) return true;
  if ((c == '*' || c == '?') && wild_ok) return false;
  return std::strchr("\"*+,/:;<=>?[]|\\", c) != nullptr;
}

}  // namespace

namespace fs {
bool valid_name(const std::string& s, bool wild_ok);
}

namespace {

bool valid_component(const std::string& s, bool wild_ok) { return fs::valid_name(s, wild_ok); }

}  // namespace

// A component's bytes are all ones DOS takes in a name.
bool fs::valid_name(const std::string& s, bool wild_ok) {
  if (s.empty()) return false;
  if (s.find_first_not_of('.') == std::string::npos) return false;  // "..." and more
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (dbcs::char_len(s, i) == 2) {
      // The trail byte may be anything but '/', which no host name can
      // hold: the host would take it for a separator that DOS does not see.
      if (s[++i] == '/') return false;
      continue;
    }
    if (bad_char(c, wild_ok)) return false;
  }
  return true;
}

namespace {

// Splits the part of a DOS path after the drive into components at '\\' and
// '/', double-byte aware.  Sets *absolute when it starts with a separator.
// False when a component is empty between two separators.
bool split_dos(const std::string& p, std::vector<std::string>* comps, bool* absolute) {
  comps->clear();
  size_t i = 0;
  *absolute = !p.empty() && dbcs::is_separator(static_cast<unsigned char>(p[0]));
  if (*absolute) i = 1;
  std::string cur;
  for (; i < p.size(); i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (dbcs::char_len(p, i) == 2) {
      cur += p[i];
      cur += p[++i];
      continue;
    }
    if (dbcs::is_separator(c)) {
      if (cur.empty()) return false;
      comps->push_back(cur);
      cur.clear();
      continue;
    }
    cur += p[i];
  }
  // One trailing separator is taken as naming the directory itself.
  if (!cur.empty()) comps->push_back(cur);
  return true;
}

// ---- name conversion ----

bool all_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string name_to_host(const std::string& dosname) {
  if (all_ascii(dosname) || names_as_bytes()) return dosname;
  std::string out;
  for (size_t i = 0; i < dosname.size();) {
    unsigned char c = static_cast<unsigned char>(dosname[i]);
    size_t n = dbcs::char_len(dosname, i);
    if (c < 0x80) {
      out += dosname[i];
    } else if (!cp::cp932_to_utf8(dosname.data() + i, n, &out)) {
      out.append(dosname, i, n);  // no counterpart: the bytes stay
    }
    i += n;
  }
  return out;
}

std::string name_from_host(const std::string& hostname) {
  if (all_ascii(hostname) || names_as_bytes()) return hostname;
  std::string out;
  utf8_to_dos(hostname, &out);
  return out;
}

size_t utf8_to_dos(const std::string& host, std::string* dos) {
  size_t first = std::string::npos;
  std::string ch;
  dos->clear();
  for (size_t i = 0; i < host.size();) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      *dos += host[i++];
      continue;
    }
    size_t n = cp::utf8_char_len(host.data() + i, host.size() - i);
    if (n == 0) {
      if (first == std::string::npos) first = i;
      *dos += host[i++];  // not UTF-8: the byte stays
      continue;
    }
    // A character that would come out as plain ASCII (the yen sign as 0x5C,
    // the overline as '~') keeps its bytes: it must never turn into a
    // separator or another character of the name's syntax.
    ch.clear();
    if (cp::utf8_to_cp932(host.data() + i, n, &ch) &&
        !(ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80)) {
      *dos += ch;
    } else {
      if (first == std::string::npos) first = i;
      dos->append(host, i, n);
    }
    i += n;
  }
  return first;
}

namespace fs {

const std::string& canonical_name(const std::string& dosname, std::string& buf) {
  if (all_ascii(dosname)) return dosname;
  buf = name_from_host(name_to_host(dosname));
  return buf;
}

std::string dos_upper(const std::string& s) {
  std::string r = s;
  for (size_t i = 0; i < r.size(); i++) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (dbcs::char_len(r, i) == 2) {
      i++;
    } else if (c >= 'a' && c <= 'z') {
      r[i] = static_cast<char>(c - 32);
    }
  }
  return r;
}

std::string join(const std::string& root, const std::vector<std::string>& comps) {
  std::string h = root;
  for (const auto& c : comps) {
    if (h.empty() || h.back() != '/') h += '/';
    h += c;
  }
  return h;
}

void split_last(const std::string& p, std::string* dir, std::string* last) {
  size_t cut = 0;
  if (p.size() >= 2 && p[1] == ':' && static_cast<unsigned char>(p[0]) < 0x80) cut = 2;
  for (size_t i = cut; i < p.size(); i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (dbcs::char_len(p, i) == 2) {
      i++;
    } else if (dbcs::is_separator(c)) {
      cut = i + 1;
    }
  }
  *dir = p.substr(0, cut);
  *last = p.substr(cut);
}

// DOS drops the dots that end a name ("README." is README).
std::string drop_end_dots(const std::string& name) {
  std::string comp = name;
  size_t end = 0;
  for (size_t k = 0; k < comp.size(); k++) {
    if (dbcs::char_len(comp, k) == 2) {
      end = ++k + 1;
    } else if (comp[k] != '.') {
      end = k + 1;
    }
  }
  if (end > 0) comp.resize(end);
  return comp;
}

int resolve_full(const char* dospath, Resolved& r, bool must_exist, bool allow_wild) {
  check_break();
  if (!dospath || !*dospath) return E_NOPATH;
  std::string p = dospath;
  std::string rel;
  int cur = -1;  // found only when a relative path needs it
  int d = -1;
  unsigned char c0 = static_cast<unsigned char>(p[0]);
  if (p.size() >= 2 && p[1] == ':' && c0 < 0x80) {
    if (!((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) return E_BADDRIVE;
    d = (c0 & ~0x20) - 'A';
    p.erase(0, 2);
  }
  bool absolute = !p.empty() && dbcs::is_separator(static_cast<unsigned char>(p[0]));
  if (d < 0 || !absolute) {
    cur = current(&rel);
    if (d < 0) d = cur;
  }
  std::string root = named_root(d);
  if (root.empty()) return E_BADDRIVE;
  std::vector<std::string> parts;
  if (!split_dos(p, &parts, &absolute)) return E_NOPATH;
  r.drive = d;
  r.comps.clear();
  if (!absolute) {
    if (d == cur) {
      r.comps = split_host(rel);
    } else {
      // The drive's own current directory.
      if (!g_cwd_known[d]) {
        g_cwd_known[d] = true;
        g_cwd[d].clear();
        const char* v = ::getenv(letter_var("DOSCWD_", d).c_str());
        if (v && *v) {
          std::string path = std::string(1, static_cast<char>('A' + d)) + ":" +
                             (dbcs::is_separator(static_cast<unsigned char>(v[0])) ? "" : "\\") + v;
          Resolved c;
          struct stat st;
          if (resolve_full(path.c_str(), c, true, false) == E_OK &&
              ::stat(c.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string h;
            for (size_t k = 0; k < c.comps.size(); k++) h += (k ? "/" : "") + c.comps[k];
            g_cwd[d] = h;
          }
        }
      }
      r.comps = split_host(g_cwd[d]);
      // A directory that went away since: its drive's root.
      struct stat st;
      if (::stat(join(root, r.comps).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        r.comps.clear();
        g_cwd[d].clear();
        fs::bump_epoch();
      }
    }
  }
  r.exists = true;
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string& raw = parts[i];
    bool last = i + 1 == parts.size();
    if (raw == ".") continue;
    if (raw == "..") {
      if (!r.comps.empty()) r.comps.pop_back();
      continue;
    }
    std::string comp = drop_end_dots(raw);
    if (!valid_component(comp, allow_wild && last)) {
      return last ? (must_exist ? E_NOFILE : E_ACCESS) : E_NOPATH;
    }
    std::string dir = join(root, r.comps);
    if (last && allow_wild && comp.find_first_of("*?") != std::string::npos) {
      r.comps.push_back(name_to_host(comp));
      r.exists = false;
      break;
    }
    std::string h;
    unsigned char type;
    if (lookup(dir, comp, &h, &type)) {
      r.comps.push_back(h);
      // A directory as listed needs no stat: a change to it changes its
      // parent's stamp, which the lookup checked.
      if (!last && type != DT_DIR) {
        struct stat st;
        if (::stat(join(root, r.comps).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_NOPATH;
      }
    } else if (last && !must_exist) {
      r.comps.push_back(name_to_host(comp));
      r.exists = false;
    } else {
      return last ? E_NOFILE : E_NOPATH;
    }
  }
  r.host = join(root, r.comps);
  return E_OK;
}

void cwd_exports(std::vector<std::string>* set, std::vector<std::string>* unset) {
  int cur = current(nullptr);
  for (int d = 0; d < NDRIVES; d++) {
    std::string name = letter_var("DOSCWD_", d);
    if (d == cur || root_of(d).empty() || !g_cwd_known[d]) {
      // Unknown: whatever the environment says stands, except for the
      // current drive, whose directory the child's host directory gives.
      if (d == cur) unset->push_back(name);
      continue;
    }
    std::string v = "\\";
    auto comps = split_host(g_cwd[d]);
    for (size_t k = 0; k < comps.size(); k++) v += (k ? "\\" : "") + name_from_host(comps[k]);
    set->push_back(name + "=" + v);
  }
}

namespace {
unsigned long g_epoch = 0;
}  // namespace

void bump_epoch() { g_epoch++; }

unsigned long resolve_epoch() {
  EnvNames& env = env_names();
  env.refresh();
  return g_epoch + env.generation();  // both only grow
}

void cwd_changed() {
  g_host_cwd.clear();
  bump_epoch();
}

void forget_drives() {
  cache_forget();
  bump_epoch();
  g_current = {};
  g_host_cwd.clear();
  g_roots = {};
  g_told = {};
  g_cwd = {};
  g_cwd_known = {};
  g_selected = -1;
}

std::string child_cwd() {
  std::string rel;
  int d = current(&rel);
  return join(root_of(d), split_host(rel));
}

}  // namespace fs

int get_drive() {
  check_break();
  return current(nullptr);
}

bool drive_exists(int drive) { return !named_root(drive).empty(); }

std::string drive_root(int drive) { return named_root(drive); }

int set_drive(int drive) {
  check_break();
  std::string root = named_root(drive);
  if (root.empty()) return E_BADDRIVE;
  std::string rel;
  int cur = current(&rel);
  if (cur == drive) {
    g_selected = drive;
    return E_OK;
  }
  g_cwd[cur] = rel;
  g_cwd_known[cur] = true;
  // Where the drive stands (its DOSCWD_<L> the first time).
  fs::Resolved r;
  std::string here = std::string(1, static_cast<char>('A' + drive)) + ":.";
  std::string target = root;
  if (fs::resolve_full(here.c_str(), r, true, false) == E_OK) target = r.host;
  g_host_cwd.clear();
  fs::bump_epoch();
  if (::chdir(target.c_str()) != 0) {
    if (::chdir(root.c_str()) != 0) return from_errno(errno);
    g_cwd[drive].clear();
  }
  g_selected = drive;
  return E_OK;
}

int getcwd(int drive, char* buf, int size) {
  check_break();
  std::string rel;
  int cur = current(&rel);
  int d = drive == 0 ? cur : drive - 1;
  if (d < 0 || d >= NDRIVES || named_root(d).empty()) return E_BADDRIVE;
  if (d != cur) {
    fs::Resolved r;
    std::string here = std::string(1, static_cast<char>('A' + d)) + ":.";
    if (fs::resolve_full(here.c_str(), r, true, false) != E_OK) return E_BADDRIVE;
    rel.clear();
    for (size_t k = 0; k < r.comps.size(); k++) rel += (k ? "/" : "") + r.comps[k];
  }
  std::string out;
  auto comps = split_host(rel);
  for (size_t k = 0; k < comps.size(); k++) out += (k ? "\\" : "") + name_from_host(comps[k]);
  if (!buf || size <= 0 || out.size() + 1 > static_cast<size_t>(size)) return E_RANGE;
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return E_OK;
}

int chdir(const char* dospath) {
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e == E_NOFILE) e = E_NOPATH;
  if (e) return e;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_NOPATH;
  std::string rel;
  int cur = current(&rel);
  fs::bump_epoch();
  if (r.drive == cur) {
    g_host_cwd.clear();
    if (::chdir(r.host.c_str()) != 0) return errno == ENOENT ? E_NOPATH : from_errno(errno);
    return E_OK;
  }
  std::string h;
  for (size_t k = 0; k < r.comps.size(); k++) h += (k ? "/" : "") + r.comps[k];
  g_cwd[r.drive] = h;
  g_cwd_known[r.drive] = true;
  return E_OK;
}

int resolve(const char* dospath, std::string& host, bool must_exist, bool allow_wild) {
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, must_exist, allow_wild);
  if (e == E_OK) host = r.host;
  return e;
}

const char* device_name(const char* dospath) {
  if (!dospath) return nullptr;
  std::string dir, last;
  fs::split_last(dospath, &dir, &last);
  if (!last.empty() && last.back() == ':') last.pop_back();
  size_t dot = last.find('.');
  if (dot == std::string::npos) dot = last.size();
  if (dot != 3 && dot != 4) return nullptr;  // every device name has 3 or 4 letters
  std::string base = fs::dos_upper(last.substr(0, dot));
  static const char* const names[] = {"CON",  "NUL",  "PRN",  "AUX",  "COM1", "COM2",
                                      "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  for (const char* n : names)
    if (base == n) return n;
  return nullptr;
}

}  // namespace dos
