// SPDX-License-Identifier: MIT
// The shared libraries the screen loads when it first needs them (zlib for
// a snapshot, libchafa for a picture), so that a program which never needs
// one starts without it.  Internal to the host layer.
#pragma once

#include <dlfcn.h>

namespace dos {

// Opens the shared library `soname`; nullptr when it cannot be had.
// dlopen is found, not named: a static program (the template's) has no
// loader to bring in a library and the C library it needs, finds no
// dlopen, and links without the warning that naming it earns.
void* open_library(const char* soname);

// Sets `fn` to the function `name` of the library `lib`; false when it
// has none.
template <class F>
bool find_function(void* lib, F& fn, const char* name) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  return fn != nullptr;
}

}  // namespace dos
