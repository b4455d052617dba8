// SPDX-License-Identifier: MIT
// The installer, the command interpreter and the extractor composed, on one
// destination, one ":EXP" row and one ":DEL" row: what the installer's
// checks let through must mean, to the programs that use it, the install
// directory the installer made and fenced.
//
// Input: three lines (split at '\n', each at most the script's 49 bytes,
// ending at a NUL as a script row does): line 2 of a script (drive letter,
// separator, directory), an ":EXP" row and a ":DEL" row.
//
// For each input, as the installer does: the destination check; the
// directory made (its parent must exist) and fenced (dos::confine_del), or
// found and fenced; the extractor's command built and checked; the
// interpreter's reading of that command (dos::read_command); the
// extractor's reading of the words it gets (expak::readargs); then, in the
// install directory, the removal's "del" line checked and read.  Whatever
// refuses the input on the way (a check, a syntax error, the extractor's
// error routine) ends the run safely.  Checked, when nothing refused it:
//  - the command is one program, "expak", with no redirection;
//  - the extractor's base directory resolves to the fenced directory, and
//    no switch of the row changed where members go (x, r);
//  - every name the "del" line gives resolves, with the directory it
//    stands for, inside the fenced directory, and redirects only to NUL.
// Drive C: holds case twins (demo\, DEMO\, DEMo\, Demo\SUB\; x\ and X\), so
// that a name written in one case and used in another shows; Z:, the start
// directory, is the sandbox's root, the distribution directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/exec/exec.h"
#include "dos/fs/dir.h"
#include "dos/fs/fsint.h"
#include "dos/fs/path.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
#include "expak/expak.h"
#include "fuzz/check.h"
#include "fuzz/sandbox.h"
#include "fuzz/seam.h"
#include "install/checks.h"

namespace {

// Whether host path `p` is `dir` or lies below it.
bool inside(const std::string& p, const std::string& dir) {
  return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
}

// The extractor's reading of the interpreter's words.  False when it ended
// through its error routine (nothing restored then).
bool expak_reads(const std::vector<std::string>& words) {
  std::vector<std::unique_ptr<char[]>> store;
  std::vector<char*> argv;
  for (const std::string& w : words) {
    store.emplace_back(new char[w.size() + 1]);
    std::memcpy(store.back().get(), w.c_str(), w.size() + 1);
    argv.push_back(store.back().get());
  }
  argv.push_back(nullptr);
  fuzzseam::reset_extractor();
  expak::swchar = dos::getswchar();
  fuzzseam::Outcome o = fuzzseam::guarded([&] { expak::readargs(static_cast<int>(words.size()), argv.data()); });
  if (o != fuzzseam::RETURNED) return false;
  // basedir points into argv: keep what the checks below need.
  static std::string base;
  base = expak::basedir ? expak::basedir : "";
  expak::basedir = base.empty() ? nullptr : base.data();
  return true;
}

// Checks the ":DEL" row in the install directory (the current one now).
void removal(const std::string& row, const std::string& fence) {
  char command[81];
  if (install::delcommand(row.c_str(), command, sizeof command) != 0) return;
  dos::CommandLine cl;
  if (!dos::read_command(command, &cl) || cl.words.empty()) return;
  for (const auto& r : cl.redirs) {
    const char* dev = dos::device_name(r.target.c_str());
    FUZZ_CHECK(dev && std::strcmp(dev, "NUL") == 0);
  }
  const unsigned char sw = dos::getswchar();
  for (size_t k = 1; k < cl.words.size(); ++k) {
    const std::string& w = cl.words[k];
    if (w.empty() || static_cast<unsigned char>(w[0]) == sw) continue;  // del ignores switches
    std::string h;
    // A directory stands for the files in it; a file for itself.
    if (w.find_first_of("*?") == std::string::npos && dos::resolve(w.c_str(), h, true) == dos::E_OK)
      FUZZ_CHECK(inside(h, fence));
    std::string dir, last;
    dos::fs::split_last(w, &dir, &last);
    if (dos::resolve((dir + ".").c_str(), h, true) == dos::E_OK) FUZZ_CHECK(inside(h, fence));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsandbox::setup("compose");
  for (const char* d : {"c/demo", "c/DEMO", "c/DEMo", "c/Demo/SUB", "c/x", "c/X"})
    std::filesystem::create_directories(fuzzsandbox::root + "/" + d);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200) return 0;
  std::vector<std::string> lines = fuzzcheck::split_lines(data, size);
  if (lines.size() != 3) return 0;
  for (std::string& l : lines) {
    l = l.substr(0, l.find('\0'));
    if (l.size() > 49) return 0;
  }
  const std::string &row1 = lines[0], &exp = lines[1], &del = lines[2];
  if (row1.size() < 2) return 0;

  if (::chdir(fuzzsandbox::root.c_str()) != 0) std::abort();
  dos::fs::forget_drives();

  // The dialogue: the destination, made or found, and fenced.
  char drive = row1[0] >= 'a' && row1[0] <= 'z' ? static_cast<char>(row1[0] - 32) : row1[0];
  std::string path = row1.substr(2);
  if (install::destination(path.c_str()) != 0) return 0;
  char cpath[81];
  std::snprintf(cpath, sizeof cpath, "%c:%.78s", drive, path.c_str());
  bool made = false;
  dos::FindData ff;
  if (dos::findfirst(cpath, dos::FA_DIREC, &ff) != 0) {
    if (dos::mkdir(cpath) != 0) return 0;
    made = true;
  }
  std::string fence;
  if (dos::confine_del(cpath) == 0 && dos::resolve(cpath, fence, true) == dos::E_OK) {
    // The extraction, from the start directory.
    char command[81];
    dos::CommandLine cl;
    if (install::expcommand(exp.c_str(), cpath, command, sizeof command) == 0 &&
        dos::read_command(command, &cl) && !cl.words.empty()) {
      FUZZ_CHECK(dos::fs::dos_upper(cl.words[0]) == "EXPAK");
      FUZZ_CHECK(cl.redirs.empty());
      if (cl.words.size() >= 7 && expak_reads(cl.words)) {
        FUZZ_CHECK(expak::basedir != nullptr);
        std::string base;
        FUZZ_CHECK(dos::resolve(expak::basedir, base, true) == dos::E_OK);
        FUZZ_CHECK(base == fence);
        FUZZ_CHECK(expak::flg_x == 0 && expak::flg_r == 0);
      }
    }
    // The removal, in the install directory.
    if (dos::set_drive(drive - 'A') == 0 && dos::chdir(path.c_str()) == 0) removal(del, fence);
  }
  dos::confine_del(nullptr);
  if (::chdir(fuzzsandbox::root.c_str()) != 0) std::abort();
  dos::fs::forget_drives();
  if (made) dos::rmdir(cpath);
  return 0;
}
