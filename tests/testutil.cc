// SPDX-License-Identifier: MIT
#include "tests/testutil.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Helpers that start programs as child processes and drive one in a terminal. run() forks, feeds
// the child's input and collects both outputs in one poll loop. The Tmux methods build on it:
// tmux() runs one short-lived client against the object's own server, so their state lives in that
// server and in files under dir_. start() leaves a shell in the pane that writes the program's
// status to a file, which exit_status() and wait_exit() read back. record() has to come before
// start(), and the calls that name the session "t" need a start() that worked.
extern char** environ;

namespace testutil {

TempDir::TempDir() {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kit-test-XXXXXX";
  // mkdtemp() writes the chosen name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) abort();
  path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission first so read-only fixtures can go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod() follows symbolic links, so a link to a directory is passed over; otherwise the mode
    // of a directory outside the tree would change. The walk enters a directory only at the next
    // increment, after its mode is set.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path.c_str(), 0755);
  std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& p) {
  // A file that cannot be opened gives "", the same as an empty one; exit_status() relies on this.
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool exists(const std::string& p) {
  struct stat st;
  // lstat() looks at the link itself, so a dangling symbolic link exists too.
  return lstat(p.c_str(), &st) == 0;
}

std::string shell_quote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    // A single quote cannot stand inside single quotes: close them, add an escaped quote, open
    // them again. a'b becomes 'a'\''b'.
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

static std::vector<std::string> make_env(const std::vector<std::string>& add,
                                         const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    bool drop = false;
    for (auto& u : unset) drop |= (u == name);
    // An inherited entry goes when its name is set anew, so the child never sees the old value
    // beside the new one. With A=2 in add, an inherited A=1 is dropped and A=2 is appended below.
    // The names in unset do not touch add.
    for (auto& a : add) drop |= (a.substr(0, a.find('=')) == name);
    if (!drop) env.push_back(kv);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& opt) {
  RunResult r;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) abort();
  std::vector<std::string> env = make_env(opt.env, opt.unset);
  pid_t pid = fork();
  if (pid == 0) {
    if (opt.new_session) setsid();
    if (opt.no_stdin) {
      int nul = ::open("/dev/null", O_RDONLY);
      dup2(nul, 0);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child still has copies of the pipe ends. If it kept the write end of its own input, it
    // would never see the end of that input.
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    // execve() does not search PATH, and a relative argv[0] counts from opt.cwd, as the chdir()
    // came first. A failure shows up as status 127, a failed chdir() as 126.
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A child may end or close its input before reading it all; the write below then fails with an
  // error instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (opt.no_stdin || opt.input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write of a large input could wait for a child that itself waits for its full
    // output pipe to be read, and neither would go on.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(opt.timeout * 1000));
  bool out_open = true, err_open = true;
  char buf[65536];
  // The loop ends when both outputs reach their end, not when the child exits: a background
  // process that holds them open keeps it going until the timeout.
  while (out_open || err_open) {
    pollfd p[3];
    int n = 0;
    int io = -1, oo = -1, eo = -1;
    if (in[1] >= 0) { p[n] = {in[1], POLLOUT, 0}; io = n++; }
    if (out_open) { p[n] = {out[0], POLLIN, 0}; oo = n++; }
    if (err_open) { p[n] = {err[0], POLLIN, 0}; eo = n++; }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    // What was read so far stays in r. The waitpid() below then reports SIGKILL, so the status is
    // 128 + 9 = 137.
    if (left <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    if (poll(p, n, left) < 0) continue;
    if (io >= 0 && (p[io].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in[1], opt.input.data() + written, opt.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 || written == opt.input.size()) { ::close(in[1]); in[1] = -1; }
    }
    // A hang-up can arrive with data still in the pipe, so it leads to a read as well; only a read
    // of 0 or an error closes the stream.
    if (oo >= 0 && (p[oo].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = ::read(out[0], buf, sizeof buf);
      if (k <= 0) out_open = false; else r.out.append(buf, static_cast<size_t>(k));
    }
    if (eo >= 0 && (p[eo].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = ::read(err[0], buf, sizeof buf);
      if (k <= 0) err_open = false; else r.err.append(buf, static_cast<size_t>(k));
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// ---- tmux ----

static int tmux_counter = 0;

Tmux::Tmux(int cols, int rows) : cols_(cols), rows_(rows) {
  // The process number keeps test programs running side by side apart, the counter the objects
  // within one of them.
  sock_ = "kit-" + std::to_string(getpid()) + "-" + std::to_string(tmux_counter++);
  statusfile_ = dir_ / "status";
}

// The body runs before the members are destroyed, so the server is gone before dir_ removes its
// files.
Tmux::~Tmux() { tmux({"kill-server"}); }

std::string Tmux::tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", sock_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.no_stdin = true;
  // TMUX is set when the tests themselves run inside tmux and names that outer server.
  o.unset = {"TMUX"};
  o.timeout = 20;
  return run(argv, o).out;
}

bool Tmux::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& cwd) {
  // The test's own launcher (never the product's): runs the program, then
  // records its status and keeps the pane open so it can still be captured.
  std::string cmd, go = dir_ / "go";
  // With a recording, the shell holds the program back until the file "go" appears, which is
  // written only after pipe-pane has returned.
  if (!record_.empty()) cmd += "while [ ! -e " + shell_quote(go) + " ]; do sleep 0.01; done; ";
  for (auto& e : env) cmd += "export " + shell_quote(e) + "; ";
  // If cd fails, the program is not run and the status recorded is that of cd.
  if (!cwd.empty()) cmd += "cd " + shell_quote(cwd) + " && ";
  for (auto& a : argv) cmd += shell_quote(a) + " ";
  cmd += "; echo $? > " + shell_quote(statusfile_) + "; sleep 3600";
  tmux({"new-session", "-d", "-x", std::to_string(cols_), "-y", std::to_string(rows_),
        "-s", "t", "sh", "-c", cmd});
  tmux({"set-option", "-g", "status", "off"});
  for (int i = 0; i < 100; ++i) {
    // The output is empty while the server has no session to list, so any text means that the pane
    // exists.
    if (!tmux({"list-panes", "-F", "#{pane_id}"}).empty()) {
      if (record_.empty()) return true;
      // The server has set up the copy once the command returns.
      tmux({"pipe-pane", "-O", "-t", "t", "cat >> " + shell_quote(record_)});
      write_file(go, "");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Tmux::keys(const std::vector<std::string>& names) {
  std::vector<std::string> a = {"send-keys", "-t", "t"};
  a.insert(a.end(), names.begin(), names.end());
  tmux(a);
}

void Tmux::literal(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

long Tmux::keys_apart(const std::string& first, int gap_ms, const std::string& second) {
  // One tmux command sequence: the server holds its queue while the shell
  // sleeps, so the gap is not two client starts long.
  char sleep[32];
  // 1250 ms becomes "sleep 1.250" and 50 ms "sleep 0.050"; the zero padding keeps the fraction
  // right.
  snprintf(sleep, sizeof sleep, "sleep %d.%03d", gap_ms / 1000, gap_ms % 1000);
  auto t0 = std::chrono::steady_clock::now();
  // A lone ";" argument separates tmux commands; no shell sees this list, so it needs no quoting.
  tmux({"send-keys", "-t", "t", first, ";", "run-shell", sleep, ";", "send-keys", "-t", "t", second});
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

bool Tmux::typed(size_t bytes, double seconds) {
  int fd = ::open(tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  bool there = false;
  for (;;) {
    int n = 0;
    // TIOCINQ counts the waiting bytes without taking them from the program. The check comes
    // before the time test, so it is made once even with seconds = 0.
    there = ioctl(fd, TIOCINQ, &n) == 0 && n >= 0 && static_cast<size_t>(n) >= bytes;
    if (there || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return there;
}

std::string Tmux::capture(bool colours) {
  std::vector<std::string> a = {"capture-pane", "-p", "-t", "t"};
  if (colours) a.push_back("-e");
  return tmux(a);
}

std::vector<std::string> Tmux::rows() {
  std::vector<std::string> r;
  std::stringstream ss(capture());
  std::string line;
  while (std::getline(ss, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    r.push_back(line);
  }
  // Even a failed capture gives rows_ strings, so a test can index any row.
  r.resize(static_cast<size_t>(rows_));
  return r;
}

bool Tmux::wait_for(const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    // The capture has a line break after each row, so a text that wraps onto the next row is not
    // found.
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Tmux::wait_exit(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (exit_status() >= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int Tmux::exit_status() {
  std::string s = read_file(statusfile_);
  // The shell creates the file before echo writes to it, so an empty file still means that no
  // status is known.
  if (s.empty()) return -1;
  return std::atoi(s.c_str());
}

std::pair<int, int> Tmux::cursor() {
  std::string s = tmux({"display-message", "-p", "-t", "t", "#{cursor_x},#{cursor_y}"});
  int x = 0, y = 0;
  // tmux counts from 0, so its "0,0" becomes (1, 1) below; (0, 0) is left to mean that no position
  // was read.
  if (sscanf(s.c_str(), "%d,%d", &x, &y) != 2) return {0, 0};
  return {x + 1, y + 1};
}

std::string Tmux::tty() {
  std::string s = tmux({"display-message", "-p", "-t", "t", "#{pane_tty}"});
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void Tmux::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::vector<uint8_t> read_png_rgb(const std::string& file, int* w, int* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return {};
  img.format = PNG_FORMAT_RGB;
  // The size depends on the format, so that is set first. The buffer starts as zeros, and with no
  // background given libpng lays transparent pixels over it, which makes them black.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    return {};
  }
  *w = static_cast<int>(img.width);
  *h = static_cast<int>(img.height);
  return rgb;
}

uint16_t crc16(const std::string& data, uint16_t c) {
  unsigned r = c;
  for (unsigned char b : data) {
    r ^= b;
    // The low bit goes first, hence the right shift and the reflected polynomial. From 0, the byte
    // 0x01 gives 0xA001 after one step and 0xC0C1 after eight. Passing the result for one piece as
    // c for the next gives the CRC of both joined.
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
  }
  return static_cast<uint16_t>(r);
}

}  // namespace testutil
