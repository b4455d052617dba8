// SPDX-License-Identifier: MIT
// The installer's whole flow on an arbitrary "install.cmd" and arbitrary
// keys, on the in-memory screen, inside the sandbox of sandbox.h.
//
// Input: a byte K, then the script, then the last K % 65 bytes of the input
// are the keys typed (a 0 byte and the byte after it are one extended key:
// 0, then its scan code; Ctrl-C is left out, it would end the process).
// After the typed keys come Esc keys with an Enter after runs that grow
// longer and longer, as many as any flow needs to end: Esc ends the first
// question and the drive question, Enter ends the path editor, every other
// question takes either, and since the runs outgrow any cycle of questions,
// an Esc reaches the first question in the end.
//
// Checked: the installer returns 0 or 1, leaves the in-memory screen with 25
// rows of 80 cells, and never calls exit(); nothing outside the sandbox can
// be touched (its drives are the only ones).  The drives hold links to
// decoys beside the sandbox, FIFOs and host names DOS cannot hold
// (planted.h); after every run the decoys, and Z:\ROOT.TXT, are as they
// were, whatever the script asked to delete.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dos/screen/conio.h"
#include "dos/exec/exec.h"
#include "fuzz/check.h"
#include "fuzz/planted.h"
#include "fuzz/sandbox.h"
#include "fuzz/seam.h"
#include "install/install.h"

namespace {

long runs;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsandbox::setup("install");
  fuzzplanted::plant();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  size_t k = data[0] % 65;
  if (k > size - 1) k = size - 1;
  std::string script(reinterpret_cast<const char*>(data + 1), size - 1 - k);
  const uint8_t* keys = data + size - k;

  if (::chdir(fuzzsandbox::root.c_str()) != 0) std::abort();
  if (++runs % 256 == 0) {
    fuzzsandbox::tidy("install.cmd");
    fuzzplanted::plant();
  }
  FILE* f = std::fopen("install.cmd", "wb");
  if (!f) std::abort();
  std::fwrite(script.data(), 1, script.size(), f);
  std::fclose(f);

  fuzzseam::drain_keys();
  for (size_t i = 0; i < k; ++i) {
    if (keys[i] == 0 && i + 1 < k) {
      dos::mem_push_key(keys[++i] << 8);
    } else if (keys[i] != 3 && keys[i] != 0) {
      dos::mem_push_key(keys[i]);
    }
  }
  for (int run = 1; run <= 24; ++run) {
    for (int i = 0; i < run; ++i) dos::mem_push_key(27);
    dos::mem_push_key(13);
  }

  int rc = -1, code = 0;
  char arg0[] = "install";
  char* argv[] = {arg0, nullptr};
  fuzzseam::Outcome o = fuzzseam::guarded([&] { rc = install::main(1, argv); }, &code);
  FUZZ_CHECK(o == fuzzseam::RETURNED);
  FUZZ_CHECK(rc == 0 || rc == 1);
  // 25 rows of 80 cells, no cell holding a line end (a control byte put on
  // the screen as a character), nothing beyond the 25th row.
  for (int y = 1; y <= 25; ++y) FUZZ_CHECK(dos::mem_row(y).size() == 80);
  FUZZ_CHECK(dos::mem_row(0).empty() && dos::mem_row(26).empty());
  {
    const std::string dump = dos::mem_dump();
    size_t lines = 0, at = 0;
    for (size_t nl; (nl = dump.find('\n', at)) != std::string::npos; at = nl + 1, ++lines)
      FUZZ_CHECK(nl - at <= 80);
    FUZZ_CHECK(lines == 25 && at == dump.size());
  }
  FUZZ_CHECK(fuzzplanted::unchanged());
  dos::confine_del(nullptr);
  fuzzseam::drain_keys();
  return 0;
}
