// SPDX-License-Identifier: MIT
// The drive map's view of the environment: read again after every kind of
// change a program can make, and not otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dos/ground/env.h"

// Drives one EnvNames object through a table of environment changes, checking after each what
// refresh() reports and which values it then holds; every step starts from the environment the
// previous one left, so their order matters.
extern char** environ;

namespace {

TEST(EnvNames, SeesEveryKindOfChangeAndOnlyThose) {
  ::unsetenv("ENVT_A");
  ::unsetenv("ENVT_B");
  ::unsetenv("ENVT_OTHER");
  dos::EnvNames names({"ENVT_A", "ENVT_B"});
  // putenv places this array itself in the environment, not a copy, so it must be writable and
  // outlive the call.
  static char put_a[] = "ENVT_A=put";
  static char* empty_env[] = {nullptr};
  char** saved = environ;
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* a;  // ENVT_A afterwards (nullptr: unset)
    bool seen;      // a re-read is due
  };
  // A change to ENVT_OTHER, which names does not watch, still expects a re-read. The array steps
  // take saved afresh, since setenv may have moved environ; ENVT_A thus goes from "3" to unset and
  // back to "3".
  const Step steps[] = {
      {"nothing yet", [] {}, nullptr, true},  // the first look reads
      {"nothing changed", [] {}, nullptr, false},
      {"a new entry", [] { ::setenv("ENVT_A", "1", 1); }, "1", true},
      {"the entry replaced", [] { ::setenv("ENVT_A", "22", 1); }, "22", true},
      {"another entry added", [] { ::setenv("ENVT_OTHER", "x", 1); }, "22", true},
      {"another entry replaced, not the last", [] { ::setenv("ENVT_B", "b", 1); ::setenv("ENVT_OTHER", "y", 1); },
       "22", true},
      {"nothing again", [] {}, "22", false},
      {"putenv", [] { ::putenv(put_a); }, "put", true},
      {"the entry removed", [] { ::unsetenv("ENVT_A"); }, nullptr, true},
      {"one removed, one added", [] { ::unsetenv("ENVT_B"); ::setenv("ENVT_A", "3", 1); }, "3", true},
      {"a new array", [&] { saved = environ; environ = empty_env; }, nullptr, true},
      {"the old array again", [&] { environ = saved; }, "3", true},
      {"no environment at all (as clearenv leaves it)", [&] { saved = environ; environ = nullptr; }, nullptr, true},
  };
  for (const Step& s : steps) {
    s.change();
    // Called once per step: the quiet steps expect false because the preceding call has already
    // taken in the last change.
    EXPECT_EQ(names.refresh(), s.seen) << s.what;
    const char* a = names.value(0);
    EXPECT_EQ(a ? std::string(a) : "(unset)", s.a ? std::string(s.a) : "(unset)") << s.what;
    // The table has no column for ENVT_B, so the live environment gives the expected value.
    EXPECT_EQ(names.value(1) ? std::string(names.value(1)) : "(unset)",
              ::getenv("ENVT_B") ? std::string(::getenv("ENVT_B")) : "(unset)")
        << s.what;
  }
  // The last step leaves environ null; the real array must return before the names are removed
  // from it.
  environ = saved;
  ::unsetenv("ENVT_A");
  ::unsetenv("ENVT_B");
  ::unsetenv("ENVT_OTHER");
}

}  // namespace
