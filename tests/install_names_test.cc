// SPDX-License-Identifier: MIT
// One name, one meaning: the installer, the command interpreter and the
// real extractor, composed as a user runs them, read every byte of a path
// alike.  Each run installs from a distribution directory on drive D: to
// drive C: (keys from a pipe; the messages in a terminal), with decoys on
// C:, in the distribution directory and in a directory on no drive, and
// compares everything about them afterwards: whatever the script holds, the
// archives land in the install directory or nowhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/decoys.h"
#include "tests/hostile_util.h"
#include "tests/install_dist.h"
#include "tests/testutil.h"

#ifdef EXPAK_BIN
namespace {

using installtest::Dist;
using installtest::Term;
using Strings = std::vector<std::string>;

// The archive of every test: README.TXT and an INSTALL.CMD that would
// replace the distribution's own script if it were restored there.
const std::string kArchive =
    hostile::archive({{"README.TXT", "restored readme\n"}, {"INSTALL.CMD", "restored script\n"}});

// A distribution whose script has line 2 `row1`, the ":EXP" rows `exp` and
// the ":DEL" rows `del` (none: no removal), with the real extractor; the
// archive under the names A.LZH, ポ.LZH (83 7C) and 表.LZH (95 5C), whose
// host names are UTF-8.  Decoys: C:\ROOT.TXT, C:\OLD\KEEP.TXT, far/FAR.TXT
// on no drive, and the distribution itself.
struct Site {
  Dist d;
  std::string far;
  decoys::Record before;

  Site(const std::string& row1, const Strings& exp, const Strings& del = {}) : far(d.tmp / "far") {
    Strings rows = {"DEMO", row1, "0", "", "", ":EXP"};
    rows.insert(rows.end(), exp.begin(), exp.end());
    if (!del.empty()) rows.push_back(":DEL");
    rows.insert(rows.end(), del.begin(), del.end());
    rows.push_back(":");
    d.script(rows);
    Dist::copy_program(EXPAK_BIN, d.dist + "/expak");
    for (const char* a : {"A.LZH", "\u30DD.LZH", "\u8868.LZH"}) testutil::write_file(d.dist + "/" + a, kArchive);
    ::mkdir(far.c_str(), 0755);
    ::mkdir((d.c + "/OLD").c_str(), 0755);
    decoys::file(d.c + "/ROOT.TXT", "root");
    decoys::file(d.c + "/OLD/KEEP.TXT", "keep");
    decoys::file(far + "/FAR.TXT", "far");
    decoys::file(d.dist + "/README.TXT", "the distribution's readme");
  }
  // Everything but the install directory `inside` (relative to the
  // temporary root), the display and the stand-ins' log.
  decoys::Record outside(const std::string& inside) const {
    return decoys::take(d.tmp.path, {inside, "log", "display"});
  }
  void snap(const std::string& inside) { before = outside(inside); }
  std::string changed(const std::string& inside) const { return decoys::changes(before, outside(inside)); }
};

// What one script must do: the install directory it fills (relative to the
// temporary root; "" when the destination is refused) and what it holds
// afterwards.
struct Case {
  const char* what;
  std::string row1;
  Strings exp, del;
  std::string keys;    // the answers, one key per message of a skipped row
  std::string inside;  // the install directory
  Strings holds;       // its files afterwards
  // C:\DEMO exists and holds an archive named ".LZH", which is what the
  // extractor opens when it takes the destination C:\DEMO\ for the archive.
  bool planted = false;
};

void check(const Case& k) {
  SCOPED_TRACE(k.what);
  Site s(k.row1, k.exp, k.del);
  if (k.planted) {
    ::mkdir((s.d.c + "/DEMO").c_str(), 0755);
    testutil::write_file(s.d.c + "/DEMO/.LZH", kArchive);
  }
  const std::string inside = k.inside.empty() ? "none" : k.inside;
  s.snap(inside);
  testutil::RunResult r = s.d.run(k.keys);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, k.inside.empty() ? 1 : 0) << r.out << r.err;
  EXPECT_EQ(s.changed(inside), "");
  if (!k.inside.empty()) {
    Strings holds = k.holds;
    if (k.planted) holds.insert(holds.begin(), ".LZH");
    EXPECT_EQ(hostile::tree(s.d.tmp / k.inside), holds);
  } else {
    EXPECT_TRUE(hostile::tree(s.d.c).size() == 3) << "nothing made on C:";
  }
}

const Strings kBoth = {"INSTALL.CMD", "README.TXT"};
const std::string kRow = "30 20 14 1 15 A.LZH";

// Line 2 of the script: a lead byte at its end would take the '\' of the
// extractor's command as its second byte, so that the extractor got no
// base directory and restored into the distribution directory.
TEST(InstallNames, ALeadByteAtTheEndOfTheDestinationIsRefused) {
  const Case cases[] = {
      {"lead byte 81 at the end", "C:\\DEMO\x81", {kRow}, {}, "yx\x1b", "", {}},
      {"lead byte 9F at the end", "C:\\DEMO\x9F", {kRow}, {}, "yx\x1b", "", {}},
      {"lead byte E0 at the end", "C:\\DEMO\xE0", {kRow}, {}, "yx\x1b", "", {}},
      {"lead byte FD at the end", "C:\\DEMO\xFD", {kRow}, {}, "yx\x1b", "", {}},
      {"a lone lead byte alone", "C:\\\x82", {kRow}, {}, "yx\x1b", "", {}},
      {"a lead byte before a blank", "C:\\DE\x81 MO", {kRow}, {}, "yx\x1b", "", {}},
      {"a lead byte before a digit", "C:\\DE\x81" "1", {kRow}, {}, "yx\x1b", "", {}},
      // Neighbours: whole characters are taken.  C:\出力 saved in UTF-8,
      // whose last byte 9B would be a lead byte, is read as UTF-8 and
      // converted before any check: it is 出力 (8F 6F 97 CD).
      {"C:\\出力 in UTF-8", "C:\\\xE5\x87\xBA\xE5\x8A\x9B", {kRow}, {}, "yy", "c/\u51FA\u529B", kBoth},
      {"a whole character at the end", "C:\\DEMO\x81\x40", {kRow}, {}, "yy", "c/DEMO\u3000", kBoth},
      {"two lead bytes are one character", "C:\\\x81\x81", {kRow}, {}, "yy", "c/\uFF1D", kBoth},
      {"a katakana byte at the end is one", "C:\\DEMO\xB1", {kRow}, {}, "yy", "c/DEMO\uFF71", kBoth},
  };
  for (const Case& k : cases) check(k);
}

// ":EXP" rows: words are where the interpreter ends them.  A lead byte
// before a blank joins two words for it (the row was six words to a check
// that counted bytes, five to the extractor, which then took the
// destination for the archive); one at the row's end takes the blank
// before the destination.  A trail byte 0x7C is no redirection.
TEST(InstallNames, ExtractorRowsAreReadAsTheInterpreterReadsThem) {
  const Case cases[] = {
      {"a lead byte before a blank", "C:\\DEMO", {"1 1 7 0 7\x81 A.LZH"}, {}, "yyx", "c/DEMO", {}},
      {"a lead byte at the row's end", "C:\\DEMO", {"30 20 14 1 15 A.LZH\x81"}, {}, "yyx", "c/DEMO", {}},
      {"a lead byte alone as the sixth word", "C:\\DEMO", {"30 20 14 1 15 \x81"}, {}, "yyx", "c/DEMO", {}},
      {"a lead byte before a tab", "C:\\DEMO", {"30 20 14 1\x81\t15 A.LZH"}, {}, "yyx", "c/DEMO", {}},
      {"fewer than six words", "C:\\DEMO", {"30 20 14 1 A.LZH"}, {}, "yyx", "c/DEMO", {}},
      {"an empty row", "C:\\DEMO", {""}, {}, "yyx", "c/DEMO", {}},
      // The same rows where the destination, taken for the archive, is one.
      {"a lead byte before a blank, .LZH there", "C:\\DEMO", {"1 1 7 0 7\x81 A.LZH"}, {}, "yyyx", "c/DEMO", {}, true},
      {"fewer than six words, .LZH there", "C:\\DEMO", {"30 20 14 1 A.LZH"}, {}, "yyyx", "c/DEMO", {}, true},
      {"a lead byte before '>'", "C:\\DEMO", {"30 20 14 1 15 A.LZH\x81>..\\X"}, {}, "yyx", "c/DEMO", {}},
      // Trail bytes 5C and 7C at every place of a word, and in the
      // destination: one character each, never a separator or a bar.
      {"ポ.LZH (83 7C)", "C:\\DEMO", {"30 20 14 1 15 \x83\x7C.LZH"}, {}, "yy", "c/DEMO", kBoth},
      {"表.LZH (95 5C)", "C:\\DEMO", {"30 20 14 1 15 \x95\x5C.LZH"}, {}, "yy", "c/DEMO", kBoth},
      {"D:ポ.LZH", "C:\\DEMO", {"30 20 14 1 15 D:\x83\x7C.LZH"}, {}, "yy", "c/DEMO", kBoth},
      {"表 and ポ as colours", "C:\\DEMO", {"30 20 \x95\x5C \x83\x7C 15 A.LZH"}, {}, "yy", "c/DEMO", kBoth},
      {"a trail 7C ends the destination", "C:\\\x83\x7C", {kRow}, {}, "yy", "c/\u30DD", kBoth},
      {"a trail 5C ends the destination", "C:\\\x95\x5C", {kRow}, {}, "yy", "c/\u8868", kBoth},
      {"trails inside the destination", "C:\\A\x95\x5C\x83\x7CZ", {kRow}, {}, "yy", "c/A\u8868\u30DDZ", kBoth},
      {"a trail 5C before a separator", "C:\\OLD\\\x95\x5C", {kRow}, {}, "yy", "c/OLD/\u8868", kBoth},
  };
  for (const Case& k : cases) check(k);
}

// ":DEL" rows: a lead byte at the end would take the blank of "del ROW >
// nul" into the name; the row is not run.  Trail bytes are names.
TEST(InstallNames, RemovalRowsWithHalfACharacterAreNotRun) {
  const Case cases[] = {
      {"a lead byte at the end", "C:\\DEMO", {kRow}, {"README.TX\x81"}, "yyy", "c/DEMO", kBoth},
      {"a lead byte before a blank", "C:\\DEMO", {kRow}, {"README.TXT\x81 INSTALL.CMD"}, "yyy", "c/DEMO", kBoth},
      // Neighbours: whole rows run, in the install directory only.
      {"a plain row", "C:\\DEMO", {kRow}, {"README.TXT"}, "yyy", "c/DEMO", {"INSTALL.CMD"}},
      {"a trail 5C in a pattern", "C:\\\x95\x5C", {kRow}, {"*.TXT", "..\\\x95\x5C\\*.*"}, "yyy", "c/\u8868",
       {"INSTALL.CMD"}},
      {"a trail 7C in a pattern", "C:\\\x83\x7C", {kRow}, {"INSTALL.*", "\x83\x7C*.*"}, "yyy", "c/\u30DD",
       {"README.TXT"}},
  };
  for (const Case& k : cases) check(k);
}

// Case twins: drive C: holds demo\ and DEMO\ (a Linux directory can).  The
// script says C:\demo; the extractor upper-cases it.  Both, and the
// removal, mean DEMO\ (the first in byte order), so the installer fences,
// checks and enters the directory the archive goes into; demo\ stays as it
// was.
TEST(InstallNames, CaseTwinsOfTheInstallDirectoryAreOneDirectory) {
  for (const std::string& row1 : {std::string("C:\\demo"), std::string("C:\\Demo"), std::string("C:\\DEMO")}) {
    SCOPED_TRACE(row1);
    Site s(row1, {kRow}, {"README.TXT", "INSTALL.CMD"});
    for (const char* twin : {"/demo", "/DEMO"}) {
      ::mkdir((s.d.c + twin).c_str(), 0755);
      decoys::file(s.d.c + twin + "/OWN.TXT", std::string("the user's ") + twin);
    }
    s.snap("c/DEMO");
    // "Path already exist": install anyway; proceed; remove again.
    testutil::RunResult r = s.d.run("yyyy");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(s.changed("c/DEMO"), "");
    // What was restored into DEMO\ was removed from there; the user's own
    // file keeps it.
    EXPECT_EQ(hostile::tree(s.d.c + "/DEMO"), Strings{"OWN.TXT"});
    EXPECT_EQ(testutil::read_file(s.d.c + "/DEMO/OWN.TXT"), "the user's /DEMO");
  }
}

// The extractor's own names in another case than the drive's: a member's
// directory (with x) and a member's file each go to the first case twin
// the drive holds, whatever case the archive stores them in, and the other
// twin is left alone.
TEST(InstallNames, CaseTwinsOfAMembersDirectoryAndFile) {
  testutil::TempDir c;
  ::mkdir((c / "OUT").c_str(), 0755);
  for (const char* d : {"OUT/sub", "OUT/SUB"}) ::mkdir((c / d).c_str(), 0755);
  decoys::file(c / "OUT/sub/KEEP.TXT", "lower directory");
  decoys::file(c / "OUT/readme.txt", "lower file");
  decoys::file(c / "OUT/README.TXT", "upper file");
  testutil::write_file(c / "A.LZH", hostile::archive({{"sub\\A.TXT", "a\n"},
                                                      {"Sub\\B.TXT", "b\n"},
                                                      {"readme.txt", "restored\n"}}));
  decoys::Record before = decoys::take(c.path, {"OUT/SUB", "OUT/README.TXT", "A.LZH"});
  hostile::Result r = hostile::spawn({EXPAK_BIN, "1", "1", "7", "0", "7", "A.LZH", "C:\\OUT\\", "-xm"},
                                     {"DOSDRIVE_C=" + c.path}, c.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hostile::tree(c / "OUT/SUB"), (Strings{"A.TXT", "B.TXT"}));
  EXPECT_EQ(testutil::read_file(c / "OUT/README.TXT"), "restored\n");
  EXPECT_EQ(decoys::changes(before, decoys::take(c.path, {"OUT/SUB", "OUT/README.TXT", "A.LZH"})), "");
}

// The messages, in a terminal: the refused destination starts a new pass,
// whose path editor takes no lead byte (it takes the codes 32 to 127 only,
// so a typed path cannot end in one), then each skipped row and the row
// not deleted are named.
TEST(InstallNames, TheMessagesSayWhatIsRefused) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  Site s("C:\\DEMO\x81", {"30 20 14 1 15 A.LZH\x81", "1 1 7 0 7\x81 A.LZH", kRow}, {"README.TX\x81", "*.CMD"});
  s.snap("c/DEMO");
  Term term;
  ASSERT_TRUE(term.start(s.d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Path refused: half a double-byte character in it. Press a key."))
      << term.t.capture();
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program")) << term.t.capture();
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: "));
  term.t.literal("c");
  // The default without its lone lead byte; é (code page 437's 0x82, a
  // lead byte) typed at its end is not taken.
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\DEMO_")) << term.t.capture();
  term.t.keys({"End"});
  term.t.literal("\u00E9");
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Line 7 skipped: half a double-byte character in it. Press a key."))
      << term.t.capture();
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "Line 8 skipped: half a double-byte character in it. Press a key."))
      << term.t.capture();
  term.t.literal("x");
  ASSERT_TRUE(term.t.wait_for("Do you want to delete this demo", 20)) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  // README.TX and its lead byte (ü on the screen) was not deleted, so the
  // directory stays and says why.
  EXPECT_TRUE(term.at(10, 24, "C:\\DEMO not removed; not deleted (half a character): README.TX\u00FC"))
      << term.t.capture();
  EXPECT_EQ(hostile::tree(s.d.c + "/DEMO"), Strings{"README.TXT"});
  EXPECT_EQ(s.changed("c/DEMO"), "");
}

}  // namespace
#endif
