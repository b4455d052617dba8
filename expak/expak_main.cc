// SPDX-License-Identifier: MIT
// The extractor's entry point: the arguments as DOS text (a host shell's
// UTF-8 converted, see dos/fs/edge.h), then the run.
#include "dos/fs/edge.h"
#include "expak/expak.h"

int main(int argc, char** argv) {
  dos::args_from_host(argc, argv);
  return expak::main(argc, argv);
}
