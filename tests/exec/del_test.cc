// SPDX-License-Identifier: MIT
// The interpreter's `del` on a drive prepared as an attacker would: links to
// files and directories outside, a FIFO, host names that DOS cannot hold;
// the check that reads a del line as the interpreter does; and the
// confinement that keeps del inside one directory whatever the line says.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/exec/exec.h"
#include "dos/fs/path.h"
#include "tests/decoys.h"
#include "tests/dos_fixture.h"

namespace {

// C:\IN is the directory del works in; C:\OUT.TXT, C:\OUTDIR and the host
// directory `far` (on no drive) hold decoys; C:\IN holds links to them, a
// FIFO and host names with a backslash and a ':'.
class Del : public DriveC {
 protected:
  testutil::TempDir far;
  decoys::Record before_;

  void SetUp() override {
    DriveC::SetUp();
    mkdir_host("IN");
    mkdir_host("IN/SUB");
    mkdir_host("OUTDIR");
    decoys::file(c / "OUT.TXT", "outside");
    decoys::file(c / "OUTDIR/A.TXT", "outside");
    decoys::file(far / "FAR.TXT", "far");
    file("IN/A.TXT");
    file("IN/SUB/B.TXT");
    ASSERT_EQ(::symlink((far / "FAR.TXT").c_str(), (c / "IN/LINK.TXT").c_str()), 0);
    ASSERT_EQ(::symlink(far.path.c_str(), (c / "IN/FARDIR").c_str()), 0);
    ASSERT_EQ(::symlink((c / "OUTDIR").c_str(), (c / "IN/SUB/UP").c_str()), 0);
    ASSERT_EQ(::symlink((far / "NONE.TXT").c_str(), (c / "IN/DANGLE.TXT").c_str()), 0);
    ASSERT_EQ(::mkfifo((c / "IN/FIFO.TXT").c_str(), 0644), 0);
    file("IN/..\\OUT.TXT", "a host name");
    file("IN/C:OUT.TXT", "a host name");
    ASSERT_EQ(dos::chdir("\\IN"), dos::E_OK);
    before_ = outside();
  }
  void TearDown() override {
    dos::confine_del(nullptr);
    DriveC::TearDown();
  }
  decoys::Record outside() {
    decoys::Record r = decoys::take(c.path, {"IN"});
    for (auto& [k, v] : decoys::take(far.path)) r["far/" + k] = v;
    return r;
  }
  bool in(const std::string& rel) {
    struct stat st;
    return ::lstat((c / ("IN/" + rel)).c_str(), &st) == 0;
  }
};

TEST_F(Del, NeverThroughLinksNorIntoSpecialFiles) {
  struct Case {
    const char* line;
    int status;
  } cases[] = {
      {"del FARDIR > nul", 1},      // a link to a directory stands for nothing
      {"del LINK.TXT > nul", 1},    // a link is no regular file: "Access denied"
      {"del DANGLE.TXT > nul", 1},
      {"del FIFO.TXT > nul", 1},    // found, never opened, not deleted: no hang
      {"del *.* > nul", 1},         // A.TXT goes, the rest is refused as above
  };
  for (const Case& k : cases) {
    file("IN/A.TXT");
    EXPECT_EQ(dos::system(k.line), k.status) << k.line;
  }
  EXPECT_FALSE(in("A.TXT"));
  for (const char* n : {"LINK.TXT", "FARDIR", "DANGLE.TXT", "FIFO.TXT", "..\\OUT.TXT", "C:OUT.TXT"})
    EXPECT_TRUE(in(n)) << n;
  EXPECT_EQ(decoys::changes(before_, outside()), "");
}

TEST_F(Del, ConfinedDelStaysInsideWhateverTheLineSays) {
  ASSERT_EQ(dos::confine_del("C:\\IN"), dos::E_OK);
  for (const char* line : {"del ..\\OUT.TXT > nul", "del \\OUT.TXT > nul", "del C:\\OUT.TXT > nul",
                           "del ..\\OUTDIR > nul", "del FARDIR\\*.* > nul", "del SUB\\UP\\*.* > nul",
                           "del \"..\\OUT.TXT\" > nul", "del A.TXT\r..\\OUT.TXT > nul", "del SUB > nul",
                           "del *.* > nul"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(line)));
    dos::system(line);
  }
  EXPECT_EQ(decoys::changes(before_, outside()), "");
  EXPECT_FALSE(in("A.TXT"));
  EXPECT_FALSE(in("SUB/B.TXT"));  // below the directory is inside it
  // COMSPEC names another interpreter: a del line still goes to the
  // layer's own, the only one held inside.
  ::setenv("COMSPEC", (c / "nothing").c_str(), 1);
  file("IN/A.TXT");
  EXPECT_EQ(dos::system("del A.TXT > nul"), 0);
  EXPECT_FALSE(in("A.TXT"));
  EXPECT_EQ(dos::system("del ..\\OUT.TXT > nul"), 1);
  EXPECT_EQ(decoys::changes(before_, outside()), "");
  // Lifted, del reaches outside again (the confinement did the work).
  dos::confine_del(nullptr);
  ::unsetenv("COMSPEC");
  EXPECT_EQ(dos::system("del ..\\OUT.TXT > nul"), 0);
  EXPECT_FALSE(testutil::exists(c / "OUT.TXT"));
}

TEST_F(Del, ConfiningNeedsARealDirectory) {
  EXPECT_EQ(dos::confine_del("C:\\IN"), dos::E_OK);
  EXPECT_EQ(dos::confine_del("C:\\IN\\FARDIR"), dos::E_ACCESS);  // a link to one
  EXPECT_EQ(dos::confine_del("C:\\IN\\DANGLE.TXT"), dos::E_ACCESS);
  EXPECT_EQ(dos::confine_del("C:\\IN\\A.TXT"), dos::E_NOPATH);
  // Through a link on the way: on the drive it is taken, off it refused.
  ASSERT_EQ(::mkdir((c / "OUTDIR/D").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((far / "D").c_str(), 0755), 0);
  EXPECT_EQ(dos::confine_del("C:\\IN\\SUB\\UP\\D"), dos::E_OK);
  EXPECT_EQ(dos::confine_del("C:\\IN\\FARDIR\\D"), dos::E_ACCESS);
  EXPECT_EQ(dos::confine_del("C:\\NONE"), dos::E_NOPATH);
  EXPECT_EQ(dos::confine_del("Q:\\"), dos::E_BADDRIVE);
}

// A drive whose root is …/c beside a directory …/cc: a link on C: to a
// directory in …/cc leads off the drive, though its path begins with the
// root's; one to a directory of the drive itself stays on it.
TEST_F(Del, ConfiningTellsTheRootFromASiblingNamedLikeIt) {
  testutil::TempDir base;
  const std::string root = base / "c", sibling = base / "cc";
  for (const std::string& d : {root, root + "/IN", root + "/IN/D", sibling, sibling + "/D"})
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
  ASSERT_EQ(::symlink(sibling.c_str(), (root + "/CC").c_str()), 0);
  ASSERT_EQ(::symlink("../cc", (root + "/REL").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/IN").c_str(), (root + "/UP").c_str()), 0);
  ::setenv("DOSDRIVE_C", root.c_str(), 1);
  dos::fs::forget_drives();
  ASSERT_EQ(::chdir(root.c_str()), 0);
  EXPECT_EQ(dos::confine_del("C:\\CC\\D"), dos::E_ACCESS);
  EXPECT_EQ(dos::confine_del("C:\\REL\\D"), dos::E_ACCESS);
  EXPECT_EQ(dos::confine_del("C:\\UP\\D"), dos::E_OK);
  EXPECT_EQ(dos::confine_del("C:\\IN"), dos::E_OK);
}

// The host names DOS cannot hold are not listed, so no DOS path made of
// them names another file.
TEST_F(Del, HostNamesDosCannotHoldAreNotListed) {
  std::vector<std::string> names;
  dos::FindData f;
  for (int e = dos::findfirst("*.*", 0, &f); e == dos::E_OK; e = dos::findnext(&f)) names.push_back(f.name);
  for (const auto& n : names) {
    EXPECT_EQ(n.find_first_of("\\:"), std::string::npos) << n;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "A.TXT"), names.end());
}

TEST(DelCheck, ReadsTheLineAsTheInterpreterDoes) {
  struct Case {
    const char* line;
    bool inside;
  } cases[] = {
      {"del *.* > nul", true},
      {"del README.TXT SUB\\*.DAT > NUL", true},
      {"del \"A B.TXT\" > nul", true},
      {"erase X /P > nul", true},             // a switch is ignored
      {"del DEMO...TXT > nul", true},         // dots inside a name
      {"del \x95\\.TXT > nul", true},         // 0x95 0x5C is one character
      {"del ..\\X > nul", false},
      {"del \"..\\X\" > nul", false},          // quotes go, the path stays
      {"del \"..\"\\X > nul", false},
      {"del A\r..\\X > nul", false},           // a carriage return is a blank
      {"del A\t\\X > nul", false},
      {"del \"\\X\" > nul", false},
      {"del C:X > nul", false},
      {"del \"C\":X > nul", false},
      {"del SUB\\...\\X > nul", false},
      {"del SUB/../X > nul", false},
      {"del X > ..\\OUT.TXT", false},          // redirection but to NUL
      {"del X > nul > OUT.TXT", false},
      {"del X < IN.TXT > nul", false},
      {"del X > ..\\NUL", true},               // NUL is a device in every directory
      {"del X >", false},                      // "Syntax error"
      {"dir X > nul", false},                  // not a del
      {"", false},
  };
  for (const Case& k : cases) EXPECT_EQ(dos::del_stays_inside(k.line), k.inside) << testing::PrintToString(std::string(k.line));
}

}  // namespace
