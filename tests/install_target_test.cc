// What `cmake --install` puts under a prefix: the tools in bin/ (and no
// program named install there, where it would shadow the system's), the
// distribution template with its installer, and manual pages that man
// renders without a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

const std::vector<std::string> kPages = {"expak", "dosinstall", "mkpak", "imgshow"};

bool executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// Installs this build under a fresh prefix once for the whole suite.
class InstallTarget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new testutil::TempDir;
    if (!testutil::have_program("cmake")) return;
    testutil::RunOptions o;
    o.no_stdin = true;
    o.timeout = 120;
    result_ = new testutil::RunResult(
        testutil::run({"/usr/bin/env", "cmake", "--install", BINARY_DIR, "--prefix", prefix_->path}, o));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete prefix_;
    result_ = nullptr;
    prefix_ = nullptr;
  }
  void SetUp() override {
    if (!result_) GTEST_SKIP() << "cmake is not on the PATH";
    ASSERT_EQ(result_->status, 0) << result_->out << result_->err;
  }
  static std::string at(const std::string& rel) { return prefix_->path + "/" + rel; }

  static testutil::TempDir* prefix_;
  static testutil::RunResult* result_;
};
testutil::TempDir* InstallTarget::prefix_ = nullptr;
testutil::RunResult* InstallTarget::result_ = nullptr;

TEST_F(InstallTarget, Layout) {
  for (const char* prog : {"bin/expak", "bin/mkpak", "bin/imgshow", "share/dosinstallkit/template/install"})
    EXPECT_TRUE(executable_file(at(prog))) << prog;
  EXPECT_FALSE(testutil::exists(at("bin/install")));
  for (const char* f : {"install.cmd", "DEMO.PNG", "DEMO.LZH", "DOCS.LZH"})
    EXPECT_TRUE(testutil::exists(at(std::string("share/dosinstallkit/template/") + f))) << f;
  EXPECT_EQ(testutil::read_file(at("share/dosinstallkit/template/install.cmd")),
            testutil::read_file(std::string(SOURCE_DIR) + "/demo/dist/install.cmd"));
  for (auto& p : kPages) EXPECT_TRUE(testutil::exists(at("share/man/man1/" + p + ".1"))) << p;
  EXPECT_FALSE(testutil::exists(at("share/man/man1/install.1")));
}

// Each page as man shows it: no warning from groff, the NAME line naming the
// page, and every section a reader looks for.
TEST_F(InstallTarget, ManPagesRenderWithoutWarnings) {
  if (!testutil::have_program("man")) GTEST_SKIP() << "man is not installed (packages man-db, groff-base)";
  for (auto& p : kPages) {
    SCOPED_TRACE(p);
    testutil::RunOptions o;
    o.no_stdin = true;
    o.env = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"};
    auto r = testutil::run({"/usr/bin/env", "man", "--warnings", "-l", at("share/man/man1/" + p + ".1")}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("NAME\n       " + p + " - "), std::string::npos) << r.out.substr(0, 400);
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

// The sample script as the manual page shows it is the one the sample
// distribution ships.
TEST(SampleScript, ManualPageShowsTheShippedOne) {
  const std::string shipped = testutil::read_file(std::string(SOURCE_DIR) + "/demo/dist/install.cmd");
  ASSERT_FALSE(shipped.empty());
  // The lines between ".EX" and ".EE" after "The sample script:", with the
  // roff escapes \e and \- read back.
  std::string page = testutil::read_file(std::string(SOURCE_DIR) + "/man/dosinstall.1");
  size_t at = page.find("The sample script:");
  ASSERT_NE(at, std::string::npos);
  size_t from = page.find(".EX\n", at), to = page.find(".EE\n", at);
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
  std::string shown;
  for (size_t k = from + 4; k < to; ++k) {
    if (page[k] == '\\' && (page[k + 1] == 'e' || page[k + 1] == '-')) {
      shown += page[k + 1] == 'e' ? '\\' : '-';
      ++k;
    } else {
      shown += page[k];
    }
  }
  EXPECT_EQ(shown, shipped);
}

}  // namespace
