// SPDX-License-Identifier: MIT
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
// lookup takes one stat of the directory (lookup_at: one fstat of the
// descriptor the walk holds) and compares its device, inode, modification
// and change times with those of the table; any difference reads the
// directory again.  After one of its own changes the layer takes the
// directory's new stamp as the table's, unless the stamp is later than the
// moment the change returned (then another program changed it since, and
// the table is read again; a file server's clock running ahead is told
// apart: its stamps are later than the clock after the stat too).  Where
// the walk's watch of a directory reports its entries (nofollow.cc), a
// file restored through a Dest (dest.h) needs neither stat: while the
// watch reports nothing but the layer's own changes, the table is true.  What is left, measured with bench/run.sh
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
// Names in a table are found by a keyed hash (SipHash-1-3 with a secret
// drawn once per process): names cannot be chosen so that they share a
// slot, as they could under a hash whose seed is fixed, so a directory of
// names made to collide costs a lookup what any other does.
//
// Memory: a table holds the directory's host names one after the other (in
// blocks that double in size, so none is ever copied) and a slot of 8 bytes
// per name in an open-addressed index kept at most three quarters full:
// about the name's length + 28 bytes per name at the peak, while the index
// grows.  A directory of 600,000 names of 12 characters takes expak 25 MiB
// and half a second to read (against 81 MiB and 1.8 s when each name was a
// node of its own), once per run while nobody else changes it.  At
// most MAX_ENTRIES names over all tables are kept, the least recently used
// tables dropped first; a single directory with more names than that is
// still kept, alone, since reading it again for every lookup would make
// each one cost as much as the whole directory.
#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/ground/dbcs.h"
#include "dos/ground/env.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"

namespace dos::fs {
namespace {

constexpr size_t MAX_ENTRIES = 1u << 18;  // names kept over all tables
constexpr uint32_t FREE = 0xFFFFFFFF;     // Slot::off of an unused slot
constexpr size_t MAX_SLOTS = 1u << 28;    // Slot::bits keeps 28 bits of the hash

// The per-process key of the hash.
struct Key {
  uint64_t k0, k1;
};

const Key& secret() {
  static const Key k = [] {
    Key r{};
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
      // No entropy to be had (very early in boot): the clock, the process
      // and an address still differ from run to run.
      struct timespec t {};
      clock_gettime(CLOCK_REALTIME, &t);
      r.k0 ^= static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(t.tv_sec);
      r.k1 ^= static_cast<uint64_t>(::getpid()) << 32 ^ reinterpret_cast<uintptr_t>(&r);
    }
    return r;
  }();
  return k;
}

// The host names of one table, each followed by a 0 byte, in blocks of
// 256 bytes, 512, 1024 and so on: a name stays where it was put, and a
// growing table never copies them.  A name's offset counts the bytes of
// the blocks one after the other (4 GiB in all).
class Names {
 public:
  // Stores the len bytes at p; false when they do not fit.
  bool add(const char* p, size_t len, uint32_t* off) {
    if (len + 1 > FIRST_SIZE) return false;  // longer than any host name
    if (blocks_.empty() || used_ + len + 1 > block_size(blocks_.size() - 1)) {
      if (blocks_.size() == BLOCKS) return false;
      blocks_.push_back(std::make_unique<char[]>(block_size(blocks_.size())));
      used_ = 0;
    }
    size_t k = blocks_.size() - 1;
    std::memcpy(blocks_[k].get() + used_, p, len);
    blocks_[k][used_ + len] = 0;
    *off = static_cast<uint32_t>(block_start(k) + used_);
    used_ += len + 1;
    return true;
  }
  const char* at(uint32_t off) const {
    size_t k = static_cast<size_t>(std::bit_width((off >> FIRST_BITS) + 1u)) - 1;
    return blocks_[k].get() + (off - block_start(k));
  }

 private:
  static constexpr int FIRST_BITS = 8;
  static constexpr size_t FIRST_SIZE = size_t{1} << FIRST_BITS, BLOCKS = 24;
  static size_t block_size(size_t k) { return FIRST_SIZE << k; }
  static size_t block_start(size_t k) { return FIRST_SIZE * ((size_t{1} << k) - 1); }
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // bytes used in the last block
};

struct Slot {
  uint32_t off = FREE;  // the host name's offset in Dir::names
  uint32_t bits = 0;    // 28 bits of the key's hash (the low ones choose the home slot), then the d_type
  uint32_t hash() const { return bits >> 4; }
  unsigned char type() const { return static_cast<unsigned char>(bits & 15); }  // DT_DIR, DT_REG, ...
  void set_type(unsigned char t) { bits = (bits & ~15u) | (t & 15u); }
};

struct Dir {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtim {}, ctim {};
  bool bytes = false;  // read with DOSNAMES=bytes (keys depend on it)
  Names names;
  std::vector<Slot> slots;  // keyed by the DOS name upper-cased; a power of two
  size_t count = 0;
  std::list<std::string>::iterator lru;
};

std::unordered_map<std::string, Dir> g_dirs;
std::list<std::string> g_lru;  // most recently used first
size_t g_entries = 0;
size_t g_probes = 0;  // slots looked at by lookups (cache_probes)
size_t g_limit = MAX_ENTRIES;  // names kept over all tables (cache_limit)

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
         same(d.ctim, st.st_ctim) && d.bytes == names_as_bytes();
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

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 of the n bytes at p under the key (k0, k1).
uint64_t siphash13(const char* p, size_t n, uint64_t k0, uint64_t k1) {
  uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
  uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  size_t whole = n & ~static_cast<size_t>(7);
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = m << 8 | b[i + static_cast<size_t>(k)];
    v3 ^= m, round(), v0 ^= m;
  }
  uint64_t m = static_cast<uint64_t>(n) << 56;
  for (size_t k = 0; whole + k < n; ++k) m |= static_cast<uint64_t>(b[whole + k]) << (8 * k);
  v3 ^= m, round(), v0 ^= m;
  v2 ^= 0xFF;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The 28-bit hash of a table's key.
uint32_t hash_of(const std::string& key) {
  const Key& k = secret();
  return static_cast<uint32_t>(siphash13(key.data(), key.size(), k.k0, k.k1) >> 36);
}

void drop(std::unordered_map<std::string, Dir>::iterator it) {
  g_entries -= it->second.count;
  g_lru.erase(it->second.lru);
  g_dirs.erase(it);
}

const char* name_at(const Dir& d, const Slot& s) { return d.names.at(s.off); }

// Doubles the index (or makes its first 16 slots) when one more name would
// fill it beyond three quarters.  False when it cannot grow.
bool make_room(Dir& d) {
  if ((d.count + 1) * 4 <= d.slots.size() * 3) return true;
  if (d.slots.size() >= MAX_SLOTS) return false;
  std::vector<Slot> old(d.slots.size() < 16 ? 16 : 2 * d.slots.size());
  old.swap(d.slots);
  size_t mask = d.slots.size() - 1;
  for (const Slot& s : old) {
    if (s.off == FREE) continue;
    size_t i = s.hash() & mask;
    while (d.slots[i].off != FREE) i = (i + 1) & mask;
    d.slots[i] = s;
  }
  return true;
}

// Adds host name `host` (not in the table yet) of d_type `type`.  False
// when the table cannot hold it (4 GiB of names, 2^28 slots).
bool put(Dir& d, const char* host, size_t len, unsigned char type) {
  Slot s;
  if (!make_room(d) || !d.names.add(host, len, &s.off)) return false;
  s.bits = hash_of(key_of_host(host, len)) << 4;
  s.set_type(type);
  size_t mask = d.slots.size() - 1, i = s.hash() & mask;
  while (d.slots[i].off != FREE) i = (i + 1) & mask;
  d.slots[i] = s;
  d.count++;
  g_entries++;
  return true;
}

// The slot holding host name `host` exactly, or nullptr.
Slot* slot_of(Dir& d, const std::string& host) {
  if (d.slots.empty()) return nullptr;
  uint32_t h = hash_of(key_of_host(host.data(), host.size()));
  size_t mask = d.slots.size() - 1;
  for (size_t i = h & mask; d.slots[i].off != FREE; i = (i + 1) & mask)
    if (d.slots[i].hash() == h && host == name_at(d, d.slots[i])) return &d.slots[i];
  return nullptr;
}

// Empties slot `s`, moving later slots of its run back so that every name
// stays reachable from its home slot (linear probing keeps no tombstones).
void erase(Dir& d, Slot* s) {
  size_t mask = d.slots.size() - 1, hole = static_cast<size_t>(s - d.slots.data());
  for (size_t j = (hole + 1) & mask; d.slots[j].off != FREE; j = (j + 1) & mask) {
    size_t home = d.slots[j].hash() & mask;
    // The slot at j may fill the hole when its home is not between the hole
    // (exclusive) and j (inclusive), going round the end.
    bool between = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!between) {
      d.slots[hole] = d.slots[j];
      hole = j;
    }
  }
  d.slots[hole] = Slot{};
  d.count--;
  g_entries--;
}

// Adds or updates the entry of host name `host`.  False when the table
// cannot take another name: it has been dropped.
bool add_entry(std::unordered_map<std::string, Dir>::iterator it, const std::string& host, unsigned char type) {
  Dir& d = it->second;
  if (Slot* s = slot_of(d, host)) {
    s->set_type(type);  // made anew in place of what was there (a link)
    return true;
  }
  if (put(d, host.data(), host.size(), type)) return true;
  drop(it);
  return false;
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
  d.bytes = names_as_bytes();
  return d;
}

// Reads host directory `path` (whose stat is `st`) into a new table;
// nullptr when it cannot be read or held.
Dir* read_dir(const std::string& path, const struct stat& st) {
  DIR* dp = ::opendir(path.c_str());
  if (!dp) return nullptr;
  Dir* d = &fresh_table(path, st);
  while (struct dirent* e = ::readdir(dp)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    if (!put(*d, n, std::strlen(n), e->d_type)) {
      drop(g_dirs.find(path));
      d = nullptr;
      break;
    }
  }
  ::closedir(dp);
  if (!d) return nullptr;
  // Keep the total bounded: the least recently used tables go first.
  while (g_entries > g_limit && g_lru.size() > 1) drop(g_dirs.find(g_lru.back()));
  return d;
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

// Whether the stamp in `st` (a stat just taken) is one the layer's own
// change, which ended before `done` (the clock read as the change
// returned), may have given the directory: not one between that moment and
// now, which is another program's change made since.  (A stamp later than
// the clock now comes from a file server whose clock runs ahead; it says
// nothing, and is taken.)
bool own_stamp(const struct stat& st, const struct timespec& done) {
  const struct timespec after = now();
  auto since = [&](const struct timespec& t) { return later(t, done) && !later(t, after); };
  return !since(st.st_ctim) && !since(st.st_mtim);
}

// The table of `path` (whose stat is `st`, a directory), read again when
// the directory changed; nullptr when it cannot be read.
Dir* table_of(const std::string& path, const struct stat& st) {
  auto it = g_dirs.find(path);
  if (it != g_dirs.end() && fresh(it->second, st)) {
    g_lru.splice(g_lru.begin(), g_lru, it->second.lru);
    return &it->second;
  }
  return read_dir(path, st);
}

// The table of `path`, read again when the directory changed; nullptr when
// it is no readable directory (*isdir: whether it is a directory at all).
Dir* table(const std::string& path, bool* isdir = nullptr) {
  struct stat st;
  bool dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (isdir) *isdir = dir;
  if (!dir) {
    auto it = g_dirs.find(path);
    if (it != g_dirs.end()) drop(it);
    return nullptr;
  }
  return table_of(path, st);
}

// Takes the directory's stamp after one of the layer's own changes, which
// ended before `done`; a stamp another program's change gave it since
// drops the table, to be read again.
void restamp(std::unordered_map<std::string, Dir>::iterator it, const struct timespec& done) {
  struct stat st;
  if (::stat(it->first.c_str(), &st) != 0 || st.st_dev != it->second.dev || st.st_ino != it->second.ino ||
      !own_stamp(st, done)) {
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
  std::string key = dos_upper(canonical_name(dosname, buf));
  if (d->slots.empty()) return false;
  uint32_t h = hash_of(key);
  // Case twins are one DOS name: whatever the spelling, the first of them in
  // byte order of the host names (upper-case letters sort first), so the
  // entry a name means depends on its DOS form alone, never on how a
  // program happens to spell it.
  const Slot* best = nullptr;
  size_t mask = d->slots.size() - 1;
  for (size_t i = h & mask; d->slots[i].off != FREE; i = (i + 1) & mask) {
    g_probes++;
    const Slot& s = d->slots[i];
    if (s.hash() != h) continue;
    const char* host = name_at(*d, s);
    if (key_of_host(host, std::strlen(host)) != key) continue;
    if (!best || std::strcmp(host, name_at(*d, *best)) < 0) best = &s;
  }
  if (!best) return false;
  *hostname = name_at(*d, *best);
  if (type) *type = best->type();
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

int lookup_in_table(const std::string& hostdir, const std::string& dosname, std::string* hostname,
                    unsigned char* type) {
  auto it = g_dirs.find(hostdir);
  if (it == g_dirs.end() || it->second.bytes != names_as_bytes()) return -1;
  g_lru.splice(g_lru.begin(), g_lru, it->second.lru);
  return find_in(&it->second, hostdir, dosname, hostname, type) ? 1 : 0;
}

int lookup_at(const std::string& hostdir, int dirfd, const std::string& dosname, std::string* hostname,
              unsigned char* type) {
  struct stat st;
  if (::fstat(dirfd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_nlink == 0) return -1;
  return find_in(table_of(hostdir, st), hostdir, dosname, hostname, type) ? 1 : 0;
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
  if (it != g_dirs.end() && add_entry(it, name, type)) restamp(it, done);
  if (type == DT_DIR) new_empty(host);
}

void cache_added_quiet(const std::string& host, unsigned char type) {
  std::string dir, name;
  if (!split_host_path(host, &dir, &name)) return;
  auto it = g_dirs.find(dir);
  if (it != g_dirs.end()) add_entry(it, name, type);
}

void cache_removed(const std::string& host) {
  const struct timespec done = now();
  std::string dir, name;
  if (!split_host_path(host, &dir, &name)) return;
  auto self = g_dirs.find(host);
  if (self != g_dirs.end()) drop(self);
  auto it = g_dirs.find(dir);
  if (it == g_dirs.end()) return;
  if (Slot* s = slot_of(it->second, name)) erase(it->second, s);
  restamp(it, done);
}

void cache_forget() {
  bump_epoch();
  g_dirs.clear();
  g_lru.clear();
  g_entries = 0;
}

size_t cache_probes() { return g_probes; }

void cache_limit(size_t names) { g_limit = names ? names : MAX_ENTRIES; }

}  // namespace dos::fs
