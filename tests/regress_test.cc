// SPDX-License-Identifier: MIT
// Regression tests for crashes that fuzzing found, each run the way a user
// meets it: the extractor restoring an archive that holds the input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/hostile_util.h"
#include "tests/testutil.h"

namespace {

using hostile::Mem;

#ifdef EXPAK_BIN
hostile::Result restore(const testutil::TempDir& d, const std::string& arc) {
  testutil::write_file(d / "A.LZH", arc);
  ::mkdir((d / "OUT").c_str(), 0755);
  return hostile::spawn({EXPAK_BIN, "30", "20", "14", "1", "15", "A.LZH", "C:\\OUT\\"},
                        {"DOSDRIVE_C=" + d.path}, d.path);
}
#endif

// A match whose source lies fewer bytes behind the write position than it
// is long (a repeating run) made the block copy of the ring index below the
// ring: with an unsigned index, far outside it.  Found by replaying the
// seed corpora of the decoder targets; both decoders share the copy.
TEST(Regress, OverlappingMatchInTheRingCopy) {
#ifndef EXPAK_BIN
  GTEST_SKIP() << "expak is not built";
#else
  // -lz5-: two literals "AB", then a match of 5 from the byte written last.
  std::string lz5 = std::string("\x03\x41\x42\xEF\xF2", 5);
  Mem m{"RUN.TXT", "ABBBBBB", "-lz5-", &lz5};
  m.orgsize = 5;
  testutil::TempDir d;
  hostile::Result r = restore(d, hostile::member(m) + '\0');
  EXPECT_EQ(r.status, 0) << r.err;  // the match is written in full: 7 bytes
  EXPECT_EQ(testutil::read_file(d / "OUT/RUN.TXT"), "ABBBBBB");
  // -lh1- (mkpak's coding of runs is all overlapping matches).
  std::string runs;
  for (int i = 0; i < 50; ++i) runs += std::string(static_cast<size_t>(i % 7 + 1), static_cast<char>('a' + i % 26));
  std::string lh1 = hostile::packed_member("RUNS.TXT", runs, "lh1");
  if (lh1.empty()) GTEST_SKIP() << "mkpak is not built";
  testutil::TempDir d2;
  hostile::Result r2 = restore(d2, lh1 + '\0');
  EXPECT_EQ(r2.status, 0) << r2.err;
  EXPECT_EQ(testutil::read_file(d2 / "OUT/RUNS.TXT"), runs);
#endif
}

}  // namespace
