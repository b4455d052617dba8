// SPDX-License-Identifier: MIT
// The environment and the switch character.
#include "dos/ground/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dos/ground/brk.h"
#include "dos/ground/doserr.h"

extern char** environ;

namespace dos {

const char* getenv(const char* name) { return name ? ::getenv(name) : nullptr; }

// Sets (value non-null) or removes (value null) an entry; E_BADENV for a name
// that cannot be one (empty or holding '=').
int setenv(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return E_BADENV;
  int r = value ? ::setenv(name, value, 1) : ::unsetenv(name);
  return r == 0 ? E_OK : E_NOMEM;
}

bool names_as_bytes() {
  // Asked for every name converted and every line written out: looked up
  // again only after the environment changed.  Never destroyed: the
  // screen's exit handler writes lines with it after static destructors.
  static EnvNames& env = *new EnvNames({"DOSNAMES"});
  env.refresh();
  const char* v = env.value(0);
  return v && std::strcmp(v, "bytes") == 0;
}

// DOSSWITCHAR=<one character> names another switch character; anything else
// (unset, empty, longer) leaves '/'.
unsigned char getswchar() {
  check_break();
  const char* v = ::getenv("DOSSWITCHAR");
  if (v && v[0] && !v[1]) return static_cast<unsigned char>(v[0]);
  return '/';
}

EnvNames::EnvNames(std::vector<std::string> names)
    : names_(std::move(names)), values_(names_.size(), nullptr) {}

bool EnvNames::refresh() {
  char** env = environ;
  if (read_ && env == env_) {
    bool same = env ? env[count_] == nullptr && (count_ == 0 || env[count_ - 1] == last_) : true;
    for (size_t i = 0; same && i < entries_.size(); i++) same = env[entries_[i].first] == entries_[i].second;
    if (same) return false;
  }
  read_ = true;
  generation_++;
  env_ = env;
  count_ = 0;
  std::fill(values_.begin(), values_.end(), nullptr);
  entries_.clear();
  for (; env && env[count_]; count_++) {
    char* e = env[count_];
    for (size_t i = 0; i < names_.size(); i++) {
      const std::string& n = names_[i];
      if (!values_[i] && std::strncmp(e, n.c_str(), n.size()) == 0 && e[n.size()] == '=') {
        entries_.emplace_back(count_, e);
        values_[i] = e + n.size() + 1;
      }
    }
  }
  last_ = count_ ? env[count_ - 1] : nullptr;
  return true;
}

}  // namespace dos
