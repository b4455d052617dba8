// SPDX-License-Identifier: MIT
// The installer's flow: the script, the dialogue's answers, the checks and
// the commands it runs, on temporary drives.  Where only files and commands
// matter the keys come through a pipe; where the screen matters the
// installer runs in a terminal (tmux).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/install_dist.h"
#include "tests/testutil.h"

namespace {

using installtest::Dist;
using testutil::exists;
using Strings = std::vector<std::string>;

// The Overview's distribution: title DEMO, C:\DEMO, 300000 bytes, a
// picture, one archive row, one program, a closing row.
void overview(Dist& d) {
  d.script({"DEMO", "C:\\DEMO", "300000", "DEMO.PIC", "", "Demonstration program", ":EXP",
            "30 20 14 1 15 DEMO.LZH", ":RUN", "DEMO.EXE", ":"});
  testutil::write_file(d.dist + "/DEMO.PIC", "picture");
  d.archive("DEMO.LZH", {"README.TXT"});
  Dist::copy_program(FAKE_PROG_BIN, d.dist + "/DEMO.LZH/DEMO.EXE");
}

TEST(InstallFlow, DefaultPathInstallsAndRunsEverythingInItsPlace) {
  Dist d;
  overview(d);
  auto r = d.run("yy");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto calls = d.calls();
  ASSERT_EQ(calls.size(), 3u) << testutil::read_file(d.log);
  // The viewer, from the distribution directory, with row 3 alone.
  EXPECT_EQ(calls[0][0], d.dist);
  EXPECT_EQ(calls[0][1], "imgshow");
  EXPECT_EQ(Dist::args(calls[0]), Strings{"DEMO.PIC"});
  // The extractor, from the distribution directory.
  EXPECT_EQ(calls[1][0], d.dist);
  EXPECT_TRUE(Dist::ends_with_nocase(calls[1][1], "expak")) << calls[1][1];
  EXPECT_EQ(Dist::args(calls[1]),
            (Strings{"30", "20", "14", "1", "15", "DEMO.LZH", "C:\\DEMO\\", "*.*"}));
  // The program, in the install directory, with argument zero the row.
  EXPECT_EQ(calls[2][0], d.c + "/DEMO");
  EXPECT_EQ(calls[2][1], "DEMO.EXE");
  EXPECT_EQ(Dist::args(calls[2]), Strings{});
  EXPECT_TRUE(exists(d.c + "/DEMO/README.TXT"));
}

TEST(InstallFlow, AnswersThatChooseTheDestination) {
  struct Case {
    const char* keys;
    const char* dest;  // what the extractor receives
    const char* host;  // the directory created, under the temporary root
  } cases[] = {
      {"yy", "C:\\DEMO\\", "c/DEMO"},
      {"\rY", "C:\\DEMO\\", "c/DEMO"},
      {"y\x1b", "C:\\DEMO\\", "c/DEMO"},  // Esc accepts at "Proceed"
      {"ne\ry", "E:\\DEMO\\", "e/DEMO"},  // lower case drive letter
      {"NaB1@\x80" "E\ry", "E:\\DEMO\\", "e/DEMO"},  // codes below 'C' refused
      {"nE\b\b\b\bOTHER\ry", "E:\\OTHER\\", "e/OTHER"},
      {"ny\ry", "Y:\\DEMO\\", "y/DEMO"},
      {"yn" "nE\ry", "E:\\DEMO\\", "e/DEMO"},  // N at "Proceed": a new pass
  };
  for (const Case& c : cases) {
    Dist d;
    overview(d);
    ::mkdir((d.tmp / "e").c_str(), 0755);
    ::mkdir((d.tmp / "y").c_str(), 0755);
    testutil::RunOptions o;
    o.env = d.env();
    o.env.push_back("DOSDRIVE_E=" + d.tmp / "e");
    o.env.push_back("DOSDRIVE_Y=" + d.tmp / "y");
    o.unset = Dist::unset();
    o.cwd = d.dist;
    o.input = c.keys;
    o.timeout = 20;
    auto r = testutil::run({INSTALL_BIN}, o);
    EXPECT_EQ(r.status, 0) << c.keys;
    auto ex = d.calls_of("expak");
    ASSERT_EQ(ex.size(), 1u) << c.keys;
    ASSERT_EQ(Dist::args(ex[0]).size(), 8u) << c.keys;
    EXPECT_EQ(Dist::args(ex[0])[6], c.dest) << c.keys;
    EXPECT_TRUE(exists(d.tmp / c.host + "/README.TXT")) << c.keys;
    auto run = d.calls_of("DEMO.EXE");
    ASSERT_EQ(run.size(), 1u) << c.keys;
    EXPECT_EQ(run[0][0], d.tmp / c.host) << c.keys;
  }
}

TEST(InstallFlow, EscAtEitherQuestionEndsWithStatusOne) {
  for (const char* keys : {"\x1b", "n\x1b", "nab\x1b"}) {
    Dist d;
    overview(d);
    auto r = d.run(keys);
    EXPECT_EQ(r.status, 1) << keys;
    EXPECT_TRUE(d.calls().empty()) << keys;
    EXPECT_FALSE(exists(d.c + "/DEMO")) << keys;
  }
}

TEST(InstallFlow, NoWithoutAnotherPassInstallsNothing) {
  // N at "Proceed" starts a new pass; with no more keys nothing happens.
  Dist d;
  overview(d);
  auto r = d.run("yn");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(d.calls().empty());
  EXPECT_FALSE(exists(d.c + "/DEMO"));
}

TEST(InstallFlow, ScriptsTheInstallerRefuses) {
  std::string row49(49, 'x'), row50(50, 'x');
  std::vector<std::string> lines50(50, "text");
  lines50[0] = "DEMO";
  lines50[1] = "C:\\DEMO";
  lines50[2] = "0";
  std::vector<std::string> lines51 = lines50;
  lines51.push_back("one more");
  std::vector<std::string> longrow = lines50;
  longrow[7] = row50;
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // empty: no script at all
    const char* message;
  } cases[] = {
      {"missing", {}, "Install Script file not Found!\n"},
      {"51 lines", lines51, "more than 50 lines"},
      {"a row of 50 characters", longrow, "line 8 is longer than 49 characters"},
      {"row 1 without separator", {"DEMO", "C"}, "line 2"},
      {"no row 1", {"DEMO"}, "line 2"},
  };
  for (const Case& c : cases) {
    Dist d;
    if (!c.rows.empty()) d.script(c.rows);
    auto r = d.run("yy");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
    EXPECT_TRUE(d.calls().empty()) << c.name;
    EXPECT_FALSE(exists(d.c + "/DEMO")) << c.name;
  }
  // At the limits the script is taken: 50 lines, one of 49 characters, and a
  // last line without its line end.
  Dist d;
  std::vector<std::string> full = lines50;
  full[7] = row49;
  full[48] = ":RUN";
  full[49] = "D:\\RUNME";
  std::string s;
  for (auto& r : full) s += r + "\r\n";
  s.resize(s.size() - 2);
  testutil::write_file(d.dist + "/install.cmd", s);
  auto r = d.run("yy");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(d.calls_of("RUNME").size(), 1u);
}

TEST(InstallFlow, FreeSpaceRequirement) {
  struct Case {
    const char* free;
    const char* row2;
    bool installs;
  } cases[] = {
      {"1048576", "1048576", true},  // equal is enough
      {"1048576", "1048577", false},
      {"1048576", "  +1048577", false},
      {"0", "none", true},  // no digits: nothing required
      {"0", "", true},
      {"0", "-5", true},
      {"0", "1", false},
      {"0", "4294967296", false},  // beyond 32 bits: the largest figure, not 0
  };
  for (const Case& c : cases) {
    Dist d;
    d.free_c = c.free;
    d.script({"DEMO", "C:\\DEMO", c.row2, "", "", ":RUN", "D:\\RUNME", ":"});
    // Refused: a key for the message, then passes that are refused again.
    auto r = d.run("yxyy");
    EXPECT_EQ(exists(d.c + "/DEMO"), c.installs) << c.free << " / " << c.row2;
    EXPECT_EQ(d.calls().size(), c.installs ? 1u : 0u) << c.free << " / " << c.row2;
    if (c.installs) {
      EXPECT_EQ(r.status, 0);
    }
  }
}

TEST(InstallFlow, ExistingDestination) {
  struct Case {
    const char* keys;
    bool installs;
  } cases[] = {
      {"yyy", true},   // Y at "Install anyway" goes on
      {"yYy", true},
      {"yny", false},  // another key starts a new pass, which waits
      {"y\ry", false},
  };
  for (const Case& c : cases) {
    Dist d;
    overview(d);
    ::mkdir((d.c + "/demo").c_str(), 0755);  // found regardless of case
    testutil::write_file(d.c + "/demo/OLD.TXT", "old");
    auto r = d.run(c.keys);
    EXPECT_EQ(d.calls_of("expak").size(), c.installs ? 1u : 0u) << c.keys;
    EXPECT_TRUE(exists(d.c + "/demo/OLD.TXT")) << c.keys;
    if (c.installs) {
      EXPECT_EQ(r.status, 0) << c.keys;
      EXPECT_TRUE(exists(d.c + "/demo/README.TXT")) << c.keys;
    }
  }
  // A plain file of that name counts as well.
  Dist d;
  overview(d);
  testutil::write_file(d.c + "/DEMO", "a file");
  d.run("yny");
  EXPECT_TRUE(d.calls_of("expak").empty());
}

TEST(InstallFlow, ViewerOnlyForAnExistingPicture) {
  struct Case {
    const char* row3;
    bool shows;
  } cases[] = {
      {"", false}, {"NONE.PIC", false}, {"PICS", false},  // a directory is no picture
      {"DEMO.PIC", true}, {"demo.pic", true}, {"\\DEMO.PIC", true},  // D:\ is the distribution
  };
  for (const Case& c : cases) {
    Dist d;
    testutil::write_file(d.dist + "/DEMO.PIC", "picture");
    ::mkdir((d.dist + "/PICS").c_str(), 0755);
    d.script({"DEMO", "C:\\DEMO", "0", c.row3, "", ":RUN", "D:\\RUNME", ":"});
    auto r = d.run("yy");
    EXPECT_EQ(r.status, 0) << c.row3;
    auto v = d.calls_of("imgshow");
    ASSERT_EQ(v.size(), c.shows ? 1u : 0u) << c.row3;
    if (c.shows) {
      EXPECT_EQ(Dist::args(v[0]), Strings{c.row3});
    }
    EXPECT_EQ(d.calls_of("RUNME").size(), 1u) << c.row3;
  }
}

TEST(InstallFlow, SectionOrders) {
  // D:\RUNME (the stand-in program in the distribution) serves as the
  // ":RUN" program; "A" and "B" are archives.
  struct Case {
    const char* name;
    std::vector<std::string> sections;  // rows from row 5 on
    Strings archives;                   // archive arguments extracted, in order
    int runs;                           // ":RUN" programs started
    const char* keys = "yy";
  } cases[] = {
      {"all three", {"free text", ":EXP", "1 1 1 1 1 A", ":RUN", "D:\\RUNME", ":DEL", "X", ":"}, {"A"}, 1},
      {"lower case, long names", {":expand", "1 1 1 1 1 A", ":Running", "D:\\RUNME", ":end"}, {"A"}, 1},
      {"RUN first runs without extracting", {":RUN", "D:\\RUNME", ":"}, {}, 1},
      {"EXP after RUN never processed", {":RUN", "D:\\RUNME", ":EXP", "1 1 1 1 1 A", ":"}, {}, 1},
      {"unknown section ends the processing", {":EXP", "1 1 1 1 1 A", ":FOO", ":RUN", "D:\\RUNME", ":"}, {"A"}, 0},
      {"unknown first section", {":XYZ", ":EXP", "1 1 1 1 1 A", ":"}, {}, 0},
      {"short section row", {":EX", "1 1 1 1 1 A", ":"}, {}, 0},
      {"no section at all", {"just text", "more text"}, {}, 0},
      {"unclosed last list", {":EXP", "1 1 1 1 1 A", "1 1 1 1 1 B"}, {"A", "B"}, 0},
      {"unclosed RUN list", {":EXP", "1 1 1 1 1 A", ":RUN", "D:\\RUNME", "D:\\RUNME"}, {"A"}, 2},
      // An entry like any other, but one without the six arguments, whose
      // command would make the destination the archive name: skipped after
      // a key, and the list goes on.
      {"empty row inside a list", {":EXP", "1 1 1 1 1 A", "", "1 1 1 1 1 B", ":"}, {"A", "B"}, 0, "yyx"},
      {"section row on row 4 is not read", {}, {}, 0},
  };
  for (const Case& c : cases) {
    Dist d;
    d.archive("A", {"A.TXT"});
    d.archive("B", {"B.TXT"});
    std::vector<std::string> rows = {"DEMO", "C:\\DEMO", "0", "", ":EXP"};
    rows.insert(rows.end(), c.sections.begin(), c.sections.end());
    d.script(rows, "\n");  // as a host editor writes it
    auto r = d.run(c.keys);
    auto ex = d.calls_of("expak");
    Strings got;
    for (auto& e : ex) {
      auto a = Dist::args(e);
      got.push_back(a.size() > 5 ? a[5] : a.empty() ? "" : a[0]);
    }
    EXPECT_EQ(got, c.archives) << c.name;
    auto runs = d.calls_of("RUNME");
    EXPECT_EQ(static_cast<int>(runs.size()), c.runs) << c.name;
    for (auto& run : runs) EXPECT_EQ(run[0], d.c + "/DEMO") << c.name;
    // The directory is made in every case, and the files of the archives
    // went into it.
    EXPECT_TRUE(exists(d.c + "/DEMO")) << c.name;
    for (auto& a : c.archives) {
      if (a.size() == 1) {
        EXPECT_TRUE(exists(d.c + "/DEMO/" + a + ".TXT")) << c.name;
      }
    }
  }
}

TEST(InstallFlow, ArchiveRowTooLongForTheCommandIsSkipped) {
  // 47 characters of path and a 49-character row give a command of more
  // than 80 characters: that row is skipped (a key acknowledges it), the
  // short row still runs.
  Dist d;
  std::string dir = "\\" + std::string(46, 'D');
  std::string longrow = "30 20 14 1 15 " + std::string(35, 'L');
  ASSERT_EQ(longrow.size(), 49u);
  d.archive("A", {"A.TXT"});
  d.script({"DEMO", "C:" + dir, "0", "", "", ":EXP", longrow, "1 1 1 1 1 A", ":"});
  auto r = d.run("yy" "x");
  EXPECT_EQ(r.status, 0);
  auto ex = d.calls_of("expak");
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(Dist::args(ex[0])[5], "A");
  EXPECT_EQ(Dist::args(ex[0])[6], "C:" + dir + "\\");
  // A command of exactly 80 characters runs whole; one more is skipped.
  for (size_t name : {4u, 5u}) {
    Dist f;
    std::string row = "30 20 14 1 15 " + std::string(name, 'F');
    ASSERT_EQ(6 + row.size() + 1 + 49 + 6, 76 + name);
    f.script({"DEMO", "C:" + dir, "0", "", "", ":EXP", row, ":"});
    f.run("yyx");
    EXPECT_EQ(f.calls_of("expak").size(), name == 4 ? 1u : 0u) << name;
  }
}

// ---- in a terminal ----

using installtest::Term;

TEST(InstallScreen, DriveQuestionRefusesLowLettersAndTakesHighCodes) {
  Dist d;
  overview(d);
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: "));
  // Each letter refused without a message: the prompt takes the next key,
  // whose echo replaces it (a letter taken would have opened the path field
  // and the next key would have gone there).  The last one is followed by
  // '[', which opens the field.
  for (const char* k : {"a", "B", "1", "@"}) {
    term.t.literal(k);
    std::string echoed = k[0] == 'a' ? "A" : k;
    ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: " + echoed)) << k;
    EXPECT_TRUE(term.at(10, 24, "Press <Esc> to exit install program")) << term.t.capture();
    EXPECT_FALSE(term.at(40, 10, "Path: ")) << k;
  }
  term.t.literal("[");
  ASSERT_TRUE(term.wait_at(10, 24, "Use Arrow Keys, <Ins>,<Del>,<Backspace> to Edit the Path"));
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\DEMO_______________"));
  EXPECT_TRUE(term.at(10, 10, "Install to  Drive: ["));
  EXPECT_EQ(term.t.cursor(), std::make_pair(51, 10));
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(10, 24, "Hard drive [: not found! Press a key.")) << term.t.capture();
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  term.t.keys({"Escape"});
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 1);
  EXPECT_TRUE(d.calls().empty());
}

TEST(InstallScreen, MissingDriveAndTooLittleSpace) {
  // The script's drive G: does not exist; C: has too little space.  After a
  // pass on C: the default pass clears the drive prompt, the path field and
  // the free figure, and leaves the rest of the space lines.
  Dist d;
  d.script({"DEMO", "G:\\DEMO", "2000000", "", "", ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: "));
  term.t.literal("c");
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\DEMO"));
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(10, 24, "Not enough disk space, press a key.")) << term.t.capture();
  EXPECT_EQ(term.row(12), std::string(21, ' ') + "Required           Drive C:");
  EXPECT_EQ(term.row(13), std::string(9, ' ') + "Diskspace    2000000 bytes      1048576  bytes");
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Hard drive G: not found! Press a key.")) << term.t.capture();
  EXPECT_EQ(term.row(8), std::string(9, ' ') + "Use the default path (Y/N)? Y");
  EXPECT_EQ(term.row(10), "");
  EXPECT_EQ(term.row(12), std::string(21, ' ') + "Required           Drive C:");
  EXPECT_EQ(term.row(13), std::string(9, ' ') + "Diskspace    2000000 bytes               bytes");
  term.t.literal("x");
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  term.t.keys({"Escape"});
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 1);
  EXPECT_FALSE(exists(d.c + "/DEMO"));
}

// The free figure of a large drive has ten digits: the default pass that
// follows wipes all of them, so that a missing drive shows no stray digit.
TEST(InstallScreen, TenDigitFreeFigureIsWipedWhole) {
  Dist d;
  d.free_c = "2147450880";
  d.script({"DEMO", "G:\\DEMO", "0", "", "", ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 10, "Install to  Drive: "));
  term.t.literal("c");
  ASSERT_TRUE(term.wait_at(40, 10, "Path: \\DEMO"));
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? ")) << term.t.capture();
  EXPECT_EQ(term.row(13), std::string(9, ' ') + "Diskspace          0 bytes    2147450880 bytes");
  term.t.literal("n");
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Hard drive G: not found! Press a key.")) << term.t.capture();
  EXPECT_EQ(term.row(13), std::string(9, ' ') + "Diskspace          0 bytes               bytes");
  term.t.keys({"Escape"});
  term.t.keys({"Escape"});
  ASSERT_TRUE(term.t.wait_exit());
}

TEST(InstallScreen, ExistingPathAndProceedQuestions) {
  Dist d;
  overview(d);
  ::mkdir((d.c + "/DEMO").c_str(), 0755);
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Path already exist, Install anyway (Y/N)? "));
  term.t.literal("q");  // declines: a new pass
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Path already exist, Install anyway (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  EXPECT_EQ(term.t.cursor(), std::make_pair(33, 24));
  term.t.literal("n");  // a new pass
  ASSERT_TRUE(term.wait_at(10, 24, "Press <Esc> to exit install program"));
  EXPECT_TRUE(d.calls().empty());
  term.t.keys({"Escape"});
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 1);
}

// The Overview's distribution with a ":DEL" section; the program waits for
// a file so that the test can type while it runs.
void with_removal(Dist& d, const std::vector<std::string>& del) {
  std::vector<std::string> rows = {"DEMO", "C:\\DEMO", "0", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH",
                                   ":RUN", "demo.exe", ":DEL"};
  rows.insert(rows.end(), del.begin(), del.end());
  rows.push_back(":");
  d.script(rows);
  d.archive("DEMO.LZH", {"README.TXT", "DATA.DAT"});
  Dist::copy_program(FAKE_PROG_BIN, d.dist + "/DEMO.LZH/DEMO.EXE");
}

bool wait_file(const std::string& path, const std::string& text) {
  for (int i = 0; i < 200; i++) {
    if (testutil::read_file(path).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// Keys from a pipe are no typing: emptying the keyboard buffer before the
// delete question keeps them, so a scripted install answers it too.
TEST(InstallFlow, PipedKeysAnswerTheDeleteQuestion) {
  struct Case {
    const char* keys;
    bool removed;
  } cases[] = {{"yyy", true}, {"yyn", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    Dist d;
    with_removal(d, {"*.*"});
    auto r = d.run(k.keys);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(exists(d.c + "/DEMO/README.TXT"), !k.removed);
    EXPECT_EQ(exists(d.c + "/DEMO"), !k.removed);
  }
}

TEST(InstallScreen, RemovalDeclinedKeepsFilesAndShowsTheRerunHint) {
  Dist d;
  with_removal(d, {"*.*"});
  Term term;
  ASSERT_TRUE(term.start(d, {"FAKE_PROG_WAIT_INPUT=1"}));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  // Keys typed while the program runs do not answer the question: the
  // program ends once they wait in the terminal (a line of them: it has the
  // terminal in line mode), and had the first 'y' answered, the files would
  // be gone before the 'n' below is read.
  ASSERT_TRUE(wait_file(d.log, "demo.exe"));
  term.t.literal("yY");
  term.t.keys({"Enter"});
  ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
  term.t.literal("n");
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_TRUE(term.at(27, 23, "To rerun this program type")) << term.t.capture();
  EXPECT_TRUE(term.at(27, 24, "DEMO.EXE then press RETURN")) << term.t.capture();
  EXPECT_TRUE(exists(d.c + "/DEMO/README.TXT"));
  EXPECT_TRUE(exists(d.c + "/DEMO/DATA.DAT"));
}

TEST(InstallScreen, RemovalConfirmedDeletesInsideTheInstallDirectoryOnly) {
  Dist d;
  with_removal(d, {"..\\OUTSIDE.TXT", "\\ROOT.TXT", "C:ROOT.TXT", "X\\..\\..\\OUTSIDE.TXT", "A > ..\\OUT",
                   "README.TXT", "*.DAT", "DEMO.EXE"});
  testutil::write_file(d.c + "/OUTSIDE.TXT", "keep");
  testutil::write_file(d.c + "/ROOT.TXT", "keep");
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
  EXPECT_TRUE(exists(d.c + "/DEMO/README.TXT"));
  term.t.literal("Y");
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_FALSE(exists(d.c + "/DEMO")) << term.t.capture();
  EXPECT_EQ(testutil::read_file(d.c + "/OUTSIDE.TXT"), "keep");
  EXPECT_EQ(testutil::read_file(d.c + "/ROOT.TXT"), "keep");
  EXPECT_FALSE(exists(d.c + "/OUT"));
  EXPECT_TRUE(term.at(10, 24, "Not deleted (outside): A > ..\\OUT")) << term.t.capture();
}

// ":DEL" removes files: a subdirectory left in the install directory keeps
// it, and the message line says so rather than nothing.
TEST(InstallScreen, RemovalThatLeavesASubdirectorySaysSo) {
  Dist d;
  with_removal(d, {"*.*"});
  std::string go = d.tmp / "go";
  Term term;
  ASSERT_TRUE(term.start(d, {"FAKE_PROG_WAIT=" + go}));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  // While the program runs, a subdirectory appears, as "x" would make it.
  ASSERT_TRUE(wait_file(d.log, "demo.exe"));
  ::mkdir((d.c + "/DEMO/SUB").c_str(), 0755);
  testutil::write_file(d.c + "/DEMO/SUB/F.TXT", "f");
  testutil::write_file(go, "");
  ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_FALSE(exists(d.c + "/DEMO/README.TXT"));
  EXPECT_TRUE(exists(d.c + "/DEMO/SUB/F.TXT"));
  EXPECT_TRUE(term.at(10, 24, "C:\\DEMO not removed: it still holds SUB")) << term.t.capture();
}

TEST(InstallScreen, RemovalDeclinedWithoutProgramsShowsNoHint) {
  Dist d;
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":DEL", "*.*", ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
  term.t.literal("n");
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_EQ(term.t.capture().find("To rerun"), std::string::npos);
  EXPECT_TRUE(exists(d.c + "/DEMO"));
}

TEST(InstallScreen, RerunHintKeepsDoubleByteNames) {
  // "デモ.exe" in Shift JIS: the second byte of デ is 'f', which must stay
  // as it is while the extension is upper-cased.
  Dist d;
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":RUN", "\x83\x66\x83\x82.exe", ":DEL", "*.*", ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(21, 21, "Do you want to delete this demo (Y/N)")) << term.t.capture();
  term.t.literal("n");
  ASSERT_TRUE(term.t.wait_exit());
  // The console shows the bytes in code page 437 (or as Japanese).
  std::string hint = term.row(24);
  EXPECT_TRUE(hint.find("\u00e2f\u00e2\u00e9.EXE then press RETURN") != std::string::npos ||
              hint.find("デモ.EXE then press RETURN") != std::string::npos)
      << hint;
}

TEST(InstallScreen, SkippedArchiveRowIsShownOnTheMessageLine) {
  Dist d;
  std::string dir = "\\" + std::string(46, 'D');
  d.script({"DEMO", "C:" + dir, "0", "", "", ":EXP", "30 20 14 1 15 " + std::string(35, 'L'), ":"});
  Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Proceed install (Y/N)? "));
  term.t.literal("y");
  ASSERT_TRUE(term.wait_at(10, 24, "Line 7 skipped: command too long. Press a key.")) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), -1);  // waits for the key
  term.t.literal("x");
  ASSERT_TRUE(term.t.wait_exit());
  EXPECT_EQ(term.t.exit_status(), 0);
  EXPECT_TRUE(d.calls().empty());
}

}  // namespace
