// SPDX-License-Identifier: MIT
// A drive mapping that gives no directory is named, with its variable and
// host path, by the first service that meets the drive, once, on the
// standard error stream: here that of the extractor asked to restore into
// C:\OUT\ and of the installer checking drive C:.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

TEST(DriveMapping, EachMistakeIsNamedWithItsVariableAndPath) {
  testutil::TempDir dir;
  testutil::write_file(dir / "FILE", "not a directory");
  testutil::RunOptions quiet;
  quiet.no_stdin = true;
  quiet.cwd = dir.path;
  ASSERT_EQ(testutil::run({MKPAK_BIN, "-c", "A.LZH", "FILE"}, quiet).status, 0);
  const std::string tail = "; drive C: does not exist\n";
  struct Case {
    std::string set;  // NAME=VALUE
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {"DOSDRIVE_C=" + dir / "missing", "DOSDRIVE_C=" + dir / "missing" + ": no such directory" + tail},
           {"DOSDRIVE_C=" + dir / "FILE", "DOSDRIVE_C=" + dir / "FILE" + ": not a directory" + tail},
           {"DOSDRIVE_C=" + dir / "FILE/sub", "DOSDRIVE_C=" + dir / "FILE/sub" + ": not a directory" + tail},
           {"DOSDRIVE_C=", "DOSDRIVE_C is empty" + tail},
           {"DOSDRIVE_C=~/dos/c", "DOSDRIVE_C=~/dos/c: no such directory (the shell replaces ~ only outside "
                                  "quotes: write $HOME instead)" + tail},
           {"DOSDRIVE_c=" + dir.path,
            "DOSDRIVE_c is set, but drive C: is mapped by DOSDRIVE_C (an upper-case letter)" + tail},
       }) {
    SCOPED_TRACE(c.set);
    testutil::RunOptions o;
    o.cwd = dir.path;
    o.no_stdin = true;
    o.unset = {"DOSDRIVE_C", "DOSDRIVE_c", "DOSDISPLAY", "HOME"};
    o.env = {c.set, "HOME=" + dir.path};
    auto r = testutil::run({EXPAK_BIN, "1", "1", "7", "0", "7", "A.LZH", "C:\\OUT\\", "-m"}, o);
    EXPECT_EQ(r.status, 2);
    // Named once, however often the drive is met, before the extractor's own message.
    EXPECT_EQ(r.err.substr(0, c.says.size()), c.says) << r.err;
    EXPECT_EQ(r.err.find(c.says, 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed in making directory"), std::string::npos) << r.err;
  }
}

TEST(DriveMapping, TheInstallerSaysItAtItsDiskCheck) {
  testutil::TempDir dir;
  testutil::write_file(dir / "install.cmd", "T\nC:\\APP\n0\n\n-\n:END\n");
  testutil::RunOptions o;
  o.cwd = dir.path;
  o.env = {"DOSDRIVE_C=" + dir / "nowhere"};
  o.unset = {"DOSDISPLAY"};
  o.input = "y ";  // the default path; a key after "not found"; then the input ends
  auto r = testutil::run({INSTALL_BIN}, o);
  EXPECT_NE(r.err.find("DOSDRIVE_C=" + dir / "nowhere" + ": no such directory; drive C: does not exist\n"),
            std::string::npos)
      << r.err << r.out;
  // A drive that is simply not mapped is no mistake: nothing is said.
  o.env.clear();
  o.unset.push_back("DOSDRIVE_C");
  r = testutil::run({INSTALL_BIN}, o);
  EXPECT_EQ(r.err.find("DOSDRIVE"), std::string::npos) << r.err;
}

}  // namespace
