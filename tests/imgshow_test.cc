// SPDX-License-Identifier: MIT
// imgshow's command line as a process: --help and --version, a message of
// its own for each way a picture cannot be read, SECONDS read strictly, and
// a failure status when the standard output cannot be written.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

testutil::RunResult imgshow(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {IMGSHOW_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::RunOptions o;
  o.cwd = cwd;
  o.no_stdin = true;
  o.unset = {"DOSDISPLAY", "DOSSNAPSHOT"};
  return testutil::run(argv, o);
}

// A grey PNG of w x h pixels.
void write_png(const std::string& file, unsigned w, unsigned h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h, 0x80);
  ASSERT_TRUE(png_image_write_to_file(&img, file.c_str(), 0, pixels.data(), 0, nullptr)) << img.message;
}

TEST(Imgshow, EachFailureSaysWhatIsWrong) {
  testutil::TempDir dir;
  write_png(dir / "OK.PNG", 64, 48);
  write_png(dir / "BIG.PNG", 9000, 1);
  const std::string ok = testutil::read_file(dir / "OK.PNG");
  testutil::write_file(dir / "CUT.PNG", ok.substr(0, ok.size() - 20));  // the image data cut short
  testutil::write_file(dir / "TEXT.PNG", "a text file, no picture\n");
  ASSERT_EQ(::mkdir((dir / "DIR.PNG").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // on the standard error stream ("" for nothing)
  };
  for (const Case& c : std::vector<Case>{
           {{"OK.PNG", "0"}, 0, ""},
           {{"OK.PNG", "0.05"}, 0, ""},
           {{"--", "OK.PNG", "0"}, 0, ""},
           {{"MISSING.PNG"}, 1, "imgshow: MISSING.PNG: no such file\n"},
           {{"NODIR\\X.PNG"}, 1, "imgshow: NODIR\\X.PNG: no such directory on the way\n"},
           {{"CUT.PNG", "0"}, 1, "imgshow: CUT.PNG: damaged or cut short ("},
           {{"TEXT.PNG"}, 1, "imgshow: TEXT.PNG: not a PNG picture\n"},
           {{"DIR.PNG"}, 1, "imgshow: DIR.PNG: is a directory\n"},
           {{"BIG.PNG"}, 1, "imgshow: BIG.PNG: is 9000 x 1 pixels; imgshow reads at most 8192 x 8192\n"},
           {{}, 2, "imgshow: no picture named\n"},
           {{"OK.PNG", "1", "2"}, 2, "imgshow: too many arguments\n"},
           {{"-x"}, 2, "imgshow: unknown option '-x'\n"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = imgshow(c.args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.says).size()), c.says);
    if (!*c.says) {
      EXPECT_EQ(r.err, "");
    }
  }
  if (geteuid() != 0) {  // root reads any file
    ASSERT_EQ(::chmod((dir / "OK.PNG").c_str(), 0), 0);
    EXPECT_EQ(imgshow({"OK.PNG"}, dir.path).err, "imgshow: OK.PNG: Permission denied\n");
  }
}

TEST(Imgshow, SecondsAreADecimalNumberFromZeroToADay) {
  testutil::TempDir dir;
  write_png(dir / "OK.PNG", 8, 8);
  for (const char* bad : {"abc", "", "1e30", "inf", "nan", "2s", "86401", "0x10", "1e1", "+1", ".", "1.2.3"}) {
    SCOPED_TRACE(bad);
    auto r = imgshow({"OK.PNG", bad}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("imgshow: SECONDS must be a number from 0 to 86400, not '") + bad + "'\n");
  }
}

TEST(Imgshow, HelpVersionAndWriteErrors) {
  testutil::TempDir dir;
  auto help = imgshow({"--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: imgshow [--] PICTURE.PNG [SECONDS]\n", 0), 0u) << help.out;
  auto version = imgshow({"--version"}, dir.path);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("imgshow (dosinstallkit) ", 0), 0u) << version.out;
  testutil::RunOptions o;
  o.no_stdin = true;
  for (const char* arg : {" --help", " --version"}) {
    auto r = testutil::run({"/bin/sh", "-c", testutil::shell_quote(IMGSHOW_BIN) + arg + " >/dev/full"}, o);
    EXPECT_EQ(r.status, 2) << arg;
    EXPECT_EQ(r.err, "imgshow: cannot write the standard output\n");
  }
}

}  // namespace
