// The extractor's whole run on an arbitrary archive: the input is the file
// A.LZH in the sandbox of sandbox.h, restored by expak::main with one of a
// few command lines (chosen by the input's length) into C:\OUT\, with the
// switches x, m and p in their combinations.  Every method, stored name,
// directory, query answer ('Y', 'N' and Ctrl-Break never: 'Y' and 'N' are
// queued) and size that an archive can hold is reached this way.
//
// Files are limited to 256 KiB (RLIMIT_FSIZE, SIGXFSZ ignored; libFuzzer must
// be told -handle_xfsz=0), the way a small disk fills: a member that claims
// gigabytes ends as "Can't write file" quickly.  Drive C: is emptied after
// every run.
//
// Checked: the run returns 0 or 1 or ends through the error routine with a
// number 0..25; file1 and file3 are none afterwards; nothing was made on
// drive D: or beside the archive, and without the switch x nothing on drive
// C: outside C:\OUT\ (with x a name from the root may go to C:\).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/conio.h"
#include "expak/expak.h"
#include "fuzz/check.h"
#include "fuzz/sandbox.h"
#include "fuzz/seam.h"

using namespace expak;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsandbox::setup("extract");
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl = {256 << 10, 256 << 10};
  setrlimit(RLIMIT_FSIZE, &rl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  if (::chdir(fuzzsandbox::root.c_str()) != 0) std::abort();
  FILE* f = std::fopen("A.LZH", "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::error_code ec;
  std::filesystem::create_directories(fuzzsandbox::root + "/c/OUT", ec);

  static const char* const switches[] = {"", "-x", "-xm", "-xmp", "-p", "-m", "-r", "-xm2"};
  std::vector<std::string> args = {"expak", "30", "20", "14", "1", "15"};
  const char* sw = switches[size % 8];
  bool x = std::strchr(sw, 'x') || std::strchr(sw, 'r');
  if (*sw) args.push_back(sw);
  args.push_back("A.LZH");
  args.push_back("C:\\OUT\\");
  if (size % 3 == 1) args.push_back("*.TXT");
  if (size % 5 == 2) args.push_back("SUB\\*.*");
  std::vector<std::vector<char>> store;
  std::vector<char*> argv;
  for (const std::string& a : args) {
    store.emplace_back(a.begin(), a.end());
    store.back().push_back(0);
  }
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  fuzzseam::drain_keys();
  for (int i = 0; i < 300; ++i) dos::mem_push_key(i % 3 ? 'Y' : 'N');
  fuzzseam::reset_extractor();
  int rc = -1, code = 0;
  fuzzseam::Outcome o = fuzzseam::guarded(
      [&] { rc = expak::main(static_cast<int>(argv.size() - 1), argv.data()); }, &code);
  if (o == fuzzseam::RETURNED) FUZZ_CHECK(rc == 0 || rc == 1);
  if (o == fuzzseam::ERROR) FUZZ_CHECK(code >= 0 && code <= 25);
  FUZZ_CHECK(o != fuzzseam::EXITED);
  FUZZ_CHECK(file1 == nullptr && file3 == nullptr);
  fuzzseam::drain_keys();

  for (const auto& e : std::filesystem::directory_iterator(fuzzsandbox::root, ec)) {
    std::string n = e.path().filename();
    FUZZ_CHECK(n == "A.LZH" || n == "c" || n == "d");
  }
  FUZZ_CHECK(std::filesystem::is_empty(fuzzsandbox::root + "/d", ec));
  if (!x)
    for (const auto& e : std::filesystem::directory_iterator(fuzzsandbox::root + "/c", ec))
      FUZZ_CHECK(e.path().filename() == "OUT");

  // Empty drive C: again; read-only files and directories too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(fuzzsandbox::root + "/c", ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(fuzzsandbox::root + "/c", ec);
  std::filesystem::create_directories(fuzzsandbox::root + "/c", ec);
  std::filesystem::remove_all(fuzzsandbox::root + "/d", ec);
  std::filesystem::create_directories(fuzzsandbox::root + "/d", ec);
  return 0;
}
