// SPDX-License-Identifier: MIT
// The `install` program.
#include "install/install.h"

int main(int argc, char** argv) { return install::main(argc, argv); }
