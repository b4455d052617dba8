// SPDX-License-Identifier: MIT
// A drive C: on a fresh temporary directory, the test standing at its root.
// The environment entries the host layer reads are cleared before and after,
// and the layer forgets the drives' current directories, so every test
// starts as a freshly started program would.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "dos/fs/fsint.h"
#include "tests/testutil.h"

class DriveC : public ::testing::Test {
 protected:
  testutil::TempDir c;
  std::string oldcwd_;

  void SetUp() override {
    char buf[PATH_MAX];
    oldcwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    clear_env();
    ::setenv("DOSDRIVE_C", c.path.c_str(), 1);
    dos::fs::forget_drives();
    ASSERT_EQ(::chdir(c.path.c_str()), 0);
  }
  void TearDown() override {
    if (::chdir(oldcwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
    clear_env();
    dos::fs::forget_drives();
  }
  static void clear_env() {
    for (char l = 'A'; l <= 'Z'; l++) {
      for (const char* p : {"DOSDRIVE_", "DOSCWD_", "DOSFREE_"}) {
        std::string n = std::string(p) + l;
        ::unsetenv(n.c_str());
      }
    }
    ::unsetenv("DOSNAMES");
    ::unsetenv("COMSPEC");
    ::unsetenv("DOSSWITCHAR");
    ::unsetenv("DOSCALLER");
  }
  void mkdir_host(const std::string& rel) { ASSERT_EQ(::mkdir((c / rel).c_str(), 0755), 0) << rel; }
  void file(const std::string& rel, const std::string& data = "x") { testutil::write_file(c / rel, data); }
};
