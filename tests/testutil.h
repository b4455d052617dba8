// SPDX-License-Identifier: MIT
// Shared fixtures for the tests: temporary directories, files, processes,
// and a terminal (tmux) in which a program runs as a user would see it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Tests of the extractor program skip where it is not built.
#ifdef EXPAK_BIN
#define NEED_EXPAK() \
  do {               \
  } while (0)
#else
#define EXPAK_BIN ""
#define NEED_EXPAK() GTEST_SKIP() << "expak is not built"
#endif

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool exists(const std::string& path);
std::string shell_quote(const std::string& s);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
  bool timed_out = false;
};
struct RunOptions {
  std::vector<std::string> env;  // NAME=VALUE added to (or replacing in) the test's environment
  std::vector<std::string> unset;  // names removed from it
  std::string cwd;               // working directory ("" = the test's)
  std::string input;             // standard input; closed after it
  bool no_stdin = false;         // standard input is /dev/null instead
  bool new_session = true;       // no controlling terminal (as in CI)
  double timeout = 60;           // seconds, then SIGKILL
};
// Runs argv[0] (a path) and collects its output and status.
RunResult run(const std::vector<std::string>& argv, const RunOptions& opt = {});

// A program in a private tmux server, 80 x 25 unless told otherwise.
class Tmux {
 public:
  explicit Tmux(int cols = 80, int rows = 25);
  ~Tmux();
  // Starts `argv` in `cwd` with `env` added; its exit status is recorded.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& cwd = "");
  // Called before start: everything the program writes to the terminal,
  // from its first byte, is appended to `file` as well (the program starts
  // once tmux copies the pane's output there).
  void record(const std::string& file) { record_ = file; }
  void keys(const std::vector<std::string>& names);  // tmux key names: "Home", "Escape", "y", ...
  void literal(const std::string& text);             // sent as typed, byte for byte
  // The keys `first`, then `second` at least `gap_ms` later, as two writes
  // a person types; returns the milliseconds the whole took, more than the
  // time between the two writes.
  long keys_apart(const std::string& first, int gap_ms, const std::string& second);
  // True once the pane's terminal holds `bytes` bytes that nobody has read
  // yet: the keys typed are there for a program that reads none now.  (A
  // program holds the terminal raw then; in its line mode only whole lines
  // would count.)
  bool typed(size_t bytes, double seconds = 10);
  std::string capture(bool colours = false);         // the pane, one line per row
  std::vector<std::string> rows();                   // 25 rows, trailing blanks trimmed
  bool wait_for(const std::string& text, double seconds = 10);
  bool wait_exit(double seconds = 10);               // true once the program ended
  int exit_status();                                 // -1 while it runs
  std::pair<int, int> cursor();                      // (column, row), from 1
  std::string tty();                                 // the pane's terminal device
  void resize(int cols, int rows);                   // the window made this size (the program gets SIGWINCH)
  const std::string& socket() const { return sock_; }

 private:
  std::string tmux(const std::vector<std::string>& args);
  std::string sock_, statusfile_, record_;
  int cols_, rows_;
  TempDir dir_;
};

bool have_program(const std::string& name);  // found on PATH

// A PNG of any kind as 8-bit RGB, row by row (3 bytes a pixel), and its
// size; empty when it cannot be read.
std::vector<uint8_t> read_png_rgb(const std::string& file, int* w, int* h);

// CRC-16/ARC of data computed bit by bit, apart from the extractor's tables,
// continuing from the register value c (0 for a new CRC).
uint16_t crc16(const std::string& data, uint16_t c = 0);

}  // namespace testutil
