// SPDX-License-Identifier: MIT
// DOS executables in an existing DOS emulator (DOSBox).
//
// A DOS executable (see is_dos_program) cannot run on the host; the layer
// hands it to the emulator instead: `dosbox`, found on PATH, or the command
// that DOSEMU names (words separated by blanks, the first a program found on
// PATH unless it holds a '/'; it takes DOSBox's command line: -conf FILE
// -exit).  One run:
//  - a private directory (under TMPDIR, else /tmp) gets a configuration
//    whose [autoexec] mounts every mapped drive A: to Y: at its letter
//    (through a link in the private directory, so that no host path is ever
//    written into the emulator's command text) and a "status drive" (the
//    highest free letter from Y: down to C:, a directory of the private
//    one), notes there that it started, and calls RUN.BAT on it (the
//    autoexec itself holds only 4 KiB);
//  - RUN.BAT sets the current directories of the drives as the layer has
//    them, makes the current drive current, clears the screen and runs the
//    program by its full DOS name with its command tail (the arguments
//    joined by blanks, as DOS's exec passes them) and its redirections; the
//    errorlevel it leaves is written to the status drive as a number, and
//    the emulator ends with the program (-exit);
//  - the emulator's own messages go to files in the private directory, never
//    to the terminal; the directory is removed afterwards.
// The emulator's own exit status says nothing about the program's: the
// status is the number on the status drive; 255 when the emulator ended
// before the program did (its window closed), 128 + the signal when a signal
// ended it.  With all of A: to Y: mapped there is no status drive: the
// program runs from the autoexec and its status counts as 0.
// The emulator's other settings are its defaults (the user's own emulator
// configuration is not read), sound included.
//
// The host-root drive Z: is not mounted: it is the emulator's own.  A
// program on it, or started while it is the current drive, is refused
// (E_NOREACH), as is any name the emulator would show differently or act on:
// every component must be an 8.3 name of ASCII letters, digits and
// "!#$&'()-@^_`{}~" (the emulator lists other host names under made-up short
// names), and arguments must not hold control characters, '%' (a variable
// in the emulator's batch text), '<', '>' or '|', nor make a tail beyond
// DOS's 126 characters.
//
// A display the emulator can open: DISPLAY or WAYLAND_DISPLAY set, or an SDL
// video driver chosen in SDL_VIDEODRIVER ("dummy" runs it without one, as
// the tests do).  Without any, the emulator's fallback draws its window as
// characters in the terminal, which no DOS screen survives; the program is
// refused with E_NODISPLAY instead.
#include "dos/exec/emu.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/ground/doserr.h"
#include "dos/fs/path.h"

namespace dos::emu {
namespace {

constexpr int NDRIVES = 26;
constexpr int HOSTROOT = 25;  // Z:, the emulator's own drive
constexpr size_t MAXTAIL = 126;  // the command tail of a DOS program's PSP

bool ends_nocase(const std::string& s, const char* ext) {
  size_t n = std::strlen(ext);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[s.size() - n + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != ext[i]) return false;
  }
  return true;
}

// A name component the emulator shows as it is: 8.3, ASCII, no character
// its shell acts on.
bool plain83(const std::string& s) {
  size_t dot = s.find('.');
  std::string base = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char ch : base + ext) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              (c && std::strchr("!#$&'()-@^_`{}~", c));
    if (!ok) return false;
  }
  return true;
}

// "C:\DIR\NAME.EXT" for a resolved path, upper case; false when the emulator
// cannot reach it.
bool dos_name(const fs::Resolved& r, std::string* out) {
  if (r.drive < 0 || r.drive >= HOSTROOT) return false;
  std::string s(1, static_cast<char>('A' + r.drive));
  s += ":\\";
  for (size_t k = 0; k < r.comps.size(); k++) {
    if (!plain83(r.comps[k])) return false;
    s += (k ? "\\" : "") + fs::dos_upper(r.comps[k]);
  }
  *out = s;
  return true;
}

// The drive (A: to Y:, the longest root that holds it) and the components
// of host file `host`; false when no drive the emulator has holds it.
bool locate(const std::string& host, fs::Resolved* r) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return false;
  char buf[PATH_MAX];
  std::string dir = slash ? host.substr(0, slash) : "/";
  if (!::realpath(dir.c_str(), buf)) return false;
  std::string real = std::string(buf) + (buf[1] ? "/" : "") + host.substr(slash + 1);
  size_t best = 0;
  r->drive = -1;
  for (int d = 0; d < HOSTROOT; d++) {
    std::string root = drive_root(d);
    if (root.empty() || root.size() < best) continue;
    if (root != "/" && (real.compare(0, root.size(), root) != 0 || real[root.size()] != '/')) continue;
    r->drive = d;
    best = root.size();
  }
  if (r->drive < 0) return false;
  r->comps.clear();
  std::string rel = real.substr(best);
  for (size_t i = 0; i < rel.size();) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    if (j > i) r->comps.push_back(rel.substr(i, j - i));
    i = j + 1;
  }
  r->host = host;
  return true;
}

// The host path of program `name` along PATH (or `name` itself when it
// names a place); "" when there is none.
std::string find_program(const std::string& name) {
  auto usable = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return usable(name) ? name : "";
  const char* path = ::getenv("PATH");
  std::string ps = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= ps.size()) {
    size_t j = ps.find(':', i);
    if (j == std::string::npos) j = ps.size();
    std::string dir = j > i ? ps.substr(i, j - i) : ".";
    std::string p = dir + "/" + name;
    if (usable(p)) return p;
    i = j + 1;
  }
  return "";
}

bool has_env(const char* name) {
  const char* v = ::getenv(name);
  return v && *v;
}

// A directory name that is safe to write into the emulator's text.
bool plain_host(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x21 || c >= 0x7F || std::strchr("\"%<>|;", c)) return false;
  return !s.empty();
}

int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

bool write_text(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

// The content of a small result file the emulator wrote, or "" (and false).
bool read_small(const std::string& path, std::string* s) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 0) return false;
  s->assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool is_dos_program(const std::string& host) {
  bool com = ends_nocase(host, ".COM");
  if (!com && !ends_nocase(host, ".EXE")) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) return true;
  if (!com) return false;
  bool elf = n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
  bool script = n >= 2 && head[0] == '#' && head[1] == '!';
  return !((elf || script) && ::access(host.c_str(), X_OK) == 0);
}

Launch::~Launch() {
  if (!dir.empty()) ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int prepare(const std::string& prog, const std::vector<std::string>& args,
            const std::vector<Redirect>& redirs, Launch* l) {
  // The emulator and its display.
  std::vector<std::string> words;
  const char* custom = ::getenv("DOSEMU");
  std::string cmdline = custom && *custom ? custom : "dosbox";
  for (size_t i = 0; i < cmdline.size();) {
    size_t j = cmdline.find_first_of(" \t", i);
    if (j == std::string::npos) j = cmdline.size();
    if (j > i) words.push_back(cmdline.substr(i, j - i));
    i = j + 1;
  }
  if (words.empty() || (l->program = find_program(words[0])).empty()) return E_NOEMU;
  if (!has_env("DISPLAY") && !has_env("WAYLAND_DISPLAY") && !has_env("SDL_VIDEODRIVER")) return E_NODISPLAY;

  // The names inside the emulator.
  std::string program;
  fs::Resolved where;
  if (!locate(prog, &where) || !dos_name(where, &program)) return E_NOREACH;
  fs::Resolved here;
  std::string cwd;
  if (fs::resolve_full(".", here, true, false) != E_OK || !dos_name(here, &cwd)) return E_NOREACH;
  std::string line = program;
  std::string tail;
  for (const auto& a : args) {
    for (unsigned char c : a)
      if (c < 0x20 || c == 0x7F || std::strchr("%<>|", c)) return E_NOREACH;
    tail += " " + a;
  }
  if (tail.size() > MAXTAIL) return E_NOREACH;
  line += tail;
  for (const auto& r : redirs) {
    std::string target;
    const char* dev = device_name(r.target.c_str());
    if (dev && std::strcmp(dev, "CON") == 0) continue;
    if (dev) {
      target = "NUL";
    } else {
      fs::Resolved t;
      if (fs::resolve_full(r.target.c_str(), t, r.fd == 0, false) != E_OK || !dos_name(t, &target))
        return E_NOREACH;
    }
    line += r.fd == 0 ? " <" : r.append ? " >>" : " >";
    line += target;
  }

  // The private directory, the links to the drives, the status drive.
  const char* tmp = ::getenv("TMPDIR");
  std::string base = tmp && *tmp && plain_host(tmp) ? tmp : "/tmp";
  std::string templ = base + "/dosemu.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return E_FAIL;
  l->dir = buf.data();
  if (!plain_host(l->dir)) return E_FAIL;
  // The emulator's autoexec is short (its buffer holds 4 KiB): it mounts
  // the drives and hands over to a batch file on the status drive.
  std::string text = "[autoexec]\n@echo off\n";
  bool mapped[NDRIVES] = {};
  for (int d = 0; d < HOSTROOT; d++) {
    std::string root = drive_root(d);
    if (root.empty()) continue;
    std::string link = l->dir + "/" + static_cast<char>('A' + d);
    if (::symlink(root.c_str(), link.c_str()) != 0) return E_FAIL;
    mapped[d] = true;
    text += std::string("mount ") + static_cast<char>('A' + d) + " \"" + link + "\"\n";
  }
  for (int d = HOSTROOT - 1; d >= 2 && !l->status_drive; d--) {
    if (!mapped[d]) l->status_drive = static_cast<char>('A' + d);
  }
  // The batch: the other drives' current directories, then the current
  // one, the program, and its errorlevel as a number.  (A redirection
  // counts for its whole line, whether the IF holds or not: the number is
  // kept in a variable and written once.)
  std::string bat = "@echo off\r\n";
  for (int d = 0; d < HOSTROOT; d++) {
    if (!mapped[d] || d == here.drive) continue;
    fs::Resolved r;
    std::string spot = std::string(1, static_cast<char>('A' + d)) + ":.", name;
    if (fs::resolve_full(spot.c_str(), r, true, false) == E_OK && !r.comps.empty() && dos_name(r, &name))
      bat += "cd " + name + "\r\n";
  }
  bat += cwd.substr(0, 2) + "\r\ncd " + cwd + "\r\ncls\r\n" + line + "\r\n";
  if (l->status_drive) {
    std::string sd = std::string(1, l->status_drive) + ":\\";
    for (int v = 0; v < 256; v++) {
      bat += "if errorlevel " + std::to_string(v) + " if not errorlevel " + std::to_string(v + 1) +
             " set DOSEMU_STATUS=" + std::to_string(v) + "\r\n";
    }
    bat += "echo %DOSEMU_STATUS% >" + sd + "STATUS\r\nexit\r\n";
    std::string st = l->dir + "/status";
    if (::mkdir(st.c_str(), 0700) != 0 || !write_text(st + "/RUN.BAT", bat)) return E_FAIL;
    text += std::string("mount ") + l->status_drive + " \"" + st + "\"\n";
    text += "echo started >" + sd + "STARTED\n" + sd + "RUN.BAT\n";
  } else {
    for (char c : bat)
      if (c != '\r') text += c;
  }
  text += "exit\n";
  std::string conf = l->dir + "/dosemu.conf";
  if (!write_text(conf, text)) return E_FAIL;
  l->out = l->dir + "/out.txt";
  l->err = l->dir + "/err.txt";
  l->argv = words;
  l->argv.insert(l->argv.end(), {"-conf", conf, "-exit"});
  return E_OK;
}

int finish(const Launch& l, int spawn_err, int emu_status, int* status) {
  if (spawn_err != E_OK) return E_NOEMU;
  if (!l.status_drive) {
    // Every letter is a drive: nothing can come back but the emulator's end.
    if (status) *status = emu_status >= 128 ? emu_status : 0;
    return E_OK;
  }
  std::string s;
  bool started = read_small(l.dir + "/status/STARTED", &s);
  if (!started && emu_status < 128) return E_NODISPLAY;  // it never came up
  int st = emu_status >= 128 ? emu_status : 255;
  if (read_small(l.dir + "/status/STATUS", &s)) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (end != s.c_str() && v >= 0 && v <= 255) st = static_cast<int>(v);
  }
  if (status) *status = st;
  return E_OK;
}

}  // namespace dos::emu
