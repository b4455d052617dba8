// SPDX-License-Identifier: MIT
// See seam.h.
#include "fuzz/seam.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "dos/screen/conio.h"
#include "dos/ground/doserr.h"
#include "dos/fs/file.h"
#include "expak/expak.h"

namespace {

int depth;                // guarded() calls under way
std::jmp_buf* exit_jump;  // where exit() lands: the innermost guarded()
int exit_status;
long n_caught;

// What the error routine throws inside guarded(); an exception, so that the
// destructors of the frames it leaves run.
struct Landing {
  int code;
};

}  // namespace

extern "C" {

[[noreturn]] void __real_exit(int status);
[[noreturn]] void __real__ZN5expak5errorEiPKc(int code, const char* p);
dos::Stream* __real__ZN5expak7e_fopenEPKcS1_i(const char* fname, const char* mode, int id);
int __real_atexit(void (*f)());
int __real__ZN3dos13bios_keyreadyEv();

// expak::error(int, const char*).
[[noreturn]] void __wrap__ZN5expak5errorEiPKc(int code, const char* p) {
  if (!depth) __real__ZN5expak5errorEiPKc(code, p);
  // What the error routine releases, it releases here too: the member file
  // and the archive, each set to none before it is closed.
  if (dos::Stream* s = expak::file3) {
    expak::file3 = nullptr;
    dos::sclose(s);
  }
  if (dos::Stream* s = expak::file1) {
    expak::file1 = nullptr;
    dos::sclose(s);
  }
  ++n_caught;
  throw Landing{code};
}

// expak::e_fopen(const char*, const char*, int): the same open, but its
// failure goes through the wrapped error routine too (the real e_fopen calls
// the real one, which cannot be re-entered after it has ended a run).
dos::Stream* __wrap__ZN5expak7e_fopenEPKcS1_i(const char* fname, const char* mode, int id) {
  if (!depth) return __real__ZN5expak7e_fopenEPKcS1_i(fname, mode, id);
  int err = 0;
  dos::Stream* s = dos::sopen(fname, mode, &err);
  if (!s) __wrap__ZN5expak5errorEiPKc(err == dos::E_ACCESS ? 25 : id, fname);
  return s;
}

// A program's exit-time routines, registered on every run of its main inside
// guarded(), would pile up without end: inside, a routine is registered once.
int __wrap_atexit(void (*f)()) {
  static void (*seen[16])();
  static int nseen;
  if (depth) {
    for (int i = 0; i < nseen; ++i)
      if (seen[i] == f) return 0;
    if (nseen < 16) seen[nseen++] = f;
  }
  return __real_atexit(f);
}

// exit() is declared not to throw: it jumps instead.  What it leaves behind
// is only the frames of usage() and main(), which hold nothing to release.
[[noreturn]] void __wrap_exit(int status) {
  if (!depth || !exit_jump) __real_exit(status);
  exit_status = status;
  ++n_caught;
  std::longjmp(*exit_jump, 1);
}

// dos::bios_keyready(): inside guarded() no key is ever waiting, so that the
// installer's emptying of the keyboard buffer leaves the keys the target
// queued for the questions after it (in a real run they arrive later).
int __wrap__ZN3dos13bios_keyreadyEv() {
  if (depth) return 0;
  return __real__ZN3dos13bios_keyreadyEv();
}

}  // extern "C"

namespace fuzzseam {

Outcome guarded(const std::function<void()>& f, int* code) {
  std::jmp_buf here;
  std::jmp_buf* volatile outer = exit_jump;
  volatile Outcome result = RETURNED;
  volatile int value = 0;
  if (setjmp(here) == 0) {
    exit_jump = &here;
    ++depth;
    try {
      f();
    } catch (const Landing& l) {
      result = ERROR;
      value = l.code;
    }
    --depth;
  } else {
    --depth;
    result = EXITED;
    value = exit_status;
  }
  exit_jump = outer;
  if (code) *code = value;
  return result;
}

long caught() { return n_caught; }

}  // namespace fuzzseam

namespace fuzzseam {

void reset_extractor() {
  using namespace expak;
  flg_r = flg_p = flg_x = flg_m = flg_a = flg_c = flg_n = flg_t = flg_v = flg_w = 0;
  pager = wdir = keyword = nullptr;
  basedir = nullptr;
  patno = -1;
  std::memset(patcnt, 0, sizeof patcnt);
  // The default pattern is registered in place, and registering cuts it to
  // its directory part (""): a run once is all the program needs, but the
  // next run here would match nothing with it.
  std::strcpy(patnul, "*.*");
  errorlevel = 0;
  file1 = file3 = nullptr;
}

void drain_keys() {
  while (dos::bios_keyready()) dos::bios_readkey();
}

}  // namespace fuzzseam
