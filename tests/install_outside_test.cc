// SPDX-License-Identifier: MIT
// The installer touches nothing outside its install directory, whatever the
// destination, the script or what was planted on the drive beforehand.
// Each test runs the real installer on temporary drives (in a terminal
// where the message line matters), with decoys on C:\ and in a directory on
// no drive, and compares everything about them afterwards: contents, mode,
// stamp and extended attributes.  Every run must end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/decoys.h"
#include "tests/install_dist.h"
#include "tests/testutil.h"

namespace {

using installtest::Dist;
using installtest::Term;
using Strings = std::vector<std::string>;

// A distribution whose script extracts an archive, runs a program and
// removes everything with "*.*" (or the rows `del`; none: no removal), to
// the destination `dest`; decoys on drive C:
// (ROOT.TXT and OLD/KEEP.TXT) and in the host directory far/, on no drive.
struct Site {
  Dist d;
  std::string far;
  decoys::Record before;

  explicit Site(const std::string& dest, const Strings& del = {"*.*"}) : far(d.tmp / "far") {
    Strings rows = {"DEMO", dest, "0", "", "", ":EXP", "30 20 14 1 15 ARC", ":RUN", "DEMO.EXE"};
    if (!del.empty()) rows.push_back(":DEL");
    rows.insert(rows.end(), del.begin(), del.end());
    rows.push_back(":");
    d.script(rows);
    d.archive("ARC", {"README.TXT", "DATA.DAT"});
    Dist::copy_program(FAKE_PROG_BIN, d.dist + "/ARC/DEMO.EXE");
    ::mkdir(far.c_str(), 0755);
    ::mkdir((d.c + "/OLD").c_str(), 0755);
    decoys::file(d.c + "/ROOT.TXT", "root");
    decoys::file(d.c + "/OLD/KEEP.TXT", "keep");
    decoys::file(far + "/FAR.TXT", "far");
    decoys::file(far + "/FAR.DAT", "far");
  }
  // Everything but the install directory `inside` (relative to the
  // temporary root) and the stand-ins' log.
  decoys::Record outside(const std::string& inside = "c/DEMO") const {
    return decoys::take(d.tmp.path, {inside, "log"});
  }
  void snap(const std::string& inside = "c/DEMO") { before = outside(inside); }
  std::string changed(const std::string& inside = "c/DEMO") const {
    return decoys::changes(before, outside(inside));
  }
};

// Drives the dialogue in the terminal: the default path, "Install anyway"
// when asked, "Proceed".  True once the question after that shows.
bool accept_default(Term& term, bool exists) {
  term.t.literal("y");
  if (exists) {
    if (!term.wait_at(10, 24, "Path already exist, Install anyway (Y/N)? ")) return false;
    term.t.literal("y");
  }
  if (!term.wait_at(10, 24, "Proceed install (Y/N)? ")) return false;
  term.t.literal("y");
  return true;
}

// ---- the install directory must be made, or found and entered ----

TEST(InstallOutside, DirectoryThatCannotBeMadeOrEnteredRunsNothing) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  struct Case {
    const char* name;
    const char* dest;
    std::function<void(Site&)> prepare;
    bool exists;          // the dialogue asks "Path already exist"
    const char* message;  // on the message line
    bool as_root = true;  // the case holds for root too
  } cases[] = {
      // Missing parents are made, each only where the installation could
      // reach it; what was made for nothing is removed again.
      {"a missing parent behind a link that leads off the drive", "C:\\FAR\\NEW\\DEMO",
       [](Site& s) { ASSERT_EQ(::symlink(s.far.c_str(), (s.d.c + "/FAR").c_str()), 0); }, false,
       "Cannot make C:\\FAR\\NEW\\DEMO, press a key."},
      {"a device name below a missing parent", "C:\\NEW\\CON", [](Site&) {}, false,
       "Cannot make C:\\NEW\\CON, press a key."},
      {"a missing parent in a parent without write permission", "C:\\RO\\NEW\\DEMO",
       [](Site& s) {
         ::mkdir((s.d.c + "/RO").c_str(), 0755);
         ::chmod((s.d.c + "/RO").c_str(), 0555);
       },
       false, "Cannot make C:\\RO\\NEW\\DEMO, press a key.", false},
      {"a plain file", "C:\\DEMO", [](Site& s) { decoys::file(s.d.c + "/DEMO", "a file"); }, true,
       "Cannot enter C:\\DEMO, press a key."},
      {"a link to a directory on no drive", "C:\\DEMO",
       [](Site& s) { ASSERT_EQ(::symlink(s.far.c_str(), (s.d.c + "/DEMO").c_str()), 0); }, true,
       "Cannot enter C:\\DEMO, press a key."},
      {"a link to a directory on the drive", "C:\\DEMO",
       [](Site& s) { ASSERT_EQ(::symlink("OLD", (s.d.c + "/DEMO").c_str()), 0); }, true,
       "Cannot enter C:\\DEMO, press a key."},
      // The layer makes no directory through a link on the way.
      {"a link on the way that leads off the drive", "C:\\FAR\\DEMO",
       [](Site& s) { ASSERT_EQ(::symlink(s.far.c_str(), (s.d.c + "/FAR").c_str()), 0); }, false,
       "Cannot make C:\\FAR\\DEMO, press a key."},
      // C: is …/c: a directory in …/cc is on no drive, though its path
      // begins with the root's.
      {"a link on the way to a sibling of the drive's root named like it", "C:\\CC\\DEMO",
       [](Site& s) {
         const std::string cc = s.d.tmp / "cc";
         ::mkdir(cc.c_str(), 0755);
         ::mkdir((cc + "/DEMO").c_str(), 0755);
         decoys::file(cc + "/DEMO/FAR.TXT", "far");
         ASSERT_EQ(::symlink(cc.c_str(), (s.d.c + "/CC").c_str()), 0);
       },
       true, "Cannot enter C:\\CC\\DEMO, press a key."},
      {"a dangling link", "C:\\DEMO",
       [](Site& s) { ASSERT_EQ(::symlink((s.far + "/NONE").c_str(), (s.d.c + "/DEMO").c_str()), 0); }, true,
       "Cannot enter C:\\DEMO, press a key."},
      {"a parent without write permission", "C:\\RO\\DEMO",
       [](Site& s) {
         ::mkdir((s.d.c + "/RO").c_str(), 0755);
         ::chmod((s.d.c + "/RO").c_str(), 0555);
       },
       false, "Cannot make C:\\RO\\DEMO, press a key.", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (!k.as_root && ::geteuid() == 0) continue;  // root writes anyway
    Site s(k.dest);
    k.prepare(s);
    s.snap("none");
    Term term;
    ASSERT_TRUE(term.start(s.d));
    ASSERT_TRUE(accept_default(term, k.exists)) << term.t.capture();
    ASSERT_TRUE(term.wait_at(10, 24, k.message)) << term.t.capture();
    // A key: a new pass of the dialogue, where Esc leaves.
    term.t.literal("x");
    ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program")) << term.t.capture();
    term.t.keys({"Escape"});
    ASSERT_TRUE(term.t.wait_exit()) << term.t.capture();
    EXPECT_EQ(term.t.exit_status(), 1);
    EXPECT_TRUE(s.d.calls().empty()) << testutil::read_file(s.d.log);
    EXPECT_EQ(s.changed("none"), "");
    ::chmod((s.d.c + "/RO").c_str(), 0755);
  }
}

// A default destination whose parents do not exist yet is installed: the
// parents are made, the removal takes them again (when empty), and a
// parent that was there stays with what it holds.
TEST(InstallOutside, MissingParentsOfTheDestinationAreMade) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  struct Case {
    const char* dest;
    const char* inside;  // the install directory, relative to the temporary root
    const char* made;    // the topmost directory the installer makes
    bool remove;         // the removal is confirmed
  } cases[] = {
      {"C:\\GAMES\\DEMO", "c/GAMES/DEMO", "c/GAMES", true},
      {"C:\\GAMES\\DEMO", "c/GAMES/DEMO", "c/GAMES", false},
      {"C:\\OLD\\A\\B\\DEMO", "c/OLD/A/B/DEMO", "c/OLD/A", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.dest) + (k.remove ? ", removed" : ", kept"));
    Site s(k.dest);
    s.snap(k.made);
    Term term;
    ASSERT_TRUE(term.start(s.d));
    ASSERT_TRUE(accept_default(term, false)) << term.t.capture();
    ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
    std::string in = s.d.tmp / k.inside;
    EXPECT_TRUE(testutil::exists(in + "/README.TXT")) << term.t.capture();
    ASSERT_EQ(s.d.calls_of("expak").size(), 1u);
    EXPECT_EQ(Dist::args(s.d.calls_of("expak")[0])[6], std::string(k.dest) + "\\");
    ASSERT_EQ(s.d.calls_of("DEMO.EXE").size(), 1u);
    EXPECT_EQ(s.d.calls_of("DEMO.EXE")[0][0], in);
    term.t.literal(k.remove ? "y" : "n");
    ASSERT_TRUE(term.t.wait_exit()) << term.t.capture();
    EXPECT_EQ(term.t.exit_status(), 0);
    EXPECT_EQ(testutil::exists(s.d.tmp / k.made), !k.remove);
    EXPECT_EQ(s.changed(k.made), "");
  }
}

// The install directory goes away while the archives are restored: no
// program is started anywhere else and nothing is deleted; the run ends
// with status 1 after a key.
TEST(InstallOutside, DirectoryGoneAfterTheExtractionEndsTheRun) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  Site s("C:\\DEMO");
  // Where the program would be found if the installer stayed at C:'s root.
  Dist::copy_program(FAKE_PROG_BIN, s.d.c + "/DEMO.EXE");
  s.snap();
  Term term;
  ASSERT_TRUE(term.start(s.d, {"FAKE_EXPAK_RMDIR=1"}));
  ASSERT_TRUE(accept_default(term, false)) << term.t.capture();
  ASSERT_TRUE(term.wait_at(10, 24, "Cannot enter C:\\DEMO, press a key.")) << term.t.capture();
  term.t.literal("x");
  ASSERT_TRUE(term.t.wait_exit()) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 1);
  EXPECT_EQ(s.d.calls_of("expak").size(), 1u);
  EXPECT_TRUE(s.d.calls_of("DEMO.EXE").empty());
  EXPECT_EQ(s.changed(), "");
}

// ---- destinations that could reach the command line ----

TEST(InstallOutside, DestinationsTheCommandLineWouldMisreadAreRefused) {
  struct Case {
    std::string row1;  // line 2 of the script
    bool taken;        // installs; else refused, and the pass starts again
  } cases[] = {
      {"C:\\ DEMO", false},                    // a blank: C:\ would be the base directory
      {"C:\\DEMO >..\\..\\far\\FAR.TXT", false},
      {"C:\\DEMO\b\b\b\b\b>D:\\VICTIM", false},  // '>' hidden by backspaces on the screen
      {"C:\\DE\"MO \"X", false},
      {"C:\\DEMO|X", false},
      {"C:\\DEMO<X", false},
      {"C:/DEMO", false},                      // the switch character
      {"C:\\DEMO\tX", false},
      {"C:\\DEMO\rX", false},                  // a lone carriage return stays in the row
      {"C:\\DEMO\x1b[2J", false},
      {"C:\\DEMO;X", false},
      {"C:\\DEMO,X", false},
      {"C:\\DEMO=X", false},
      {"C:\\DEMO+", false},
      {"C:\\DEM*", false},                     // a wildcard "finds" another directory
      {"C:\\DEM?", false},
      {"C:\\[DEMO]", false},
      {"C:\\\x81 X", false},                   // a blank as the second byte of a double-byte pair
      {"C:", false},                           // no directory of its own
      {"C:\\", false},
      {"C:\\..", false},
      {"C:\\OLD\\..", false},
      {"C:\\.", false},
      {"C:\\DEMO\\", false},                   // the extractor would get C:\DEMO\\ .
      {"C:\\\\DEMO", false},
      {"C:\\DEMO", true},
      {"C:DEMO", true},                        // relative to C:'s current directory, the root
      {"C:\\OLD\\DEMO.V1", true},
      {"C:\\MY-APP", true},
      {"C:\\\x95\\", true},                    // 表: its second byte is 0x5C, no separator
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.row1));
    Site s(k.row1, {});
    s.snap("none");
    // The default; then a key for the refusal, a new pass and Esc; or, when
    // taken, a key for "Proceed".
    auto r = s.d.run("yx\x1b");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, k.taken ? 0 : 1) << r.out << r.err;
    auto ex = s.d.calls_of("expak");
    if (!k.taken) {
      EXPECT_TRUE(s.d.calls().empty()) << testutil::read_file(s.d.log);
      EXPECT_EQ(s.changed("none"), "");
      continue;
    }
    ASSERT_EQ(ex.size(), 1u);
    std::string dest = Dist::args(ex[0])[6];
    EXPECT_EQ(dest, k.row1 + "\\");
    // Only the install directory is new.
    std::string host = k.row1 == "C:\\\x95\\" ? "c/\u8868" : k.row1 == "C:\\OLD\\DEMO.V1" ? "c/OLD/DEMO.V1"
                       : k.row1 == "C:\\MY-APP" ? "c/MY-APP" : "c/DEMO";
    EXPECT_TRUE(testutil::exists(s.d.tmp / host + "/README.TXT")) << host;
    std::string changed = decoys::changes(s.before, s.outside(host));
    EXPECT_EQ(changed, "") << host;
  }
}

TEST(InstallOutside, RefusedDestinationsOnTheMessageLine) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  // A blank typed in the path editor: "\ DEMO".
  Site s("C:\\DEMO");
  s.snap("none");
  Term term;
  ASSERT_TRUE(term.start(s.d));
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: "));
  term.t.literal("c");
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\DEMO"));
  term.t.keys({"Home", "Right", "IC"});
  term.t.literal(" ");
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(10, 24, "Path refused: blank, control or \"*+,/:;<=>?[]| in it. Press a key."))
      << term.t.capture();
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  // The script's default with a ".." component.
  term.t.keys({"Escape"});
  ASSERT_TRUE(term.t.wait_exit()) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 1);
  EXPECT_TRUE(s.d.calls().empty());
  EXPECT_EQ(s.changed("none"), "");

  Site u("C:\\OLD\\..");
  Term t2;
  ASSERT_TRUE(t2.start(u.d));
  t2.t.literal("y");
  ASSERT_TRUE(t2.wait_at(10, 24, "Path refused: a part is empty, \".\" or \"..\". Press a key.")) << t2.t.capture();
  t2.t.literal("x");
  ASSERT_TRUE(t2.wait_at(10, 24, "Press <Esc> to exit install program"));
  t2.t.keys({"Escape"});
  ASSERT_TRUE(t2.t.wait_exit());
  EXPECT_EQ(t2.t.exit_status(), 1);
}

// ---- extractor rows that would choose their own destination ----

TEST(InstallOutside, ExtractorRowsWithTheirOwnBaseDirectoryOrSwitchesAreSkipped) {
  struct Case {
    std::string row;
    bool runs;
  } cases[] = {
      {"30 20 14 1 15 ARC C:\\", false},       // a base directory of its own
      {"30 20 14 1 15 ARC C:\\OLD\\ *.*", false},
      {"30 20 14 1 15 ARC *.TXT", false},      // patterns of its own
      {"30 20 14 1 15 ARC -x", false},         // switches
      {"30 20 14 1 15 ARC /x", false},
      {"30 20 14 1 15 -m ARC", false},
      {"-x 20 14 1 15 ARC", false},
      {"30 20 14 1 15 \"ARC C:\\\\\"", false},  // quotes would make words of their own
      {"30 20 14 1 15 ARC\rC:\\", false},      // a carriage return is a blank
      {"30 20 14 1 15 ARC\x1b", false},
      {"30\t20\t14\t1\t15\tARC", true},        // tabs separate as blanks do
      {"30 20 14 1 15 ARC", true},
      {"  30 20 14 1 15 ARC  ", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.row));
    Dist d;
    d.archive("ARC", {"README.TXT"});
    d.script({"DEMO", "C:\\DEMO", "0", "", "", ":EXP", k.row, ":"});
    decoys::file(d.c + "/ROOT.TXT", "root");
    ::mkdir((d.c + "/OLD").c_str(), 0755);
    decoys::Record before = decoys::take(d.tmp.path, {"c/DEMO", "log"});
    // The default, "Proceed", and a key for the skipped row.
    auto r = d.run("yyx");
    EXPECT_EQ(r.status, 0);
    auto ex = d.calls_of("expak");
    ASSERT_EQ(ex.size(), k.runs ? 1u : 0u);
    if (k.runs) {
      EXPECT_EQ(Dist::args(ex[0]), (Strings{"30", "20", "14", "1", "15", "ARC", "C:\\DEMO\\", "*.*"}));
      EXPECT_TRUE(testutil::exists(d.c + "/DEMO/README.TXT"));
    }
    EXPECT_EQ(decoys::changes(before, decoys::take(d.tmp.path, {"c/DEMO", "log"})), "");
  }
}

// ---- the removal, in an install directory prepared beforehand ----

TEST(InstallOutside, RemovalDeletesOnlyRegularFilesInsideTheInstallDirectory) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  // Each row tries another way out; the last removes what was installed.
  Site s("C:\\DEMO", {"\"..\\ROOT.TXT\"", "\"\\ROOT.TXT\"", "\"C:\\ROOT.TXT\"", "\"..\"\\OLD\\KEEP.TXT",
                       "DATA.DAT\r..\\ROOT.TXT", "FARDIR", "FARDIR\\*.*", "SUB\\UP\\*.*", "LINK.TXT",
                       "FIFO.TXT", "SUB", "*.*"});
  std::string in = s.d.c + "/DEMO";
  ::mkdir(in.c_str(), 0755);
  ::mkdir((in + "/SUB").c_str(), 0755);
  testutil::write_file(in + "/SUB/OWN.TXT", "inside");
  ASSERT_EQ(::symlink(s.far.c_str(), (in + "/FARDIR").c_str()), 0);
  ASSERT_EQ(::symlink((s.far + "/FAR.TXT").c_str(), (in + "/LINK.TXT").c_str()), 0);
  ASSERT_EQ(::symlink((s.d.c + "/OLD").c_str(), (in + "/SUB/UP").c_str()), 0);
  ASSERT_EQ(::mkfifo((in + "/FIFO.TXT").c_str(), 0644), 0);
  // Host names that DOS would read as paths.
  testutil::write_file(in + "/..\\ROOT.TXT", "planted");
  testutil::write_file(in + "/C:ROOT.TXT", "planted");
  s.snap();
  Term term;
  ASSERT_TRUE(term.start(s.d));
  ASSERT_TRUE(accept_default(term, true)) << term.t.capture();
  ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
  EXPECT_TRUE(testutil::exists(in + "/README.TXT"));
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_EQ(s.changed(), "");
  // What was installed is gone, and the file of the real subdirectory; the
  // links, the FIFO and the planted names stay, so the directory stays.
  for (const char* n : {"README.TXT", "DATA.DAT", "DEMO.EXE", "SUB/OWN.TXT"})
    EXPECT_FALSE(testutil::exists(in + "/" + n)) << n;
  for (const char* n : {"FARDIR", "LINK.TXT", "SUB/UP", "FIFO.TXT", "..\\ROOT.TXT", "C:ROOT.TXT"}) {
    struct stat st;
    EXPECT_EQ(::lstat((in + "/" + n).c_str(), &st), 0) << n;
  }
  // The rows that would leave were named; the last such row is shown,
  // with the install directory that stays.
  EXPECT_TRUE(term.at(10, 24, "C:\\DEMO not removed; not deleted (outside): DATA.DAT?..\\ROOT.TXT"))
      << term.t.capture();
}

}  // namespace
