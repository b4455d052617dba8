// SPDX-License-Identifier: MIT
// Faults around a real extraction, with the programs run as processes on
// temporary drives: archives cut short at every byte or with a byte changed,
// a disk that fills, Ctrl-C at many moments, termination and hangup of the
// installer and of the extractor in a real terminal, and a destination that
// cannot be written.
//
// What must hold in every case: no crash and no hang; what was restored
// before the fault stays intact; a member that is not right is either
// removed or reported ("CRC err", status 1); a fatal end says why and ends
// with status 2; the terminal is left as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile_util.h"
#include "tests/testutil.h"

#if defined(EXPAK_BIN) && defined(MKPAK_BIN)
#define NEED_PROGRAMS() \
  do {                  \
  } while (0)
#else
#ifndef EXPAK_BIN
#define EXPAK_BIN ""
#endif
#define NEED_PROGRAMS() GTEST_SKIP() << "expak or mkpak is not built"
#endif

namespace {

using hostile::Mem;
using hostile::Result;
using testutil::TempDir;

// Bytes that compress somewhat, with every byte value.
std::string sample(size_t n, unsigned seed) {
  std::string s;
  uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    if ((x >> 16) % 3 == 0) s += "lorem ipsum dolor ";
    else s += static_cast<char>(x >> 24);
  }
  s.resize(n);
  return s;
}

// expak on drive C: (the directory `c`), restoring `arc` into C:\OUT\.
Result expak(const std::string& c, const std::string& arc, const std::vector<std::string>& more = {},
             const std::function<void(pid_t)>& during = nullptr, double timeout = 60) {
  std::vector<std::string> argv = {EXPAK_BIN, "30", "20", "14", "1", "15", arc, "C:\\OUT\\"};
  argv.insert(argv.end(), more.begin(), more.end());
  return hostile::spawn(argv, {"DOSDRIVE_C=" + c}, c, timeout, during);
}

// A small archive of three members, one per kind of coding: A.TXT packed
// with -lh1-, B.TXT with -lz5-, C.DAT stored; the names and their bytes.
struct Small {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> files;
  bool ok = false;
  Small() {
    files = {{"A.TXT", sample(160, 1)}, {"B.TXT", sample(120, 2)}, {"C.DAT", sample(60, 3)}};
    std::string a = hostile::packed_member(files[0].first, files[0].second, "lh1");
    std::string b = hostile::packed_member(files[1].first, files[1].second, "lz5");
    if (a.empty() || b.empty()) return;
    bytes = a + b + hostile::member({files[2].first, files[2].second}) + '\0';
    ok = true;
  }
};

bool is_fatal_message(const std::string& err) {
  for (const char* m : {"\nNo file found", "\nCan't read file : 'A.LZH'\n", "\nCan't create file",
                        "\nFailed in making directory", "\nCan't write file"})
    if (err.find(m) != std::string::npos) return true;
  return false;
}

// Checks the invariants of one damaged run; returns a description of the
// first one broken, or "".
std::string check_run(const Small& s, const TempDir& d, const Result& r, size_t complete_before) {
  if (r.timed_out) return "hung";
  if (r.status < 0 || r.status > 2) return "status " + std::to_string(r.status) + ": " + r.err;
  if (r.status == 2 && !is_fatal_message(r.err)) return "status 2 without a clear message: " + r.err;
  bool reported = r.out.find("CRC err") != std::string::npos;
  if (reported && r.status == 0) return "CRC err with status 0";
  std::set<std::string> names;
  for (auto& [n, data] : s.files) names.insert(n);
  for (const std::string& p : hostile::tree(d / "OUT"))
    if (!names.count(p)) return "unexpected file " + p;
  for (size_t i = 0; i < s.files.size(); ++i) {
    const auto& [n, data] = s.files[i];
    std::string path = d / ("OUT/" + n);
    bool there = testutil::exists(path);
    if (i < complete_before && !there) return n + " missing though it lies before the damage";
    if (there && testutil::read_file(path) != data && !reported)
      return n + " differs and no CRC error was reported";
  }
  return "";
}

// ---- an archive cut short at every byte ----

TEST(FaultTruncated, EveryCutOfASmallMultiMemberArchive) {
  NEED_PROGRAMS();
  Small s;
  ASSERT_TRUE(s.ok);
  std::vector<hostile::Span> sp = hostile::spans(s.bytes);
  ASSERT_EQ(sp.size(), 3u);
  std::mutex mu;
  std::vector<std::string> faults;
  hostile::parallel(s.bytes.size(), [&](size_t k) {
    TempDir d;
    testutil::write_file(d / "A.LZH", s.bytes.substr(0, k));
    ::mkdir((d / "OUT").c_str(), 0755);
    Result r = expak(d.path, "A.LZH");
    size_t complete = 0;
    while (complete < sp.size() && sp[complete].end <= k) ++complete;
    std::string f = check_run(s, d, r, complete);
    // The member cut inside its data: stored, it is removed and the run
    // ends with "Can't read file"; packed, it is restored and reported.
    if (f.empty() && complete < sp.size() && k >= sp[complete].data) {
      std::string path = d / ("OUT/" + s.files[complete].first);
      if (complete == 2) {
        if (r.status != 2 || r.err != "\nCan't read file : 'A.LZH'\n" || testutil::exists(path))
          f = "cut stored member: status " + std::to_string(r.status) + ", " + r.err;
      } else if (r.status == 0 && testutil::read_file(path) != s.files[complete].second) {
        f = "cut packed member restored wrongly with status 0";
      }
    }
    // Cut inside a header: the walk ends there; nothing at all to restore is
    // an error.
    if (f.empty() && complete < sp.size() && k < sp[complete].data && complete == 0 && r.status != 2)
      f = "no member restorable but status " + std::to_string(r.status);
    if (!f.empty()) {
      std::lock_guard<std::mutex> g(mu);
      faults.push_back("cut at " + std::to_string(k) + ": " + f);
    }
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " cuts broke an invariant, the first: " << faults[0];

  // The whole archive, and the archive without its end marker, restore fully.
  for (size_t k : {s.bytes.size(), s.bytes.size() - 1}) {
    TempDir d;
    testutil::write_file(d / "A.LZH", s.bytes.substr(0, k));
    ::mkdir((d / "OUT").c_str(), 0755);
    Result r = expak(d.path, "A.LZH");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check_run(s, d, r, 3), "");
  }
}

// Cuts of a larger archive at and around its 4096-byte buffer boundaries and
// in the middle of long members of every method.
TEST(FaultTruncated, CutsAcrossBufferBoundariesOfLongMembers) {
  NEED_PROGRAMS();
  std::vector<std::pair<std::string, std::string>> files = {
      {"L1.DAT", sample(20000, 4)}, {"L5.DAT", sample(15000, 5)}, {"ST.DAT", sample(9000, 6)}};
  std::string a = hostile::packed_member("L1.DAT", files[0].second, "lh1") +
                  hostile::packed_member("L5.DAT", files[1].second, "lz5") +
                  hostile::member({"ST.DAT", files[2].second}) + '\0';
  std::vector<hostile::Span> sp = hostile::spans(a);
  ASSERT_EQ(sp.size(), 3u);
  std::vector<size_t> cuts;
  for (size_t b = 4096; b < a.size(); b += 4096)
    for (size_t d : {b - 2, b - 1, b, b + 1}) cuts.push_back(d);
  for (auto& s : sp)
    for (size_t d : {s.data - 1, s.data, s.data + 1, (s.data + s.end) / 2, s.end - 2, s.end - 1})
      cuts.push_back(d);
  std::mutex mu;
  std::vector<std::string> faults;
  hostile::parallel(cuts.size(), [&](size_t i) {
    size_t k = cuts[i];
    TempDir d;
    testutil::write_file(d / "A.LZH", a.substr(0, k));
    ::mkdir((d / "OUT").c_str(), 0755);
    Result r = expak(d.path, "A.LZH");
    size_t complete = 0;
    while (complete < sp.size() && sp[complete].end <= k) ++complete;
    std::string f;
    if (r.timed_out || r.status < 0 || r.status > 2) f = "status " + std::to_string(r.status);
    for (size_t m = 0; m < files.size() && f.empty(); ++m) {
      std::string path = d / ("OUT/" + files[m].first);
      if (m < complete && testutil::read_file(path) != files[m].second) f = files[m].first + " damaged";
      if (m == complete && testutil::exists(path) && testutil::read_file(path) != files[m].second &&
          r.out.find("CRC err") == std::string::npos)
        f = files[m].first + " damaged without a report";
      if (m == 2 && complete == 2 && k >= sp[2].data && testutil::exists(path))
        f = "partial stored member left";
    }
    if (!f.empty()) {
      std::lock_guard<std::mutex> g(mu);
      faults.push_back("cut at " + std::to_string(k) + ": " + f + " / " + r.err);
    }
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " cuts broke an invariant, the first: " << faults[0];
}

// ---- one byte changed, anywhere ----

TEST(FaultFlipped, EveryByteOfHeadersAndData) {
  NEED_PROGRAMS();
  Small s;
  ASSERT_TRUE(s.ok);
  std::vector<hostile::Span> sp = hostile::spans(s.bytes);
  std::mutex mu;
  std::vector<std::string> faults;
  const unsigned char flips[] = {0x01, 0x80, 0xFF};
  hostile::parallel(s.bytes.size() * 3, [&](size_t j) {
    size_t k = j / 3;
    std::string bad = s.bytes;
    bad[k] = static_cast<char>(bad[k] ^ flips[j % 3]);
    TempDir d;
    testutil::write_file(d / "A.LZH", bad);
    ::mkdir((d / "OUT").c_str(), 0755);
    Result r = expak(d.path, "A.LZH");
    size_t complete = 0;  // members wholly before the changed byte
    while (complete < sp.size() && sp[complete].end <= k) ++complete;
    std::string f = check_run(s, d, r, complete);
    // Nothing lands outside the base directory.
    if (f.empty()) {
      std::vector<std::string> top = hostile::tree(d.path);
      for (const std::string& p : top)
        if (p != "A.LZH" && p != "OUT" && p.rfind("OUT/", 0) != 0) f = "written outside: " + p;
    }
    if (!f.empty()) {
      std::lock_guard<std::mutex> g(mu);
      faults.push_back("byte " + std::to_string(k) + " ^ " + std::to_string(flips[j % 3]) + ": " + f);
    }
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " changed bytes broke an invariant, the first: "
                              << faults[0];
}

// ---- a full disk ----

// Every file the run writes is limited to 50 bytes (through dosrun), as a
// disk that fills stops it: the first member fits, the second does not.
// (A link to /dev/full where the member goes is no full disk: the layer
// replaces such a link with a file of its own.)
TEST(FaultDiskFull, WriteFailsForStoredAndDecodedMembersSmallAndLarge) {
  NEED_PROGRAMS();
#ifndef DOSRUN_BIN
  GTEST_SKIP() << "dosrun is not built";
#else
  for (const char* method : {"lh0", "lh1", "lz5"}) {
    for (size_t size : {size_t{100}, size_t{10000}}) {
      SCOPED_TRACE(std::string(method) + " of " + std::to_string(size) + " bytes");
      TempDir d;
      std::string first = hostile::member({"FIRST.TXT", "restored before the disk filled\n"});
      std::string big = hostile::packed_member("BIG.DAT", sample(size, 7), method);
      ASSERT_FALSE(big.empty());
      testutil::write_file(d / "A.LZH", first + big + '\0');
      ::mkdir((d / "OUT").c_str(), 0755);
      Result r = hostile::spawn({DOSRUN_BIN, "-fsize", "50", EXPAK_BIN, "30", "20", "14", "1", "15", "A.LZH",
                                 "C:\\OUT\\"},
                                {"DOSDRIVE_C=" + d.path}, d.path);
      EXPECT_NE(r.out.find("dosrun: status=2 "), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "\nCan't write file : 'C:\\OUT\\BIG.DAT'\n");
      EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
      EXPECT_EQ(testutil::read_file(d / "OUT/FIRST.TXT"), "restored before the disk filled\n");
    }
  }
#endif
}

// A real file system that fills: a 64 KiB tmpfs, in a mount namespace of
// the run's own (root only).  The listing is taken inside the namespace.
TEST(FaultDiskFull, SmallTmpfsFillsDuringEveryMethod) {
  NEED_PROGRAMS();
  if (geteuid() != 0 || !testutil::have_program("unshare")) GTEST_SKIP() << "needs root and unshare";
  for (const char* method : {"lh0", "lh1", "lz5"}) {
    SCOPED_TRACE(method);
    TempDir d;
    std::string first = hostile::member({"FIRST.TXT", std::string(30000, 'f')});
    std::string big = hostile::packed_member("BIG.DAT", sample(200000, 8), method);
    ASSERT_FALSE(big.empty());
    testutil::write_file(d / "A.LZH", first + big + '\0');
    ::mkdir((d / "OUT").c_str(), 0755);
    std::string q = testutil::shell_quote(d.path);
    std::string script = "mount -t tmpfs -o size=64k tmpfs " + q + "/OUT || exit 99; " +
                         testutil::shell_quote(EXPAK_BIN) + " 30 20 14 1 15 A.LZH 'C:\\OUT\\' >" + q +
                         "/out 2>" + q + "/err; echo $? >" + q + "/status; ls -A " + q + "/OUT >" + q +
                         "/listing; cp " + q + "/OUT/FIRST.TXT " + q + "/first";
    Result r = hostile::spawn({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                              {"DOSDRIVE_C=" + d.path}, d.path, 120);
    if (r.status == 99) GTEST_SKIP() << "tmpfs cannot be mounted here";
    EXPECT_EQ(testutil::read_file(d / "status"), "2\n");
    EXPECT_EQ(testutil::read_file(d / "err"), "\nCan't write file : 'C:\\OUT\\BIG.DAT'\n");
    EXPECT_EQ(testutil::read_file(d / "listing"), "FIRST.TXT\n");
    EXPECT_EQ(testutil::read_file(d / "first"), std::string(30000, 'f'));
  }
}

// ---- a destination that cannot be written ----

// A read-only file system (a read-only bind mount in a namespace of the
// run's own): root's permissions do not help there.
TEST(FaultReadOnly, DestinationOnAReadOnlyFileSystem) {
  NEED_PROGRAMS();
  if (geteuid() != 0 || !testutil::have_program("unshare")) GTEST_SKIP() << "needs root and unshare";
  TempDir d;
  testutil::write_file(d / "A.LZH", hostile::member({"F.TXT", "f\n"}) + hostile::member({"SUB\\G.TXT", "g\n"}) + '\0');
  ::mkdir((d / "OUT").c_str(), 0755);
  std::string q = testutil::shell_quote(d.path);
  for (const char* sw : {"", "-xm"}) {
    SCOPED_TRACE(*sw ? sw : "no switch");
    std::string script = "mount --bind " + q + "/OUT " + q + "/OUT && mount -o remount,bind,ro " + q +
                         "/OUT || exit 99; " + testutil::shell_quote(EXPAK_BIN) +
                         " 30 20 14 1 15 A.LZH 'C:\\OUT\\' " + sw + " >" + q + "/out 2>" + q +
                         "/err; echo $? >" + q + "/status";
    Result r = hostile::spawn({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                              {"DOSDRIVE_C=" + d.path}, d.path, 60);
    if (r.status == 99) GTEST_SKIP() << "no read-only bind mount here";
    EXPECT_EQ(testutil::read_file(d / "status"), "2\n");
    std::string err = testutil::read_file(d / "err");
    EXPECT_TRUE(err == "\nCan't create file : 'C:\\OUT\\F.TXT'\n" ||
                err == "\nRead only! : 'C:\\OUT\\F.TXT'\n")
        << err;
    EXPECT_TRUE(hostile::tree(d / "OUT").empty());
  }
}

// A destination directory without write permission, for a user who is not
// root (root is dropped with setpriv when it is available).
TEST(FaultReadOnly, DestinationWithoutWritePermission) {
  NEED_PROGRAMS();
  TempDir d;
  testutil::write_file(d / "A.LZH", hostile::member({"F.TXT", "f\n"}) + '\0');
  ::mkdir((d / "OUT").c_str(), 0555);
  std::vector<std::string> argv = {EXPAK_BIN, "30", "20", "14", "1", "15", "A.LZH", "C:\\OUT\\"};
  if (geteuid() == 0) {
    if (!testutil::have_program("setpriv")) GTEST_SKIP() << "root without setpriv";
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ::chmod(d.path.c_str(), 0777);
  ::chmod((d / "A.LZH").c_str(), 0644);
  Result r = hostile::spawn(argv, {"DOSDRIVE_C=" + d.path}, d.path, 60);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(r.err == "\nCan't create file : 'C:\\OUT\\F.TXT'\n" || r.err == "\nRead only! : 'C:\\OUT\\F.TXT'\n")
      << r.err;
  EXPECT_FALSE(testutil::exists(d / "OUT/F.TXT"));
}

// ---- Ctrl-C at many moments ----

// Stored, -lh1- and -lz5- members of several sizes; Ctrl-Break arrives at
// the Nth service call of the run (DOSBREAK_AT=N, as SIGINT from outside
// would bring it then), for every N from the first call to one past the
// last, so every build on every machine sees the same moments.  At every
// moment: status 2 with "Ctrl-break pressed" (or, before the program took
// Ctrl-Break over, the end by SIGINT with nothing written); every file
// there is complete; the files there are those of the members before the
// one being written.  Only a break past the last call lets the run finish.
TEST(FaultInterrupt, CtrlCAtManyMomentsOfAnExtraction) {
  NEED_PROGRAMS();
  static const char* const METHODS[] = {"", "lh1", "lz5"};  // "": stored, as the member is written
  static const size_t SIZES[] = {9000, 0, 4096, 13000, 1, 6000};
  std::vector<std::pair<std::string, std::string>> files;
  std::string a;
  for (int i = 0; i < 12; ++i) {
    std::string name = "M" + std::to_string(i) + ".DAT";
    files.push_back({name, sample(SIZES[i % 6], 100 + i)});
    const char* m = METHODS[i % 3];
    std::string chunk = *m ? hostile::packed_member(name, files.back().second, m)
                           : hostile::member({name, files.back().second});
    ASSERT_FALSE(chunk.empty());
    a += chunk;
  }
  a += '\0';
  auto run = [&](long at, TempDir& d) {
    testutil::write_file(d / "A.LZH", a);
    ::mkdir((d / "OUT").c_str(), 0755);
    return hostile::spawn({EXPAK_BIN, "30", "20", "14", "1", "15", "A.LZH", "C:\\OUT\\"},
                          {"DOSDRIVE_C=" + d.path, "DOSBREAK_AT=" + std::to_string(at)}, d.path, 60);
  };
  // The run's last service call: a break past it lets the run finish.
  long lo = 0, hi = 64;  // lo is interrupted (0: not tried), hi finishes
  for (;;) {
    TempDir d;
    Result r = run(hi, d);
    ASSERT_FALSE(r.timed_out);
    if (r.status == 0) break;
    ASSERT_LT(hi, 1L << 20) << "no run finished: " << r.status << r.err;
    lo = hi;
    hi *= 2;
  }
  while (hi - lo > 1) {
    long mid = (lo + hi) / 2;
    TempDir d;
    (run(mid, d).status == 0 ? hi : lo) = mid;
  }
  const long last = lo;
  ASSERT_GT(last, 20) << "too few service calls to say anything";
  std::mutex mu;
  std::vector<std::string> faults;
  hostile::parallel(static_cast<size_t>(last) + 1, [&](size_t i) {
    long at = static_cast<long>(i) + 1;
    TempDir d;
    Result r = run(at, d);
    std::string f;
    bool early = r.status == 128 + SIGINT && hostile::tree(d / "OUT").empty();
    if (r.timed_out) f = "hung";
    // (A break after the archive's closing newline follows that newline.)
    else if (r.status == 2 && r.err != "\nCtrl-break pressed\n" && r.err != "\n\nCtrl-break pressed\n")
      f = "status 2 with " + r.err;
    else if (r.status == 0 && at <= last) f = "finished, though the break came before the end";
    else if (r.status != 2 && r.status != 0 && !early) f = "status " + std::to_string(r.status);
    bool gap = false;
    for (auto& [n, data] : files) {
      std::string p = d / ("OUT/" + n);
      if (!testutil::exists(p)) {
        gap = true;
        continue;
      }
      if (gap && f.empty()) f = n + " there though a member before it is not";
      if (testutil::read_file(p) != data && f.empty()) f = n + " incomplete";
    }
    if (r.status == 0 && gap && f.empty()) f = "finished without every member";
    std::lock_guard<std::mutex> g(mu);
    if (!f.empty()) faults.push_back("break at call " + std::to_string(at) + ": " + f);
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " moments broke an invariant, the first: " << faults[0];
}

// Ctrl-C typed in a real terminal (tmux sends it to the foreground group)
// at a few moments of an extraction: the terminal's settings are those it
// had, and what is on disk holds only whole members.
TEST(FaultInterrupt, CtrlCTypedInATerminalAtSeveralMoments) {
  NEED_PROGRAMS();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  // Members of noise packed with -lh1-: the slowest to decode of all (and
  // quick to pack), so that the key, however late tmux delivers it, comes
  // while members are restored.
  std::vector<std::pair<std::string, std::string>> files;
  std::string a;
  for (int i = 0; i < 30; ++i) {
    std::string name = "M" + std::to_string(i) + ".DAT";
    std::string noise(256 << 10, '\0');
    uint32_t x = 300 + i;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    files.push_back({name, noise});
    a += hostile::packed_member(name, files.back().second, "lh1");
  }
  a += '\0';
  int broke = 0;
  for (int ms : {0, 10, 40}) {
    SCOPED_TRACE("Ctrl-C after " + std::to_string(ms) + " ms");
    TempDir d, io;
    testutil::write_file(d / "A.LZH", a);
    ::mkdir((d / "OUT").c_str(), 0755);
    // The shell survives the key (a trap); expak gets the default action.
    // A key that comes after expak has ended (a fast machine restores all
    // of it first) must not stop the stty that reads the settings back:
    // from there on the key is ignored.
    std::string script = "trap : INT; stty -g > " + io / "before" + "; touch " + io / "started" + "; " +
                         testutil::shell_quote(EXPAK_BIN) + " 30 20 14 1 15 A.LZH 'C:\\OUT\\'; echo $? > " +
                         io / "status" + "; trap '' INT; stty -g > " + io / "after";
    testutil::Tmux t;
    ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.path}, d.path));
    for (int i = 0; i < 1000 && !testutil::exists(io / "started"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The moments count from the first member on disk: the extractor has
    // taken Ctrl-Break over by then, however fast or loaded the machine is.
    for (int i = 0; i < 2000 && !testutil::exists(d / "OUT/M0.DAT"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    t.keys({"C-c"});
    for (int i = 0; i < 2000 && testutil::read_file(io / "after").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string st = testutil::read_file(io / "status");
    EXPECT_TRUE(st == "2\n" || st == "0\n" || st == "130\n") << st;
    broke += st == "2\n";
    ASSERT_FALSE(testutil::read_file(io / "before").empty());
    EXPECT_EQ(testutil::read_file(io / "after"), testutil::read_file(io / "before"));
    bool gap = false;
    for (auto& [n, data] : files) {
      std::string p = d / ("OUT/" + n);
      if (!testutil::exists(p)) {
        gap = true;
        continue;
      }
      EXPECT_FALSE(gap) << n << " there though a member before it is not";
      EXPECT_TRUE(testutil::read_file(p) == data) << n << " is not whole";
    }
  }
  if (broke < 1) GTEST_SKIP() << "no run was interrupted while it restored: the timing says nothing";
}

// ---- termination and hangup ----

// A stored member of `size` bytes (256 MiB unless told otherwise; the
// archive is sparse) that takes a while to write.
std::string big_stored_archive(const std::string& path, uint32_t size = 256u << 20) {
  Mem m{"BIG.DAT", ""};
  m.pacsize = m.orgsize = size;
  std::string first = hostile::member({"FIRST.TXT", "restored before\n"});
  // The data are the zeros of a hole; their CRC is 0, as that of no data.
  std::string h = hostile::member(m);
  testutil::write_file(path, first + h);
  if (truncate(path.c_str(), static_cast<off_t>(first.size() + h.size() + size + 1)) != 0) return "";
  return path;
}

// Whether a process of the process group pgid still runs (a zombie that
// waits to be reaped does not count), from /proc.
bool group_running(pid_t pgid) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read (ESRCH): its
    // stat then reads as empty.
    const std::string st = testutil::read_file(e.path() / "stat");
    size_t k = st.rfind(')');
    if (k == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(st.c_str() + k + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == pgid &&
        state != 'Z')
      return true;
  }
  return false;
}

bool wait_size(const std::string& path, off_t n, double seconds) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
       std::chrono::steady_clock::now() < end;) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// SIGTERM and SIGHUP end an extraction like Ctrl-Break: the member being
// written is not left behind half-written (it would pass for a restored
// file), what was restored before stays.
TEST(FaultSignals, TermAndHupRemoveThePartialMember) {
  NEED_PROGRAMS();
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d;
    ASSERT_FALSE(big_stored_archive(d / "A.LZH").empty());
    ::mkdir((d / "OUT").c_str(), 0755);
    bool grew = false;
    Result r = expak(d.path, "A.LZH", {}, [&](pid_t pid) {
      grew = wait_size(d / "OUT/BIG.DAT", 1 << 20, 30);
      kill(pid, sig);
    });
    ASSERT_TRUE(grew);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
    EXPECT_EQ(testutil::read_file(d / "OUT/FIRST.TXT"), "restored before\n");
  }
}

// Signals a write raises, in a real terminal: expak's standard output a
// pipe whose reader has gone (SIGPIPE: the notes to it are lost, the run
// goes on), and a file size limit that a member passes (SIGXFSZ: the
// write fails as on a full disk, error 14, the partial member removed).
// Either way the terminal's settings (stty -g) are those it had before.
TEST(FaultSignals, WritesThatRaiseSignalsTakeTheWriteErrorPath) {
  NEED_PROGRAMS();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  struct Case {
    const char* what;
    std::string shell;  // runs EXPAK (the command) its own way
    int status;
  } cases[] = {
      {"standard output to a pipe nobody reads", "EXPAK | true", 0},
      {"a file size limit (ulimit -f)", "ulimit -f 1024; EXPAK", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d, io;
    ::mkdir((d / "OUT").c_str(), 0755);
    // A member that waits at the directory question (by then the pipe's
    // reader is gone), one whose unknown method writes a note to the
    // standard output, a big one, and one after it.
    Mem big{"BIG.DAT", std::string(4 << 20, 'b')};
    testutil::write_file(d / "A.LZH", hostile::member({"SUB\\FIRST.TXT", "first\n"}) +
                                          hostile::member({"NOTE.TXT", "x", "-lh9-"}) + hostile::member(big) +
                                          hostile::member({"LAST.TXT", "last\n"}) + '\0');
    std::string cmd = testutil::shell_quote(EXPAK_BIN) + " 30 20 14 1 15 -x A.LZH 'C:\\OUT\\'";
    std::string run = c.shell;
    run.replace(run.find("EXPAK"), 5, "(" + cmd + "; echo $? > " + io / "status" + ")");
    std::string script = "stty -g > " + io / "before" + "; " + run + "; stty -g > " + io / "after";
    testutil::Tmux t;
    ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.path}, d.path));
    EXPECT_TRUE(t.wait_for("Make directory?")) << t.capture();
    t.keys({"y"});
    for (int i = 0; i < 1000 && testutil::read_file(io / "after").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testutil::read_file(io / "status"), std::to_string(c.status) + "\n") << t.capture();
    EXPECT_FALSE(testutil::read_file(io / "before").empty());
    EXPECT_EQ(testutil::read_file(io / "after"), testutil::read_file(io / "before"));
    EXPECT_EQ(testutil::read_file(d / "OUT/SUB/FIRST.TXT"), "first\n");
    if (c.status == 0) {
      EXPECT_TRUE(testutil::read_file(d / "OUT/BIG.DAT") == big.data);
      EXPECT_EQ(testutil::read_file(d / "OUT/LAST.TXT"), "last\n");
    } else {
      EXPECT_TRUE(t.wait_for("Can't write file : 'C:\\OUT\\BIG.DAT'", 5)) << t.capture();
      EXPECT_FALSE(testutil::exists(d / "OUT/BIG.DAT"));
      EXPECT_FALSE(testutil::exists(d / "OUT/LAST.TXT"));
    }
  }
}

// The installer, in a real terminal, gets SIGTERM or SIGHUP while it waits
// in its dialogue: it ends by that signal and the terminal's settings are
// those it had before.
TEST(FaultSignals, InstallerTerminatedInItsDialogueGivesTheTerminalBack) {
#ifndef INSTALL_BIN
  GTEST_SKIP() << "install is not built";
#else
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d, io;
    ::mkdir((d / "DIST").c_str(), 0755);
    testutil::write_file(d / "DIST/install.cmd", "DEMO\r\nC:\\DEMO\r\n0\r\n\r\n\r\n:EXP\r\n:\r\n");
    std::string inner = "echo $$ > " + io / "pid" + "; exec " + testutil::shell_quote(INSTALL_BIN);
    std::string script = "trap : TERM HUP; stty -g > " + io / "before" + "; sh -c " +
                         testutil::shell_quote(inner) + "; echo $? > " + io / "status" + "; stty -g > " +
                         io / "after";
    testutil::Tmux t;
    ASSERT_TRUE(t.start({"sh", "-c", script}, {"DOSDRIVE_C=" + d.path, "DOSDRIVE_D=" + d / "DIST"},
                        d / "DIST"));
    ASSERT_TRUE(t.wait_for("Use the default path", 20)) << t.capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it waits for a key now
    pid_t pid = std::stoi(testutil::read_file(io / "pid"));
    kill(pid, sig);
    for (int i = 0; i < 1000 && testutil::read_file(io / "after").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testutil::read_file(io / "status"), std::to_string(128 + sig) + "\n");
    ASSERT_FALSE(testutil::read_file(io / "before").empty());
    EXPECT_EQ(testutil::read_file(io / "after"), testutil::read_file(io / "before"));
  }
#endif
}

#ifdef INSTALL_BIN
// A distribution in d/DIST whose one archive holds a stored member of 1 GiB
// (so that a signal surely comes while it is written), restored by its own
// copy of expak into C:\DEMO (d/C): false when it cannot be made.
bool big_install_dist(const TempDir& d) {
  ::mkdir((d / "DIST").c_str(), 0755);
  ::mkdir((d / "C").c_str(), 0755);
  if (big_stored_archive(d / "DIST/BIG.LZH", 1u << 30).empty()) return false;
  std::error_code ec;
  std::filesystem::copy_file(EXPAK_BIN, d / "DIST/expak", ec);
  if (ec || ::chmod((d / "DIST/expak").c_str(), 0755) != 0) return false;
  testutil::write_file(d / "DIST/install.cmd",
                       "DEMO\r\nC:\\DEMO\r\n0\r\n\r\n\r\n:EXP\r\n30 20 14 1 15 BIG.LZH\r\n:\r\n");
  return true;
}
#endif

// The terminal hangs up (SIGHUP to the foreground group) or the group is
// terminated while the installer's extractor writes a large member: both
// programs end, the terminal's settings are given back.
TEST(FaultSignals, InstallerAndExtractorEndedTogetherDuringExtraction) {
#ifndef INSTALL_BIN
  GTEST_SKIP() << "install is not built";
#else
  NEED_PROGRAMS();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d, io;
    ASSERT_TRUE(big_install_dist(d));
    // The launcher shell runs the installer as a job of its own (its process
    // group, the terminal's foreground group) and survives the signal (its
    // trap is not inherited); the signal goes to the job's whole group, as a
    // hangup reaches the foreground group.
    std::string inner = "echo $$ > " + io / "pgid" + "; exec " + testutil::shell_quote(INSTALL_BIN);
    std::string script = "set -m; trap : TERM HUP; stty -g > " + io / "before" + "; sh -c " +
                         testutil::shell_quote(inner) + "; echo $? > " + io / "status" +
                         "; sleep 0.3; stty -g > " + io / "after";
    testutil::Tmux t;
    ASSERT_TRUE(t.start({"sh", "-c", script},
                        {"DOSDRIVE_C=" + d / "C", "DOSDRIVE_D=" + d / "DIST", "PATH=/usr/bin:/bin"},
                        d / "DIST"));
    ASSERT_TRUE(t.wait_for("Use the default path", 20)) << t.capture();
    t.keys({"y"});
    ASSERT_TRUE(t.wait_for("Proceed install", 20)) << t.capture();
    t.keys({"y"});
    ASSERT_TRUE(wait_size(d / "C/DEMO/BIG.DAT", 1 << 20, 30)) << t.capture();
    pid_t pgid = std::stoi(testutil::read_file(io / "pgid"));
    kill(-pgid, sig);
    for (int i = 0; i < 1000 && testutil::read_file(io / "after").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testutil::read_file(io / "status"), std::to_string(128 + sig) + "\n");
    ASSERT_FALSE(testutil::read_file(io / "before").empty());
    EXPECT_EQ(testutil::read_file(io / "after"), testutil::read_file(io / "before"));
    // The extractor cleaned up as on Ctrl-Break: once nothing of the job
    // runs any more, its partial member is gone (and nothing can write it).
    for (int i = 0; i < 1000 && group_running(pgid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(group_running(pgid));
    EXPECT_FALSE(testutil::exists(d / "C/DEMO/BIG.DAT"));
  }
#endif
}

// The installer is ended by a signal in the moment it has started its
// extractor and does not yet wait for it (DOSSPAWN_RAISE brings that moment
// on every run): the extractor ends with it, before the installer does,
// instead of restoring the archive on its own.
TEST(FaultSignals, InstallerEndedAsItsExtractorStartsEndsIt) {
#ifndef INSTALL_BIN
  GTEST_SKIP() << "install is not built";
#else
  NEED_PROGRAMS();
  if (!testutil::have_program("tmux")) GTEST_SKIP() << "no tmux";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d, io;
    ASSERT_TRUE(big_install_dist(d));
    std::string inner = "echo $$ > " + io / "pgid" + "; exec " + testutil::shell_quote(INSTALL_BIN);
    std::string script = "set -m; trap : TERM HUP; sh -c " + testutil::shell_quote(inner) + "; echo $? > " +
                         io / "status";
    testutil::Tmux t;
    ASSERT_TRUE(t.start({"sh", "-c", script},
                        {"DOSDRIVE_C=" + d / "C", "DOSDRIVE_D=" + d / "DIST", "PATH=/usr/bin:/bin",
                         "DOSSPAWN_RAISE=" + std::to_string(sig)},
                        d / "DIST"));
    ASSERT_TRUE(t.wait_for("Use the default path", 20)) << t.capture();
    t.keys({"y"});
    ASSERT_TRUE(t.wait_for("Proceed install", 20)) << t.capture();
    t.keys({"y"});
    for (int i = 0; i < 1000 && testutil::read_file(io / "status").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(testutil::read_file(io / "status"), std::to_string(128 + sig) + "\n") << t.capture();
    // Ended and waited for before the installer ended: nothing of the job
    // runs once the installer's status is known.
    pid_t pgid = std::stoi(testutil::read_file(io / "pgid"));
    EXPECT_FALSE(group_running(pgid));
    for (int i = 0; i < 300 && group_running(pgid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(testutil::exists(d / "C/DEMO/BIG.DAT"));
  }
#endif
}

}  // namespace
