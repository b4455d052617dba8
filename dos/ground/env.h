// SPDX-License-Identifier: MIT
// The environment and the switch character.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dos {

const char* getenv(const char* name);      // nullptr when unset
int setenv(const char* name, const char* value);  // value nullptr: remove; E_BADENV for a bad name
unsigned char getswchar();  // INT 21h 3700h: '/' unless DOSSWITCHAR names another
// DOSNAMES=bytes: DOS text passes to and from the host as its bytes, with no
// conversion between code page 932 and UTF-8 anywhere (names, arguments,
// scripts, output).
bool names_as_bytes();

// A few environment entries that a service reads at every call (the drive
// map), read from the environment again only when it has changed since
// the last look: its array moved, grew or shrank, its last entry changed,
// or the entry of one of the names was replaced.  setenv, putenv, unsetenv
// and clearenv each do one of these, so a look costs a handful of pointer
// comparisons however large the environment is.  (Writing into the text of
// an entry in place, which a putenv'd buffer allows, is not noticed.)
class EnvNames {
 public:
  explicit EnvNames(std::vector<std::string> names);
  // Reads the values again if the environment changed; true when it did
  // (and on the first call).
  bool refresh();
  // A number that changes at every refresh that read the values again.
  unsigned long generation() const { return generation_; }
  // The value of names[i] as of the last refresh, nullptr when unset.
  const char* value(size_t i) const { return values_[i]; }

 private:
  std::vector<std::string> names_;
  std::vector<const char*> values_;
  std::vector<std::pair<size_t, char*>> entries_;  // where the names' entries were, and what

  char** env_ = nullptr;
  size_t count_ = 0;
  char* last_ = nullptr;
  bool read_ = false;
  unsigned long generation_ = 0;
};

}  // namespace dos
