// SPDX-License-Identifier: MIT
// The extractor's whole run (expak::main) on an arbitrary command line and
// VARZO value, inside the sandbox of sandbox.h, where the root holds a small
// archive A.LZH (members A.TXT, SUB\C.TXT and \ABS\D.TXT) to be found by
// the archive names the command lines make up.
//
// Input: lines separated by '\n'.  The first line is the value of VARZO (a
// first line "-" leaves it unset); every further line is one argument after
// the program name.  After the arguments a 0 byte starts the answers typed
// at the directory query (Ctrl-C left out); after them come 'N' answers, so
// that the keys never run out (running out ends the process, as Ctrl-Break
// without a handler does).
//
// The seam brings error() and exit() (the help text) back here; what they
// leave is reset: the switch flags and texts, the pattern table, the base
// directory, errorlevel.
//
// Checked: the run returns 0 or 1, ends through the error routine with a
// number 0..27 (the last two BADHEAD and HALFCHAR), or ends with status 0
// after the help text; file1 and file3 are none afterwards; the pattern
// table holds at most 64 patterns.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/screen/conio.h"
#include "expak/expak.h"
#include "fuzz/check.h"
#include "fuzz/sandbox.h"
#include "fuzz/seam.h"

using namespace expak;

namespace {

long runs;

// VARZO lives in this one buffer, put into the environment once; its name
// is spoilt to unset it, so no run allocates an environment string.
char varzo_entry[1200] = "VARZO=";

void set_varzo(const std::string* v) {
  if (!v) {
    std::memcpy(varzo_entry, "VARZ_", 5);
    varzo_entry[5] = '=';
    varzo_entry[6] = 0;
    return;
  }
  std::snprintf(varzo_entry, sizeof varzo_entry, "VARZO=%s", v->c_str());
}

// A level-0 header and its stored data.
std::string member(const std::string& name, const std::string& data) {
  std::string h;
  h += '\0';
  h += '\0';
  h += "-lh0-";
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i));
  };
  le32(static_cast<uint32_t>(data.size()));
  le32(static_cast<uint32_t>(data.size()));
  le32(0x50210000);  // 2020-01-01 00:00:00
  h += '\x20';
  h += '\0';
  h += static_cast<char>(name.size());
  h += name;
  unsigned crc = fuzzcheck::crc16(data);
  h += static_cast<char>(crc);
  h += static_cast<char>(crc >> 8);
  h[0] = static_cast<char>(h.size() - 2);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
  h[1] = static_cast<char>(sum);
  return h + data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsandbox::setup("cmdline");
  ::putenv(varzo_entry);
  set_varzo(nullptr);
  std::string arc = member("A.TXT", "hello\n") + member("SUB\\C.TXT", "sub\n") +
                    member("\\ABS\\D.TXT", "abs\n") + std::string(1, '\0');
  FILE* f = std::fopen("A.LZH", "wb");
  if (!f) std::abort();
  std::fwrite(arc.data(), 1, arc.size(), f);
  std::fclose(f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t argbytes = end ? static_cast<size_t>(end - data) : size;
  std::vector<std::string> lines = fuzzcheck::split_lines(data, argbytes);
  if (lines.size() > 100) return 0;

  if (::chdir(fuzzsandbox::root.c_str()) != 0) std::abort();
  if (++runs % 256 == 0) fuzzsandbox::tidy("A.LZH");
  set_varzo(lines[0] == "-" ? nullptr : &lines[0]);

  std::vector<std::unique_ptr<char[]>> store;
  std::vector<char*> argv;
  auto add = [&](const std::string& s) {
    store.emplace_back(new char[s.size() + 1]);
    std::memcpy(store.back().get(), s.c_str(), s.size() + 1);
    argv.push_back(store.back().get());
  };
  add("expak");
  for (size_t i = 1; i < lines.size(); ++i) add(lines[i]);
  argv.push_back(nullptr);

  fuzzseam::drain_keys();
  if (end)
    for (const uint8_t* p = end + 1; p < data + size; ++p)
      if (*p != 3 && *p != 0) dos::mem_push_key(*p);
  for (int i = 0; i < 300; ++i) dos::mem_push_key('N');

  fuzzseam::reset_extractor();
  int rc = -1, code = 0;
  fuzzseam::Outcome o = fuzzseam::guarded(
      [&] { rc = expak::main(static_cast<int>(argv.size() - 1), argv.data()); }, &code);
  if (o == fuzzseam::RETURNED) FUZZ_CHECK(rc == 0 || rc == 1);
  if (o == fuzzseam::ERROR) FUZZ_CHECK(code >= 0 && code <= HALFCHAR);
  if (o == fuzzseam::EXITED) FUZZ_CHECK(code == 0);
  FUZZ_CHECK(file1 == nullptr && file3 == nullptr);
  FUZZ_CHECK(patno <= MAXPAT);
  fuzzseam::drain_keys();
  set_varzo(nullptr);
  return 0;
}
