// SPDX-License-Identifier: MIT
// One restore's place, resolved once: what it finds and writes stays true
// when the destination changes between two files, behind the layer's back
// or by the layer itself, as the path-based services would see it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "dos/fs/dest.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "tests/dos_fixture.h"

namespace {

class Dest : public DriveC {
 protected:
  // Restores `data` to dospath through a Dest, as the extractor does;
  // returns the DOS error of the create.
  int restore(const char* dospath, const std::string& data = "new") {
    dest.resolve(dospath);
    int err = -1;
    dos::Stream* s = dest.create(&err);
    if (!s) return err;
    dos::swrite(data.data(), data.size(), s);
    EXPECT_EQ(dos::set_fattr(s->handle, dos::FA_ARCH), dos::E_OK);
    EXPECT_EQ(dos::sclose(s), dos::E_OK);
    return dos::E_OK;
  }
  std::set<std::string> names(const std::string& rel) {
    std::set<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(c / rel)) n.insert(e.path().filename());
    return n;
  }
  static void tick() { ::usleep(30000); }  // a change in a later clock tick moves the stamp
  dos::Dest dest;
};

// Files made one after the other in one directory, with changes between
// them: each lands where a fresh resolution of its path would put it.
TEST_F(Dest, EachFileGoesWhereItsPathLeadsNow) {
  mkdir_host("sub");
  ASSERT_EQ(restore("SUB\\A.TXT"), dos::E_OK);
  dest.resolve("SUB\\A.TXT");  // its own file is known at once, in any case
  EXPECT_TRUE(dest.quick());
  EXPECT_TRUE(dest.exists());
  dest.resolve("sub\\a.txt");
  EXPECT_TRUE(dest.exists());

  // Another program makes a file in another case: the next one of that
  // name overwrites it instead of making a second file.
  tick();
  file("sub/b.txt", "theirs");
  ASSERT_EQ(restore("SUB\\B.TXT"), dos::E_OK);
  EXPECT_EQ(names("sub"), (std::set<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(testutil::read_file(c / "sub/b.txt"), "new");

  // ... also at once, within the same clock tick, between two files of
  // the layer's own.
  ASSERT_EQ(restore("SUB\\A2.TXT"), dos::E_OK);
  file("sub/b2.txt", "theirs");
  ASSERT_EQ(restore("SUB\\B2.TXT"), dos::E_OK);
  EXPECT_EQ(testutil::read_file(c / "sub/b2.txt"), "new");
  EXPECT_EQ(names("sub").count("B2.TXT"), 0u);
  ASSERT_EQ(::unlink((c / "sub/A2.TXT").c_str()), 0);
  ASSERT_EQ(::unlink((c / "sub/b2.txt").c_str()), 0);

  // ... or removes one: it is made anew.
  tick();
  ASSERT_EQ(::unlink((c / "sub/b.txt").c_str()), 0);
  ASSERT_EQ(restore("SUB\\B.TXT"), dos::E_OK);
  EXPECT_EQ(names("sub"), (std::set<std::string>{"A.TXT", "B.TXT"}));

  // The directory moved away and another made in its place: the files go
  // into the new one.
  ASSERT_EQ(::rename((c / "sub").c_str(), (c / "old").c_str()), 0);
  mkdir_host("sub");
  ASSERT_EQ(restore("SUB\\C.TXT"), dos::E_OK);
  EXPECT_EQ(names("sub"), (std::set<std::string>{"C.TXT"}));
  EXPECT_EQ(names("old"), (std::set<std::string>{"A.TXT", "B.TXT"}));

  // ... and a link in its place: refused, nothing written where it leads.
  ASSERT_EQ(::rename((c / "sub").c_str(), (c / "gone").c_str()), 0);
  ASSERT_EQ(::symlink((c / "old").c_str(), (c / "sub").c_str()), 0);
  EXPECT_EQ(restore("SUB\\D.TXT"), dos::E_SPECIAL);
  EXPECT_EQ(names("old"), (std::set<std::string>{"A.TXT", "B.TXT"}));

  // A directory of the path missing: not quick, and nothing is found.
  dest.resolve("NONE\\E.TXT");
  EXPECT_FALSE(dest.quick());
  EXPECT_FALSE(dest.exists());
}

// What an entry is, as the steps before the create see it: the file being
// read, a read-only file, a link (never read-only), a device.
TEST_F(Dest, WhatStandsThere) {
  file("in.lzh", "archive");
  file("ro.txt");
  ::chmod((c / "ro.txt").c_str(), 0444);
  file("target.txt");
  ::chmod((c / "target.txt").c_str(), 0444);
  ASSERT_EQ(::symlink((c / "target.txt").c_str(), (c / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((c / "in.lzh").c_str(), (c / "alias.lzh").c_str()), 0);
  int err;
  dos::Stream* in = dos::sopen("IN.LZH", "rb", &err);
  ASSERT_NE(in, nullptr);
  struct Case {
    const char* path;
    bool exists, read_only, is_input;
  } cases[] = {
      {"IN.LZH", true, false, true},
      {"ALIAS.LZH", true, false, true},  // the same file through a link
      {"RO.TXT", true, true, false},
      {"LINK.TXT", true, false, false},  // a link leading to a read-only file
      {"NEW.TXT", false, false, false},
      {"NUL", false, false, false},      // a device, the path-based way
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    dest.resolve(k.path);
    EXPECT_EQ(dest.exists(), k.exists);
    if (k.exists) {
      EXPECT_EQ(dest.read_only(), k.read_only);
    }
    EXPECT_EQ(dest.is_open_at(in->handle), k.is_input);
  }
  dos::sclose(in);
  // The link is replaced, the file it leads to kept.
  ASSERT_EQ(restore("LINK.TXT"), dos::E_OK);
  struct stat st;
  ASSERT_EQ(::lstat((c / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testutil::read_file(c / "target.txt"), "x");
  // A read-only file with no other link is refused, as DOS does.
  EXPECT_EQ(restore("RO.TXT"), dos::E_ACCESS);
}

}  // namespace
