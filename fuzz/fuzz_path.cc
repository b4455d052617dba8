// SPDX-License-Identifier: MIT
// DOS path resolution (dos::resolve) and the name conversion under it, on
// arbitrary names: the drive boundary is where an archive's stored names
// and a script's rows are kept in, so every resolved host path must lie
// inside a drive's directory.
//
// Input: a flag byte (bit 0: the path must exist, bit 1: wildcards allowed
// in the last component, bit 2: names converted as bytes), then the DOS
// path (up to its first NUL).  The drives are those of sandbox.h (C:, D:
// and Z:), with a few entries in C: to be found.
//
// Checked: a path that resolves gives a host path at or below the root of
// the drive it names (C: the sandbox's c, D: its d; a path without a drive
// is on Z:, the sandbox's root, where the target stands), made only of
// components that are not empty, ".", ".." and hold no NUL; with bit 0
// (and without bit 1) it exists.  name_to_host never gives a '/' or a NUL.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/fs/path.h"
#include "fuzz/check.h"
#include "fuzz/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsandbox::setup("path");
  std::string c = fuzzsandbox::root + "/c";
  ::mkdir((c + "/SUB").c_str(), 0755);
  ::mkdir((c + "/Mixed Case").c_str(), 0755);
  ::mkdir((c + "/\xe8\xa1\xa8").c_str(), 0755);  // a Japanese name (U+8868)
  for (const char* f : {"/SUB/F.TXT", "/A.LZH", "/readme.txt"}) {
    FILE* h = std::fopen((c + f).c_str(), "w");
    if (h) std::fclose(h);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300) return 0;
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  path = path.substr(0, path.find('\0'));
  if (data[0] & 4) ::setenv("DOSNAMES", "bytes", 1);
  else ::unsetenv("DOSNAMES");

  std::string host;
  int e = dos::resolve(path.c_str(), host, data[0] & 1, data[0] & 2);
  (void)dos::device_name(path.c_str());
  if (e == 0) {
    // The root of the drive the path names; no other letter is a drive.
    std::string root = fuzzsandbox::root;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
      char l = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
      FUZZ_CHECK(l == 'C' || l == 'D' || l == 'Z');
      if (l != 'Z') root += l == 'C' ? "/c" : "/d";
    }
    FUZZ_CHECK(host.compare(0, root.size(), root) == 0);
    std::string rest = host.substr(root.size());
    FUZZ_CHECK(rest.empty() || rest[0] == '/');  // not a sibling that shares the prefix
    size_t i = 0;
    while (i < rest.size()) {
      FUZZ_CHECK(rest[i] == '/');
      size_t j = rest.find('/', i + 1);
      std::string comp = rest.substr(i + 1, j == std::string::npos ? std::string::npos : j - i - 1);
      FUZZ_CHECK(!comp.empty() || j == std::string::npos);
      FUZZ_CHECK(comp != "." && comp != "..");
      FUZZ_CHECK(comp.find('\0') == std::string::npos);
      if (j == std::string::npos) break;
      i = j;
    }
    if ((data[0] & 3) == 1) {  // (a wildcard component is a search pattern)
      struct stat st;
      FUZZ_CHECK(lstat(host.c_str(), &st) == 0);
    }
  }
  std::string name = dos::name_to_host(path);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  if (path.find('/') == std::string::npos) FUZZ_CHECK(name.find('/') == std::string::npos);
  return 0;
}
