// SPDX-License-Identifier: MIT
// The extractor's whole run on an arbitrary archive: the input is the file
// A.LZH in the sandbox of sandbox.h, restored by expak::main with one of a
// few command lines (chosen by the input's length) into C:\OUT\, with the
// switches x, m and p in their combinations.  Every method, stored name,
// directory, query answer ('Y', 'N' and Ctrl-Break never: 'Y' and 'N' are
// queued) and size that an archive can hold is reached this way.
//
// Files are limited to 256 KiB (RLIMIT_FSIZE, SIGXFSZ ignored; libFuzzer must
// be told -handle_xfsz=0), the way a small disk fills: a member that claims
// gigabytes ends as "Can't write file" quickly.  The limit holds for every
// write of the process, so a log in a regular file (run.sh's) would stop
// there too: the target then runs in a child whose standard error is a pipe,
// copied into the file by the first process (see log_through_pipe).  Drive
// C: is emptied after every run.
//
// Before every run C:\OUT\ holds what a hostile destination may hold:
// symbolic links to a decoy file and a decoy directory on drive D: (named
// LINK.TXT, DIRLINK.TXT and SUB, the last one a directory a member stored
// with x may go into), a dangling link to D:\MADE.TXT (DANGLE.TXT), a hard
// link to the decoy file (HARD.TXT) and a FIFO (FIFO.TXT).
//
// Checked: the run returns 0 or 1 or ends through the error routine with a
// number 0..26 (the last one BADHEAD); file1 and file3 are none afterwards;
// nothing was made beside the archive; drive D: holds its decoys and nothing
// else, each with the contents, mode, time stamp and extended attribute it
// had; and without the switch x nothing on drive C: outside C:\OUT\.  With x
// a name from the root may go to C:\: then each entry made in C:\ is the
// first component of such a name, found by looking at every header the
// extractor could have read.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/ground/dbcs.h"
#include "dos/screen/conio.h"
#include "dos/fs/path.h"
#include "expak/expak.h"
#include "fuzz/check.h"
#include "fuzz/sandbox.h"
#include "fuzz/seam.h"

#include <fcntl.h>  // after the layer's headers: its O_RDWR is a macro here

using namespace expak;

namespace {

// Drive D:'s decoys as they stand: kind, mode, stamp, extended attribute
// and contents of every entry.
std::map<std::string, std::string> decoys() {
  std::map<std::string, std::string> m;
  std::error_code ec;
  std::string d = fuzzsandbox::root + "/d";
  for (auto it = std::filesystem::recursive_directory_iterator(d, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string p = it->path();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    char x[64];
    ssize_t n = ::lgetxattr(p.c_str(), "user.DOSATTRIB", x, sizeof x);
    std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " " + (n > 0 ? std::string(x, static_cast<size_t>(n)) : "");
    if (S_ISREG(st.st_mode)) {
      if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char b[64];
        size_t k = std::fread(b, 1, sizeof b, f);
        v += " " + std::string(b, k);
        std::fclose(f);
      }
    }
    m[p.substr(d.size())] = v;
  }
  return m;
}
std::map<std::string, std::string> g_decoys;

const char* const PLANTED[] = {"LINK.TXT", "DIRLINK.TXT", "SUB", "DANGLE.TXT", "HARD.TXT", "FIFO.TXT"};

// The links and the FIFO in C:\OUT\ (see the top of this file).
void plant() {
  std::string out = fuzzsandbox::root + "/c/OUT/", d = fuzzsandbox::root + "/d/";
  for (const char* name : PLANTED) ::unlink((out + name).c_str());
  if (::symlink((d + "DECOY.TXT").c_str(), (out + "LINK.TXT").c_str()) != 0 ||
      ::symlink((d + "DIR").c_str(), (out + "DIRLINK.TXT").c_str()) != 0 ||
      ::symlink((d + "DIR").c_str(), (out + "SUB").c_str()) != 0 ||
      ::symlink((d + "MADE.TXT").c_str(), (out + "DANGLE.TXT").c_str()) != 0 ||
      ::link((d + "DECOY.TXT").c_str(), (out + "HARD.TXT").c_str()) != 0 ||
      ::mkfifo((out + "FIFO.TXT").c_str(), 0644) != 0)
    std::abort();
}

pid_t g_child;  // the process that fuzzes, seen from the one that copies its log

// When the standard error is a regular file: forks; the child returns, its
// standard error (and the standard output, if that is the same file) a pipe;
// this process copies the pipe into the file until the child has ended, then
// ends as it did (the same status, or the same signal).  SIGINT, SIGTERM and
// SIGHUP are passed on to the child.  The file-size limit is set afterwards,
// in the child only.
void log_through_pipe() {
  struct stat err, out;
  if (::fstat(2, &err) != 0 || !S_ISREG(err.st_mode)) return;
  int p[2];
  if (::pipe(p) != 0) return;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(p[0]);
    ::close(p[1]);
    return;
  }
  if (child == 0) {
    if (::fstat(1, &out) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino) ::dup2(p[1], 1);
    ::dup2(p[1], 2);
    ::close(p[0]);
    ::close(p[1]);
    return;
  }
  ::close(p[1]);
  g_child = child;
  struct sigaction sa = {};
  sa.sa_handler = [](int sig) { ::kill(g_child, sig); };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t done = 0, w; done < n; done += w) {
      w = ::write(2, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) w = 0;
      else if (w <= 0) break;  // the log cannot take more: drain the pipe all the same
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

// s with a to z upper-cased, the byte after a double-byte lead byte left.
std::string fold(const std::string& s) {
  std::string r;
  for (size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    r += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (dos::dbcs::char_len(s, k) == 2) r += s[++k];
  }
  return r;
}

// The first components of the stored names from the root ('\\' or '/'
// first) of every header the extractor can have read, case folded: each
// place where a "-l??-" signature stands two bytes in, and each header
// reached from one of those as the extractor walks on (the next header
// HeadSiz + 2 + PacSiz bytes further, whatever its method bytes say).
// Components "." and empty ones are passed over, trailing dots dropped
// (not a dot that is the second byte of a double-byte character); the byte
// after a double-byte lead byte is never a separator.
std::vector<std::string> root_names(const uint8_t* d, size_t n) {
  std::vector<std::string> r;
  std::vector<bool> seen(n, false);
  for (size_t i = 2; i + 4 < n; ++i) {
    if (d[i] != '-' || d[i + 1] != 'l' || d[i + 4] != '-') continue;
    for (size_t h = i - 2; h + 22 <= n && !seen[h] && d[h] != 0;) {
      seen[h] = true;
      size_t len = d[h + 21];
      std::string name(reinterpret_cast<const char*>(d + h + 22), std::min(len, n - (h + 22)));
      name = name.substr(0, name.find('\0'));
      if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
        std::string comp;
        size_t kept = 0;  // comp's length without the dots that end it
        for (size_t k = 1; k <= name.size(); ++k) {
          unsigned char c = k < name.size() ? static_cast<unsigned char>(name[k]) : '\\';
          if (c == '\\' || c == '/') {
            comp.resize(kept);
            if (!comp.empty()) break;
            continue;
          }
          comp += static_cast<char>(c);
          if (dos::dbcs::char_len(name, k) == 2) comp += name[++k];
          if (c != '.') kept = comp.size();
        }
        // As the host name made from it reads back: every code of one
        // character comes back as one of them.
        if (!comp.empty()) r.push_back(fold(dos::name_from_host(dos::name_to_host(comp))));
      }
      uint64_t pac = d[h + 7] | d[h + 8] << 8 | d[h + 9] << 16 | static_cast<uint64_t>(d[h + 10]) << 24;
      uint64_t next = h + d[h] + 2 + pac;
      if (next >= n) break;
      h = static_cast<size_t>(next);
    }
  }
  return r;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_through_pipe();
  fuzzsandbox::setup("extract");
  // The decoys on drive D:, with modes, stamps and attributes of their own.
  std::string d = fuzzsandbox::root + "/d/";
  std::filesystem::create_directories(d + "DIR");
  for (const char* name : {"DECOY.TXT", "DIR/INNER.TXT"}) {
    FILE* f = std::fopen((d + name).c_str(), "wb");
    if (!f) std::abort();
    std::fputs("decoy\n", f);
    std::fclose(f);
    ::setxattr((d + name).c_str(), "user.DOSATTRIB", "0x21", 4, 0);
    ::chmod((d + name).c_str(), 0444);
  }
  struct timespec ts[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* name : {"DECOY.TXT", "DIR/INNER.TXT", "DIR"}) ::utimensat(AT_FDCWD, (d + name).c_str(), ts, 0);
  g_decoys = decoys();
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl = {256 << 10, 256 << 10};
  setrlimit(RLIMIT_FSIZE, &rl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  if (::chdir(fuzzsandbox::root.c_str()) != 0) std::abort();
  FILE* f = std::fopen("A.LZH", "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::error_code ec;
  std::filesystem::create_directories(fuzzsandbox::root + "/c/OUT", ec);
  plant();

  static const char* const switches[] = {"", "-x", "-xm", "-xmp", "-p", "-m", "-r", "-xm2"};
  std::vector<std::string> args = {"expak", "30", "20", "14", "1", "15"};
  const char* sw = switches[size % 8];
  bool x = std::strchr(sw, 'x') || std::strchr(sw, 'r');
  if (*sw) args.push_back(sw);
  args.push_back("A.LZH");
  args.push_back("C:\\OUT\\");
  if (size % 3 == 1) args.push_back("*.TXT");
  if (size % 5 == 2) args.push_back("SUB\\*.*");
  std::vector<std::vector<char>> store;
  std::vector<char*> argv;
  for (const std::string& a : args) {
    store.emplace_back(a.begin(), a.end());
    store.back().push_back(0);
  }
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  fuzzseam::drain_keys();
  for (int i = 0; i < 300; ++i) dos::mem_push_key(i % 3 ? 'Y' : 'N');
  fuzzseam::reset_extractor();
  int rc = -1, code = 0;
  fuzzseam::Outcome o = fuzzseam::guarded(
      [&] { rc = expak::main(static_cast<int>(argv.size() - 1), argv.data()); }, &code);
  if (o == fuzzseam::RETURNED) FUZZ_CHECK(rc == 0 || rc == 1);
  if (o == fuzzseam::ERROR) FUZZ_CHECK(code >= 0 && code <= BADHEAD);
  FUZZ_CHECK(o != fuzzseam::EXITED);
  FUZZ_CHECK(file1 == nullptr && file3 == nullptr);
  fuzzseam::drain_keys();

  for (const auto& e : std::filesystem::directory_iterator(fuzzsandbox::root, ec)) {
    std::string n = e.path().filename();
    FUZZ_CHECK(n == "A.LZH" || n == "c" || n == "d");
  }
  FUZZ_CHECK(decoys() == g_decoys);
  std::vector<std::string> from_root;
  if (x) from_root = root_names(data, size);
  for (const auto& e : std::filesystem::directory_iterator(fuzzsandbox::root + "/c", ec)) {
    const std::string n = e.path().filename();
    if (n == "OUT") continue;
    FUZZ_CHECK(x);
    const std::string dosname = fold(dos::name_from_host(n));
    FUZZ_CHECK(std::find(from_root.begin(), from_root.end(), dosname) != from_root.end());
  }


  // Empty drive C: again; read-only files and directories too.  The planted
  // names go first, so that nothing below reaches a decoy through them.
  for (const char* name : PLANTED) ::unlink((fuzzsandbox::root + "/c/OUT/" + name).c_str());
  for (const auto& e : std::filesystem::recursive_directory_iterator(fuzzsandbox::root + "/c", ec))
    if (!e.is_symlink(ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(fuzzsandbox::root + "/c", ec);
  std::filesystem::create_directories(fuzzsandbox::root + "/c", ec);
  return 0;
}
