// SPDX-License-Identifier: MIT
// meterbench WAY SWEEPS: the cost of one progress-meter update on a
// terminal, for one way of showing graphics screens (DOSPICTURE: blocks,
// symbols, sixel, kitty, iterm).
//
// A child runs on a pseudo-terminal of 80 x 32 cells of 8 x 16 pixels:
// mode 12h, a dithered picture over the whole screen, expak's meter
// (initmeter, mbar) at column 30, row 20, then SWEEPS times the meter from
// 1 to 100 per cent, one per cent an update (the bar in another colour each
// sweep, so that every update changes the screen), each update followed by
// a paint (video_update), as if every block of restored data reached the
// terminal at once.  The parent plays the terminal: it answers
// the cursor, device attributes and cell size queries (taking sixels when
// WAY is sixel), and counts the bytes.  Prints one line:
//   WAY  first-paint-bytes  bytes-per-update  microseconds-per-update
#include <poll.h>
#include <sys/socket.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/screen/conio.h"
#include "dos/screen/video.h"
#include "expak/expak.h"

namespace {

double now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The child: the picture, the meter, the updates.  Tells the parent on
// `sync` when the first paint is out ('P') and when the updates are done
// ('D', then the microseconds per update as text).
[[noreturn]] void child(int sync, int sweeps) {
  dos::bios_setmode(dos::MODE_VGA16);
  uint32_t seed = 1;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      seed = seed * 1103515245u + 12345u;
      // A sky-like gradient in two colours, dithered.
      int c = static_cast<int>(seed >> 24) < y * 256 / 480 ? 9 : 1;
      dos::bios_putpixel(0, x, y, y > 300 ? 2 + (((x + y) >> 3) & 8) : c);
    }
  dos::con_textattr(0x1F);
  expak::initmeter(30, 20, 14, 1);
  expak::total = 100;
  expak::mbar(0);
  dos::video_update();
  if (write(sync, "P", 1) != 1) _exit(1);
  char go;
  if (read(sync, &go, 1) != 1) _exit(1);
  double t0 = now_us();
  for (int k = 0; k < sweeps; k++) {
    expak::initmeter(30, 20, k % 2 ? 14 : 12, 1);
    for (uint32_t i = 1; i <= 100; i++) {
      expak::mbar(i);
      dos::video_update();
    }
  }
  double per = (now_us() - t0) / (sweeps * 100);
  char buf[32];
  int n = snprintf(buf, sizeof buf, "D%.1f", per);
  if (write(sync, buf, static_cast<size_t>(n)) != n) _exit(1);
  if (read(sync, &go, 1) < 0) _exit(1);  // until the parent has counted everything
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: meterbench WAY SWEEPS\n");
    return 2;
  }
  std::string way = argv[1];
  int sweeps = atoi(argv[2]);
  if (sweeps <= 0) return 2;
  int master = -1, slave = -1;
  struct winsize ws = {32, 80, 640, 512};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    perror("meterbench: openpty");
    return 1;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(sv[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; fd++) dup2(slave, fd);
    if (slave > 2) close(slave);
    setenv("DOSPICTURE", way.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("DOSDISPLAY");
    unsetenv("DOSSNAPSHOT");
    unsetenv("COLORTERM");
    child(sv[1], sweeps);
  }
  close(slave);
  close(sv[1]);
  long count = 0, first = -1;
  std::string pending, result;
  bool done = false;
  for (;;) {
    struct pollfd p[2] = {{master, POLLIN, 0}, {sv[0], POLLIN, 0}};
    int r = poll(p, 2, done ? 200 : 10000);
    if (r <= 0) break;  // quiet after the end (or stuck)
    if (p[0].revents & POLLIN) {
      char buf[65536];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      count += n;
      // Answer the queries the screen makes.
      pending.append(buf, static_cast<size_t>(n));
      for (size_t at; (at = pending.find("\033[6n")) != std::string::npos;) {
        pending.erase(at, 4);
        (void)!write(master, "\033[1;1R", 6);
      }
      for (size_t at; (at = pending.find("\033[c")) != std::string::npos;) {
        pending.erase(at, 3);
        const char* da = way == "sixel" ? "\033[?62;4c" : "\033[?62c";
        (void)!write(master, da, strlen(da));
      }
      if (pending.size() > 16) pending.erase(0, pending.size() - 16);
    }
    if (p[1].revents & POLLIN) {
      char buf[64];
      ssize_t n = read(sv[0], buf, sizeof buf);
      if (n <= 0) break;
      std::string m(buf, static_cast<size_t>(n));
      if (m[0] == 'P') {
        // Everything of the first paint is in once the terminal is quiet.
        while (poll(p, 1, 100) > 0) {
          ssize_t k = read(master, buf, sizeof buf);
          if (k <= 0) break;
          count += k;
        }
        first = count;
        count = 0;
        (void)!write(sv[0], "G", 1);
      } else if (m[0] == 'D') {
        result = m.substr(1);
        done = true;
      }
    }
  }
  (void)!write(sv[0], "E", 1);
  int st = 0;
  waitpid(pid, &st, 0);
  if (result.empty() || first < 0) {
    fprintf(stderr, "meterbench: %s: no result\n", way.c_str());
    return 1;
  }
  printf("%-8s %10ld %10.0f %10s\n", way.c_str(), first, static_cast<double>(count) / (sweeps * 100), result.c_str());
  return 0;
}
