// SPDX-License-Identifier: MIT
// What `cmake --install` puts under a prefix: the tools in bin/ (and no
// program named install there, where it would shadow the system's), the
// template's static programs in libexec/ and its data in share/, manual
// pages that man renders without a warning; mkdosdist, which makes a
// distribution of the template, and scripts/uninstall.sh, which takes it
// all away again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

const std::vector<std::string> kPages = {"expak", "dosinstall", "mkpak", "imgshow", "mkdosdist"};
const std::vector<std::string> kTemplatePrograms = {"install", "expak", "imgshow"};
const std::vector<std::string> kTemplateData = {"install.cmd", "DEMO.PNG", "DEMO.LZH", "DOCS.LZH"};

bool executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// True when the ELF file asks for no program interpreter (PT_INTERP), that
// is, needs no dynamic loader and no shared library to start.
[[maybe_unused]] bool static_elf(const std::string& path) {
  const std::string f = testutil::read_file(path);
  if (f.size() < 64 || f.compare(0, 4, "\x7f" "ELF") != 0 || f[4] != 2) return false;  // 64-bit ELF
  auto u = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(f[at + static_cast<size_t>(k)]);
    return v;
  };
  const uint64_t phoff = u(32, 8), phentsize = u(54, 2), phnum = u(56, 2);
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + i * phentsize;
    if (at + 4 > f.size()) return false;
    if (u(at, 4) == 3) return false;  // PT_INTERP
  }
  return true;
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
  for (const char* prog : {"bin/expak", "bin/mkpak", "bin/imgshow", "bin/mkdosdist"})
    EXPECT_TRUE(executable_file(at(prog))) << prog;
  EXPECT_FALSE(testutil::exists(at("bin/install")));
  for (auto& p : kTemplatePrograms) {
    const std::string prog = at("libexec/dosinstallkit/" + p);
    EXPECT_TRUE(executable_file(prog)) << p;
#ifndef KIT_SANITIZED
    EXPECT_TRUE(static_elf(prog)) << p << " needs a dynamic loader";
#endif
  }
  EXPECT_FALSE(testutil::exists(at("share/dosinstallkit/template/install")));
  for (auto& f : kTemplateData) EXPECT_TRUE(testutil::exists(at("share/dosinstallkit/template/" + f))) << f;
  EXPECT_EQ(testutil::read_file(at("share/dosinstallkit/template/install.cmd")),
            testutil::read_file(std::string(SOURCE_DIR) + "/demo/dist/install.cmd"));
  for (auto& p : kPages) EXPECT_TRUE(testutil::exists(at("share/man/man1/" + p + ".1.gz"))) << p;
  EXPECT_FALSE(testutil::exists(at("share/man/man1/install.1.gz")));
  for (const char* f : {"copyright", "changelog.gz", "NEWS"})
    EXPECT_TRUE(testutil::exists(at(std::string("share/doc/dosinstallkit/") + f))) << f;
}

// mkdosdist makes a working distribution directory and never writes into
// one that holds anything.
TEST_F(InstallTarget, MkdosdistMakesADistributionAndRefusesAFullDirectory) {
  testutil::TempDir work;
  testutil::RunOptions o;
  o.no_stdin = true;
  auto r = testutil::run({at("bin/mkdosdist"), work / "new/dist"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  for (auto& p : kTemplatePrograms) EXPECT_TRUE(executable_file(work / ("new/dist/" + p))) << p;
  for (auto& f : kTemplateData)
    EXPECT_EQ(testutil::read_file(work / ("new/dist/" + f)),
              testutil::read_file(at("share/dosinstallkit/template/" + f)))
        << f;
  // The distribution installs: the sample's archives restored on drive C:.
  testutil::RunOptions inst;
  inst.cwd = work / "new/dist";
  inst.input = "yy n";
  testutil::write_file(work / "keep", "");
  ASSERT_EQ(::mkdir((work / "c").c_str(), 0755), 0);
  inst.env = {"DOSDRIVE_C=" + work / "c"};
  r = testutil::run({work / "new/dist/install"}, inst);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(testutil::exists(work / "c/DEMO/SHOWDEMO.EXE"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {"a directory with something in it", {work / "new/dist"}, 1, "is not empty"},
           {"a file", {work / "keep"}, 1, "is not a directory"},
           {"no directory", {}, 2, "Usage: mkdosdist DIR"},
           {"two directories", {work / "a", work / "b"}, 2, "Usage: mkdosdist DIR"},
           {"an unknown option", {"-x"}, 2, "unknown option '-x'"},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {at("bin/mkdosdist")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    r = testutil::run(argv, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(testutil::read_file(work / "keep"), "");
  EXPECT_EQ(testutil::read_file(work / "new/dist/install.cmd"),
            testutil::read_file(at("share/dosinstallkit/template/install.cmd")));

  // An empty directory whose name begins with '-' is taken, and the hint's
  // cd, pasted into a shell, enters a directory with a quote in its name.
  testutil::RunOptions here = o;
  here.cwd = work.path;
  ASSERT_EQ(::mkdir((work / "-x").c_str(), 0755), 0);
  r = testutil::run({at("bin/mkdosdist"), "--", "-x"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(executable_file(work / "-x/install"));
  r = testutil::run({at("bin/mkdosdist"), "it's new"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  size_t from = r.out.find("cd "), to = r.out.find(" && mkdir");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << r.out;
  auto cd = testutil::run({"/bin/sh", "-c", r.out.substr(from, to - from) + " && pwd"}, here);
  EXPECT_EQ(cd.out, work / "it's new\n") << r.out;
}

// The template's installer, as mkdosdist copies it, installs the sample
// inside an empty root directory that holds only the distribution, drive
// C:, /tmp and /dev/null: no C library, no iconv module, no zlib, no
// terminal.  The Japanese member name comes out in UTF-8 all the same (the
// code page tables are built in), and the snapshot is written (zlib is).
TEST_F(InstallTarget, TemplateInstallsInAnEmptyRoot) {
#ifdef KIT_SANITIZED
  GTEST_SKIP() << "the sanitizers' programs are not static";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "chroot needs root";
  testutil::TempDir root;
  testutil::RunOptions o;
  o.no_stdin = true;
  auto r = testutil::run({at("bin/mkdosdist"), root / "dist"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* d : {"c", "tmp", "dev"}) ASSERT_EQ(::mkdir((root / d).c_str(), 0755), 0) << d;
  ASSERT_EQ(::chmod((root / "tmp").c_str(), 01777), 0);
  if (::mknod((root / "dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  const std::string log = root.path + ".log";
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in[0], 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close(in[1]);
    ::setsid();
    if (::chroot(root.path.c_str()) != 0 || ::chdir("/dist") != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>("./install"), nullptr};
    char* envp[] = {const_cast<char*>("DOSDRIVE_C=/c"), const_cast<char*>("PATH=/dist"),
                    const_cast<char*>("DOSSNAPSHOT=/c/shot.png"), nullptr};
    ::execve("./install", argv, envp);
    ::_exit(127);
  }
  ::close(in[0]);
  // Y: the default path; Y: proceed; a key for the picture; N: keep it all.
  ASSERT_EQ(::write(in[1], "yy n", 4), 4);
  ::close(in[1]);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the installer did not end within 60 s: " << testutil::read_file(log);
    }
    ::poll(nullptr, 0, 20);
  }
  const std::string said = testutil::read_file(log);
  ::unlink(log.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  for (const char* f : {"SHOWDEMO.EXE", "README.TXT", "CATALOG.TXT", "GUIDE.TXT", "説明.TXT"})
    EXPECT_TRUE(testutil::exists(root / (std::string("c/DEMO/") + f))) << f << "\n" << said;
  EXPECT_EQ(testutil::read_file(root / "c/shot.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The shared display's file is gone again.
  r = testutil::run({"/usr/bin/find", root / "tmp", "-mindepth", "1"}, o);
  EXPECT_EQ(r.out, "") << "left behind";
}

// make uninstall takes away every file the install put under DESTDIR and
// PREFIX, and leaves what was there before.
TEST_F(InstallTarget, UninstallRemovesWhatTheInstallPutThere) {
  testutil::TempDir dest;
  testutil::RunOptions o;
  o.no_stdin = true;
  o.timeout = 120;
  o.env = {"DESTDIR=" + dest.path};
  auto r = testutil::run({"/usr/bin/env", "cmake", "--install", BINARY_DIR, "--prefix", "/opt/kit", "--strip"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(executable_file(dest / "opt/kit/libexec/dosinstallkit/install"));
  testutil::write_file(dest / "opt/kit/bin/mine", "not the kit's");
  r = testutil::run({"/bin/bash", std::string(SOURCE_DIR) + "/scripts/uninstall.sh", BINARY_DIR, "/opt/kit"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  r = testutil::run({"/usr/bin/find", dest.path, "-not", "-type", "d"}, o);
  EXPECT_EQ(r.out, dest / "opt/kit/bin/mine\n");
  EXPECT_FALSE(testutil::exists(dest / "opt/kit/libexec/dosinstallkit"));
  EXPECT_FALSE(testutil::exists(dest / "opt/kit/share/dosinstallkit"));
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
    auto r = testutil::run({"/usr/bin/env", "man", "--warnings", "-l", at("share/man/man1/" + p + ".1.gz")}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("NAME\n       " + p + " - "), std::string::npos) << r.out.substr(0, 400);
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    // whatis and apropos show the NAME line as the page does (lexgrog reads
    // it as mandb does; it drops what groff would draw, such as \(mu).
    const size_t from = r.out.find("NAME\n       ") + 12, to = r.out.find("\n\n", from);
    std::string shown = r.out.substr(from, to - from);
    for (size_t k; (k = shown.find("\n       ")) != std::string::npos;) shown.replace(k, 8, " ");
    if (testutil::have_program("lexgrog")) {
      auto w = testutil::run({"/usr/bin/env", "lexgrog", at("share/man/man1/" + p + ".1.gz")}, o);
      EXPECT_EQ(w.out, at("share/man/man1/" + p + ".1.gz") + ": \"" + shown + "\"\n");
    }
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
