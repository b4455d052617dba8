// SPDX-License-Identifier: MIT
// See library.h.
#include "dos/screen/library.h"

namespace dos {

void* open_library(const char* soname) {
  auto open = reinterpret_cast<void* (*)(const char*, int)>(::dlsym(RTLD_DEFAULT, "dlopen"));
  return open ? open(soname, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

}  // namespace dos
