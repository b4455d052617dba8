// SPDX-License-Identifier: MIT
// Programs and the command interpreter: real host programs started in
// temporary directories, and what a shell would have done checked not to
// happen.
#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <set>
#include <utility>
#include <vector>

#include "dos/ground/doserr.h"
#include "dos/exec/emu.h"
#include "dos/exec/exec.h"
#include "dos/fs/path.h"
#include "tests/dos_fixture.h"
#include "tests/dosprog.h"

namespace {

class Exec : public DriveC {
 protected:
  // The environment the emulator's start reads, restored afterwards.
  static constexpr const char* kSaved[] = {"PATH", "DOSEMU", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                          "SDL_AUDIODRIVER", "HOME", "TMPDIR"};
  std::vector<std::pair<std::string, std::string>> saved_;
  void SetUp() override {
    DriveC::SetUp();
    for (const char* n : kSaved) {
      if (const char* v = ::getenv(n)) saved_.push_back({n, v});
    }
    for (const char* n : {"DOSEMU", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) ::unsetenv(n);
  }
  void TearDown() override {
    for (const char* n : kSaved) ::unsetenv(n);
    for (const auto& [n, v] : saved_) ::setenv(n.c_str(), v.c_str(), 1);
    DriveC::TearDown();
  }
  // A host script at rel that records "<tag> <args>" in the file `log`.
  void script(const std::string& rel, const std::string& tag, int status = 0) {
    file(rel, "#!/bin/sh\necho " + tag + " \"$@\" >> " + testutil::shell_quote(c / "log") + "\nexit " +
                  std::to_string(status) + "\n");
    ::chmod((c / rel).c_str(), 0755);
  }
  // argdump copied to rel.
  void argdump(const std::string& rel) {
    file(rel, testutil::read_file(ARGDUMP_BIN));
    ::chmod((c / rel).c_str(), 0755);
  }
  std::string log() { return testutil::read_file(c / "log"); }
  // Runs system() with standard output going to the file out.
  int sys_to_file(const std::string& line) {
    fflush(stdout);
    int saved = ::dup(1);
    int fd = ::open((c / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
    int st = dos::system(line.c_str());
    ::dup2(saved, 1);
    ::close(saved);
    return st;
  }
};

// The layer keeps its current directory without asking the host at every
// name: it follows the layer's own changes (chdir, a drive change and back),
// and a program that goes elsewhere while it runs leaves it where it was.
TEST_F(Exec, CurrentDirectoryStaysTrueAcrossChangesAndChildren) {
  mkdir_host("sub");
  file("sub/in.txt");
  file("top.txt");
  mkdir_host("d");
  ::setenv("DOSDRIVE_D", (c / "d").c_str(), 1);
  std::string h;
  ASSERT_EQ(dos::resolve("TOP.TXT", h, true), dos::E_OK);
  ASSERT_EQ(dos::chdir("SUB"), dos::E_OK);
  EXPECT_EQ(dos::resolve("IN.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "sub/in.txt");
  EXPECT_EQ(dos::resolve("TOP.TXT", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::set_drive(3), dos::E_OK);
  EXPECT_EQ(dos::resolve("NEW", h, false), dos::E_OK);
  EXPECT_EQ(h, c / "d/NEW");
  ASSERT_EQ(dos::set_drive(2), dos::E_OK);
  EXPECT_EQ(dos::resolve("IN.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "sub/in.txt");
  // A child that changes its directory and makes a file there.
  file("sub/away", "#!/bin/sh\ncd " + testutil::shell_quote(c.path) + " && : > made\n");
  ::chmod((c / "sub/away").c_str(), 0755);
  int st = -1;
  const char* argv[] = {"away", nullptr};
  ASSERT_EQ(dos::exec("AWAY", argv, &st), dos::E_OK);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(testutil::exists(c / "made"));
  EXPECT_EQ(dos::resolve("IN.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "sub/in.txt");
  EXPECT_EQ(dos::resolve("MADE", h, true), dos::E_NOFILE);
  ASSERT_EQ(dos::chdir("\\"), dos::E_OK);
  EXPECT_EQ(dos::resolve("MADE", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "made");
}

TEST_F(Exec, TriesTheNameThenComThenExe) {
  script("PROG.COM", "com", 3);
  script("prog.exe", "exe", 4);
  int st = -1;
  const char* argv[] = {"prog", "a b", "*.*", nullptr};
  ASSERT_EQ(dos::exec("prog", argv, &st), dos::E_OK);
  EXPECT_EQ(st, 3);
  EXPECT_EQ(log(), "com a b *.*\n");
  ::unlink((c / "PROG.COM").c_str());
  ASSERT_EQ(dos::exec("PROG", argv, &st), dos::E_OK);
  EXPECT_EQ(st, 4);
  script("prog", "bare");
  ASSERT_EQ(dos::exec("Prog", argv, &st), dos::E_OK);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(log(), "com a b *.*\nexe a b *.*\nbare a b *.*\n");
  ::unlink((c / "prog").c_str());
  // With an extension, that name only.
  EXPECT_EQ(dos::exec("PROG.BAT", argv, &st), dos::E_NOFILE);
}

TEST_F(Exec, ProgramsThatCannotStart) {
  int st = 77;
  EXPECT_EQ(dos::exec("NONE", nullptr, &st), dos::E_NOFILE);
  EXPECT_EQ(dos::exec("NODIR\\X", nullptr, &st), dos::E_NOPATH);
  // Not a host program: never handed to a shell.
  file("TEXT.EXE", "touch RAN\n");
  ::chmod((c / "TEXT.EXE").c_str(), 0755);
  EXPECT_EQ(dos::exec("TEXT", nullptr, &st), dos::E_BADFORMAT);
  file("NOX.EXE", "#!/bin/sh\ntouch RAN\n");
  ::chmod((c / "NOX.EXE").c_str(), 0644);
  EXPECT_EQ(dos::exec("NOX", nullptr, &st), dos::E_ACCESS);
  mkdir_host("DIR.EXE");
  EXPECT_EQ(dos::exec("DIR.EXE", nullptr, &st), dos::E_ACCESS);
  EXPECT_FALSE(testutil::exists(c / "RAN"));
  EXPECT_EQ(st, 77);
}

TEST_F(Exec, ChildStartsInTheCurrentDirectoryWithTheDrives) {
  testutil::TempDir d;
  ::mkdir((d / "work").c_str(), 0755);
  // Relative to C:'s root, where the test stands; the child starts elsewhere.
  std::string rel = "../" + d.path.substr(d.path.rfind('/') + 1);
  ::setenv("DOSDRIVE_D", rel.c_str(), 1);
  argdump("ARGDUMP");
  mkdir_host("sub");
  ASSERT_EQ(dos::chdir("D:\\WORK"), dos::E_OK);
  ASSERT_EQ(dos::chdir("SUB"), dos::E_OK);
  ASSERT_EQ(sys_to_file("..\\argdump one"), 0);
  std::string out = testutil::read_file(c / "out");
  EXPECT_NE(out.find("cwd=" + c / "sub" + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("argv[1]=one\n"), std::string::npos) << out;
  EXPECT_NE(out.find("drive=C\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C:\\sub\n"), std::string::npos) << out;
  EXPECT_NE(out.find("D:\\work\n"), std::string::npos) << out;  // inherited as DOSCWD_D
  EXPECT_NE(out.find("DOSCWD_D=\\work\n"), std::string::npos) << out;
}

// A program may change any directory: what the layer knew of them before
// it ran is not trusted after, even where the change left the stamps as
// they were (a change within the same clock tick as the layer's read).
TEST_F(Exec, NamesAProgramMadeAreFoundAfterItEnds) {
  file("MAKER", "#!/bin/sh\n: > made.txt\n");
  ::chmod((c / "MAKER").c_str(), 0755);
  std::string h;
  EXPECT_EQ(dos::resolve("MADE.TXT", h, true), dos::E_NOFILE);
  ASSERT_EQ(sys_to_file("maker"), 0);
  ASSERT_EQ(dos::resolve("MADE.TXT", h, true), dos::E_OK);
  EXPECT_EQ(h, c / "made.txt");
}

TEST_F(Exec, DelDeletesOnlyWhatMatches) {
  for (const char* n : {"a.tmp", "B.TMP", "c.txt", "d.tmp.bak", "e.tmpx"}) file(n);
  mkdir_host("keep.tmp");
  EXPECT_EQ(dos::system("del *.TMP > nul"), 0);
  EXPECT_FALSE(testutil::exists(c / "a.tmp"));
  EXPECT_FALSE(testutil::exists(c / "B.TMP"));
  for (const char* n : {"c.txt", "d.tmp.bak", "e.tmpx", "keep.tmp"}) EXPECT_TRUE(testutil::exists(c / n)) << n;
  EXPECT_FALSE(testutil::exists(c / "nul"));

  // Messages go where the output is redirected; NUL in any spelling.
  EXPECT_EQ(dos::system("erase *.xyz >out.txt"), 1);
  EXPECT_EQ(testutil::read_file(c / "out.txt"), "File not found\r\n");
  EXPECT_EQ(dos::system("DEL nothing >>out.txt"), 1);
  EXPECT_EQ(testutil::read_file(c / "out.txt"), "File not found\r\nFile not found\r\n");
  for (const char* l : {"del x>NUL.TXT", "del x > Nul:", "del x >nul"}) EXPECT_EQ(dos::system(l), 1) << l;
  for (const char* n : {"NUL.TXT", "Nul:", "nul"}) EXPECT_FALSE(testutil::exists(c / n)) << n;

  // A read-only file stays; a directory name stands for its files.
  file("ro.tmp");
  ::chmod((c / "ro.tmp").c_str(), 0444);
  EXPECT_EQ(dos::system("del ro.tmp > out.txt"), 1);
  EXPECT_EQ(testutil::read_file(c / "out.txt"), "Access denied\r\n");
  EXPECT_TRUE(testutil::exists(c / "ro.tmp"));
  file("keep.tmp/inside");
  EXPECT_EQ(dos::system("del KEEP.TMP > nul"), 0);
  EXPECT_FALSE(testutil::exists(c / "keep.tmp/inside"));
  EXPECT_TRUE(testutil::exists(c / "keep.tmp"));
}

TEST_F(Exec, NothingAShellWouldDo) {
  argdump("argdump");
  const std::string line = "argdump $(touch X) ; touch Y | touch Z && touch W `touch V` $HOME * \"a b\"";
  EXPECT_EQ(sys_to_file(line), 0);
  std::string out = testutil::read_file(c / "out");
  const char* words[] = {"$(touch", "X)", ";", "touch", "Y", "|", "touch", "Z", "&&", "touch", "W",
                         "`touch", "V`", "$HOME", "*", "a b"};
  for (size_t i = 0; i < std::size(words); i++) {
    std::string want = "argv[" + std::to_string(i + 1) + "]=" + words[i] + "\n";
    EXPECT_NE(out.find(want), std::string::npos) << want << out;
  }
  for (const char* n : {"X", "X)", "Y", "Z", "W", "V", "V`"}) EXPECT_FALSE(testutil::exists(c / n)) << n;
  EXPECT_EQ(dos::system("del $(touch Q) > nul"), 1);
  EXPECT_FALSE(testutil::exists(c / "Q"));
}

// Words end where the kit's reading of DOS bytes ends them: a second byte
// is never a blank, a quote or a redirection, and a line that ends in a
// lone lead byte runs nothing.
TEST_F(Exec, WordsEndAtBlanksThatBeginACharacter) {
  argdump("argdump");
  struct Case {
    std::string line;
    std::vector<std::string> words;  // argv[1..]; none: the line is refused
  } cases[] = {
      {"argdump \x95\x5C \x83\x7C.LZH", {"\x95\x5C", "\x83\x7C.LZH"}},  // 表, ポ: trails 5C and 7C
      {"argdump A\x83\x7C" "B C:\\\x95\x5C\\", {"A\x83\x7C" "B", "C:\\\x95\x5C\\"}},
      {"argdump 7\x81 X Y", {"7\x81 X", "Y"}},       // a lead byte takes the blank after it
      {"argdump 7\x81\"X Y\"", {"7\x81\"X", "Y"}},  // ... and a quote: the next one opens
      {"argdump A\x81>B", {"A\x81>B"}},             // ... and a '>'
      {"argdump X\x81", {}},
      {"argdump X \x81", {}},
      {"argdump X\x81\x81\x81", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.line));
    ::unlink((c / "out").c_str());
    dos::CommandLine cl;
    EXPECT_EQ(dos::read_command(k.line, &cl), !k.words.empty());
    int st = sys_to_file(k.line);
    if (k.words.empty()) {
      EXPECT_EQ(st, -1);
      EXPECT_EQ(testutil::read_file(c / "out"), "") << "nothing ran";
      continue;
    }
    EXPECT_EQ(st, 0);
    std::vector<std::string> want = {"argdump"};
    want.insert(want.end(), k.words.begin(), k.words.end());
    EXPECT_EQ(cl.words, want);
    std::string out = testutil::read_file(c / "out");
    for (size_t i = 1; i < want.size(); i++) {
      std::string line = "argv[" + std::to_string(i) + "]=" + want[i] + "\n";
      EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_EQ(out.find("argv[" + std::to_string(want.size()) + "]"), std::string::npos) << out;
  }
}

TEST_F(Exec, ProgramsFoundInAnyCaseAlongThePath) {
  testutil::TempDir bin;
  std::string tool = bin / "Expak";
  testutil::write_file(tool, testutil::read_file(ARGDUMP_BIN));
  ::chmod(tool.c_str(), 0755);
  testutil::write_file(bin / "tool.exe", testutil::read_file(ARGDUMP_BIN));
  ::chmod((bin / "tool.exe").c_str(), 0755);
  ::setenv("PATH", ("/nonexistent::" + bin.path + ":/usr/bin:/bin").c_str(), 1);
  for (const char* l : {"expak 1", "EXPAK 1", "Expak.Exe 1", "TOOL 1", "tool.EXE 1"}) {
    bool ext = std::string(l).find('.') != std::string::npos;
    int st = sys_to_file(l);
    if (ext && std::string(l).rfind("Expak", 0) == 0) {
      EXPECT_EQ(st, -1) << l << ": an extension names that file only";
      continue;
    }
    EXPECT_EQ(st, 0) << l;
    EXPECT_NE(testutil::read_file(c / "out").find("argv[1]=1\n"), std::string::npos) << l;
  }
  // A DOS program of an original disk in the current directory is passed over.
  file("EXPAK.EXE", "MZ\x90\x00");
  ::chmod((c / "EXPAK.EXE").c_str(), 0755);
  EXPECT_EQ(sys_to_file("expak 2"), 0);
  EXPECT_NE(testutil::read_file(c / "out").find("argv[1]=2\n"), std::string::npos);

  // The status comes back; nothing found gives -1.
  ::setenv("ARGDUMP_STATUS", "5", 1);
  EXPECT_EQ(sys_to_file("tool"), 5);
  ::unsetenv("ARGDUMP_STATUS");
  EXPECT_EQ(dos::system("no-such-program-here"), -1);
  EXPECT_EQ(dos::system("   "), 0);
}

TEST_F(Exec, RedirectionOfInputAndOutput) {
  argdump("argdump");
  file("in.txt", "from the file\n");
  EXPECT_EQ(dos::system("argdump -cat <in.txt >res.txt"), 0);
  std::string out = testutil::read_file(c / "res.txt");
  EXPECT_EQ(out.rfind("from the file\n", 0), 0u) << out;
  EXPECT_EQ(dos::system("argdump again >> RES.TXT"), 0);
  EXPECT_NE(testutil::read_file(c / "res.txt").find("argv[1]=again"), std::string::npos);
  EXPECT_FALSE(testutil::exists(c / "RES.TXT"));  // the existing file, in any case
  // '<' and '>' end a word without a blank before them, the program's
  // name included.
  const struct {
    const char* line;
    bool cat;  // argv[1] is -cat: the file's text comes first
  } tight[] = {
      {"argdump -cat<in.txt >res.txt", true},
      {"argdump -cat <in.txt>res.txt", true},
      {"argdump -cat<in.txt>res.txt", true},
      {"argdump -cat>res.txt<in.txt", true},
      {"argdump<in.txt>res.txt", false},
  };
  for (const auto& t : tight) {
    SCOPED_TRACE(t.line);
    ::unlink((c / "res.txt").c_str());
    EXPECT_EQ(dos::system(t.line), 0);
    std::string got = testutil::read_file(c / "res.txt");
    EXPECT_EQ(got.rfind("from the file\n", 0) == 0, t.cat) << got;
    EXPECT_NE(got.find("argv[0]="), std::string::npos) << got;
    EXPECT_EQ(got.find(t.cat ? "argv[2]=" : "argv[1]="), std::string::npos) << got;
    EXPECT_EQ(got.find('<'), std::string::npos) << got;
  }
  EXPECT_EQ(dos::system("argdump < missing.txt"), -1);
  EXPECT_EQ(dos::system("argdump >"), -1);
  EXPECT_EQ(dos::system("argdump > a|b"), -1);
  // A FIFO (held open by a writer that never writes) or a device other than
  // DOS's own as input, a FIFO as output: refused, the command is not run,
  // nothing waits.
  ASSERT_EQ(::mkfifo((c / "fifo").c_str(), 0644), 0);
  int writer = ::open((c / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ::unlink((c / "res.txt").c_str());
  for (const char* l : {"argdump -cat <fifo >res.txt", "argdump -cat <Z:\\dev\\zero >res.txt", "argdump >fifo"})
    EXPECT_EQ(dos::system(l), -1) << l;
  EXPECT_FALSE(testutil::exists(c / "res.txt"));
  ::close(writer);
}

// DOSCALLER=kit goes to the programs whose arguments are DOS text that
// this program composed: the kit's own, and the COMSPEC interpreter that
// passes its line on; any other program gets none, whatever this program
// had, so a kit program it starts reads its arguments as a host's.
TEST_F(Exec, TheCallerMarkGoesToKitProgramsAndTheInterpreter) {
  ::setenv("DOSCALLER", "kit", 1);  // as this program got it
  argdump("argdump");
  file("shell", "#!/bin/sh\necho \"caller=$DOSCALLER\" >> " + testutil::shell_quote(c / "log") + "\n");
  ::chmod((c / "shell").c_str(), 0755);
  EXPECT_EQ(sys_to_file("argdump"), 0);
  EXPECT_NE(testutil::read_file(c / "out").find("DOSCALLER=kit\n"), std::string::npos);
  EXPECT_EQ(dos::system("shell"), 0);
  ::setenv("COMSPEC", (c / "shell").c_str(), 1);
  EXPECT_EQ(dos::system("expak 1 1 7 0 7 A.LZH"), 0);
  EXPECT_EQ(log(), "caller=\ncaller=kit\n");
}

TEST_F(Exec, ComspecRunsTheLine) {
  script("shell", "comspec", 6);
  ::setenv("COMSPEC", (c / "shell").c_str(), 1);
  file("x.tmp");
  EXPECT_EQ(dos::system("del x.tmp > nul"), 6);
  EXPECT_EQ(log(), "comspec /C del x.tmp > nul\n");
  EXPECT_TRUE(testutil::exists(c / "x.tmp"));
  ::setenv("COMSPEC", "C:\\SHELL", 1);  // a DOS name works too
  EXPECT_EQ(dos::system("one"), 6);
  ::setenv("COMSPEC", "C:\\NONE.COM", 1);
  EXPECT_EQ(dos::system("one"), -1);
  EXPECT_EQ(log(), "comspec /C del x.tmp > nul\ncomspec /C one\n");
}

using namespace std::string_literals;

TEST(DosExecutable, ToldApartFromHostPrograms) {
  testutil::TempDir d;
  struct Row {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool dos;
  } rows[] = {
      {"A.EXE", "MZ\x90\x00"s, 0644, true},            // the signature of an EXE
      {"B.EXE", "ZM\x90\x00"s, 0755, true},            // its reversed form
      {"C.COM", dosprog::exit_com(0), 0644, true},     // a .COM is bare code
      {"D.COM", dosprog::exit_com(0), 0755, true},     // executable, as a FAT copy makes it
      {"e.com", "", 0644, true},                       // any case, even empty
      {"F.COM", "MZ\x90\x00"s, 0755, true},            // an EXE named .COM
      {"G.COM", "#!/bin/sh\nexit 0\n", 0755, false},   // a host script
      {"H.COM", "\x7f" "ELF\x02\x01"s, 0755, false},   // a host program
      {"I.COM", "#!/bin/sh\nexit 0\n", 0644, true},    // no host program without the x bit
      {"J.EXE", "#!/bin/sh\nexit 0\n", 0755, false},   // an .EXE needs the signature
      {"K.EXE", "plain text", 0644, false},
      {"RUNME", "MZ\x90\x00"s, 0755, false},           // DOS's shell runs only .COM and .EXE
  };
  for (const Row& r : rows) {
    testutil::write_file(d / r.name, r.bytes);
    ::chmod((d / r.name).c_str(), r.mode);
    EXPECT_EQ(dos::emu::is_dos_program(d / r.name), r.dos) << r.name;
  }
}

// Each reason the emulator cannot run a DOS program, with a stand-in
// emulator that records being started; then the stand-in run to the end.
TEST_F(Exec, DosProgramsTheEmulatorCannotRun) {
  testutil::TempDir logs, d;
  const std::string fake = logs / "fakeemu";
  // The stand-in takes the emulator's command line, keeps the configuration
  // and the batch it names, and answers as if the program had left 42.
  testutil::write_file(fake,
                       "#!/bin/sh\n"
                       "echo \"$@\" > " + logs / "args" + "\n"
                       "for a; do [ \"$prev\" = -conf ] && conf=$a; prev=$a; done\n"
                       "dir=$(dirname \"$conf\")\n"
                       "echo \"$dir\" > " + logs / "dir" + "\n"
                       "cp \"$conf\" " + logs / "conf" + "; cp \"$dir/status/RUN.BAT\" " + logs / "bat" + "\n"
                       "echo started > \"$dir/status/STARTED\"; echo 42 > \"$dir/status/STATUS\"\n");
  ::chmod(fake.c_str(), 0755);
  file("PROG.COM", dosprog::exit_com(1));
  file("LONGNAME1.COM", dosprog::exit_com(1));
  mkdir_host("Long Dir");
  file("Long Dir/P.COM", dosprog::exit_com(1));
  // Z: is the host root; `unmapped` lies on no other drive.
  testutil::TempDir unmapped;
  testutil::write_file(unmapped / "P.COM", dosprog::exit_com(1));
  std::string onz = "Z:" + (unmapped / "P.COM");
  for (char& ch : onz)
    if (ch == '/') ch = '\\';
  // D: is …/d: a program in …/dd, reached through a link on C:, lies on
  // no drive, though its path begins with D:'s root.
  testutil::TempDir two;
  ::mkdir((two / "d").c_str(), 0755);
  ::mkdir((two / "dd").c_str(), 0755);
  testutil::write_file(two / "dd/P.COM", dosprog::exit_com(1));
  ASSERT_EQ(::symlink((two / "dd").c_str(), (c / "DD").c_str()), 0);
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string prog;
    std::vector<std::string> args;
    int err;
    std::string cwd = "";  // the host directory to start in, "" for C:'s root
  } rows[] = {
      {"no dosbox on PATH", {{"PATH", "/nonexistent"}, {"SDL_VIDEODRIVER", "dummy"}}, "PROG", {}, dos::E_NOEMU},
      {"DOSEMU names nothing", {{"DOSEMU", "/nonexistent/dosbox"}, {"SDL_VIDEODRIVER", "dummy"}}, "PROG", {},
       dos::E_NOEMU},
      {"no display", {{"DOSEMU", fake}}, "PROG", {}, dos::E_NODISPLAY},
      {"an emulator that never reached the program", {{"DOSEMU", "true"}, {"DISPLAY", ":99"}}, "PROG", {},
       dos::E_NODISPLAY},
      {"a long name", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, "LONGNAME1", {}, dos::E_NOREACH},
      {"in a directory with a blank", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, "Long Dir\\P", {},
       dos::E_NOREACH},
      {"on the host-root drive", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, onz, {}, dos::E_NOREACH},
      {"started on the host-root drive", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, "C:\\PROG", {},
       dos::E_NOREACH, unmapped.path},
      {"a variable", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, "PROG", {"%PATH%"}, dos::E_NOREACH},
      {"a redirection", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, "PROG", {">x"}, dos::E_NOREACH},
      {"a tail beyond 126 bytes", {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}}, "PROG",
       {std::string(126, 'a')}, dos::E_NOREACH},
      {"in a sibling of a drive's root named like it",
       {{"DOSEMU", fake}, {"SDL_VIDEODRIVER", "dummy"}, {"DOSDRIVE_D", two / "d"}}, "C:\\DD\\P", {}, dos::E_NOREACH},
  };
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  for (const Row& r : rows) {
    ::setenv("PATH", path.c_str(), 1);
    for (const char* n : {"DOSEMU", "DISPLAY", "SDL_VIDEODRIVER"}) ::unsetenv(n);
    for (const auto& [n, v] : r.env) ::setenv(n.c_str(), v.c_str(), 1);
    std::vector<const char*> argv{"PROG"};
    for (const auto& a : r.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (!r.cwd.empty()) {
      ASSERT_EQ(::chdir(r.cwd.c_str()), 0);
      dos::fs::cwd_changed();
    }
    int st = 77;
    EXPECT_EQ(dos::exec(r.prog.c_str(), argv.data(), &st), r.err) << r.what;
    EXPECT_EQ(st, 77) << r.what;
    EXPECT_FALSE(testutil::exists(logs / "args")) << r.what << ": the emulator was started";
    ::unlink((logs / "args").c_str());
    ASSERT_EQ(::chdir(c.path.c_str()), 0);
    dos::fs::cwd_changed();
  }
  EXPECT_STREQ(dos::dosprog_reason(dos::E_NOEMU), "install dosbox to run it");
  EXPECT_EQ(dos::dosprog_reason(dos::E_NOFILE), nullptr);

  // An emulator ended by a signal gives the signal's status, as a host
  // program does.
  ::setenv("PATH", path.c_str(), 1);
  testutil::write_file(logs / "killed", "#!/bin/sh\nkill -TERM $$\n");
  ::chmod((logs / "killed").c_str(), 0755);
  ::setenv("DOSEMU", (logs / "killed").c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  int killed = -1;
  EXPECT_EQ(dos::exec("PROG", nullptr, &killed), dos::E_OK);
  EXPECT_EQ(killed, 128 + SIGTERM);

  // The stand-in's whole run: its command line, the drives it is given (not
  // Z:), the program by its DOS name with the tail, the status it gives back,
  // and nothing left behind.
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("DOSEMU", (fake + " -fullscreen").c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("DOSDRIVE_D", d.path.c_str(), 1);
  mkdir_host("sub");
  ASSERT_EQ(dos::chdir("SUB"), dos::E_OK);
  ASSERT_EQ(dos::chdir("D:\\"), dos::E_OK);
  const char* argv[] = {"PROG", "one", "Two", nullptr};
  int st = -1;
  ASSERT_EQ(dos::exec("..\\prog", argv, &st), dos::E_OK);
  EXPECT_EQ(st, 42);
  std::string args = testutil::read_file(logs / "args"), conf = testutil::read_file(logs / "conf");
  std::string dir = testutil::read_file(logs / "dir");
  dir.pop_back();
  EXPECT_EQ(args, "-fullscreen -conf " + dir + "/dosemu.conf -exit\n");
  EXPECT_NE(conf.find("mount C \"" + dir + "/C\"\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("mount D \"" + dir + "/D\"\n"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("mount Z"), std::string::npos) << conf;
  std::string bat = testutil::read_file(logs / "bat");
  EXPECT_NE(bat.find("\r\nC:\r\ncd C:\\SUB\r\ncls\r\nC:\\PROG.COM one Two\r\n"), std::string::npos) << bat;
  EXPECT_FALSE(testutil::exists(dir)) << "the private directory stays";
}

// The emulator's configuration for the drives mapped: every letter from A:
// is mounted through its link (A: and B: too, as an original disk is often
// mapped), the current directory of each drive is set in the batch, and the
// status drive is the highest free letter from Y: down to C: (never A: or
// B:); with none free the program runs from the autoexec itself.
TEST_F(Exec, TheEmulatorMountsEveryMappedDrive) {
  testutil::TempDir roots;
  file("PROG.COM", dosprog::exit_com(0));
  ::setenv("DOSEMU", "true", 1);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto letters = [](char from, char to) {
    std::string s;
    for (char l = from; l <= to; l++) s += l;
    return s;
  };
  struct Row {
    const char* what;
    std::string mapped;  // besides C:
    char status;         // the status drive, 0 for none
  } rows[] = {
      {"A: and B:", "AB", 'Y'},
      {"Y: taken", "ABY", 'X'},
      {"all but B:, which is never the status drive", "A" + letters('D', 'Y'), 0},
      {"all of A: to Y:", "AB" + letters('D', 'Y'), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (char l : letters('A', 'Y'))
      if (l != 'C') ::unsetenv((std::string("DOSDRIVE_") + l).c_str());
    for (char l : r.mapped) {
      std::string root = roots / std::string(1, l);
      ::mkdir(root.c_str(), 0755);
      ::setenv((std::string("DOSDRIVE_") + l).c_str(), root.c_str(), 1);
    }
    dos::fs::forget_drives();
    // A: stands in a directory of its own; the program is started from C:.
    ::mkdir((roots / "A/DISK1").c_str(), 0755);
    ASSERT_EQ(dos::chdir("A:\\DISK1"), dos::E_OK);
    std::string dir;
    {
      dos::emu::Launch l;
      ASSERT_EQ(dos::emu::prepare(c / "PROG.COM", {"one"}, {}, &l), dos::E_OK);
      dir = l.dir;
      EXPECT_EQ(l.status_drive, r.status);
      std::string conf = testutil::read_file(dir + "/dosemu.conf");
      for (char d : r.mapped + "C") {
        std::string link = dir + "/" + d;
        EXPECT_NE(conf.find(std::string("mount ") + d + " \"" + link + "\"\n"), std::string::npos) << d << conf;
        char to[PATH_MAX] = {};
        EXPECT_GT(::readlink(link.c_str(), to, sizeof to - 1), 0) << d;
        EXPECT_EQ(std::string(to), dos::drive_root(d - 'A')) << d;
      }
      EXPECT_EQ(conf.find("mount Z"), std::string::npos) << conf;
      std::string bat = r.status ? testutil::read_file(dir + "/status/RUN.BAT") : conf;
      const char* eol = r.status ? "\r\n" : "\n";
      EXPECT_NE(bat.find(std::string("cd A:\\DISK1") + eol), std::string::npos) << bat;
      EXPECT_NE(bat.find(std::string("C:\\PROG.COM one") + eol), std::string::npos) << bat;
      if (r.status) {
        EXPECT_NE(conf.find(std::string("mount ") + r.status + " \"" + dir + "/status\"\n"), std::string::npos)
            << conf;
        EXPECT_NE(bat.find(std::string(">") + r.status + ":\\STATUS\r\n"), std::string::npos) << bat;
      }
    }
    EXPECT_FALSE(testutil::exists(dir)) << "the private directory stays";
    ASSERT_EQ(dos::chdir("C:\\"), dos::E_OK);
  }
}

// The arguments the emulator's command tail can carry, on both sides of
// each limit: the blank is the lowest byte taken, '~' the highest below
// DEL, bytes of double-byte characters pass; the tail (the arguments with a
// blank before each) holds at most 126 bytes.
TEST_F(Exec, TheEmulatorsTailOnBothSidesOfItsLimits) {
  file("PROG.COM", dosprog::exit_com(0));
  ::setenv("DOSEMU", "true", 1);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  const std::string a62(62, 'a'), a63(63, 'a');
  struct Row {
    std::vector<std::string> args;
    bool taken;
  } rows[] = {
      {{"a\x1f"}, false},               // the highest control character
      {{"a b"}, true},                   // the blank above it
      {{"\t"}, false},
      {{"~"}, true},                     // the highest character below DEL
      {{"a\x7f"}, false},               // DEL
      {{"\x93\xfa\x96\x7b"}, true},      // 日本 in code page 932
      {{std::string(125, 'a')}, true},   // a tail of 126 bytes
      {{std::string(126, 'a')}, false},  // 127
      {{a62, a63}, false},               // 127: the blank before each argument counts
      {{a62, a62}, true},                // 126
      {{}, true},
      {{""}, true},
  };
  for (const Row& r : rows) {
    std::string tail;
    for (const auto& a : r.args) tail += " " + a;
    SCOPED_TRACE(testing::PrintToString(tail) + " (" + std::to_string(tail.size()) + " bytes)");
    dos::emu::Launch l;
    int e = dos::emu::prepare(c / "PROG.COM", r.args, {}, &l);
    EXPECT_EQ(e, r.taken ? dos::E_OK : dos::E_NOREACH);
    if (e != dos::E_OK) continue;
    std::string bat = testutil::read_file(l.dir + "/status/RUN.BAT");
    EXPECT_NE(bat.find("\r\nC:\\PROG.COM" + tail + "\r\n"), std::string::npos) << bat;
  }
}

// DOS programs in DOSBox, headless.
class InDosBox : public Exec {
 protected:
  testutil::TempDir home_;
  void SetUp() override {
    Exec::SetUp();
    if (!testutil::have_program("dosbox")) GTEST_SKIP() << "dosbox is not installed";
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("HOME", home_.path.c_str(), 1);  // whatever the emulator keeps goes here
  }
};

TEST_F(InDosBox, StatusTailDrivesAndDirectory) {
  testutil::TempDir d;
  ::setenv("DOSDRIVE_D", d.path.c_str(), 1);
  ::mkdir((d / "BIN").c_str(), 0755);
  testutil::write_file(d / "BIN/TAIL.COM", dosprog::tail_com());
  mkdir_host("work");
  ASSERT_EQ(dos::chdir("WORK"), dos::E_OK);
  // A program on D: started in C:\WORK: its tail, and its file where it stands.
  const char* argv[] = {"TAIL", "one", "Two", nullptr};
  int st = -1;
  ASSERT_EQ(dos::exec("D:\\BIN\\TAIL", argv, &st), dos::E_OK);
  EXPECT_EQ(st, 8);
  EXPECT_EQ(testutil::read_file(c / "work/TAIL.TXT"), " one Two");
  // An .EXE with its MZ header; the ends of the status range.
  file("work/WRITE.EXE", dosprog::write_exe("OUT.TXT", "from an EXE\r\n", 7));
  ASSERT_EQ(dos::exec("write", nullptr, &st), dos::E_OK);
  EXPECT_EQ(st, 7);
  EXPECT_EQ(testutil::read_file(c / "work/OUT.TXT"), "from an EXE\r\n");
  for (int v : {0, 255}) {
    file("work/EXIT.COM", dosprog::exit_com(v));
    st = -1;
    ASSERT_EQ(dos::exec("EXIT", nullptr, &st), dos::E_OK) << v;
    EXPECT_EQ(st, v);
  }
}

TEST_F(InDosBox, TheInterpreterPrefersTheHostProgram) {
  testutil::TempDir bin;
  testutil::write_file(bin / "expak", testutil::read_file(ARGDUMP_BIN));
  ::chmod((bin / "expak").c_str(), 0755);
  ::setenv("PATH", (bin.path + ":" + ::getenv("PATH")).c_str(), 1);
  // The disk's extractor, in the current directory, earlier in the search.
  file("EXPAK.EXE", dosprog::write_exe("DOSRAN.TXT", "the disk's extractor\r\n", 9));
  EXPECT_EQ(sys_to_file("expak 1"), 0);
  EXPECT_NE(testutil::read_file(c / "out").find("argv[1]=1\n"), std::string::npos);
  EXPECT_FALSE(testutil::exists(c / "DOSRAN.TXT"));
  // With no host program of that name, the DOS one runs, redirection and all.
  ::unlink((bin / "expak").c_str());
  EXPECT_EQ(sys_to_file("expak 1 > nul"), 9);
  EXPECT_EQ(testutil::read_file(c / "DOSRAN.TXT"), "the disk's extractor\r\n");
}

}  // namespace
