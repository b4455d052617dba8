// SPDX-License-Identifier: MIT
// The key decoder on arbitrary bytes, as a terminal or a pipe may send them.
//
// Input: a byte F, then the bytes.  Bit 0 of F chooses how they arrive: as
// bytes read while a key is awaited (con_kbhit and con_getch, which wait
// for the rest of a sequence), or typed ahead while the program is busy
// (decode_typeahead, which does not wait), in pieces of 1 to 16 bytes as the
// other bits of F choose.
//
// Checked: decoding always consumes input.  Each key read takes at least
// one byte (a byte gives at most two values, 0 and a scan code), and a
// Ctrl-A sent after all of it arrives as the key 1, with nothing before it
// left over and no sequence taking it in; after each piece typed ahead at
// most the start of one sequence (fewer than 32 bytes) waits undecoded,
// and after a Ctrl-A nothing does.
#include <cstdint>
#include <string>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/screen/display.h"
#include "fuzz/check.h"

namespace {

bool g_broke = false;
void on_break() { g_broke = true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const unsigned f = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  dos::con_use_memory();
  dos::set_break_handler(on_break);  // Ctrl-C in the input is a break, not the end of the fuzzer

  if (f & 1) {
    const size_t piece = 1 + ((f >> 1) & 15);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      dos::display::stash_input(bytes.substr(at, piece));
      dos::display::decode_typeahead(true);
      FUZZ_CHECK(dos::display::pending_input() < 32);
    }
    dos::display::stash_input("\x01");
    dos::display::decode_typeahead(true);
    FUZZ_CHECK(dos::display::pending_input() == 0);
  } else {
    dos::mem_push_input(bytes);
    size_t values = 0;
    for (;;) {
      g_broke = false;
      if (dos::con_kbhit()) {
        dos::con_getch();
        FUZZ_CHECK(++values <= 2 * bytes.size());
      } else if (!g_broke) {
        break;  // a Ctrl-C was taken out as a break: keys may follow it
      }
    }
    dos::mem_push_input("\x01");
    FUZZ_CHECK(dos::con_kbhit());
    FUZZ_CHECK(dos::con_getch() == 1);
    FUZZ_CHECK(!dos::con_kbhit());
  }
  dos::set_break_handler(nullptr);
  return 0;
}
