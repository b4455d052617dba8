// SPDX-License-Identifier: MIT
// A private set of drives for the fuzz targets that run a whole program
// flow (the extractor's main, the installer): every DOS path they can name
// lies inside one scratch directory, so whatever a fuzzed command line or
// script asks for, nothing outside it is read, written, made or deleted, and
// no program outside it can be found.
//
// Drives C: and D: are directories of the sandbox; Z:, the drive the
// programs start on, is its root directory `root`.  No other letter maps to
// anything.  PATH, COMSPEC and DOSEMU name nothing, so the host layer's own
// command interpreter runs the commands and finds no program, nor a DOS
// emulator.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dos/screen/conio.h"

extern char** environ;

namespace fuzzsandbox {

inline std::string root;

inline void setup(const char* tag) {
  const char* t = std::getenv("TMPDIR");
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (t && *t ? t : "/tmp");
  root = base + "/fuzz-" + tag + "-" + std::to_string(getpid());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/c");
  std::filesystem::create_directories(root + "/d");
  // Only the sandbox's drives: drop every inherited mapping and directory.
  for (bool again = true; again;) {
    again = false;
    for (char** e = environ; *e; ++e) {
      if (!std::strncmp(*e, "DOSDRIVE_", 9) || !std::strncmp(*e, "DOSCWD_", 7) ||
          !std::strncmp(*e, "DOSDISPLAY=", 11) || !std::strncmp(*e, "DOSSNAPSHOT=", 12)) {
        std::string name(*e, std::strchr(*e, '=') - *e);
        ::unsetenv(name.c_str());
        again = true;
        break;
      }
    }
  }
  ::setenv("DOSDRIVE_Z", root.c_str(), 1);
  ::setenv("DOSDRIVE_C", (root + "/c").c_str(), 1);
  ::setenv("DOSDRIVE_D", (root + "/d").c_str(), 1);
  ::setenv("PATH", (root + "/nothing").c_str(), 1);
  ::unsetenv("COMSPEC");
  ::unsetenv("DOSEMU");  // a DOS emulator named by path would be found outside
  ::unsetenv("VARZO");
  if (::chdir(root.c_str()) != 0) std::abort();
  dos::con_use_memory();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
}

// Empties drives C: and D: and everything in the root but `keep` (every
// few hundred runs, so that what the runs made does not pile up).
inline void tidy(const char* keep) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
    std::string n = e.path().filename();
    if (n == keep || n == "c" || n == "d") continue;
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(e.path(), ec);
  }
  for (const char* d : {"/c", "/d"}) {
    std::filesystem::remove_all(root + d, ec);
    std::filesystem::create_directories(root + d, ec);
  }
}

}  // namespace fuzzsandbox
