// SPDX-License-Identifier: MIT
// Ctrl-Break: SIGINT recorded by the signal handler, acted on at the next
// service call.
//
// The signal handler does nothing but set a flag.  It is installed the first
// time the program sets a handler or the checking state or uses the console;
// until then Ctrl-C ends the program as it ends any host program (nothing
// of the terminal is held then), so a tool that never asked for Ctrl-Break
// handling can always be stopped.  check_break, called at the entry of every service, runs
// the program's handler (or ends the program) when a break is pending and
// checking is on; check_break_io does so whatever the checking state, as DOS
// does for console input and output.  The pending flag is cleared before the
// handler runs, so services the handler calls do not enter it again.  A
// handler that returns lets the interrupted program go on, as an INT 23h
// handler that returns does on DOS.
#include "dos/ground/brk.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace dos {
namespace {

volatile sig_atomic_t g_pending = 0;
int g_cbrk = 0;  // DOS starts with BREAK=OFF
BreakHandler g_handler = nullptr;
bool g_in_handler = false;
bool (*g_hook)(bool) = nullptr;  // the terminal: keys typed since the last service call
void (*g_restore)() = nullptr;   // the terminal: gives it back as it was found

void restore() {
  if (g_restore) g_restore();
}

extern "C" void on_sigint(int) { g_pending = 1; }

// SIGTERM and SIGHUP, once the program has a break handler: the end of the
// run is asked for, and it ends through the program's handler at the next
// service call, as for Ctrl-Break, so that what the program cleans up on a
// break (a half-written file) is cleaned up here too.  A second such signal
// before that ends the program at once, should it make no service call.
// The parent program passes on to its child the end it was asked for, so a
// kill of the whole process group brings the same end twice, in either
// order: a pair of which one came from the parent counts once.
volatile sig_atomic_t g_term = 0, g_term_parent = 0;

extern "C" void on_term(int sig, siginfo_t* si, void*) {
  bool parent = si && si->si_code == SI_USER && si->si_pid == getppid();
  if (g_term && (parent || g_term_parent)) {
    g_term_parent = 0;  // the pair is taken: a further one is a second end
    return;
  }
  if (g_term) {
    restore();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
  }
  g_term = sig;
  g_term_parent = parent;
  g_pending = 1;
}

// SIGPIPE and SIGXFSZ, raised by a write to a pipe nobody reads or past the
// file size limit (ulimit -f), would end the program on the spot, with a
// partial member kept and the terminal raw.  Caught, they only make that
// write fail (EPIPE, EFBIG), and the program takes its path for a failed
// write: the member file's write error, a note to a closed pipe lost.  A
// handler, unlike SIG_IGN, is not inherited by the programs this one starts.
extern "C" void on_write_signal(int) {}

bool g_installed = false;
bool g_term_installed = false;

// DOSBREAK_AT=N, a setting for tests: the program's Nth service call (the
// console's included, counted from its start) finds a Ctrl-Break that was
// typed just then, as SIGINT from outside would bring it, so what a program
// does on Ctrl-Break can be tried at every moment of a run, the same way
// on every machine.
long g_break_at = -1;  // -1: the setting not read yet; 0: none
long g_calls = 0;

void count_call() {
  if (g_break_at < 0) {
    const char* v = ::getenv("DOSBREAK_AT");
    g_break_at = v ? std::max(0L, std::strtol(v, nullptr, 10)) : 0;
  }
  if (g_break_at && ++g_calls == g_break_at) kill(getpid(), SIGINT);
}

void install_term() {
  if (g_term_installed) return;
  g_term_installed = true;
  struct sigaction sa {};
  sa.sa_sigaction = on_term;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

// Takes SIGINT over, the first time a program shows it deals with
// Ctrl-Break (a handler, the checking state) or uses the console, and
// SIGPIPE and SIGXFSZ with it (on_write_signal).
void install() {
  if (g_installed) return;
  g_installed = true;
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking read of the keyboard returns (EINTR), so the
  // console sees the break at once instead of after the next key.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    struct sigaction old {}, w {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // ignored by the parent: so be it
    w.sa_handler = on_write_signal;
    sigemptyset(&w.sa_mask);
    w.sa_flags = SA_RESTART;
    sigaction(sig, &w, nullptr);
  }
}

// Runs the break now: the program's handler, or the end of the program as
// killed by SIGINT with the terminal given back.
void run_break() {
  g_pending = 0;
  if (g_handler) {
    if (g_in_handler) return;
    g_in_handler = true;
    g_handler();
    g_in_handler = false;
    if (!g_term) return;
    // The handler went on after an asked-for end: end now, as the signal would.
    int sig = g_term;
    restore();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
  }
  restore();
  signal(SIGINT, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  raise(SIGINT);
  _exit(128 + SIGINT);
}

}  // namespace

int get_cbrk() { return g_cbrk; }
void set_cbrk(int state) {
  install();
  g_cbrk = state ? 1 : 0;
}
void set_break_handler(BreakHandler h) {
  install();
  g_handler = h;
  if (h) install_term();
}

void set_service_hook(bool (*hook)(bool checking)) { g_hook = hook; }
void set_restore_hook(void (*r)()) { g_restore = r; }

void check_break() {
  count_call();
  if (g_hook && g_hook(g_cbrk != 0)) g_pending = 1;
  if (g_pending && (g_cbrk || g_term)) run_break();
}

void check_break_io() {
  count_call();
  install();
  if (g_pending) run_break();
}

void raise_break() {
  install();
  run_break();
}

bool break_pending() { return g_pending != 0; }

void discard_break() {
  if (!g_term) g_pending = 0;  // an asked-for end is the parent's own
}

}  // namespace dos
