// SPDX-License-Identifier: MIT
// Ctrl-Break as a program sees it.  argv[1] chooses the case:
//   handler    checking on, a handler; SIGINT, then a service call
//   nohandler  checking on, no handler; SIGINT, then a service call
//   off        checking off, a handler; SIGINT, a service call, then console I/O
//   lost       checking off, a handler; raise_break (what lost input does)
//   child      checking on, a handler; a child sends SIGINT to the whole
//              process group, as the terminal does; then a service call
//   twice      checking on, a handler; SIGTERM twice before a service call
//   parent ORDER  the same in a child, whose SIGTERMs come in ORDER: p from
//              this parent (which passes the end on, as the installer does),
//              s from the child itself (as the whole group gets it)
// Each step writes a word to standard output straight through the host, so
// the order shows when the handler ran.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dos/ground/brk.h"
#include "dos/ground/env.h"
#include "dos/exec/exec.h"

namespace {
void say(const char* s) {
  ssize_t r = write(1, s, std::strlen(s));
  (void)r;
}
void handler() { say("handler\n"); }
}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "parent") == 0) {
    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0) return 3;
    pid_t pid = fork();
    const char* order = argc > 2 ? argv[2] : "";
    if (pid == 0) {
      dos::set_break_handler(handler);
      dos::set_cbrk(1);
      char c = 0;
      for (const char* o = order; *o; o++) {
        if (*o == 's') {
          raise(SIGTERM);
          continue;
        }
        if (write(ready[1], &c, 1) != 1) _exit(3);  // the parent signals now
        while (read(go[0], &c, 1) < 0) {
        }
      }
      dos::getswchar();  // a service call
      say("after\n");
      _exit(0);
    }
    char c = 0;
    for (const char* o = order; *o; o++) {
      if (*o != 'p') continue;
      if (pid < 0 || read(ready[0], &c, 1) != 1) return 3;
      kill(pid, SIGTERM);
      usleep(50000);
      if (write(go[1], &c, 1) != 1) return 3;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    char line[32];
    snprintf(line, sizeof line, "status %d\n", WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st));
    say(line);
    return 0;
  }
  if (std::strcmp(mode, "twice") == 0) {
    dos::set_break_handler(handler);
    dos::set_cbrk(1);
    raise(SIGTERM);
    raise(SIGTERM);
    say("not ended\n");
    return 0;
  }
  bool with_handler = std::strcmp(mode, "nohandler") != 0;
  if (with_handler) dos::set_break_handler(handler);
  dos::set_cbrk(std::strcmp(mode, "handler") == 0 || std::strcmp(mode, "nohandler") == 0 ||
                std::strcmp(mode, "child") == 0);
  if (std::strcmp(mode, "child") == 0) {
    const char* args[] = {"sh", "-c", "kill -INT 0", nullptr};
    int st = 0;
    int e = dos::exec("Z:\\bin\\sh", args, &st);
    say(e == 0 && st == 128 + SIGINT ? "child\n" : "no child\n");
    dos::getswchar();  // the Ctrl-C was the child's
    say("after\n");
    return 0;
  }
  if (std::strcmp(mode, "lost") == 0) {
    dos::raise_break();
    say("after\n");
    return 0;
  }
  raise(SIGINT);
  say("raised\n");
  dos::getswchar();  // a service call
  say("after\n");
  if (std::strcmp(mode, "off") == 0) {
    dos::check_break_io();
    say("io\n");
  }
  return 0;
}
