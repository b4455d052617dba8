// The directory cache behind name lookup: finding a DOS name in a host
// directory without regard to case, at a cost that does not grow with the
// directory.
//
// A directory is read once (one pass of readdir) into a table keyed by the
// DOS form of each name upper-cased; a lookup is then one hash probe.  The
// layer keeps the table true for what it changes itself: creat, mkdir,
// unlink and rmdir report the entries they add and remove (cache_added,
// cache_removed), and running another program drops every table
// (cache_forget), since the program may change any directory.
//
// Changes made by others are noticed through the directory's stamp: each
// lookup takes one stat of the directory and compares its device, inode,
// modification and change times with those of the table; any difference
// reads the directory again.  After one of its own changes the layer takes
// the directory's new stamp as the table's, unless the stamp is later than
// the moment the change returned (then another program changed it since,
// and the table is read again; a file server's clock running ahead is told
// apart: its stamps are later than the clock after the stat too).  What is left, measured with bench/run.sh
// ("another program writing during the run"):
//  - a change by another program that lands while one of the layer's own
//    creates or removes in the same directory is under way (the host call,
//    20-40 us on ext4) cannot be told from it and goes unnoticed until the
//    directory changes again: with another program making a file in another
//    case every 20 us to 1 ms during a run of 10,000 members, expak found
//    every one of several thousand such files except 0 to 6 per run, all
//    made in the last milliseconds before expak reached them;
//  - on a file system whose stamps are coarse (a clock tick of a few
//    milliseconds, where the kernel does not refine a stamp that has been
//    read), a change in the same tick as the table's stamp leaves the stamp
//    as it was and is not noticed either.
// What a missed change costs: a file that another program created in a
// different case during the run is not found, and a member is written
// beside it under its own case; a file deleted by another program is still
// listed and its open fails with "file not found".  A directory that cannot
// be read (execute permission only) is not cached: the name is tried with
// lstat in upper case, in lower case and as written.
//
// Host names that differ only in case are case twins, one DOS name: a lookup
// finds the first of them in byte order of the host names, whatever the
// spelling asked for.
//
// Memory: each table holds the directory's names; at most MAX_ENTRIES names
// over all tables are kept, the least recently used tables dropped first.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/ground/dbcs.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos::fs {
namespace {

constexpr size_t MAX_ENTRIES = 1u << 18;  // names kept over all tables (about 30 MiB)

struct Entry {
  std::string host;      // the host name
  unsigned char type;    // DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN
};

struct Dir {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtim {}, ctim {};
  bool bytes = false;  // read with DOSNAMES=bytes (keys depend on it)
  // DOS name upper-cased -> the entries with that name (mostly one; more
  // when several host names differ only in case).
  std::unordered_map<std::string, std::vector<Entry>> by_key;
  size_t count = 0;
  std::list<std::string>::iterator lru;
};

std::unordered_map<std::string, Dir> g_dirs;
std::list<std::string> g_lru;  // most recently used first
size_t g_entries = 0;

bool bytes_mode() {
  const char* v = ::getenv("DOSNAMES");
  return v && std::strcmp(v, "bytes") == 0;
}

bool same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void stamp(Dir& d, const struct stat& st) {
  d.dev = st.st_dev;
  d.ino = st.st_ino;
  d.mtim = st.st_mtim;
  d.ctim = st.st_ctim;
}

bool fresh(const Dir& d, const struct stat& st) {
  return d.dev == st.st_dev && d.ino == st.st_ino && same(d.mtim, st.st_mtim) &&
         same(d.ctim, st.st_ctim) && d.bytes == bytes_mode();
}

// The table's key of a host name: its DOS form upper-cased.  Plain ASCII
// names (the common case) need no conversion.
std::string key_of_host(const char* name, size_t len) {
  std::string k(name, len);
  bool ascii = true;
  for (unsigned char c : k) ascii = ascii && c < 0x80;
  if (!ascii) return dos_upper(name_from_host(k));
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

void drop(std::unordered_map<std::string, Dir>::iterator it) {
  g_entries -= it->second.count;
  g_lru.erase(it->second.lru);
  g_dirs.erase(it);
}

void add_entry(Dir& d, const std::string& host, unsigned char type) {
  auto& v = d.by_key[key_of_host(host.data(), host.size())];
  for (Entry& e : v) {
    if (e.host == host) {
      e.type = type;  // made anew in place of what was there (a link)
      return;
    }
  }
  v.push_back(Entry{host, type});
  d.count++;
  g_entries++;
}

// A new, empty table for host directory `path` (whose stat is `st`), in
// place of any it had, the most recently used.
Dir& fresh_table(const std::string& path, const struct stat& st) {
  auto old = g_dirs.find(path);
  if (old != g_dirs.end()) drop(old);
  g_lru.push_front(path);
  Dir& d = g_dirs[path];
  d.lru = g_lru.begin();
  stamp(d, st);
  d.bytes = bytes_mode();
  return d;
}

// Reads host directory `path` (whose stat is `st`) into a new table.
Dir* read_dir(const std::string& path, const struct stat& st) {
  DIR* dp = ::opendir(path.c_str());
  if (!dp) return nullptr;
  Dir& d = fresh_table(path, st);
  while (struct dirent* e = ::readdir(dp)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    size_t len = std::strlen(n);
    d.by_key[key_of_host(n, len)].push_back(Entry{std::string(n, len), e->d_type});
    d.count++;
  }
  ::closedir(dp);
  g_entries += d.count;
  // Keep the total bounded: the least recently used tables go first.
  while (g_entries > MAX_ENTRIES && g_lru.size() > 1) drop(g_dirs.find(g_lru.back()));
  return &d;
}

// The table of `path`, read again when the directory changed; nullptr when
// it is no readable directory (*isdir: whether it is a directory at all).
Dir* table(const std::string& path, bool* isdir = nullptr) {
  struct stat st;
  auto it = g_dirs.find(path);
  bool dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (isdir) *isdir = dir;
  if (!dir) {
    if (it != g_dirs.end()) drop(it);
    return nullptr;
  }
  if (it != g_dirs.end() && fresh(it->second, st)) {
    g_lru.splice(g_lru.begin(), g_lru, it->second.lru);
    return &it->second;
  }
  return read_dir(path, st);
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The time now, as the file system's stamps count it.
struct timespec now() {
  struct timespec t {};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Takes the directory's stamp after one of the layer's own changes, which
// ended before `done` (the clock read as the change returned).  A stamp
// between that moment and the stat is another program's change made since:
// the table is dropped, to be read again.  (A stamp later than the clock
// after the stat comes from a file server whose clock runs ahead; it says
// nothing, and is taken.)
void restamp(std::unordered_map<std::string, Dir>::iterator it, const struct timespec& done) {
  struct stat st;
  if (::stat(it->first.c_str(), &st) != 0 || st.st_dev != it->second.dev || st.st_ino != it->second.ino) {
    drop(it);
    return;
  }
  const struct timespec after = now();
  auto since = [&](const struct timespec& t) { return later(t, done) && !later(t, after); };
  if (since(st.st_ctim) || since(st.st_mtim)) {
    drop(it);
    return;
  }
  stamp(it->second, st);
}

// The lookup in table d of directory hostdir (nullptr: it could not be read).
bool find_in(Dir* d, const std::string& hostdir, const std::string& dosname, std::string* hostname,
             unsigned char* type) {
  if (type) *type = DT_UNKNOWN;
  if (!d) {
    // Unreadable (or gone): names can be tried but not listed.  The name in
    // upper case, then in lower case, then as written, so that every
    // spelling finds the same entry unless only a mixed-case one is there.
    std::string upper = dos_upper(dosname), lower = upper;
    for (size_t i = 0; i < lower.size(); i += dbcs::char_len(lower, i))
      if (lower[i] >= 'A' && lower[i] <= 'Z') lower[i] = static_cast<char>(lower[i] + 32);
    std::string dir = hostdir == "/" ? "" : hostdir;
    const std::string* tries[] = {&upper, &lower, &dosname};
    for (const std::string* tried : tries) {
      std::string h = name_to_host(*tried);
      struct stat st;
      if (::lstat((dir + "/" + h).c_str(), &st) == 0) {
        *hostname = h;
        return true;
      }
    }
    return false;
  }
  // The keys are host names read back: the name is compared in that form.
  std::string buf;
  auto it = d->by_key.find(dos_upper(canonical_name(dosname, buf)));
  if (it == d->by_key.end()) return false;
  // Case twins are one DOS name: whatever the spelling, the first of them in
  // byte order of the host names (upper-case letters sort first), so the
  // entry a name means depends on its DOS form alone, never on how a
  // program happens to spell it.
  const Entry* best = &it->second.front();
  for (const Entry& e : it->second)
    if (e.host < best->host) best = &e;
  *hostname = best->host;
  if (type) *type = best->type;
  return true;
}

}  // namespace

int lookup_in_dir(const std::string& hostdir, const std::string& dosname, std::string* hostname) {
  bool isdir = false;
  Dir* d = table(hostdir, &isdir);
  if (!isdir) return -1;
  return find_in(d, hostdir, dosname, hostname, nullptr) ? 1 : 0;
}

bool lookup(const std::string& hostdir, const std::string& dosname, std::string* hostname,
            unsigned char* type) {
  return find_in(table(hostdir), hostdir, dosname, hostname, type);
}

namespace {

// Splits a host path into its directory (as join() writes it) and last name.
bool split_host_path(const std::string& host, std::string* dir, std::string* name) {
  size_t k = host.rfind('/');
  if (k == std::string::npos || k + 1 >= host.size()) return false;
  *dir = k == 0 ? "/" : host.substr(0, k);
  *name = host.substr(k + 1);
  return true;
}

// Starts the table of a directory the layer has just made: it is empty.
void new_empty(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  fresh_table(path, st);
}

}  // namespace

void cache_added(const std::string& host, unsigned char type) {
  const struct timespec done = now();
  std::string dir, name;
  if (!split_host_path(host, &dir, &name)) return;
  auto it = g_dirs.find(dir);
  if (it != g_dirs.end()) {
    add_entry(it->second, name, type);
    restamp(it, done);
  }
  if (type == DT_DIR) new_empty(host);
}

void cache_removed(const std::string& host) {
  const struct timespec done = now();
  std::string dir, name;
  if (!split_host_path(host, &dir, &name)) return;
  auto self = g_dirs.find(host);
  if (self != g_dirs.end()) drop(self);
  auto it = g_dirs.find(dir);
  if (it == g_dirs.end()) return;
  Dir& d = it->second;
  auto k = d.by_key.find(key_of_host(name.data(), name.size()));
  if (k != d.by_key.end()) {
    auto& v = k->second;
    for (size_t i = 0; i < v.size(); i++) {
      if (v[i].host == name) {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        d.count--;
        g_entries--;
        break;
      }
    }
    if (v.empty()) d.by_key.erase(k);
  }
  restamp(it, done);
}

void cache_forget() {
  g_dirs.clear();
  g_lru.clear();
  g_entries = 0;
}

}  // namespace dos::fs
