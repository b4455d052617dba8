// SPDX-License-Identifier: MIT
// mkpak: builds, lists and tests archives for expak.
#include <cstdlib>

#include "tools/mkpak/mkpak.h"

int main(int argc, char** argv) {
  // mkpak shows nothing on the shared DOS display: test mode runs the
  // extractor's decoders, whose output stage redraws a progress meter.
  unsetenv("DOSDISPLAY");
  unsetenv("DOSSNAPSHOT");
  return mkpak::run(argc, argv);
}
