// SPDX-License-Identifier: MIT
// The extractor's entry point.
#include "expak/expak.h"

int main(int argc, char** argv) { return expak::main(argc, argv); }
