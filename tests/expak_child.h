// SPDX-License-Identifier: MIT
// Runs a piece of the extractor in a child process, as the program would run
// it: standard output and error go to real files whose bytes come back
// exactly, standard input is /dev/null, and a routine that ends the run
// (error, tstpat) ends only the child.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "tests/testutil.h"

namespace expaktest {

struct ChildResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
};

// Calls f() in a child whose current directory is cwd (when given); the
// child's exit status is what f returns (0 for void), unless f ends the run
// itself.
template <class F>
ChildResult in_child(F f, const std::string& cwd = "") {
  testutil::TempDir io;
  std::string outp = io / "out", errp = io / "err";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(125);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    int rc = 0;
    if constexpr (std::is_void_v<decltype(f())>) f();
    else rc = f();
    std::fflush(nullptr);
    _exit(rc);
  }
  ChildResult r;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid)
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = testutil::read_file(outp);
  r.err = testutil::read_file(errp);
  return r;
}

}  // namespace expaktest
