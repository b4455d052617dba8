// SPDX-License-Identifier: MIT
// The extractor's command line: which argument is the archive, the base
// directory and the patterns, the switch groups (from the arguments and from
// VARZO), the archive wildcard loop, the help text and the exit statuses.
// The switch parser is checked on its flags directly; everything else runs
// the expak program on a temporary drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "expak/expak.h"
#include "expak/usage.h"
#include "tests/hostile_util.h"
#include "tests/testutil.h"

namespace {

using testutil::RunResult;
using testutil::TempDir;

// ---- switch groups, on the flags ----

void clearswitches() {
  for (uint8_t* f : {&expak::flg_r, &expak::flg_p, &expak::flg_x, &expak::flg_m, &expak::flg_a,
                     &expak::flg_c, &expak::flg_n, &expak::flg_t, &expak::flg_v, &expak::flg_w})
    *f = 0;
  expak::pager = expak::wdir = expak::keyword = nullptr;
}

TEST(Getsw, SwitchGroups) {
  struct Case {
    std::vector<const char*> groups;  // the text after the switch character
    int r, x, m, v, w, a;
    const char* pager;
    const char* wdir;
    const char* keyword;
  };
  const Case cases[] = {
      {{"r"}, 1, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr},
      {{"x", "r-"}, 0, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr},  // r- leaves x alone
      {{"rr"}, 0, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr},
      {{"r2"}, 2, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr},
      {{"x", "m+x-"}, 0, 0, 1, 0, 0, 0, nullptr, nullptr, nullptr},
      {{"mx"}, 0, 1, 1, 0, 0, 0, nullptr, nullptr, nullptr},
      {{"mx", "mx"}, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
      {{"m2", "m"}, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},  // 2 toggles to 0
      {{"vLISTq"}, 0, 0, 0, 1, 0, 0, "LISTq", nullptr, nullptr},  // no letter after the text is read
      {{"v2", "vMORE"}, 0, 0, 0, 2, 0, 0, "MORE", nullptr, nullptr},  // v stays 2 when it takes text
      {{"v"}, 0, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr},
      {{"wTMP", "w-"}, 0, 0, 0, 0, 0, 0, nullptr, "TMP", nullptr},
      {{"aw"}, 0, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr},
      {{"kAUTO.BAT"}, 0, 0, 0, 0, 0, 0, nullptr, nullptr, "AUTO.BAT"},
      {{"mk", "x"}, 0, 1, 1, 0, 0, 0, nullptr, nullptr, ""},
      {{""}, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    std::string trace;
    for (const char* g : k.groups) trace += std::string("-") + g + " ";
    SCOPED_TRACE(trace);
    clearswitches();
    std::vector<std::string> store(k.groups.begin(), k.groups.end());
    for (std::string& g : store) expak::getsw(g.data());
    EXPECT_EQ(expak::flg_r, k.r);
    EXPECT_EQ(expak::flg_x, k.x);
    EXPECT_EQ(expak::flg_m, k.m);
    EXPECT_EQ(expak::flg_v, k.v);
    EXPECT_EQ(expak::flg_w, k.w);
    EXPECT_EQ(expak::flg_a, k.a);
    EXPECT_EQ(expak::flg_p, 0);
    auto same = [](const char* got, const char* want) {
      return want ? got && !std::strcmp(got, want) : got == nullptr;
    };
    EXPECT_TRUE(same(expak::pager, k.pager)) << (expak::pager ? expak::pager : "(none)");
    EXPECT_TRUE(same(expak::wdir, k.wdir)) << (expak::wdir ? expak::wdir : "(none)");
    EXPECT_TRUE(same(expak::keyword, k.keyword)) << (expak::keyword ? expak::keyword : "(none)");
  }
  clearswitches();
}

// ---- the help text ----

TEST(HelpText, LayoutOfItsLines) {
  std::vector<std::string> lines;
  std::stringstream ss(expak::use);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_NE(std::string(expak::use).back(), '\n') << "one string without a final line end";
  for (const std::string& l : lines) EXPECT_LE(l.size(), 79u) << l;
  EXPECT_NE(lines[0].find("Varzo"), std::string::npos);
  EXPECT_EQ(lines[1].size(), 79u);
  EXPECT_EQ(lines[1].find_first_not_of("=0123456789 -/.,ADFJMNOSabceglnoprtuvy"), std::string::npos);
  EXPECT_NE(lines[2].find("<<<"), std::string::npos);
  EXPECT_NE(lines[2].find(">>>"), std::string::npos);
  EXPECT_EQ(lines[3], std::string(79, '='));
  EXPECT_EQ(lines[4], "  usage : Varzo [<command>] [{{/|-}{<switch>[-|+|2|<option>]}}...] <archive>");
  EXPECT_EQ(lines[5], "                  [{<drive name>:}|{<base directory>\\}] [<path name> ...]");
  EXPECT_EQ(lines[6], std::string(79, '-'));
  EXPECT_EQ(lines[7], "  <command>");
  EXPECT_EQ(lines[13], "  <switch>");
  EXPECT_EQ(lines[20], std::string(79, '='));
  const char* entries[] = {
      "a: Add files to archive",        "u: Update files to archive",
      "f: Freshen files in archive",    "m: Move new files into archive",
      "d: Delete files from archive",   "e,x: EXtract files from archive",
      "p: disPlay files in archive",    "l,v: View List of files in archive",
      "s: make a Self-extract archive", "t: Test integrity of archive",
      "r: Recursively collect files",   "w: assign Work directory",
      "x: allow eXtended file names",   "m: no Message for query",
      "p: distinguish full Path names", "c: skip time-stamp Comparison",
      "a: allow any Attributes of files", "v: View files by another utility",
      "n: display No indicator",        "k: ",
      "t: archive's Time-stamp option",
  };
  int e = 0;
  for (int row : {8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19}) {
    const std::string& l = lines[static_cast<size_t>(row)];
    SCOPED_TRACE(l);
    EXPECT_EQ(l.compare(0, 5, "     "), 0);
    // Left entry: colon in column 7; right entry: colon in column 42.
    EXPECT_EQ(l.compare(5, std::strlen(entries[e]), entries[e]), 0);
    ++e;
    if (row == 19) break;  // t stands alone
    std::string right = entries[e++];
    size_t colon = right.find(':');
    ASSERT_GT(l.size(), 41u);
    EXPECT_EQ(l[41], ':');
    EXPECT_EQ(l.compare(41 - colon, right.size(), right), 0);
  }
  EXPECT_EQ(lines[19].size(), 5 + std::strlen("t: archive's Time-stamp option"));
}

// ---- the program ----

using hostile::archive;

struct Drive {
  TempDir c;
  std::string operator/(const std::string& rel) const { return c / rel; }
  void dir(const std::string& rel) const { ASSERT_EQ(mkdir((c / rel).c_str(), 0755), 0); }

  // expak with `args` after the program name, started in C:\<cwd>.
  RunResult expak(const std::vector<std::string>& args, const std::string& varzo = "",
                  const std::string& cwd = "") const {
    std::vector<std::string> argv = {EXPAK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    testutil::RunOptions o;
    o.env = {"DOSDRIVE_C=" + c.path};
    o.unset = {"COMSPEC"};
    if (varzo.empty()) o.unset.push_back("VARZO");
    else o.env.push_back("VARZO=" + varzo);
    o.cwd = c / cwd;
    o.no_stdin = true;
    return testutil::run(argv, o);
  }
};

std::vector<std::string> meter(std::vector<std::string> rest) {
  std::vector<std::string> a = {"30", "20", "14", "1", "15"};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

const std::string USAGE = "\nUsage: Expak x y fore back text archive path *.*\n";

TEST(ExpakCommandLine, FewerThanSixArgumentsGiveTheUsageLine) {
  NEED_EXPAK();
  Drive d;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"30", "20", "14", "1", "15"}}) {
    RunResult r = d.expak(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, USAGE);
    EXPECT_EQ(r.err, "");
  }
}

// Where the archive is looked for and where its members go.
TEST(ExpakCommandLine, ArchiveNameAndBaseDirectory) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* archive;  // host path of the archive below C: (the current directory is C:\WORK)
    const char* restored; // host path where F.TXT lands
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"six arguments: DEMO is DEMO.LZH, members go to the current directory",
       {"DEMO"}, "WORK/DEMO.LZH", "WORK/F.TXT", 0, "\n"},
      {"lower case is upper-cased", {"demo"}, "WORK/DEMO.LZH", "WORK/F.TXT", 0, "\n"},
      {"the installer's form", {"DEMO.LZH", "C:\\DEMO\\", "*.*"}, "WORK/DEMO.LZH", "DEMO/F.TXT", 0, "\n"},
      {"another extension is kept", {"demo.exe", "C:\\DEMO\\"}, "WORK/DEMO.EXE", "DEMO/F.TXT", 0, "\n"},
      {"only the last component is searched for a dot",
       {"C:\\DIR.V1\\DEMO", "C:\\DEMO\\"}, "DIR.V1/DEMO.LZH", "DEMO/F.TXT", 0, "\n"},
      {"slashes and lower case in the base directory",
       {"DEMO", "c:/demo/"}, "WORK/DEMO.LZH", "DEMO/F.TXT", 0, "\n"},
      {"a drive alone is a base directory", {"DEMO", "C:"}, "WORK/DEMO.LZH", "WORK/F.TXT", 0, "\n"},
      {"without its final backslash it is a pattern",
       {"DEMO", "C:\\DEMO", "*.*"}, "WORK/DEMO.LZH", "WORK/F.TXT", 1, "\nCan't find File : 'C:\\DEMO'\n"},
      {"only the argument after the archive name can be the base directory",
       {"DEMO", "*.*", "C:\\DEMO\\"}, "WORK/DEMO.LZH", "WORK/F.TXT", 1,
       "\nCan't find File : 'C:\\DEMO\\'\n"},
      {"switches anywhere", {"-x", "DEMO", "-m", "C:\\DEMO\\", "-x"}, "WORK/DEMO.LZH", "DEMO/F.TXT", 0, "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drive d;
    d.dir("WORK");
    d.dir("DEMO");
    d.dir("DIR.V1");
    std::string a = archive({{"F.TXT", "restored\n"}});
    if (std::string(k.archive).find(".EXE") != std::string::npos)
      a = std::string(1500, 'Z') + a;  // a self-extracting program in front
    testutil::write_file(d / k.archive, a);
    RunResult r = d.expak(meter(k.args), "", "WORK");
    EXPECT_EQ(r.status, k.status) << r.err;
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(testutil::read_file(d / k.restored), "restored\n");
  }
}

TEST(ExpakCommandLine, FailuresBeforeAnyArchive) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* err;
  };
  const std::string longname(80, 'L');
  const Case cases[] = {
      // The report names the group as written, so that a path taken for
      // switches shows.
      {"an unknown switch letter", {"-q", "DEMO"}, "\nInvalid switch : '-q'\n"},
      {"an unknown letter after known ones", {"DEMO", "/mxq"}, "\nInvalid switch : '/mxq'\n"},
      {"a host path from the root", {"DEMO", "/srv/out/"}, "\nInvalid switch : '/srv/out/'\n"},
      {"no archive name", {"-x"}, "\nNo archive name\n"},
      {"no such archive", {"X"}, "\nArchive not found : 'X.LZH'\n"},
      {"no such archive, wildcards", {"C:\\NONE\\*.LZH"}, "\nArchive not found : 'C:\\NONE\\*.LZH'\n"},
      // A lone lead byte at the end: what follows it would be its second
      // byte (the installer's '\\' after a destination).  The redirected
      // report shows it as its code page 437 glyph.
      {"an archive name that ends in a lead byte", {"DEMO\x81"},
       "\nName ends in half a double-byte character : 'DEMO\u00FC'\n"},
      {"a base directory that ends in one", {"DEMO", "C:\\OUT\x9F"},
       "\nName ends in half a double-byte character : 'C:\\OUT\u0192'\n"},
      {"a pattern that ends in one", {"DEMO", "C:\\", "*.*", "F\xE0"},
       "\nName ends in half a double-byte character : 'F\u03B1'\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drive d;
    testutil::write_file(d / "DEMO.LZH", archive({{"F.TXT", "f"}}));
    RunResult r = d.expak(meter(k.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, k.err);
    EXPECT_FALSE(testutil::exists(d / "F.TXT"));
  }
  // An archive name that does not fit in 79 characters is refused whole.
  Drive d;
  RunResult r = d.expak(meter({"C:\\" + std::string(73, 'L')}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nToo long path name : 'C:\\" + std::string(73, 'L') + "'\n");
}

TEST(ExpakCommandLine, HelpTextFromArgumentOrVarzo) {
  NEED_EXPAK();
  Drive d;
  testutil::write_file(d / "DEMO.LZH", archive({{"F.TXT", "f"}}));
  for (auto [varzo, args] : {std::pair<std::string, std::vector<std::string>>{"", {"-?", "DEMO"}},
                             {"?", {"DEMO"}}, {"-x ?", {"DEMO", "C:\\OUT\\"}}}) {
    SCOPED_TRACE("VARZO=" + varzo);
    RunResult r = d.expak(meter(args), varzo);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n" + std::string(expak::use));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(testutil::exists(d / "F.TXT"));
  }
}

// Default switches from VARZO, and the command line on top of them.
TEST(ExpakCommandLine, VarzoDefaults) {
  NEED_EXPAK();
  struct Case {
    std::string varzo;
    std::vector<std::string> sw;
    const char* restored;  // where SUB\F.TXT lands, below C:\OUT; none: "Invalid switch"
    int status;
  };
  // 64 KiB of valid groups ("c" has no effect; toggled an even number of
  // times it ends off): no length is refused.
  std::string many;
  for (int i = 0; i < 16384; ++i) many += "-cc ";
  const Case cases[] = {
      {"-m x", {}, "SUB/F.TXT", 0},       // two pieces, one without a switch character
      {"/m\bx", {}, "SUB/F.TXT", 0},      // a backspace separates too
      {"-mx ", {}, "SUB/F.TXT", 0},       // a trailing blank ends the value
      {"  mx  ", {}, "SUB/F.TXT", 0},     // empty pieces are nothing
      {"-mx", {"-x"}, "F.TXT", 0},        // toggled in both places: off again
      {"-m\tx", {}, "", 2},               // a tab is not a separator: "m\tx" holds a bad letter
      {many + "-m x", {}, "SUB/F.TXT", 0},
      {many + "-m -q", {}, "", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("VARZO=" + k.varzo.substr(k.varzo.size() > 40 ? k.varzo.size() - 40 : 0));
    Drive d;
    d.dir("OUT");
    testutil::write_file(d / "A.LZH", archive({{"SUB\\F.TXT", "f\n"}}));
    std::vector<std::string> args = k.sw;
    args.insert(args.end(), {"A.LZH", "C:\\OUT\\"});
    RunResult r = d.expak(meter(args), k.varzo);
    EXPECT_EQ(r.status, k.status) << r.err;
    if (*k.restored) {
      EXPECT_EQ(testutil::read_file(d / "OUT/" + std::string(k.restored)), "f\n");
    } else {
      // The piece that holds the bad letter, as VARZO has it.
      std::string piece = k.varzo.substr(k.varzo.rfind(' ') == std::string::npos ? 0 : k.varzo.rfind(' ') + 1);
      EXPECT_EQ(r.err, "\nInvalid switch : 'VARZO=" + piece + "'\n");
    }
  }
}

// A pattern that cannot be registered (its directory part is longer than
// a report can hold) is still the pattern the user gave: the run does not
// fall back to "*.*" but ends with nothing matched.
TEST(ExpakCommandLine, TheOnlyPatternRefusedRestoresNothing) {
  NEED_EXPAK();
  Drive d;
  testutil::write_file(d / "A.LZH", archive({{"F.TXT", "f"}, {"G.DAT", "g"}}));
  const std::string pat = std::string(68, 'D') + "\\F.TXT";
  RunResult r = d.expak(meter({"A.LZH", "C:\\", pat}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "\nToo long path name. ignore : '" + pat + "'\n");
  EXPECT_EQ(r.err, "\n\nNo file found\n");
  EXPECT_FALSE(testutil::exists(d / "F.TXT"));
  EXPECT_FALSE(testutil::exists(d / "G.DAT"));
}

TEST(ExpakCommandLine, SixtyFifthPatternIsReportedAndDropped) {
  NEED_EXPAK();
  Drive d;
  testutil::write_file(d / "A.LZH", archive({{"F.TXT", "f"}, {"G.DAT", "g"}}));
  std::vector<std::string> args = {"A.LZH", "C:\\"};
  for (int i = 0; i < 64; ++i) args.push_back(i % 2 ? "*.TXT" : "*.*");
  args.push_back("G.DAT");
  args.push_back("NONE.TXT");
  RunResult r = d.expak(meter(args));
  EXPECT_EQ(r.status, 0) << "the dropped patterns are not reported as unmatched";
  EXPECT_EQ(r.out,
            "\nFile table overflow. ignore : 'G.DAT'\n"
            "File table overflow. ignore : 'NONE.TXT'\n");
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(testutil::read_file(d / "G.DAT"), "g");
}

TEST(ExpakCommandLine, ArchiveWildcardRestoresEveryMatchInDirectoryOrder) {
  NEED_EXPAK();
  Drive d;
  d.dir("OUT");
  // The host layer reports a directory's names in sorted order.
  testutil::write_file(d / "A1.LZH", archive({{"F.TXT", "from A1"}, {"ONE.TXT", "1"}}));
  testutil::write_file(d / "A2.LZH", archive({{"F.TXT", "from A2"}, {"TWO.TXT", "2"}}));
  testutil::write_file(d / "B.LZH", archive({{"F.TXT", "from B"}}));
  RunResult r = d.expak(meter({"a?.lzh", "C:\\OUT\\", "*.TXT", "NONE.TXT"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err, "\n\nCan't find File : 'NONE.TXT'\n");
  EXPECT_EQ(testutil::read_file(d / "OUT/F.TXT"), "from A2");
  EXPECT_EQ(testutil::read_file(d / "OUT/ONE.TXT"), "1");
  EXPECT_EQ(testutil::read_file(d / "OUT/TWO.TXT"), "2");

  // Nothing matched in any archive: error 11 after the last one.
  RunResult none = d.expak(meter({"A?.LZH", "C:\\OUT\\", "NONE.TXT"}));
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "\n\n\nNo file found\n");
}

// Started as the installer starts it: through the command interpreter, from a
// parent whose display is in a graphics mode.
TEST(ExpakCommandLine, InstallerCommandAndDisplayMode) {
  NEED_EXPAK();
#ifndef DOSRUN_BIN
  GTEST_SKIP() << "dosrun is not built";
#else
  Drive d;
  d.dir("DIST");
  d.dir("DEMO");
  testutil::write_file(d / "DIST/DEMO.LZH", archive({{"README.TXT", "read me\n"}, {"DEMO.EXE", "MZ"}}));
  std::string bindir = EXPAK_BIN;
  bindir.resize(bindir.rfind('/'));
  testutil::RunOptions o;
  o.env = {"DOSDRIVE_C=" + d.c.path, "PATH=" + bindir + ":/usr/bin:/bin"};
  o.unset = {"COMSPEC", "VARZO"};
  o.cwd = d / "DIST";
  o.no_stdin = true;

  RunResult r = testutil::run({DOSRUN_BIN, "-mode", "18", "-c",
                               "expak 30 20 14 1 15 DEMO.LZH C:\\DEMO\\ *.* "}, o);
  EXPECT_NE(r.out.find("dosrun: status=0 mode=3\n"), std::string::npos)
      << r.out << r.err << " (a normal end sets text mode 3)";
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(testutil::read_file(d / "DEMO/README.TXT"), "read me\n");
  EXPECT_EQ(testutil::read_file(d / "DEMO/DEMO.EXE"), "MZ");

  RunResult x = testutil::run({DOSRUN_BIN, "-mode", "18", "-c", "expak 30 20 14 1 15 X C:\\DEMO\\ *.* "}, o);
  EXPECT_NE(x.out.find("dosrun: status=2 mode=18\n"), std::string::npos)
      << x.out << " (an error leaves the display mode as it was)";
  EXPECT_EQ(x.err, "\nArchive not found : 'X.LZH'\n");
#endif
}

}  // namespace
