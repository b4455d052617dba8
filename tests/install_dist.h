// SPDX-License-Identifier: MIT
// A distribution directory for the installer's tests: drive D: holds the
// distribution (install.cmd, the stand-in extractor `expak`, the stand-in
// viewer `imgshow`, "archives"), drive C: the empty target disk.  The
// stand-ins record every start (working directory, then the arguments) in a
// log; an "archive" is a directory whose files the stand-in extractor copies
// into the destination.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testutil.h"

#ifndef INSTALL_BIN
#define INSTALL_BIN BINARY_DIR "/install/bin/install"
#endif

namespace installtest {

struct Dist {
  testutil::TempDir tmp;
  std::string c, dist, log;
  std::string free_c = "1048576";

  Dist() : c(tmp / "c"), dist(tmp / "dist"), log(tmp / "log") {
    ::mkdir(c.c_str(), 0755);
    ::mkdir(dist.c_str(), 0755);
    copy_program(FAKE_EXPAK_BIN, dist + "/expak");
    copy_program(FAKE_PROG_BIN, dist + "/imgshow");
    copy_program(FAKE_PROG_BIN, dist + "/RUNME");
  }

  static void copy_program(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
  }

  // install.cmd from rows, each ending with CR LF as DOS editors write it
  // (or with `eol`).
  void script(const std::vector<std::string>& rows, const std::string& eol = "\r\n") {
    std::string s;
    for (auto& r : rows) s += r + eol;
    testutil::write_file(dist + "/install.cmd", s);
  }

  // An "archive": a directory of the distribution with the given files.
  void archive(const std::string& name, const std::vector<std::string>& files) {
    ::mkdir((dist + "/" + name).c_str(), 0755);
    for (auto& f : files) testutil::write_file(dist + "/" + name + "/" + f, "data of " + f);
  }
  // A program inside an "archive" (the stand-in program), so it lands in
  // the install directory.
  void archive_program(const std::string& name, const std::string& file) {
    ::mkdir((dist + "/" + name).c_str(), 0755);
    copy_program(FAKE_PROG_BIN, dist + "/" + name + "/" + file);
  }

  std::vector<std::string> env() const {
    return {"DOSDRIVE_C=" + c, "DOSDRIVE_D=" + dist, "DOSFREE_C=" + free_c, "KIT_FAKE_LOG=" + log,
            "DOSDISPLAY=" + tmp.path + "/display"};
  }
  static std::vector<std::string> unset() {
    return {"COMSPEC", "DOSSNAPSHOT", "DOSCWD_C", "DOSCWD_D", "DOSFREE_D", "VARZO", "DOSNAMES"};
  }

  // The installer with `keys` on a pipe as its standard input, no terminal.
  testutil::RunResult run(const std::string& keys) const {
    testutil::RunOptions o;
    o.env = env();
    o.unset = unset();
    o.cwd = dist;
    o.input = keys;
    o.no_stdin = keys.empty();
    o.timeout = 20;
    return testutil::run({INSTALL_BIN}, o);
  }

  // Every start the stand-ins recorded: working directory, argv[0], ...
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> r;
    std::stringstream ss(testutil::read_file(log));
    std::string line;
    while (std::getline(ss, line)) {
      std::vector<std::string> f;
      size_t a = 0, b;
      while ((b = line.find('\t', a)) != std::string::npos) {
        f.push_back(line.substr(a, b - a));
        a = b + 1;
      }
      f.push_back(line.substr(a));
      r.push_back(f);
    }
    return r;
  }
  // The recorded starts whose argument zero ends in `name` (case ignored).
  std::vector<std::vector<std::string>> calls_of(const std::string& name) const {
    std::vector<std::vector<std::string>> r;
    for (auto& f : calls()) {
      if (f.size() >= 2 && ends_with_nocase(f[1], name)) r.push_back(f);
    }
    return r;
  }
  // The arguments of such a start, after argument zero.
  static std::vector<std::string> args(const std::vector<std::string>& call) {
    return call.size() > 2 ? std::vector<std::string>(call.begin() + 2, call.end())
                           : std::vector<std::string>{};
  }
  static bool ends_with_nocase(const std::string& s, const std::string& end) {
    if (s.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); i++) {
      if (tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) !=
          tolower(static_cast<unsigned char>(end[i])))
        return false;
    }
    return true;
  }
};

// The installer in a terminal (tmux, 80 x 25) in the distribution
// directory, with the keys sent as a user types them.
struct Term {
  testutil::Tmux t;
  explicit Term(int cols = 80, int rows = 25) : t(cols, rows) {}

  bool start(const Dist& d, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = d.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (auto& u : Dist::unset()) {
      argv.push_back("-u");
      argv.push_back(u);
    }
    argv.push_back(INSTALL_BIN);
    return t.start(argv, env, d.dist) && t.wait_for("(Y/N)?");
  }
  // Row y (from 1) as the terminal shows it, trailing blanks trimmed.
  std::string row(int y) { return t.rows()[static_cast<size_t>(y - 1)]; }
  // Waits until row y shows `text` from column x (from 1).
  bool wait_at(int x, int y, const std::string& text, double seconds = 10) {
    for (int i = 0; i < seconds * 20; i++) {
      if (at(x, y, text)) return true;
      usleep(50000);
    }
    return false;
  }
  // Whether row y shows `text` from column x; columns count characters,
  // which the terminal gives as UTF-8.
  bool at(int x, int y, const std::string& text) {
    std::vector<std::string> cells = chars(row(y)), want = chars(text);
    cells.resize(80, " ");
    for (size_t i = 0; i < want.size(); i++) {
      size_t col = static_cast<size_t>(x - 1) + i;
      if (col >= cells.size() || cells[col] != want[i]) return false;
    }
    return true;
  }
  static std::vector<std::string> chars(const std::string& s) {
    std::vector<std::string> r;
    for (size_t i = 0; i < s.size();) {
      unsigned char u = static_cast<unsigned char>(s[i]);
      size_t n = u < 0x80 ? 1 : u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      r.push_back(s.substr(i, n));
      i += n;
    }
    return r;
  }
};

}  // namespace installtest
