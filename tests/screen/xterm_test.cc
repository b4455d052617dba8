// SPDX-License-Identifier: MIT
// A graphics screen in a real terminal that takes images: xterm with
// sixels (VT340 mode), on a virtual X server (Xvfb).  imgshow shows the
// demo's picture, and expak draws its meter over it until a member's
// directory cannot be made (a file stands in its place): then it ends
// with its message in the graphics mode, which stays on the terminal,
// and writes the PNG snapshot.  A screenshot of the window (xwd) must show
// the snapshot's 640 x 480 pixels within the colour error of sixels (their
// colours are whole per cent of each channel).  The screenshot and the
// snapshot are kept as BINARY_DIR/xterm-sixel.png and xterm-snapshot.png
// for people to look at.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testutil.h"

extern char** environ;

namespace {

// A program of the test's own, ended with it.
struct Proc {
  pid_t pid = -1;
  Proc(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd = -1) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; e++) envs.push_back(*e);
    for (const std::string& e : env) envs.push_back(e);
    std::vector<char*> a, v;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : envs) v.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    v.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 3);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
    if (posix_spawn(&pid, a[0], &fa, &at, a.data(), v.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    pid = -1;
  }
  ~Proc() { stop(); }
};

bool wait_until(const std::function<bool()>& ok, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

uint32_t be32(const std::string& d, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The w x h pixels at the top left of an X window dump (xwd, a 24- or
// 32-bit TrueColor ZPixmap) as 0xRRGGBB; empty when it is not one.
std::vector<uint32_t> read_xwd(const std::string& d, int w, int h) {
  if (d.size() < 100) return {};
  uint32_t header = be32(d, 0), width = be32(d, 16), height = be32(d, 20), order = be32(d, 28);
  uint32_t bpp = be32(d, 44), line = be32(d, 48), ncolors = be32(d, 76);
  if (bpp != 32 || width < static_cast<uint32_t>(w) || height < static_cast<uint32_t>(h)) return {};
  size_t base = header + static_cast<size_t>(ncolors) * 12;
  if (d.size() < base + static_cast<size_t>(line) * h) return {};
  std::vector<uint32_t> px;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      size_t at = base + static_cast<size_t>(y) * line + static_cast<size_t>(x) * 4;
      uint32_t v = be32(d, at);
      if (order == 0) v = __builtin_bswap32(v);  // LSBFirst
      px.push_back(v & 0xFFFFFF);
    }
  return px;
}

// The PNG's pixels as 0xRRGGBB.
std::vector<uint32_t> read_png_packed(const std::string& file, int* w, int* h) {
  std::vector<uint8_t> rgb = testutil::read_png_rgb(file, w, h);
  std::vector<uint32_t> px;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) px.push_back(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return px;
}

void write_png_rgb(const std::string& file, const std::vector<uint32_t>& px, int w, int h) {
  std::vector<uint8_t> rgb;
  for (uint32_t v : px) rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&img, file.c_str(), 0, rgb.data(), 0, nullptr);
}

std::string dos_path(const std::string& host) {
  std::string p = "Z:" + host;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

TEST(Xterm, SixelPictureIsTheSnapshot) {
  for (const char* prog : {"Xvfb", "xterm", "xwd"})
    if (!testutil::have_program(prog)) GTEST_SKIP() << prog << " is not installed";
  if (!testutil::exists("/usr/share/fonts/X11/misc/8x16.pcf.gz")) GTEST_SKIP() << "no 8x16 X font (xfonts-base)";
  testutil::TempDir dir;
  testutil::write_file(dir / "DEMO.PNG", testutil::read_file(std::string(SOURCE_DIR) + "/demo/dist/DEMO.PNG"));
  // A large first member and a small one in a directory: the meter is
  // near its end when expak finds the file OUT/SUB where the directory is
  // to be.
  ASSERT_EQ(system(("mkdir -p " + testutil::shell_quote(dir / "src/SUB") + " " +
                    testutil::shell_quote(dir / "OUT"))
                       .c_str()),
            0);
  testutil::write_file(dir / "OUT/SUB", "");
  std::string big;
  for (int i = 0; big.size() < 200000; i++) big += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
  testutil::write_file(dir / "src/A.TXT", big);
  testutil::write_file(dir / "src/SUB/B.TXT", "small\r\n");
  ASSERT_EQ(testutil::run({MKPAK_BIN, "-c", dir / "T.LZH", "-C", dir / "src", "A.TXT", "SUB"}).status, 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Proc xvfb({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "700x540x24", "-nolisten", "tcp"}, {}, fds[1]);
  close(fds[1]);
  char num[16] = {};
  ssize_t n = read(fds[0], num, sizeof num - 1);
  close(fds[0]);
  ASSERT_GT(n, 0) << "Xvfb did not start";
  std::string display = ":" + std::string(num, strcspn(num, "\n"));

  std::string shot = dir / "shot.png";
  // After the run the terminal's cursor is hidden again, and the window
  // stays.
  std::string run = "cd " + testutil::shell_quote(dir.path) + " && env -u DOSDISPLAY -u DOSPICTURE -u COLORTERM" +
                    " VARZO=xm DOSSNAPSHOT=" + testutil::shell_quote(shot) + " " + testutil::shell_quote(DOSRUN_BIN) +
                    " -c " + testutil::shell_quote(dos_path(IMGSHOW_BIN) + " DEMO.PNG 0") + " -c " +
                    testutil::shell_quote(dos_path(EXPAK_BIN) + " 30 20 14 1 15 T.LZH OUT\\ *.*") +
                    " >/dev/null; printf '\\033[?25l'; touch ended; sleep 600";
  // 32 rows: the picture's 30 and room below it, as a sixel image must not
  // reach the last row.
  Proc term({"/usr/bin/xterm", "-fn", "8x16", "-geometry", "80x32+0+0", "-b", "0", "-bw", "0", "+sb", "-bg",
             "black", "-fg", "grey", "-ti", "vt340", "-xrm", "XTerm*sixelScrolling: true", "-e", "sh", "-c", run},
            {"DISPLAY=" + display, "TERM=xterm"});
  ASSERT_TRUE(wait_until([&] { return testutil::exists(dir / "ended"); }, 30)) << "the run did not end";
  ASSERT_TRUE(testutil::exists(dir / "OUT/A.TXT")) << "expak did not restore A.TXT";
  // The screen is still when two dumps a little apart are the same.
  std::vector<uint32_t> screen, before;
  ASSERT_TRUE(wait_until(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = screen;
        testutil::RunOptions o;
        o.env = {"DISPLAY=" + display};
        testutil::RunResult r = testutil::run({"/usr/bin/xwd", "-root", "-silent"}, o);
        screen = read_xwd(r.out, 640, 480);
        return !screen.empty() && screen == before;
      },
      20));
  write_png_rgb(std::string(BINARY_DIR) + "/xterm-sixel.png", screen, 640, 480);
  ASSERT_TRUE(testutil::exists(shot)) << "no snapshot";
  testutil::write_file(std::string(BINARY_DIR) + "/xterm-snapshot.png", testutil::read_file(shot));
  int w = 0, h = 0;
  std::vector<uint32_t> want = read_png_packed(shot, &w, &h);
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(640, 480));
  // Sixel colours are whole per cent: 0xAA comes back as 0xA8.
  auto near = [](uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > 3) return false;
    return true;
  };
  int wrong = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      uint32_t a = screen[static_cast<size_t>(y) * 640 + x], b = want[static_cast<size_t>(y) * 640 + x];
      if (!near(a, b) && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": shown " << a
                                                    << ", snapshot " << b;
    }
  EXPECT_EQ(wrong, 0) << "the screenshot is kept as " << BINARY_DIR << "/xterm-sixel.png";
  // The meter is there: the bar's yellow and the text's white.
  EXPECT_TRUE(near(want[292 * 640 + 240], 0xFFFF55));
}

}  // namespace
