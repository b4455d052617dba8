// SPDX-License-Identifier: MIT
// Ctrl-Break as a program sees it.  argv[1] chooses the case:
//   handler    checking on, a handler; SIGINT, then a service call
//   nohandler  checking on, no handler; SIGINT, then a service call
//   off        checking off, a handler; SIGINT, a service call, then console I/O
//   lost       checking off, a handler; raise_break (what lost input does)
//   child      checking on, a handler; a child sends SIGINT to the whole
//              process group, as the terminal does; then a service call
// Each step writes a word to standard output straight through the host, so
// the order shows when the handler ran.
#include <signal.h>
#include <unistd.h>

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
