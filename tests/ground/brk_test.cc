// SPDX-License-Identifier: MIT
// Ctrl-Break: SIGINT is acted on at the next service call, never inside the
// signal handler; without a handler the program ends as killed by SIGINT.
#include <gtest/gtest.h>

#include "tests/testutil.h"

namespace {

TEST(Break, DeliveredAtTheNextServiceCall) {
  struct Case {
    const char* mode;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"handler", 0, "raised\nhandler\nafter\n"},       // the handler runs in the service call
      {"nohandler", 128 + 2, "raised\n"},               // ends by SIGINT there
      {"off", 0, "raised\nafter\nhandler\nio\n"},       // checking off: console I/O still checks
      {"lost", 0, "handler\nafter\n"},                  // lost input: at once
      {"child", 0, "child\nafter\n"},                   // a Ctrl-C during a child was the child's
  };
  for (const auto& k : cases) {
    testutil::RunOptions o;
    o.no_stdin = true;
    o.timeout = 20;
    auto r = testutil::run({BRKPROG_BIN, k.mode}, o);
    EXPECT_EQ(r.status, k.status) << k.mode;
    EXPECT_EQ(r.out, k.out) << k.mode;
  }
}

}  // namespace
