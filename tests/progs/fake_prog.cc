// SPDX-License-Identifier: MIT
// Stands in for a program the installer starts directly (the picture viewer,
// a ":RUN" program): appends one line to the file named by KIT_FAKE_LOG with
// its host working directory and its arguments, tab-separated, argument zero
// first.  With FAKE_PROG_WAIT naming a file it then waits (at most 20 s) until
// that file exists, so that a test can type keys while it runs.  With
// FAKE_PROG_WAIT_INPUT set it waits (at most 20 s) until its standard input
// has something to read (in the terminal's line mode: a whole line), and
// reads none of it: the keys a test typed are then surely waiting for the
// program that started it.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::string rec = cwd;
  for (int i = 0; i < argc; i++) rec += std::string("\t") + argv[i];
  if (const char* log = std::getenv("KIT_FAKE_LOG")) std::ofstream(log, std::ios::app) << rec << "\n";
  if (const char* wait = std::getenv("FAKE_PROG_WAIT")) {
    for (int i = 0; i < 2000 && access(wait, F_OK) != 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (std::getenv("FAKE_PROG_WAIT_INPUT")) {
    struct pollfd p = {0, POLLIN, 0};
    poll(&p, 1, 20000);
  }
  return 0;
}
