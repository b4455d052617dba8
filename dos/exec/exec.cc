// SPDX-License-Identifier: MIT
// Running programs (INT 21h AH=4Bh) and the command interpreter.
//
// A child is a host program started with posix_spawn (never through a host
// shell; a file the host cannot run as a program gives E_BADFORMAT rather
// than being handed to sh).  It starts in the current drive's current
// directory with this program's environment, to which the other drives'
// current directories are added as DOSCWD_<L> (and the drive roots as the
// real directories they name).  The caller waits for it; a
// Ctrl-C typed meanwhile reached the child and is not acted on again here
// afterwards.  A program that is not this layer's own runs as a shell's
// job, in its own foreground process group with the user's terminal mode,
// and the screen is repainted after it (terminal.h).
//
// The interpreter (system() without COMSPEC) reads its line itself:
//  - words are separated by blanks, tabs, carriage returns and line feeds;
//    a double-quoted run belongs to the word and loses its quotes; nothing
//    else is special: no globbing, no variables, no ';' '|' '&&' or
//    backquotes (they are characters of words).  Bytes are read as the kit
//    reads DOS bytes (dos/ground/dbcs.h): a lead byte and the byte after it
//    are one character, so a second byte is never a blank, a quote or a
//    redirection.  A line that ends in a lone lead byte is a syntax error
//    ("the line ends in half a double-byte character"), with COMSPEC too:
//    its last byte would pair with whatever follows;
//  - '>' file, '>>' file and '<' file redirect the standard streams of the
//    command, attached to a word or not; NUL in any case, with or without an
//    extension or ':', is the null device; CON leaves the stream as it is;
//    the other devices (PRN, AUX, COMn, LPTn) are taken as the null device;
//    input is taken from a regular file only and output never goes to a
//    FIFO or socket ("File not found", "File creation error"), so that no
//    redirection holds a command in its open or feeds it without end;
//  - `del` and `erase` are built in: each argument (switches are ignored) is
//    a file or a wildcard pattern relative to the current directory, found
//    as find first/next finds normal files (hidden and system files are left
//    alone, read-only ones refused with "Access denied"); a directory name
//    stands for all files in it, a link to one for nothing; "*.*" is not
//    confirmed.  Only regular files are deleted: a symbolic link, a FIFO or a
//    device node found among them is left alone ("Access denied"), so del
//    never reaches through a link.  After confine_del, a file whose directory
//    does not lie inside the confining directory is refused the same way.
//    "File not found" when nothing matched.  Status 0, or 1 when something
//    was not deleted;
//  - any other first word is a program: the current directory is searched,
//    then each directory of the host's PATH, for the name as given and then
//    with ".COM" and ".EXE" (when it has no extension), without regard to
//    case.  A file there that the host cannot start (no execute permission,
//    or not a host program) is passed over and the search goes on.  A word
//    with a drive or directory part names the program's place: no search.
//  - a DOS executable (emu.h: the DOS programs of an original distribution
//    disk) runs in the DOS emulator, but only when the whole search finds no
//    host program: the disk's EXPAK.EXE in the current directory never
//    replaces the kit's `expak` on PATH.  When the emulator cannot run it
//    the interpreter says why ("EXPAK is a DOS program: install dosbox to
//    run it") and the status is -1.
//
// exec() takes, of the name and its ".COM" and ".EXE" forms, the first host
// program, else the first DOS executable, which runs in the emulator.  A DOS
// program's status is the errorlevel it leaves.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/ground/brk.h"
#include "dos/ground/dbcs.h"
#include "dos/screen/conio.h"
#include "dos/fs/edge.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/exec/emu.h"
#include "dos/ground/env.h"
#include "dos/exec/exec.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"
#include "dos/screen/terminal.h"
#include "dos/screen/video.h"

extern char** environ;

namespace dos {
namespace {

struct Redir {
  int fd;            // 0 or 1
  std::string host;  // the file, or /dev/null
  int flags;
};

// The environment of a child.  `dos_args`: its arguments are DOS text this
// program composed (a kit program, or the COMSPEC interpreter that passes
// them on), which DOSCALLER=kit tells it; every other program gets none,
// so a kit program it starts takes its arguments as the host's (edge.h).
std::vector<std::string> child_env(bool dos_args) {
  std::vector<std::string> set, unset;
  fs::cwd_exports(&set, &unset);
  if (dos_args) set.push_back(std::string(DOSCALLER) + "=kit");
  else unset.push_back(DOSCALLER);
  // Drive roots go to the child as the real directories this program found,
  // so a relative DOSDRIVE_<L> means the same there.
  for (int d = 0; d < 26; d++) {
    std::string name = "DOSDRIVE_";
    name += static_cast<char>('A' + d);
    const char* v = ::getenv(name.c_str());
    std::string root = drive_root(d);
    if (v && *v && !root.empty() && root != v) set.push_back(name + "=" + root);
  }
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    bool drop = false;
    for (const auto& u : unset) drop |= name == u;
    for (const auto& s : set) drop |= s.compare(0, name.size() + 1, name + "=") == 0;
    if (!drop) env.push_back(kv);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

int spawn_error(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return E_NOFILE;
    case EACCES: case EPERM: case EISDIR: return E_ACCESS;
    case ENOEXEC: case ELIBBAD: return E_BADFORMAT;
    case E2BIG: return E_BADENV;
    case ENOMEM: case EAGAIN: return E_NOMEM;
    default: return from_errno(e);
  }
}

// DOSSPAWN_RAISE=N, a setting for tests: right after a program is started,
// this one raises signal N at itself, as a signal from outside would come
// in the moment the child starts, before it is waited for.
void raise_at_spawn() {
  const char* v = ::getenv("DOSSPAWN_RAISE");
  int sig = v ? std::atoi(v) : 0;
  if (sig > 0 && sig < NSIG) ::raise(sig);
}

// Starts the host program `path` and waits.  *status: its exit status, or
// 128 + the signal that ended it.  `interpreter`: it is the COMSPEC
// interpreter, which passes its line on to the programs it starts.
int spawn_wait(const std::string& path, const std::vector<std::string>& args,
               const std::vector<Redir>& redirs, int* status, bool interpreter = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  video_share();  // the child finds the display (DOSDISPLAY) this program shows
  bool kit = terminal::kit_program(path);
  std::vector<std::string> env = child_env(kit || interpreter);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // A program that is not this layer's gets the terminal as a shell's job.
  terminal::Job job = terminal::job_begin(kit);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  terminal::job_spawn_attrs(job, &attr, &fa);
  std::string cwd = fs::child_cwd();
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  for (const auto& r : redirs) posix_spawn_file_actions_addopen(&fa, r.fd, r.host.c_str(), r.flags, 0666);
  pid_t pid;
  int e = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  if (e == 0) raise_at_spawn();
  terminal::job_started(job, e == 0 ? pid : 0);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (e != 0) {
    terminal::job_end(job);
    return spawn_error(e);
  }
  int ws = 0;
  while (terminal::job_wait(job, pid, &ws) < 0) {
    if (errno != EINTR) {
      terminal::job_end(job);
      discard_break();
      return E_FAIL;
    }
  }
  video_resume();
  terminal::job_end(job);
  discard_break();
  fs::cache_forget();  // the program may have changed any directory
  int st = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : 255;
  if (status) *status = st;
  return E_OK;
}

bool has_ext(const std::string& name) {
  std::string dir, last;
  fs::split_last(name, &dir, &last);
  for (size_t i = 0; i < last.size(); i++) {
    unsigned char c = static_cast<unsigned char>(last[i]);
    if (dbcs::char_len(last, i) == 2) i++;
    else if (c == '.' && i > 0) return true;
  }
  return false;
}

std::vector<std::string> candidates(const std::string& name) {
  if (has_ext(name)) return {name};
  return {name, name + ".COM", name + ".EXE"};
}

bool regular(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool runnable(const std::string& host) { return regular(host) && ::access(host.c_str(), X_OK) == 0; }

// The host file of program `name` (a DOS path) as exec finds it: of the
// candidates, the first host program, else the first DOS executable (*dos
// set), else the first other file (which then fails to start).
int find_direct(const std::string& name, std::string* host, bool* dos) {
  int first = E_OK;
  std::string dosprog, other;
  for (const auto& c : candidates(name)) {
    std::string h;
    int e = resolve(c.c_str(), h, true);
    if (e == E_OK && regular(h)) {
      if (emu::is_dos_program(h)) {
        if (dosprog.empty()) dosprog = h;
      } else if (runnable(h)) {
        *host = h;
        *dos = false;
        return E_OK;
      } else if (other.empty()) {
        other = h;
      }
      continue;
    }
    if (e == E_OK) e = E_ACCESS;  // a directory of that name
    if (first == E_OK) first = e;
  }
  *dos = !dosprog.empty();
  if (*dos || !other.empty()) {
    *host = *dos ? dosprog : other;
    return E_OK;
  }
  return first == E_OK ? E_NOFILE : first;
}

// Runs the DOS executable `host` in the DOS emulator, which the emulator's
// module prepares and which then runs as any other program that is not the
// kit's.  *status: the DOS program's exit status.
int run_dos(const std::string& host, const std::vector<std::string>& args,
            const std::vector<emu::Redirect>& redirs, int* status) {
  emu::Launch l;
  int e = emu::prepare(host, args, redirs, &l);
  if (e != E_OK) return e;
  int st = -1;
  e = spawn_wait(l.program, l.argv,
                 {{1, l.out, O_WRONLY | O_CREAT | O_TRUNC}, {2, l.err, O_WRONLY | O_CREAT | O_TRUNC}}, &st);
  return emu::finish(l, e, st, status);
}

void out_text(int fd, const char* s) {
  if (fd < 0) {
    std_write(1, s, std::strlen(s));
  } else {
    ssize_t r = ::write(fd, s, std::strlen(s));
    (void)r;
  }
}

// How del opens a directory to look at and remove names in it: where the
// host has O_PATH, without needing read permission on it.
#ifdef O_PATH
constexpr int DIR_OPEN = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIR_OPEN = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The directory del is held inside (confine_del): an open descriptor, so a
// name swapped for a link later still means the directory that was checked.
struct Fence {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};
Fence g_fence;

// Whether the directory open at `dirfd` is the fence or lies below it: its
// parents are walked up through ".." (never a link) to the host's root.
bool inside_fence(int dirfd) {
  struct stat st;
  if (::fstat(dirfd, &st) != 0) return false;
  int fd = ::dup(dirfd);
  if (fd < 0) return false;
  bool in = false;
  for (;;) {
    if (st.st_dev == g_fence.dev && st.st_ino == g_fence.ino) {
      in = true;
      break;
    }
    int up = ::openat(fd, "..", DIR_OPEN);
    ::close(fd);
    fd = up;
    struct stat ust;
    if (fd < 0 || ::fstat(fd, &ust) != 0) break;
    if (ust.st_dev == st.st_dev && ust.st_ino == st.st_ino) break;  // the root
    st = ust;
  }
  if (fd >= 0) ::close(fd);
  return in;
}

// Deletes the one file `dospath` as del does: a regular file only (never
// what a link names), inside the fence when there is one; E_ACCESS for
// anything else and for a read-only file.  The name is removed relative to
// its directory's descriptor, after that directory was checked.
int del_one(const std::string& dospath) {
  if (device_name(dospath.c_str())) return E_ACCESS;
  std::string h;
  int e = resolve(dospath.c_str(), h, true);
  if (e) return e;
  size_t cut = h.rfind('/');
  std::string dir = cut == 0 ? "/" : h.substr(0, cut), base = h.substr(cut + 1);
  int dfd = ::open(dir.c_str(), DIR_OPEN);
  if (dfd < 0) return from_errno(errno);
  struct stat st;
  if (::fstatat(dfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    e = errno == ENOENT ? E_NOFILE : from_errno(errno);
  } else if (!S_ISREG(st.st_mode) || (g_fence.fd >= 0 && !inside_fence(dfd)) ||
             (fs::host_attr(h, st) & FA_RDONLY)) {
    e = E_ACCESS;
  } else if (::unlinkat(dfd, base.c_str(), 0) != 0) {
    e = errno == ENOENT ? E_NOFILE : from_errno(errno);
  } else {
    fs::cache_removed(h);
  }
  ::close(dfd);
  return e;
}

int builtin_del(const std::vector<std::string>& words, int outfd) {
  unsigned char sw = getswchar();
  int status = 0;
  bool any_arg = false;
  for (size_t w = 1; w < words.size(); w++) {
    std::string pattern = words[w];
    if (pattern.empty() || static_cast<unsigned char>(pattern[0]) == sw) continue;
    any_arg = true;
    std::string h;
    if (pattern.find_first_of("*?") == std::string::npos && resolve(pattern.c_str(), h, true) == E_OK) {
      struct stat st;
      // A real directory stands for its files; a link to one is not followed.
      if (::lstat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
        pattern += "*.*";
      }
    }
    std::string dir, last;
    fs::split_last(pattern, &dir, &last);
    std::vector<std::string> names;
    FindData f;
    for (int e = findfirst(pattern.c_str(), 0, &f); e == E_OK; e = findnext(&f)) names.push_back(f.name);
    if (names.empty()) {
      out_text(outfd, "File not found\r\n");
      status = 1;
      continue;
    }
    for (const auto& n : names) {
      int e = del_one(dir + n);
      if (e == E_ACCESS) {
        out_text(outfd, "Access denied\r\n");
        status = 1;
      } else if (e != E_OK && e != E_NOFILE) {
        status = 1;
      }
    }
  }
  if (!any_arg) {
    out_text(outfd, "Required parameter missing\r\n");
    return 1;
  }
  return status;
}

}  // namespace

bool read_command(const std::string& line, CommandLine* p) {
  if (dbcs::ends_in_lead(line)) return false;
  size_t i = 0, n = line.size();
  auto blank = [](char c) { return dbcs::is_blank(static_cast<unsigned char>(c)); };
  // Reads one word from i; stops at a blank or a redirection outside quotes.
  auto word = [&](std::string* w) {
    bool quoted = false, any = false;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (!quoted && (blank(line[i]) || c == '>' || c == '<')) break;
      any = true;
      if (c == '"') {
        quoted = !quoted;
        i++;
      } else if (dbcs::char_len(line, i) == 2) {
        *w += line[i];
        *w += line[i + 1];
        i += 2;
      } else {
        *w += line[i++];
      }
    }
    return any;
  };
  while (i < n) {
    if (blank(line[i])) {
      i++;
      continue;
    }
    if (line[i] == '>' || line[i] == '<') {
      CommandLine::Redirection r{line[i] == '>' ? 1 : 0, false, ""};
      i++;
      if (r.fd == 1 && i < n && line[i] == '>') {
        r.append = true;
        i++;
      }
      while (i < n && blank(line[i])) i++;
      if (!word(&r.target) || r.target.empty()) return false;
      p->redirs.push_back(r);
      continue;
    }
    std::string w;
    word(&w);
    p->words.push_back(w);
  }
  return true;
}

namespace {

// A program the interpreter found: a host program, or a DOS executable.
struct Found {
  std::string host;
  bool dos;
};

// Finds program `name` for the interpreter: every host program among the
// candidates, in search order, then the first DOS executable.  A host
// program anywhere in the search thus wins over a DOS executable of the
// same name found earlier (the disk's EXPAK.EXE against the kit's expak).
std::vector<Found> find_program(const std::string& name) {
  std::vector<Found> hosts;
  std::string dosprog;
  auto take = [&](const std::string& h) {
    if (!regular(h)) return;
    if (emu::is_dos_program(h)) {
      if (dosprog.empty()) dosprog = h;
    } else if (runnable(h)) {
      hosts.push_back({h, false});  // one the host cannot start is passed over later
    }
  };
  auto found = [&] {
    if (!dosprog.empty()) hosts.push_back({dosprog, true});
    return hosts;
  };
  if (name.find_first_of("\\/:") != std::string::npos) {
    for (const auto& c : candidates(name)) {
      std::string h;
      if (resolve(c.c_str(), h, true) == E_OK) take(h);
    }
    return found();
  }
  std::vector<std::string> dirs{fs::child_cwd()};
  if (const char* path = ::getenv("PATH")) {
    std::string ps = path;
    size_t i = 0;
    while (i <= ps.size()) {
      size_t j = ps.find(':', i);
      if (j == std::string::npos) j = ps.size();
      if (j > i) dirs.push_back(ps.substr(i, j - i));
      i = j + 1;
    }
  }
  for (const auto& d : dirs) {
    for (const auto& c : candidates(name)) {
      std::string hn;
      if (!fs::valid_name(c, false) || !fs::lookup(d, c, &hn)) continue;
      take(fs::join(d, {hn}));
    }
  }
  return found();
}

// Whether the interpreter reads `line` as a `del` or `erase` command.
bool is_del(const char* line) {
  CommandLine p;
  if (!read_command(line, &p) || p.words.empty()) return false;
  std::string cmd = fs::dos_upper(p.words[0]);
  return cmd == "DEL" || cmd == "ERASE";
}

}  // namespace

int confine_del(const char* dospath) {
  if (g_fence.fd >= 0) ::close(g_fence.fd);
  g_fence = Fence{};
  if (!dospath) return E_OK;
  fs::Resolved r;
  int e = fs::resolve_full(dospath, r, true, false);
  if (e == E_NOFILE) e = E_NOPATH;
  if (e) return e;
  const std::string& h = r.host;
  // The directory named must be one, not a link to one (O_NOFOLLOW keeps
  // it so if the name changes in between), and it must lie on its drive:
  // one reached through a link that leads off the drive is a directory no
  // drive holds, where the layer could not stand (a program started there
  // would start in another directory).
  struct stat st;
  if (::lstat(h.c_str(), &st) != 0) return E_NOPATH;
  if (S_ISLNK(st.st_mode)) return E_ACCESS;
  if (!S_ISDIR(st.st_mode)) return E_NOPATH;
  char real[PATH_MAX];
  std::string root = drive_root(r.drive);
  if (!::realpath(h.c_str(), real)) return E_NOPATH;
  std::string rp = real;
  if (!(rp == root || root == "/" ||
        (rp.size() > root.size() && rp.compare(0, root.size(), root) == 0 && rp[root.size()] == '/')))
    return E_ACCESS;
  int fd = ::open(h.c_str(), DIR_OPEN | O_NOFOLLOW);
  if (fd < 0) return E_ACCESS;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return from_errno(errno);
  }
  g_fence = Fence{fd, st.st_dev, st.st_ino};
  return E_OK;
}

bool del_stays_inside(const char* line) {
  CommandLine p;
  if (!line || !read_command(line, &p) || p.words.empty()) return false;
  std::string cmd = fs::dos_upper(p.words[0]);
  if (cmd != "DEL" && cmd != "ERASE") return false;
  for (const auto& r : p.redirs) {
    const char* dev = device_name(r.target.c_str());
    if (!dev || std::strcmp(dev, "NUL") != 0) return false;
  }
  unsigned char sw = getswchar();
  for (size_t k = 1; k < p.words.size(); k++) {
    const std::string& w = p.words[k];
    if (w.empty() || static_cast<unsigned char>(w[0]) == sw) continue;  // del ignores switches
    if (dbcs::is_separator(static_cast<unsigned char>(w[0]))) return false;  // from the root
    size_t start = 0;
    for (size_t i = 0; i <= w.size(); i++) {
      unsigned char c = i < w.size() ? static_cast<unsigned char>(w[i]) : 0;
      if (i < w.size() && dbcs::char_len(w, i) == 2) {
        i++;
        continue;
      }
      if (c == ':') return false;  // a drive
      if (c == 0 || dbcs::is_separator(c)) {
        std::string comp = w.substr(start, i - start);
        if (comp.size() >= 2 && comp.find_first_not_of('.') == std::string::npos) return false;  // "..", "..."
        start = i + 1;
      }
    }
  }
  return true;
}

int exec(const char* name, const char* const* argv, int* status) {
  if (!name || !*name) {
    check_break();
    return E_NOFILE;
  }
  std::string host;
  bool dos = false;
  int e = find_direct(name, &host, &dos);
  if (e) return e;
  std::vector<std::string> args;
  if (argv && argv[0]) {
    for (const char* const* a = argv; *a; a++) args.push_back(*a);
  } else {
    args.push_back(name);
  }
  if (dos) return run_dos(host, {args.begin() + 1, args.end()}, {}, status);
  return spawn_wait(host, args, {}, status);
}

int system(const char* line) {
  check_break();
  if (!line) return 1;  // an interpreter is always there
  if (dbcs::ends_in_lead(line)) {
    // Whatever reads the line, its last byte would pair with what follows.
    const char msg[] = "Syntax error: the line ends in half a double-byte character\r\n";
    std_write(2, msg, sizeof msg - 1);
    return -1;
  }
  const char* comspec = ::getenv("COMSPEC");
  if (comspec && *comspec && !(g_fence.fd >= 0 && is_del(line))) {
    std::string sw(1, static_cast<char>(getswchar()));
    sw += 'C';
    std::vector<std::string> args{comspec, sw, line};
    std::string host;
    int st = -1;
    bool dos = false;
    // A COMSPEC that begins with '/' is a host path; else a DOS one, which
    // may name a DOS command interpreter (run in the emulator).
    if (comspec[0] == '/') {
      host = comspec;
    } else if (find_direct(comspec, &host, &dos) != E_OK) {
      return -1;
    }
    if (dos) return run_dos(host, {args.begin() + 1, args.end()}, {}, &st) == E_OK ? st : -1;
    return spawn_wait(host, args, {}, &st, true) == E_OK ? st : -1;
  }

  CommandLine p;
  if (!read_command(line, &p)) {
    const char msg[] = "Syntax error\r\n";
    std_write(2, msg, sizeof msg - 1);
    return -1;
  }
  std::vector<Redir> redirs;
  for (const auto& r : p.redirs) {
    const char* dev = device_name(r.target.c_str());
    int flags = r.fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC);
    if (dev && std::strcmp(dev, "CON") == 0) continue;
    if (dev) {
      redirs.push_back({r.fd, "/dev/null", r.fd == 0 ? O_RDONLY : O_WRONLY});
      continue;
    }
    std::string h;
    struct stat st;
    // A FIFO or socket would hold the command in the open for ever, and
    // input from a terminal or another device might never end: input comes
    // from a regular file, output goes to anything else.
    bool found = resolve(r.target.c_str(), h, r.fd == 0) == E_OK;
    if (!found || (::stat(h.c_str(), &st) == 0 &&
                   (r.fd == 0 ? !S_ISREG(st.st_mode) : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))) {
      const char* msg = r.fd == 0 ? "File not found\r\n" : "File creation error\r\n";
      std_write(2, msg, std::strlen(msg));
      return -1;
    }
    redirs.push_back({r.fd, h, flags});
  }
  if (p.words.empty()) return 0;
  std::string cmd = fs::dos_upper(p.words[0]);
  if (cmd == "DEL" || cmd == "ERASE") {
    int outfd = -1;
    for (const auto& r : redirs) {
      if (r.fd != 1) continue;
      if (outfd >= 0) ::close(outfd);
      outfd = ::open(r.host.c_str(), r.flags | O_CLOEXEC, 0666);
      if (outfd < 0) return -1;
    }
    int st = builtin_del(p.words, outfd >= 0 ? outfd : -1);
    if (outfd >= 0) ::close(outfd);
    return st;
  }
  std::vector<Found> found = find_program(p.words[0]);
  // Host programs in search order (the first the host starts runs), then a
  // DOS executable in the emulator.
  for (const auto& f : found) {
    int st = -1;
    if (f.dos) {
      std::vector<emu::Redirect> dr;
      for (const auto& r : p.redirs) dr.push_back({r.fd, r.append, r.target});
      int e = run_dos(f.host, {p.words.begin() + 1, p.words.end()}, dr, &st);
      if (e == E_OK) return st;
      std::string msg = fs::dos_upper(p.words[0]);
      const char* why = dosprog_reason(e);
      msg += why ? std::string(" is a DOS program: ") + why : std::string(": cannot run it");
      msg += "\r\n";
      std_write(2, msg.data(), msg.size());
      return -1;
    }
    int e = spawn_wait(f.host, p.words, redirs, &st);
    if (e == E_OK) return st;
    if (e != E_BADFORMAT) return -1;
  }
  const char msg[] = "Bad command or file name\r\n";
  std_write(2, msg, sizeof msg - 1);
  return -1;
}

const char* dosprog_reason(int err) {
  switch (err) {
    case E_NOEMU: return "install dosbox to run it";
    case E_NODISPLAY: return "dosbox needs a display to run it";
    case E_NOREACH: return "dosbox has no drive Z: or long names";
    default: return nullptr;
  }
}

}  // namespace dos
