// SPDX-License-Identifier: MIT
// peakrss: runs a command and reports its wall time and peak memory, so that
// the benchmark measures every program the same way.
//
//   peakrss [-o FILE] COMMAND [ARG]...
//
// -o sends the command's standard output to FILE (created or truncated) so
// that a reference command such as `gzip -dc` needs no shell around it.
// Prints "<seconds> <peak resident KiB> <exit status>" on standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  int a = 1;
  const char* out = nullptr;
  if (a + 1 < argc && std::strcmp(argv[a], "-o") == 0) {
    out = argv[a + 1];
    a += 2;
  }
  if (a >= argc) {
    std::fprintf(stderr, "usage: peakrss [-o FILE] COMMAND [ARG]...\n");
    return 2;
  }
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid == 0) {
    if (out) {
      int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      close(fd);
    }
    execvp(argv[a], argv + a);
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) {
    std::perror("peakrss");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double secs = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  std::fprintf(stderr, "%.6f %ld %d\n", secs, ru.ru_maxrss, status);
  return 0;
}
