// SPDX-License-Identifier: MIT
// The error routine, the note routine and the reporting open, run in child
// processes so that the exact bytes of both standard streams, the exit status
// and the files left on disk can be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dos/ground/brk.h"
#include "dos/fs/dir.h"
#include "dos/fs/file.h"
#include "expak/expak.h"
#include "tests/expak_child.h"
#include "tests/testutil.h"

using namespace expak;
using expaktest::in_child;

namespace {

TEST(Error, WritesTextAndNameToStderrAndExitsWith2) {
  struct Case {
    int code;
    const char* name;
    const char* want;
  } cases[] = {
      {3, nullptr, "\nNo archive name\n"},
      {5, "X.LZH", "\nArchive not found : 'X.LZH'\n"},
      {16, "/srv/out/", "\nInvalid switch : '/srv/out/'\n"},
      {17, nullptr, "\nCtrl-break pressed\n"},
      {23, "C:\\DEMO\\SUB", "\nFailed in making directory : 'C:\\DEMO\\SUB'\n"},
      // The text is data, never a format: its %s stays as it is.
      {20, nullptr, "\nExtension of archive(%s) is not '.LZH'. May cotinue process? [Y/N] \n"},
      {11, "%s%n", "\nNo file found : '%s%n'\n"},
      {26, "A.LZH", "\nDamaged header, its data beyond 4 GiB : 'A.LZH'\n"},  // the first past the table
      {99, nullptr, "\nUnknown error\n"},  // a number outside both
      {-1, "N", "\nUnknown error : 'N'\n"},
  };
  for (const auto& c : cases) {
    auto r = in_child([&] { error(c.code, c.name); });
    EXPECT_EQ(r.status, 2) << c.code;
    EXPECT_EQ(r.err, c.want) << c.code;
    EXPECT_EQ(r.out, "") << c.code;
  }
}

TEST(Error, DeletesOnlyThePartlyWrittenMemberAndClosesTheArchive) {
  testutil::TempDir d;
  testutil::write_file(d / "EARLIER.TXT", "restored before");
  testutil::write_file(d / "ARC.LZH", std::string(100, 'a'));
  auto r = in_child(
      [] {
        int e = 0;
        file1 = dos::sopen("ARC.LZH", "rb", &e);
        file3 = dos::sopen("PART.TXT", "wb", &e);
        if (!file1 || !file3) return 10;
        std::string data(10000, 'p');  // more than a buffer: part of it is on disk
        dos::swrite(data.data(), data.size(), file3);
        std::strcpy(pathname, "PART.TXT");
        error(14, pathname);
      },
      d.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nCan't write file : 'PART.TXT'\n");
  EXPECT_FALSE(testutil::exists(d / "PART.TXT"));
  EXPECT_EQ(testutil::read_file(d / "EARLIER.TXT"), "restored before");
  EXPECT_TRUE(testutil::exists(d / "ARC.LZH"));
}

TEST(Error, LeavesFilesAloneWhenNoMemberIsOpen) {
  // pathname still names the last member restored; with file3 closed that
  // file is finished and must stay.
  testutil::TempDir d;
  testutil::write_file(d / "DONE.TXT", "complete");
  auto r = in_child(
      [] {
        std::strcpy(pathname, "DONE.TXT");
        file3 = nullptr;
        error(11);
      },
      d.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nNo file found\n");
  EXPECT_EQ(testutil::read_file(d / "DONE.TXT"), "complete");
}

TEST(Error, AMemberWrittenToTheConsoleDeviceDeletesNoFile) {
  // A member stored as CON goes to the console; a host file of that name in
  // the directory is not the member and must stay.
  testutil::TempDir d;
  testutil::write_file(d / "CON", "a host file named CON");
  auto r = in_child(
      [] {
        int e = 0;
        file3 = dos::sopen("CON", "wb", &e);
        if (!file3) return 10;
        std::strcpy(pathname, "CON");
        error(14, pathname);
      },
      d.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nCan't write file : 'CON'\n");
  EXPECT_EQ(testutil::read_file(d / "CON"), "a host file named CON");
}

TEST(Error, CtrlBreakDuringTheCleanUpWritesOneReportAndStillDeletes) {
  // Ctrl-C pressed just before the error routine starts: the break is pending
  // and the handler (which reports error 17) would run from the next service
  // call of the clean-up.
  testutil::TempDir d;
  auto r = in_child(
      [] {
        int e = 0;
        file3 = dos::sopen("PART.TXT", "wb", &e);
        if (!file3) return 10;
        dos::swrite("abc", 3, file3);
        std::strcpy(pathname, "PART.TXT");
        dos::set_cbrk(1);
        dos::set_break_handler([] { error(17); });
        kill(getpid(), SIGINT);  // recorded by the host layer, acted on later
        error(14, pathname);
      },
      d.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nCan't write file : 'PART.TXT'\n");
  EXPECT_FALSE(testutil::exists(d / "PART.TXT"));
}

TEST(Message, WritesNoteToStdoutAndReturns) {
  struct Case {
    const char *p, *q, *want;
  } cases[] = {
      {"File table overflow. ignore", "ABC", "File table overflow. ignore : 'ABC'\n"},
      {"CRC err", nullptr, "CRC err\n"},
      {"100% %s", "%d", "100% %s : '%d'\n"},  // texts are data, not formats
  };
  for (const auto& c : cases) {
    auto r = in_child([&] {
      message(c.p, c.q);
      return 7;  // message returned
    });
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }
}

TEST(EFopen, ReturnsTheStreamOrReportsWithTheRightNumber) {
  testutil::TempDir d;
  testutil::write_file(d / "HERE.LZH", "data");
  ASSERT_EQ(mkdir((d / "ADIR").c_str(), 0755), 0);
  testutil::write_file(d / "RO.TXT", "keep");
  ASSERT_EQ(chmod((d / "RO.TXT").c_str(), 0444), 0);  // DOS read-only, root included
  struct Case {
    const char *name, *mode;
    int errID;
    int status;
    const char* err;
  } cases[] = {
      {"HERE.LZH", "rb", 5, 0, ""},
      {"NOSUCH.LZH", "rb", 5, 2, "\nArchive not found : 'NOSUCH.LZH'\n"},
      {"NODIR\\X.LZH", "rb", 5, 2, "\nArchive not found : 'NODIR\\X.LZH'\n"},
      {"NOSUCH.TXT", "rb", 13, 2, "\nCan't read file : 'NOSUCH.TXT'\n"},
      // Access denied gives 25 whatever number the caller gave.
      {"ADIR", "rb", 5, 2, "\nRead only! : 'ADIR'\n"},  // DOS opens no directory
      {"RO.TXT", "wb", 12, 2, "\nRead only! : 'RO.TXT'\n"},
  };
  for (const auto& c : cases) {
    auto r = in_child(
        [&] {
          dos::Stream* s = e_fopen(c.name, c.mode, c.errID);
          int ch = dos::sgetc(s);
          dos::sclose(s);
          return ch == 'd' ? 0 : 9;
        },
        d.path);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  EXPECT_EQ(testutil::read_file(d / "RO.TXT"), "keep");
}

}  // namespace
