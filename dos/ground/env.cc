// The environment and the switch character.
#include "dos/ground/env.h"

#include <cstdlib>
#include <cstring>

#include "dos/ground/brk.h"
#include "dos/ground/doserr.h"

namespace dos {

const char* getenv(const char* name) { return name ? ::getenv(name) : nullptr; }

// Sets (value non-null) or removes (value null) an entry; E_BADENV for a name
// that cannot be one (empty or holding '=').
int setenv(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return E_BADENV;
  int r = value ? ::setenv(name, value, 1) : ::unsetenv(name);
  return r == 0 ? E_OK : E_NOMEM;
}

// DOSSWITCHAR=<one character> names another switch character; anything else
// (unset, empty, longer) leaves '/'.
unsigned char getswchar() {
  check_break();
  const char* v = ::getenv("DOSSWITCHAR");
  if (v && v[0] && !v[1]) return static_cast<unsigned char>(v[0]);
  return '/';
}

}  // namespace dos
