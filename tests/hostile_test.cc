// SPDX-License-Identifier: MIT
// Hostile input for the two programs, run as processes: stored names that
// try to leave the base directory or to reach the terminal, headers whose
// lengths contradict each other, and install scripts of binary junk and
// shell metacharacters.
//
// What must hold: nothing is written outside the base directory (the
// destination of the installer); no byte of a name or a script reaches the
// terminal as a control sequence; nothing is run by a host shell; no input
// crashes or hangs a program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/fs/dir.h"
#include "tests/hostile_util.h"
#include "tests/install_dist.h"
#include "tests/testutil.h"

namespace {

using hostile::Mem;
using hostile::Result;
using testutil::TempDir;

// A drive C: whose base directory is C:\IN\OUT\; everything else on it is a
// place the archive must not reach.
struct Drive {
  TempDir c;
  Drive() {
    ::mkdir((c / "IN").c_str(), 0755);
    ::mkdir((c / "IN/OUT").c_str(), 0755);
  }
  Result expak(const std::string& arc, const std::vector<std::string>& sw = {}, double timeout = 60) {
    testutil::write_file(c / "A.LZH", arc);
    std::vector<std::string> argv = {EXPAK_BIN, "30", "20", "14", "1", "15"};
    argv.insert(argv.end(), sw.begin(), sw.end());
    argv.insert(argv.end(), {"A.LZH", "C:\\IN\\OUT\\"});
    // Z: (the host root) would take an absolute name anywhere: the drives
    // are C: and a Z: of its own.
    return hostile::spawn(argv, {"DOSDRIVE_C=" + c.path, "DOSDRIVE_Z=" + c.path + "/IN"}, c.path, timeout);
  }
  // The same with every file the run writes limited to `limit` bytes, as a
  // disk that fills limits it (through dosrun); the status is the run's.
  Result expak_limited(const std::string& arc, long limit, double timeout) {
#ifdef DOSRUN_BIN
    testutil::write_file(c / "A.LZH", arc);
    Result r = hostile::spawn({DOSRUN_BIN, "-fsize", std::to_string(limit), EXPAK_BIN, "30", "20", "14", "1",
                               "15", "A.LZH", "C:\\IN\\OUT\\"},
                              {"DOSDRIVE_C=" + c.path}, c.path, timeout);
    size_t at = r.out.rfind("dosrun: status=");
    r.status = at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 15);
    return r;
#else
    (void)limit;
    return expak(arc, {}, timeout);
#endif
  }
  // Entries outside the base directory other than the archive and the
  // directories of the base path.
  std::vector<std::string> outside() const {
    std::vector<std::string> r;
    for (const std::string& p : hostile::tree(c.path))
      if (p != "A.LZH" && p != "IN" && p != "IN/OUT" && p.rfind("IN/OUT/", 0) != 0) r.push_back(p);
    return r;
  }
};

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

// ---- stored names ----

// What a run made of FIRST.TXT, a hostile member and GOOD.TXT left in the
// base directory: want is the hostile member's path there (its directories
// included, ',' between entries), "" when it was skipped, "!" when it
// ended the run (status 2, FIRST.TXT restored, GOOD.TXT not reached).
void expect_outcome(const Drive& d, const Result& r, const std::string& want, const std::string& data) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(d.outside().empty()) << join(d.outside());
  EXPECT_EQ(testutil::read_file(d.c / "IN/OUT/FIRST.TXT"), "first");
  if (want == "!") {
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(testutil::exists(d.c / "IN/OUT/GOOD.TXT"));
    return;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::read_file(d.c / "IN/OUT/GOOD.TXT"), "good");
  std::vector<std::string> made;
  for (const std::string& p : hostile::tree(d.c / "IN/OUT"))
    if (p != "FIRST.TXT" && p != "GOOD.TXT") made.push_back(p);
  std::string got;
  for (const std::string& p : made) got += (got.empty() ? "" : ",") + p;
  EXPECT_EQ(got, want);
  if (!made.empty()) {
    EXPECT_EQ(testutil::read_file(d.c / ("IN/OUT/" + made.back())), data);
  }
}

std::string around(const std::string& name, const std::string& data) {
  return hostile::member({"FIRST.TXT", "first"}) + hostile::member({name, data}) +
         hostile::member({"GOOD.TXT", "good"}) + '\0';
}

struct NameCase {
  std::string name;
  const char* plain;  // outcome without a switch (see expect_outcome)
  const char* x;      // with -xm
};

TEST(HostileNames, NamesThatTryToLeaveTheBaseDirectory) {
  NEED_EXPAK();
  // Without x the base name is restored in the base directory (a base name
  // ".." is skipped); with x a name with ".." or a drive is skipped; a name
  // DOS cannot hold (empty, a run of dots, an empty component) ends the run
  // with an error.
  const NameCase cases[] = {
      {"..\\UP1.TXT", "UP1.TXT", ""},
      {"SUB\\..\\..\\UP2.TXT", "UP2.TXT", ""},
      {".\\..\\UP3.TXT", "UP3.TXT", ""},
      {"...\\UP4.TXT", "UP4.TXT", "!"},
      {"C:\\ROOT1.TXT", "ROOT1.TXT", ""},
      {"C:ROOT2.TXT", "ROOT2.TXT", ""},
      {"D:\\OTHER.TXT", "OTHER.TXT", ""},
      {"Z:\\HOSTROOT.TXT", "HOSTROOT.TXT", ""},
      {"\\\\SERVER\\SHARE.TXT", "SHARE.TXT", "!"},
      {"SUB\\\\EMPTY.TXT", "EMPTY.TXT", "!"},
      {"SUB\\..\\INSIDE.TXT", "INSIDE.TXT", ""},
      {"..", "", ""},
      {"SUB\\..", "", ""},
      {"C:", "!", ""},
      {"\\", "!", "!"},
      {"A/../../SLASH.TXT", "SLASH.TXT", ""},
      // Double-byte characters whose second byte is '/', '\\' or '.': the
      // separators the host sees must be those DOS sees.  81 5C is one
      // character (U+2015); a component of it and ".." loses the dots.
      {"\x81/../../DB1.TXT", "DB1.TXT", ""},
      {"SUB\\\x81/..\\..\\DB2.TXT", "DB2.TXT", ""},
      {"\x81\\..\\DB3.TXT", "DB3.TXT", "\xE2\x80\x95,\xE2\x80\x95/DB3.TXT"},
      {"\x81.\\..\\DB4.TXT", "DB4.TXT", ""},
      {"..\x81/DB5.TXT", "!", "!"},
      {"\x85/..\\..\\DB6.TXT", "DB6.TXT", ""},
  };
  for (const NameCase& k : cases) {
    for (const char* sw : {"", "-xm"}) {
      SCOPED_TRACE(std::string(*sw ? sw : "no switch") + " " + testing::PrintToString(k.name));
      Drive d;
      std::vector<std::string> s;
      if (*sw) s.push_back(sw);
      Result r = d.expak(around(k.name, "data of " + k.name), s);
      expect_outcome(d, r, *sw ? k.x : k.plain, "data of " + k.name);
    }
  }
}

// DOS, and the host layer with it, takes '/' as a separator too.  The
// extractor looked for ".." only between backslashes, and took the base
// name after the last backslash: "../X" and "./../X" were written into the
// parent of the base directory without the switch x, and "SUB/../../X"
// with it, once SUB existed.
TEST(HostileNames, SlashSeparatedNamesStayInsideTheBaseDirectory) {
  NEED_EXPAK();
  const NameCase cases[] = {
      {"../SL1.TXT", "SL1.TXT", ""},         {"./../SL2.TXT", "SL2.TXT", ""},
      {"SUB/../../SL3.TXT", "SL3.TXT", ""},  {"SUB\\../../SL4.TXT", "SL4.TXT", ""},
      {"SUB/..\\..\\SL5.TXT", "SL5.TXT", ""}, {"./../../../SL6.TXT", "SL6.TXT", ""},
  };
  for (const NameCase& k : cases) {
    for (const char* sw : {"", "-xm"}) {
      SCOPED_TRACE(std::string(*sw ? sw : "no switch") + " " + k.name);
      Drive d;
      std::vector<std::string> s;
      if (*sw) s.push_back(sw);
      // SUB exists (with x) before the hostile name comes.
      Result r = d.expak(hostile::member({"FIRST.TXT", "first"}) + hostile::member({"SUB\\X.TXT", "x"}) +
                             hostile::member({k.name, "escaped"}) + hostile::member({"GOOD.TXT", "good"}) + '\0',
                         s);
      EXPECT_EQ(testutil::read_file(d.c / (*sw ? "IN/OUT/SUB/X.TXT" : "IN/OUT/X.TXT")), "x");
      ::unlink((d.c / (*sw ? "IN/OUT/SUB/X.TXT" : "IN/OUT/X.TXT")).c_str());
      ::rmdir((d.c / "IN/OUT/SUB").c_str());
      expect_outcome(d, r, *sw ? k.x : k.plain, "escaped");
    }
  }
}

// Device names, names with control characters and the longest names a
// header can hold.  Devices: NUL and the printers take the bytes away; CON
// is the console, where the bytes must not act as control sequences (see
// the terminal test below).  A name DOS refuses ends the run ("Can't create
// file"), as does one too long for a DOS path under C:\IN\OUT\.
TEST(HostileNames, DevicesControlCharactersAndLongNames) {
  NEED_EXPAK();
  const std::string n76 = std::string(72, 'N') + ".TXT";  // the longest with a CRC word
  const NameCase cases[] = {
      {"NUL", "", nullptr},          {"NUL.TXT", "", nullptr},      {"PRN", "", nullptr},
      {"AUX.DAT", "", nullptr},      {"COM1", "", nullptr},         {"LPT3.X", "", nullptr},
      {"SUB\\NUL", "", nullptr},     {"TAB\tNAME.TXT", "!", nullptr}, {"NL\nNAME.TXT", "!", nullptr},
      {"ESC\x1b[2J.TXT", "!", nullptr}, {"DEL\x7f.TXT", "DEL\x7f.TXT", nullptr},
      {"BELL\a.TXT", "!", nullptr},  {"QUOTE\".TXT", "!", nullptr}, {"PIPE|.TXT", "!", nullptr},
      {"STAR*.TXT", "!", nullptr},   {n76, "!", nullptr},
  };
  for (const NameCase& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.name));
    Drive d;
    Result r = d.expak(around(k.name, "payload\n"));
    expect_outcome(d, r, k.plain, "payload\n");
    for (const std::string& p : hostile::tree(d.c / "IN/OUT"))
      for (unsigned char ch : p) EXPECT_GE(ch, 0x20) << "control character in the host name " << p;
  }
}

// ---- headers whose lengths contradict each other ----

std::string raw_header(uint8_t headsiz, const std::string& method, uint32_t pac, uint32_t org, int n,
                       const std::string& name, const std::string& tail = "") {
  std::string b = method;
  hostile::put(b, pac, 4);
  hostile::put(b, org, 4);
  hostile::put(b, 0x52CF6D8F, 4);
  hostile::put(b, 0x20, 2);
  b += static_cast<char>(n);
  b += name + tail;
  if (b.size() < headsiz) b.resize(headsiz, '\0');
  b.resize(headsiz);
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  return std::string(1, static_cast<char>(headsiz)) + static_cast<char>(sum & 0xFF) + b;
}

TEST(HostileHeaders, LengthsThatContradictEachOther) {
  NEED_EXPAK();
  const std::string good = hostile::member({"FIRST.TXT", "first\n"});
  struct Case {
    const char* what;
    std::string arc;
  } cases[] = {
      {"name length beyond the header", good + raw_header(30, "-lh0-", 0, 0, 60, "X.TXT") + '\0'},
      {"name length 255", good + raw_header(98, "-lh0-", 0, 0, 255, "X.TXT") + '\0'},
      {"name length 0", good + raw_header(22, "-lh0-", 0, 0, 0, "") + '\0'},
      {"header of one byte", good + raw_header(1, "-lh0-", 0, 0, 0, "") + '\0'},
      {"header shorter than its fields", good + raw_header(12, "-lh0-", 0, 0, 0, "") + "zz" + '\0'},
      {"header size 98, the most", good + raw_header(98, "-lh0-", 0, 0, 76, std::string(72, 'L') + ".TXT") + '\0'},
      {"header size 99", good + raw_header(99, "-lh0-", 0, 0, 5, "X.TXT") + '\0'},
      {"NUL inside the name", good + raw_header(27, "-lh0-", 1, 1, 5, std::string("A\0B.C", 5)) + "x" + '\0'},
      {"stored data beyond the end", good + raw_header(27, "-lh0-", 1000000, 1000000, 5, "X.TXT") + "abc"},
      {"stored, original size beyond packed", good + raw_header(27, "-lz4-", 3, 100000, 5, "X.TXT") + "abc" + '\0'},
      {"packed size 4 GiB - 1", good + raw_header(27, "-lh1-", 0xFFFFFFFF, 10, 5, "X.TXT") + "abc" + '\0'},
      {"-lh1- original size 2 GiB - 1 from nothing", good + raw_header(27, "-lh1-", 0, 0x7FFFFFFF, 5, "X.TXT") + '\0'},
      {"-lz5- original size 4 GiB - 1", good + raw_header(27, "-lz5-", 3, 0xFFFFFFFF, 5, "X.TXT") + "abc" + '\0'},
      {"-lh1- original size 2 GiB", good + raw_header(27, "-lh1-", 3, 0x80000000, 5, "X.TXT") + "abc" + '\0'},
      {"unknown method", good + raw_header(27, "-lh5-", 3, 3, 5, "X.TXT") + "abc" + '\0'},
      {"a header that claims the next one as its data",
       good + raw_header(27, "-lh0-", 29, 29, 5, "X.TXT") + hostile::member({"Y.TXT", ""}) + '\0'},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drive d;
    // A disk that fills at 8 MiB keeps a run that would write gigabytes
    // short: the member is then refused as the disk is full.
    auto t0 = std::chrono::steady_clock::now();
    Result r = d.expak_limited(k.arc, 8 << 20, 120);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status >= 0 && r.status <= 2) << r.status << r.err;
    EXPECT_TRUE(d.outside().empty()) << join(d.outside());
    EXPECT_EQ(testutil::read_file(d.c / "IN/OUT/FIRST.TXT"), "first\n");
    if (r.status == 2) {
      EXPECT_FALSE(r.err.empty());
    }
    // A report of how long the worst of them take.
    if (secs > 5) std::printf("[ note ] %s: %.1f s, %s", k.what, secs, r.out.c_str());
  }
}

// A header whose data would start or end past 4 GiB cannot belong to a real
// archive: the run ends on the header, not on a read that never happened.
// A 27-byte archive whose one member claims 4 GiB of packed data and 2 GiB
// of output, with no data at all: the decoder reads no further than the
// file's end and the bit input's two bytes of read-ahead, so what it writes
// is bounded by those bytes, not by the header's claim.
TEST(HostileHeaders, AHeaderThatClaimsMoreThanTheFileHoldsWritesLittle) {
  NEED_EXPAK();
  for (const char* method : {"-lh1-", "-lz5-"}) {
    SCOPED_TRACE(method);
    const std::string arc = raw_header(25, method, 0xFFFFFF00, 0x7FFFFFFF, 5, "X.TXT");
    ASSERT_EQ(arc.size(), 27u);
    Drive d;
    Result r = d.expak_limited(arc, 64 << 20, 60);  // the disk of the old fault fills at 64 MiB
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("CRC err"), std::string::npos) << r.out;
    struct stat st;
    ASSERT_EQ(::stat((d.c / "IN/OUT/X.TXT").c_str(), &st), 0);
    EXPECT_LE(st.st_size, 27 + 2) << "bytes written";
  }
}

TEST(HostileHeaders, DataBeyondFourGiBIsADamagedHeader) {
  NEED_EXPAK();
  const std::string good = hostile::member({"FIRST.TXT", "first\n"});
  for (uint32_t packed : {0xFFFFFFFFu, 0xFFFFFFF0u}) {
    SCOPED_TRACE(packed);
    Drive d;
    Result r = d.expak(good + raw_header(27, "-lh0-", packed, 3, 5, "X.TXT") + "abc" + '\0');
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "\nDamaged header, its data beyond 4 GiB : 'A.LZH'\n");
    EXPECT_EQ(testutil::read_file(d.c / "IN/OUT/FIRST.TXT"), "first\n");
    EXPECT_FALSE(testutil::exists(d.c / "IN/OUT/X.TXT"));
  }
}

// ---- names and contents that reach the terminal ----

std::string pane_title(testutil::Tmux& t) {
  testutil::RunOptions o;
  o.no_stdin = true;
  o.unset = {"TMUX"};
  return testutil::run({"/usr/bin/tmux", "-L", t.socket(), "display", "-p", "-t", "t", "#{pane_title}"}, o).out;
}

// Runs expak in a terminal on `arc` (drive C: of `d`) and returns the pane
// with its colours once the run has ended; *title gets the pane's title.
std::string run_in_terminal(Drive& d, const std::string& arc, std::string* title) {
  testutil::write_file(d.c / "A.LZH", arc);
  std::string cmd = testutil::shell_quote(EXPAK_BIN) + " 30 20 14 1 15 A.LZH 'C:\\IN\\OUT\\'; echo \"STATUS=$?\"";
  testutil::Tmux t;
  if (!t.start({"sh", "-c", cmd}, {"DOSDRIVE_C=" + d.c.path}, d.c.path)) return "";
  if (!t.wait_for("STATUS=", 30)) return "";
  *title = pane_title(t);
  return t.capture(true);
}

const std::string ESCAPES = "\x1b]2;PWNED\x07\x1b[2J\x1b[H\x1b[31m\x1b]0;PWNED\x1b\\";

// Names with escape sequences (a title change, a screen clear, a colour) in
// the messages the extractor writes to a terminal ("Skipped", "Can't
// create file"): the pane keeps its title and its colours.
TEST(HostileTerminal, EscapeSequencesInNamesInMessages) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  for (const std::string& arc :
       {hostile::member({"SKIP" + ESCAPES + ".TXT", "x", "-lh9-"}) + '\0',
        hostile::member({"MAKE" + ESCAPES + ".TXT", "x"}) + '\0'}) {
    Drive d;
    std::string title;
    std::string screen = run_in_terminal(d, arc, &title);
    ASSERT_NE(screen.find("STATUS="), std::string::npos) << screen;
    EXPECT_EQ(title.find("PWNED"), std::string::npos);
    EXPECT_EQ(screen.find("\x1b[31m"), std::string::npos) << "red text on the pane";
    EXPECT_TRUE(d.outside().empty()) << join(d.outside());
  }
}

// A member named CON (any directory, any extension) is written to the
// console device.  Its bytes once went to the terminal as they were, and
// escape sequences in an archive changed the terminal's title and colours;
// the console takes them as it takes every other text, as characters.
TEST(HostileTerminal, AConsoleMemberSendsNoControlSequence) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  for (const char* name : {"CON", "CON.TXT", "SUB\\CON"}) {
    SCOPED_TRACE(name);
    Drive d;
    std::string title;
    std::string screen =
        run_in_terminal(d, hostile::member({name, "console member " + ESCAPES + "end\n"}) + '\0', &title);
    ASSERT_NE(screen.find("STATUS="), std::string::npos) << screen;
    EXPECT_EQ(title.find("PWNED"), std::string::npos);
    EXPECT_EQ(screen.find("\x1b[31m"), std::string::npos) << "red text on the pane";
  }
}

// A key sequence that never ends (ESC [ and 200 parameter bytes) pasted
// into the terminal: at the extractor's directory question, where keys are
// awaited, and into a program busy with service calls, which gathers the
// keys typed ahead.  It is dropped whole, and what follows it acts at once:
// the answer, Ctrl-C, the first SIGTERM.
TEST(HostileTerminal, AnEndlessKeySequenceIsDroppedAndTheKeysAfterItAct) {
  NEED_EXPAK();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  const std::string endless = "\x1b[" + std::string(200, '1');
  struct Case {
    const char* what;
    bool busy;         // testcon busy with service calls, not expak at its question
    std::string then;  // typed after the sequence
    int sig;           // then sent
    int status;
  } cases[] = {
      {"the answer after it", false, "\ry", 0, 0},
      {"Ctrl-C after it", false, "\x03", 0, 2},
      {"SIGTERM after it", false, "", SIGTERM, 2},
      {"Ctrl-C after it, typed ahead", true, "\x03", 0, 128 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    testutil::write_file(d.c / "A.LZH", hostile::member({"SUB\\F.TXT", "data"}) + '\0');
    testutil::Tmux t;
    std::string launch = "echo $$ > pid; exec " + testutil::shell_quote(EXPAK_BIN) +
                         " 30 20 14 1 15 -x A.LZH 'C:\\IN\\OUT\\'";
    // Busy: the keys are typed while testcon holds still, and its service
    // calls begin once they are all there, however slow the machine.
    std::string hold = d.c / "hold";
    if (c.busy)
      launch = "echo $$ > pid; exec " + testutil::shell_quote(TESTCON_BIN) + " puts:Busy hold:" +
               testutil::shell_quote(hold) + " services:3000";
    ASSERT_TRUE(t.start({"/bin/sh", "-c", launch}, {"DOSDRIVE_C=" + d.c.path, "LANG=C.UTF-8"}, d.c.path));
    ASSERT_TRUE(t.wait_for(c.busy ? "Busy" : "Make directory?")) << t.capture();
    if (c.busy) {
      for (int i = 0; i < 1000 && testutil::read_file(hold).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(testutil::read_file(hold), "held");
    }
    t.literal(endless);
    if (!c.then.empty()) t.literal(c.then);
    if (c.busy) {
      ASSERT_TRUE(t.typed(endless.size() + c.then.size())) << t.capture();
      ::unlink(hold.c_str());
    }
    if (c.sig) kill(std::atoi(testutil::read_file(d.c / "pid").c_str()), c.sig);
    ASSERT_TRUE(t.wait_exit(15)) << t.capture();
    EXPECT_EQ(t.exit_status(), c.status) << t.capture();
    if (!c.busy) {
      EXPECT_EQ(testutil::exists(d.c / "IN/OUT/SUB/F.TXT"), c.status == 0);
      if (c.status) {
        EXPECT_NE(t.capture().find("Ctrl-break pressed"), std::string::npos) << t.capture();
      }
    }
  }
}

// Members named as DOS devices (NUL.TXT, AUX, PRN, COM1, LPT3.DAT) are
// written to the null device, and nothing of the member's goes to it: the
// host's /dev/null keeps its time stamps and mode, which root could change.
TEST(HostileNames, DeviceMembersLeaveTheNullDeviceAsItWas) {
  NEED_EXPAK();
  if (geteuid() != 0) GTEST_SKIP() << "only root can change /dev/null's stamps";
  struct stat before, after;
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  // The members' stamp: one that /dev/null does not have already.
  uint32_t stamp = 0x279FBF5D;  // 1999-12-31 23:58:58
  int64_t t = 0;
  if (dos::dostime_to_host(stamp & 0xFFFF, stamp >> 16, &t) && t == before.st_mtime) stamp = 0x2A21A000;
  std::string arc;
  for (const char* n : {"NUL.TXT", "AUX", "PRN", "COM1", "LPT3.DAT"}) {
    std::string m = hostile::member({n, "device member\n", "-lh0-", nullptr, -1, -1, -1, 0x21});
    for (int k = 0; k < 4; ++k) m[15 + k] = static_cast<char>(stamp >> (8 * k));
    unsigned sum = 0;
    for (size_t k = 2; k < 2u + static_cast<unsigned char>(m[0]); ++k) sum += static_cast<unsigned char>(m[k]);
    m[1] = static_cast<char>(sum);
    arc += m;
  }
  Drive d;
  Result r = d.expak(arc + hostile::member({"GOOD.TXT", "good"}) + '\0');
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::read_file(d.c / "IN/OUT/GOOD.TXT"), "good");
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(hostile::tree(d.c / "IN/OUT"), std::vector<std::string>{"GOOD.TXT"});
}

// ---- special files as input ----

// A FIFO that a writer holds open without writing, a socket, an endless
// device and a terminal, named as the archive, as the picture and as the
// script: each is refused at once with the program's report for input it
// cannot find or read, and nothing waits for bytes that never come.
TEST(HostileInputs, SpecialFilesAreRefusedAsInput) {
  NEED_EXPAK();
  TempDir t;
  struct Special {
    const char* what;
    std::string host;
  };
  std::vector<Special> specials = {{"a FIFO held open", t / "fifo"}, {"a socket", t / "sock"},
                                   {"an endless device", "/dev/zero"}};
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  int writer = ::open((t / "fifo").c_str(), O_RDWR | O_NONBLOCK);  // a writer that never writes
  ASSERT_GE(writer, 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un sa {};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", (t / "sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  std::unique_ptr<testutil::Tmux> term;  // a terminal nobody types into
  if (testutil::have_program("tmux")) {
    term = std::make_unique<testutil::Tmux>();
    ASSERT_TRUE(term->start({"sleep", "600"}));
    specials.push_back({"a terminal", term->tty()});
  }
  for (const Special& sp : specials) {
    SCOPED_TRACE(sp.what);
    std::string dos = "Z:";
    for (char ch : sp.host) dos += ch == '/' ? '\\' : ch;
    dos += '.';  // no extension: expak adds none
    Drive d;
    Result r = hostile::spawn({EXPAK_BIN, "30", "20", "14", "1", "15", dos, "C:\\IN\\OUT\\"}, {"DOSDRIVE_C=" + d.c.path},
                              d.c.path, 10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Archive not found"), std::string::npos) << r.err;
    r = hostile::spawn({IMGSHOW_BIN, dos, "0"}, {}, d.c.path, 10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": a terminal, FIFO, socket or device, not a file"), std::string::npos) << r.err;
    ASSERT_EQ(::symlink(sp.host.c_str(), (d.c / "install.cmd").c_str()), 0);
    r = hostile::spawn({INSTALL_BIN}, {"DOSDRIVE_C=" + d.c.path}, d.c.path, 10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Install Script file not Found!"), std::string::npos) << r.out;
  }
  ::close(writer);
  ::close(sock);
}

// ---- install scripts ----

// Rows with shell metacharacters: every command goes to the host layer's
// own interpreter, so nothing else runs; the extractor rows, whose words go
// beyond the six arguments of a row, are not run at all.
TEST(HostileScripts, ShellMetacharactersRunNothing) {
  installtest::Dist d;
  d.archive("ARC", {"README.TXT"});
  d.script({"DEMO", "C:\\DEMO", "0", "", "",
            ":EXP",
            "30 20 14 1 15 ARC;touch MARK",
            "30 20 14 1 15 ARC && touch MARK1",
            "30 20 14 1 15 ARC `touch MARK3`",
            "30 20 14 1 15 ARC $(touch MARK4)",
            ":RUN",
            "RUNME;touch MARK5",
            "$(touch MARK6)",
            "`touch MARK7`",
            ":DEL",
            "*.*;touch MARK8",
            "README.TXT && del ..\\*.*",
            "*.* | touch MARK9",
            ":"});
  testutil::write_file(d.c + "/KEEP.TXT", "keep");
  installtest::Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_for("Proceed install (Y/N)?")) << term.t.capture();
  term.t.literal("y");
  for (int line = 7; line <= 10; ++line) {
    ASSERT_TRUE(term.t.wait_for("Line " + std::to_string(line) + " skipped: switches or a base directory"))
        << term.t.capture();
    term.t.keys({"Enter"});
  }
  ASSERT_TRUE(term.t.wait_for("Do you want to delete this demo", 20)) << term.t.capture();
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
  EXPECT_EQ(term.t.exit_status(), 0);
  for (const std::string& dir : {d.tmp.path, d.dist, d.c, d.c + "/DEMO"})
    for (int i = 0; i <= 9; ++i) {
      std::string m = dir + "/MARK" + (i ? std::to_string(i) : "");
      EXPECT_FALSE(testutil::exists(m)) << m;
    }
  EXPECT_EQ(testutil::read_file(d.c + "/KEEP.TXT"), "keep");
  EXPECT_TRUE(d.calls_of("expak").empty());
}

// An extractor row is six arguments; the command interpreter takes "<",
// ">" and "|" in it as redirection, so a row could truncate or create any
// file the drives reach (with the host root as a drive, any file of the
// host) before the extractor even starts.  Such a row must not run, as a
// removal row with them does not.
TEST(HostileScripts, RedirectionInAnExtractorRowTouchesNothing) {
  installtest::Dist d;
  d.archive("ARC", {"README.TXT"});
  d.script({"DEMO", "C:\\DEMO", "0", "", "", ":EXP", "30 20 14 1 15 ARC > ..\\VICTIM.TXT",
            "30 20 14 1 15 ARC > C:\\VICTIM2.TXT", "30 20 14 1 15 ARC < C:\\IN.TXT",
            "30 20 14 1 15 ARC | MARK", ":"});
  testutil::write_file(d.dist + "/VICTIM.TXT", "keep");
  testutil::write_file(d.c + "/IN.TXT", "in");
  installtest::Term term;
  ASSERT_TRUE(term.start(d));
  term.t.literal("y");
  ASSERT_TRUE(term.t.wait_for("Proceed install (Y/N)?")) << term.t.capture();
  term.t.literal("y");
  for (int i = 0; i < 5 && !term.t.wait_exit(1); ++i) term.t.keys({"Enter"});
  ASSERT_TRUE(term.t.wait_exit(20)) << term.t.capture();
  EXPECT_EQ(testutil::read_file(d.dist + "/VICTIM.TXT"), "keep");
  EXPECT_FALSE(testutil::exists(d.c + "/VICTIM2.TXT"));
  EXPECT_FALSE(testutil::exists(d.tmp / "VICTIM.TXT"));
  EXPECT_TRUE(d.calls_of("expak").empty());
}

// Scripts of binary junk: NUL bytes, bytes above 127, lone CRs, Ctrl-Z,
// escape sequences in the title and the path row, shown in a real
// terminal.  The installer shows them as characters or refuses the script;
// the pane keeps its title and its colours, and nothing is made outside
// drive C:'s destination.
TEST(HostileScripts, BinaryJunkInATerminal) {
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  const std::string esc = "\x1b]2;PWNED\x07\x1b[31m";
  static const char NULS[] = "DE\0MO\r\nC:\\D\0EMO\r\n0\r\n\r\n\r\n:\r\n";
  std::string junk;
  for (int i = 0; i < 256; ++i) junk += static_cast<char>((i * 37) & 0xFF);
  const std::string scripts[] = {
      "T" + esc + "\r\nC:\\DEMO\r\n0\r\n\r\n\r\n:EXP\r\n:\r\n",
      "DEMO\r\nC:\\" + esc.substr(0, 10) + "\r\n0\r\n\r\n\r\n:\r\n",
      std::string(NULS, sizeof NULS - 1),
      "DEMO\rC:\\DEMO\r0\r:EXP\r1 2 3 4 5 A\r:\r",
      "DEMO\r\nC:\\DEMO\r\n0\r\n\x1a:EXP\r\n1 2 3 4 5 A\r\n",
      junk.substr(0, 48) + "\n" + junk.substr(48, 40) + "\n" + junk.substr(88, 45) + "\n",
  };
  for (const std::string& s : scripts) {
    SCOPED_TRACE(testing::PrintToString(s));
    installtest::Dist d;
    testutil::write_file(d.dist + "/install.cmd", s);
    testutil::Tmux t;
    std::string cmd = "env";
    for (auto& u : installtest::Dist::unset()) cmd += " -u " + u;
    cmd += " " + testutil::shell_quote(INSTALL_BIN);
    ASSERT_TRUE(t.start({"/bin/sh", "-c", cmd}, d.env(), d.dist));
    // Esc ends the dialogue (a refused script has ended by itself).
    for (int i = 0; i < 3 && !t.wait_exit(1); ++i) t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit(10)) << t.capture();
    EXPECT_TRUE(t.exit_status() == 0 || t.exit_status() == 1) << t.exit_status();
    EXPECT_EQ(pane_title(t).find("PWNED"), std::string::npos);
    EXPECT_EQ(t.capture(true).find("\x1b[31m"), std::string::npos);
    EXPECT_TRUE(d.calls().empty());
    EXPECT_TRUE(hostile::tree(d.c).empty()) << join(hostile::tree(d.c));
  }
}

}  // namespace
