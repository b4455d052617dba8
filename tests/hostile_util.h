// SPDX-License-Identifier: MIT
// Shared pieces of the fault and hostile-input tests: hand-made level-0
// members, the members mkpak packs, a temporary drive C:, and expak runs
// that may go on side by side (posix_spawn: nothing is allocated between
// fork and exec, so runs started from several threads are safe).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/testutil.h"

extern char** environ;

namespace hostile {

inline void put(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One level-0 member: header (with a CRC word) and data, stored unless
// `packed` gives the method's bytes; time stamp 2021-06-15 13:45:30.
struct Mem {
  std::string name;
  std::string data;  // the restored bytes
  std::string method = "-lh0-";
  const std::string* packed = nullptr;
  int64_t orgsize = -1;  // -1: data.size()
  int64_t pacsize = -1;  // -1: the size of the packed bytes
  int namelen = -1;      // -1: the name's length
  uint16_t attr = 0x20;
  int crc = -1;          // -1: the data's CRC; -2: no CRC word; else this value
};

inline std::string member(const Mem& m) {
  const std::string& p = m.packed ? *m.packed : m.data;
  std::string b = m.method;
  put(b, static_cast<uint32_t>(m.pacsize >= 0 ? m.pacsize : static_cast<int64_t>(p.size())), 4);
  put(b, static_cast<uint32_t>(m.orgsize >= 0 ? m.orgsize : static_cast<int64_t>(m.data.size())), 4);
  put(b, (13u << 11 | 45u << 5 | 15u) | static_cast<uint32_t>((41u << 9) | (6u << 5) | 15u) << 16, 4);
  put(b, m.attr, 2);
  b += static_cast<char>(m.namelen >= 0 ? m.namelen : static_cast<int>(m.name.size()));
  b += m.name;
  if (m.crc != -2) put(b, m.crc == -1 ? testutil::crc16(m.data) : static_cast<uint32_t>(m.crc), 2);
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  return std::string(1, static_cast<char>(b.size())) + static_cast<char>(sum & 0xFF) + b + p;
}

// An archive of the members ms and the closing zero byte.
inline std::string archive(const std::vector<Mem>& ms) {
  std::string a;
  for (const Mem& m : ms) a += member(m);
  return a + '\0';
}

// The member chunk (header and packed data) that mkpak makes of `data`
// stored as `name` with method `method` (lh1, lz5, lh0, lz4); "" when mkpak
// is not built.
inline std::string packed_member(const std::string& name, const std::string& data,
                                 const std::string& method) {
#ifdef MKPAK_BIN
  testutil::TempDir t;
  testutil::write_file(t / name, data);
  testutil::RunOptions o;
  o.no_stdin = true;
  testutil::RunResult r = testutil::run({MKPAK_BIN, "-c", t / "x.lzh", "-m", method, "-C", t.path,
                                         "--time", "2021-06-15 13:45:30", "--attr", "0x20", name},
                                        o);
  if (r.status != 0) return "";
  std::string a = testutil::read_file(t / "x.lzh");
  return a.substr(0, a.size() - 1);  // without the end marker
#else
  (void)name, (void)data, (void)method;
  return "";
#endif
}

// Where each member of an archive lies: header start, data start, data end.
struct Span {
  size_t head, data, end;
};
inline std::vector<Span> spans(const std::string& a) {
  std::vector<Span> r;
  size_t i = 0;
  while (i < a.size() && a[i] != 0) {
    size_t hs = static_cast<unsigned char>(a[i]);
    uint32_t pac = 0;
    for (int k = 0; k < 4; ++k) pac |= static_cast<uint32_t>(static_cast<unsigned char>(a[i + 7 + k])) << (8 * k);
    r.push_back({i, i + hs + 2, i + hs + 2 + pac});
    i += hs + 2 + pac;
  }
  return r;
}

struct Result {
  int status = -1;  // exit status, or 128 + signal
  bool timed_out = false;
  std::string out, err;
};

// Runs `argv` with the environment changed by `env` (NAME=VALUE) and with
// VARZO, COMSPEC, DOSDISPLAY and every DOSDRIVE_/DOSCWD_ entry of the test's
// own environment removed, in `cwd`, standard input /dev/null, output into
// files of `io`.  `during(pid)` runs while it does; it is killed after
// `timeout` seconds.
inline Result spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& cwd, double timeout = 60,
                    const std::function<void(pid_t)>& during = nullptr) {
  testutil::TempDir io;
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    if (name == "VARZO" || name == "COMSPEC" || name == "DOSDISPLAY" || name == "DOSSNAPSHOT" ||
        name.rfind("DOSDRIVE_", 0) == 0 || name.rfind("DOSCWD_", 0) == 0 || name.rfind("DOSFREE_", 0) == 0)
      continue;
    envs.push_back(kv);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  std::string outp = io / "out", errp = io / "err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &all);
  Result r;
  pid_t pid;
  int rc = posix_spawn(&pid, av[0], &fa, &at, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) return r;
  if (during) during(pid);
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  int st = 0;
  for (;;) {
    pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = testutil::read_file(outp);
  r.err = testutil::read_file(errp);
  return r;
}

// Calls f(i) for i in 0..n-1 on several threads.
inline void parallel(size_t n, const std::function<void(size_t)>& f) {
  unsigned k = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::vector<std::thread> ts;
  for (unsigned t = 0; t < k; ++t)
    ts.emplace_back([&] {
      for (size_t i; (i = next++) < n;) f(i);
    });
  for (auto& t : ts) t.join();
}

// Every regular file and directory below `root`, as paths relative to it.
inline std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> r;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    r.push_back(std::filesystem::relative(it->path(), root).string());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace hostile
