// SPDX-License-Identifier: MIT
// Stands in for the extractor: appends one line to the file named by
// KIT_FAKE_LOG with its host working directory and its arguments,
// tab-separated, argument zero first.  When its archive argument (the sixth)
// names a host directory, that directory plays the archive: its files are
// copied into the destination (the seventh argument, a DOS path with a
// trailing backslash, resolved through the host layer).  With
// FAKE_EXPAK_RMDIR set it removes the destination instead, as a program
// that takes the install directory away.  Exits with status 0.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/fs/path.h"

int main(int argc, char** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::string rec = cwd;
  for (int i = 0; i < argc; i++) rec += std::string("\t") + argv[i];
  if (const char* log = std::getenv("KIT_FAKE_LOG")) std::ofstream(log, std::ios::app) << rec << "\n";
  if (argc < 8) return 0;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(argv[6], ec)) return 0;
  std::string dest = argv[7], host;
  if (dest.size() > 3 && dest.back() == '\\') dest.pop_back();
  if (dos::resolve(dest.c_str(), host, true) != 0) return 0;
  if (std::getenv("FAKE_EXPAK_RMDIR")) {
    fs::remove(host, ec);
    return 0;
  }
  for (const auto& e : fs::directory_iterator(argv[6], ec)) {
    fs::copy_file(e.path(), fs::path(host) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
  }
  return 0;
}
