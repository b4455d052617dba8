// SPDX-License-Identifier: MIT
// Ctrl-Break: SIGINT is acted on at the next service call, never inside the
// signal handler; without a handler the program ends as killed by SIGINT.
#include <gtest/gtest.h>

#include "tests/testutil.h"

namespace {

TEST(Break, DeliveredAtTheNextServiceCall) {
  struct Case {
    const char* mode;
    const char* order;  // for "parent": where each SIGTERM comes from
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"handler", "", 0, "raised\nhandler\nafter\n"},      // the handler runs in the service call
      {"nohandler", "", 128 + 2, "raised\n"},              // ends by SIGINT there
      {"off", "", 0, "raised\nafter\nhandler\nio\n"},      // checking off: console I/O still checks
      {"lost", "", 0, "handler\nafter\n"},                 // lost input: at once
      {"child", "", 0, "child\nafter\n"},                  // a Ctrl-C during a child was the child's
      {"twice", "", 128 + 15, ""},                         // a second SIGTERM ends it at once
      {"parent", "pp", 0, "handler\nstatus 143\n"},  // but not one the parent passes on,
      {"parent", "ps", 0, "handler\nstatus 143\n"},  // before or after the group's own
      {"parent", "sp", 0, "handler\nstatus 143\n"},
      {"parent", "pss", 0, "status 143\n"},           // a third is a second end
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.mode) + " " + k.order);
    testutil::RunOptions o;
    o.no_stdin = true;
    o.timeout = 20;
    auto r = testutil::run({BRKPROG_BIN, k.mode, k.order}, o);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.out, k.out);
  }
}

}  // namespace
