// SPDX-License-Identifier: MIT
// An original distribution disk installed in a real terminal (tmux): the
// disk's own DOS programs (the viewer, the program of the ":RUN" row) run in
// DOSBox, headless, while the kit's `expak` on PATH does the extraction in
// place of the disk's EXPAK.EXE; without DOSBox the message line names the
// program and the installation goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/dosprog.h"
#include "tests/install_dist.h"
#include "tests/testutil.h"

#ifdef MKPAK_BIN
namespace {

using installtest::Dist;
using installtest::Term;

// A copied disk: install.cmd, DEMO.LZH (made by mkpak) holding WRITE.COM
// and README.TXT, and the disk's DOS viewer and extractor, which write
// VIEWED.TXT and WRONG.TXT where they run.  `bin` holds the kit's expak
// (and `sleep` for the test's launcher), no dosbox.
struct Disk {
  Dist d;
  std::string bin, home;
  explicit Disk(const std::vector<std::string>& tail) : bin(d.tmp / "bin"), home(d.tmp / "home") {
    ::unlink((d.dist + "/expak").c_str());  // the stand-ins of the other tests
    ::unlink((d.dist + "/imgshow").c_str());
    ::mkdir(bin.c_str(), 0755);
    ::mkdir(home.c_str(), 0755);
    Dist::copy_program(EXPAK_BIN, bin + "/expak");
    EXPECT_EQ(::symlink("/bin/sleep", (bin + "/sleep").c_str()), 0);  // tmux's launcher waits with it
    std::string src = d.tmp / "src";
    ::mkdir(src.c_str(), 0755);
    testutil::write_file(src + "/WRITE.COM", dosprog::write_com("HELLO.TXT", "written in DOS\r\n", 3));
    testutil::write_file(src + "/README.TXT", "read me\r\n");
    testutil::RunResult r = testutil::run(
        {MKPAK_BIN, "-c", d.dist + "/DEMO.LZH", "-m", "lh1", "-C", src, "WRITE.COM", "README.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    testutil::write_file(d.dist + "/IMGSHOW.EXE", dosprog::write_exe("VIEWED.TXT", "viewer\r\n", 0));
    testutil::write_file(d.dist + "/EXPAK.EXE", dosprog::write_exe("WRONG.TXT", "the disk's expak\r\n", 0));
    testutil::write_file(d.dist + "/DEMO.PIC", "a picture");
    std::vector<std::string> rows = {"DEMO", "C:\\DEMO", "0", "DEMO.PIC", "", ":EXP", "30 20 14 1 15 DEMO.LZH",
                                     ":RUN", "write.com"};
    rows.insert(rows.end(), tail.begin(), tail.end());
    d.script(rows);
  }
  // The environment of a headless DOSBox (or of none: PATH without it).
  std::vector<std::string> env(bool with_dosbox) const {
    return {"PATH=" + bin + (with_dosbox ? ":/usr/local/bin:/usr/bin:/bin" : ""), "DOSEMU=",
            "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + home};
  }
};

TEST(InstallDos, OriginalDiskRunsItsProgramsInDosbox) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!testutil::have_program("dosbox")) GTEST_SKIP() << "dosbox is not installed";
  Disk k({":"});
  Term term;
  ASSERT_TRUE(term.start(k.d, k.env(true))) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit(60)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_EQ(term.t.capture().find("DOS program"), std::string::npos) << term.t.capture();

  // The kit's expak extracted (the disk's EXPAK.EXE never ran), the viewer
  // ran in the distribution directory on D:, and WRITE.COM wrote its file
  // into the install directory on C:.
  EXPECT_EQ(testutil::read_file(k.d.c + "/DEMO/README.TXT"), "read me\r\n");
  EXPECT_FALSE(testutil::exists(k.d.dist + "/WRONG.TXT"));
  EXPECT_FALSE(testutil::exists(k.d.c + "/DEMO/WRONG.TXT"));
  EXPECT_EQ(testutil::read_file(k.d.dist + "/VIEWED.TXT"), "viewer\r\n");
  EXPECT_EQ(testutil::read_file(k.d.c + "/DEMO/HELLO.TXT"), "written in DOS\r\n");
}

// Without DOSBox each DOS program is named on the message line, which waits
// for a key, so the note is there when the user looks: the viewer's before
// the extraction clears the screen, the ":RUN" program's before the
// removal question; the rerun hint stands alone on its row.
TEST(InstallDos, WithoutDosboxTheMessageAndTheRest) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  Disk k({":DEL", "*.*", ":"});
  Term term;
  ASSERT_TRUE(term.start(k.d, k.env(false))) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "IMGSHOW is a DOS program: install dosbox to run it, press a key.", 30))
      << term.t.capture();
  usleep(300000);
  EXPECT_TRUE(term.at(10, 24, "IMGSHOW is a DOS program: install dosbox to run it, press a key."))
      << term.t.capture();
  EXPECT_FALSE(testutil::exists(k.d.c + "/DEMO/README.TXT")) << "the extraction did not wait";
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "WRITE.COM is a DOS program: install dosbox to run it, press a key.", 30))
      << term.t.capture();
  usleep(300000);
  EXPECT_EQ(term.t.capture().find("Do you want to delete this demo"), std::string::npos) << term.t.capture();
  EXPECT_EQ(testutil::read_file(k.d.c + "/DEMO/README.TXT"), "read me\r\n");
  EXPECT_TRUE(testutil::exists(k.d.c + "/DEMO/WRITE.COM"));
  term.t.literal("x");
  ASSERT_TRUE(term.t.wait_for("Do you want to delete this demo (Y/N)", 30)) << term.t.capture();
  term.t.literal("n");
  ASSERT_TRUE(term.t.wait_exit(10)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_EQ(term.row(24), std::string(25, ' ') + "WRITE.COM then press RETURN") << term.t.capture();
  EXPECT_FALSE(testutil::exists(k.d.c + "/DEMO/HELLO.TXT"));
  EXPECT_FALSE(testutil::exists(k.d.dist + "/VIEWED.TXT"));
  EXPECT_FALSE(testutil::exists(k.d.dist + "/WRONG.TXT"));
}

// Only the disk's EXPAK.EXE and no DOSBox: the interpreter's note that it
// cannot run lands in free rows without scrolling the screen, and the
// message line says that nothing was restored.
TEST(InstallDos, AnExtractorThatCannotRunIsSaid) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  Disk k({":"});
  ::unlink((k.bin + "/expak").c_str());
  ::unlink((k.d.dist + "/DEMO.PIC").c_str());
  Term term;
  ASSERT_TRUE(term.start(k.d, k.env(false))) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Line 7: the extractor did not run; nothing was restored. Press a key.", 30))
      << term.t.capture();
  EXPECT_EQ(term.row(1), "╔" + [] {
    std::string s;
    for (int i = 0; i < 78; i++) s += "═";
    return s;
  }() + "╗") << term.t.capture();
  EXPECT_EQ(term.row(20), "EXPAK is a DOS program: install dosbox to run it") << term.t.capture();
  EXPECT_EQ(term.row(21), "");
  EXPECT_FALSE(testutil::exists(k.d.c + "/DEMO/README.TXT"));
  term.t.literal("x");
  ASSERT_TRUE(term.t.wait_exit(10)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
}

}  // namespace
#endif  // MKPAK_BIN
