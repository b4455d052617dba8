// SPDX-License-Identifier: MIT
// The extractor against a destination prepared beforehand and archives made
// by hand, run as a process on a real drive: links and special files where
// members go, names from the root on the host's root drive, a member named
// like the archive, members whose packed data ends too early, and names
// that try to reach a redirected output or a parent directory.
//
// What must hold in every case: nothing outside the base directory changes
// (contents, mode, time stamp and extended attribute of every entry there,
// decoys placed for the purpose, the archive itself), nothing is made
// there, and the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The layer's headers before <fcntl.h> (in hostile_util.h): O_RDWR is a
// macro there.
#include "tests/plain_decode.h"
#include "tests/hostile_util.h"
#include "tests/testutil.h"

namespace {

using hostile::Mem;
using hostile::Result;
using testutil::TempDir;

const char* const DOSATTRIB = "user.DOSATTRIB";

std::string xattr_of(const std::string& p) {
  char v[256];
  ssize_t n = ::lgetxattr(p.c_str(), DOSATTRIB, v, sizeof v);
  return n < 0 ? "-" : std::string(v, static_cast<size_t>(n));
}

// Drive C: with the base directory C:\IN\OUT\ and, outside it, C:\ELSE
// holding decoys: a file, a read-only file (attributes 21h, as a member
// may carry), a directory with a file in it.  Each decoy has a mode, a
// time stamp and a user.DOSATTRIB of its own.
struct Dest {
  TempDir c;
  Dest() {
    for (const char* d : {"IN", "IN/OUT", "ELSE", "ELSE/DIR"}) ::mkdir((c / d).c_str(), 0755);
    decoy("ELSE/DECOY.TXT", "decoy\n", 0644, "0x20");
    decoy("ELSE/RO.TXT", "read-only decoy\n", 0444, "0x21");
    decoy("ELSE/DIR/INNER.TXT", "inner decoy\n", 0640, "0x22");
    for (const char* d : {"ELSE/DIR", "ELSE", "IN"}) stamp(d);
  }
  void stamp(const std::string& rel) {
    struct timespec ts[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (c / rel).c_str(), ts, AT_SYMLINK_NOFOLLOW);
  }
  void decoy(const std::string& rel, const std::string& data, mode_t mode, const char* attr) {
    testutil::write_file(c / rel, data);
    ::setxattr((c / rel).c_str(), DOSATTRIB, attr, std::strlen(attr), 0);
    ::chmod((c / rel).c_str(), mode);
    stamp(rel);
  }
  // Every entry of the drive but the base directory's contents (the
  // archive is taken wherever it lies): kind, contents or link target,
  // mode, modification time and extended attribute.
  std::map<std::string, std::string> outside() const {
    std::map<std::string, std::string> m;
    for (const std::string& rel : hostile::tree(c.path)) {
      if (rel.rfind("IN/OUT/", 0) == 0 && rel != "IN/OUT/A.LZH") continue;
      std::string p = c / rel;
      struct stat st;
      if (::lstat(p.c_str(), &st) != 0) continue;
      std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec) + " " + xattr_of(p);
      if (S_ISREG(st.st_mode)) d += " " + testutil::read_file(p);
      if (S_ISLNK(st.st_mode)) d += " -> " + std::filesystem::read_symlink(p).string();
      if (rel == "IN/OUT") d = xattr_of(p);  // the base directory: only its attributes count
      m[rel] = d;
    }
    return m;
  }
  Result expak(const std::string& arc, const std::vector<std::string>& sw = {},
               const std::string& where = "A.LZH") {
    if (!testutil::exists(c / where) || testutil::read_file(c / where) != arc) testutil::write_file(c / where, arc);
    std::vector<std::string> argv = {EXPAK_BIN, "30", "20", "14", "1", "15"};
    argv.insert(argv.end(), sw.begin(), sw.end());
    std::string dos = where;
    for (char& ch : dos)
      if (ch == '/') ch = '\\';
    argv.insert(argv.end(), {"C:\\" + dos, "C:\\IN\\OUT\\"});
    return hostile::spawn(argv, {"DOSDRIVE_C=" + c.path}, c.path, 60);
  }
  std::string out(const std::string& rel) const { return testutil::read_file(c / ("IN/OUT/" + rel)); }
  bool regular(const std::string& rel) const {
    struct stat st;
    return ::lstat((c / ("IN/OUT/" + rel)).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  }
};

std::string diff(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string s;
  for (auto& [k, v] : a)
    if (!b.count(k)) s += "gone: " + k + "\n";
    else if (b.at(k) != v) s += "changed: " + k + "\n  " + v + "\n  " + b.at(k) + "\n";
  for (auto& [k, v] : b)
    if (!a.count(k)) s += "made: " + k + "\n";
  return s;
}

const std::string GOOD = hostile::member({"GOOD.TXT", "good\n"});

// ---- links and special files already in the destination ----

TEST(DestinationLinks, NeverFollowedNeverWrittenThroughNeverBlockedOn) {
  NEED_EXPAK();
  const std::string INTHEWAY = " : A link or special file is in the way\n";
  auto sym = [](const char* target, const char* at) {
    return [=](Dest& d) { ASSERT_EQ(::symlink(target, (d.c / at).c_str()), 0); };
  };
  std::string lh1 = hostile::packed_member("F.TXT", std::string(3000, 'n') + "new\n", "lh1");
  struct Case {
    const char* what;
    std::function<void(Dest&)> setup;
    std::string arc;
    std::vector<std::string> sw;
    int status;
    std::string note;                        // a line the standard output holds
    std::function<void(const Dest&)> check;  // what the base directory holds afterwards
  } cases[] = {
      {"a symlink named like the member is replaced", sym("../../ELSE/DECOY.TXT", "IN/OUT/F.TXT"),
       hostile::member({"F.TXT", "new\n"}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) { EXPECT_TRUE(d.regular("F.TXT")); EXPECT_EQ(d.out("F.TXT"), "new\n"); }},
      {"the same for a decoded member", sym("../../ELSE/DECOY.TXT", "IN/OUT/F.TXT"), lh1 + GOOD + '\0', {}, 0, "",
       [](const Dest& d) { EXPECT_EQ(d.out("F.TXT"), std::string(3000, 'n') + "new\n"); }},
      {"a symlink to a read-only file with the member's attributes", sym("../../ELSE/RO.TXT", "IN/OUT/RO.TXT"),
       hostile::member({"RO.TXT", "new\n", "-lh0-", nullptr, -1, -1, -1, 0x21}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) {
         EXPECT_TRUE(d.regular("RO.TXT"));
         EXPECT_EQ(d.out("RO.TXT"), "new\n");
         EXPECT_EQ(xattr_of(d.c / "IN/OUT/RO.TXT"), "0x21");
       }},
      {"a symlink to a read-only file with other attributes is replaced all the same",
       sym("../../ELSE/RO.TXT", "IN/OUT/RO.TXT"), hostile::member({"RO.TXT", "new\n"}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) { EXPECT_TRUE(d.regular("RO.TXT")); EXPECT_EQ(d.out("RO.TXT"), "new\n"); }},
      {"a dangling symlink makes nothing where it leads", sym("../../ELSE/MADE.TXT", "IN/OUT/D.TXT"),
       hostile::member({"D.TXT", "new\n"}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) { EXPECT_TRUE(d.regular("D.TXT")); }},
      {"a symlink to a directory named like the member", sym("../../ELSE/DIR", "IN/OUT/F.TXT"),
       hostile::member({"F.TXT", "new\n"}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) { EXPECT_TRUE(d.regular("F.TXT")); }},
      {"a hard link to a file outside gets a file of its own",
       [](Dest& d) { ASSERT_EQ(::link((d.c / "ELSE/DECOY.TXT").c_str(), (d.c / "IN/OUT/H.TXT").c_str()), 0); },
       hostile::member({"H.TXT", "new\n", "-lh0-", nullptr, -1, -1, -1, 0x23}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) { EXPECT_TRUE(d.regular("H.TXT")); EXPECT_EQ(d.out("H.TXT"), "new\n"); }},
      {"a hard link to a read-only file with the member's attributes gets a file of its own",
       [](Dest& d) { ASSERT_EQ(::link((d.c / "ELSE/RO.TXT").c_str(), (d.c / "IN/OUT/H.TXT").c_str()), 0); },
       hostile::member({"H.TXT", "new\n", "-lh0-", nullptr, -1, -1, -1, 0x21}) + GOOD + '\0', {}, 0, "",
       [](const Dest& d) {
         EXPECT_TRUE(d.regular("H.TXT"));
         EXPECT_EQ(d.out("H.TXT"), "new\n");
         EXPECT_EQ(xattr_of(d.c / "IN/OUT/H.TXT"), "0x21");
       }},
      {"a FIFO where the member goes",
       [](Dest& d) { ASSERT_EQ(::mkfifo((d.c / "IN/OUT/P.TXT").c_str(), 0644), 0); },
       hostile::member({"P.TXT", "new\n"}) + GOOD + '\0', {}, 1, "Skipped : 'C:\\IN\\OUT\\P.TXT'" + INTHEWAY,
       nullptr},
      {"a FIFO where a decoded member goes",
       [](Dest& d) { ASSERT_EQ(::mkfifo((d.c / "IN/OUT/F.TXT").c_str(), 0644), 0); }, lh1 + GOOD + '\0', {}, 1,
       "Skipped : 'C:\\IN\\OUT\\F.TXT'" + INTHEWAY, nullptr},
      {"an unknown method over a symlink changes no attribute where it leads",
       sym("../../ELSE/DECOY.TXT", "IN/OUT/U.TXT"), hostile::member({"U.TXT", "x", "-lh9-"}) + GOOD + '\0', {}, 0,
       "Skipped : 'C:\\IN\\OUT\\U.TXT' : Unknown method\n", nullptr},
      {"-xm: a symlinked subdirectory", sym("../../ELSE/DIR", "IN/OUT/SUB"),
       hostile::member({"SUB\\INNER.TXT", "new\n"}) + hostile::member({"SUB\\F.TXT", "new\n"}) + GOOD + '\0',
       {"-xm"}, 1, "Skipped : 'C:\\IN\\OUT\\SUB\\F.TXT'" + INTHEWAY, nullptr},
      {"-xm: a directory to be made below a symlinked subdirectory", sym("../../ELSE/DIR", "IN/OUT/SUB"),
       hostile::member({"SUB\\NEW\\F.TXT", "new\n"}) + GOOD + '\0', {"-xm"}, 1,
       "Skipped : 'C:\\IN\\OUT\\SUB\\NEW\\F.TXT'" + INTHEWAY, nullptr},
      // A link that is no directory where one goes (as one swapped in while
      // a run goes on): that member is skipped, the run goes on.  A file
      // there ends the run (error 23), as on DOS.
      {"-xm: a symlinked subdirectory that leads nowhere", sym("../../ELSE/NONE", "IN/OUT/SUB"),
       hostile::member({"SUB\\F.TXT", "new\n"}) + GOOD + '\0', {"-xm"}, 1,
       "Skipped : 'C:\\IN\\OUT\\SUB\\F.TXT'" + INTHEWAY, nullptr},
      {"-xm: a symlink to a file where a subdirectory goes", sym("../../ELSE/DECOY.TXT", "IN/OUT/SUB"),
       hostile::member({"SUB\\NEW\\F.TXT", "new\n"}) + GOOD + '\0', {"-xm"}, 1,
       "Skipped : 'C:\\IN\\OUT\\SUB\\NEW\\F.TXT'" + INTHEWAY, nullptr},
      {"-xm: a file where a subdirectory goes", [](Dest& d) { testutil::write_file(d.c / "IN/OUT/SUB", "f"); },
       hostile::member({"SUB\\F.TXT", "new\n"}) + GOOD + '\0', {"-xm"}, 2, "", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.arc.size() < GOOD.size() + 2) continue;  // mkpak is not built
    Dest d;
    k.setup(d);
    testutil::write_file(d.c / "A.LZH", k.arc);
    auto before = d.outside();
    Result r = d.expak(k.arc, k.sw);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    EXPECT_EQ(diff(before, d.outside()), "");
    if (!k.note.empty()) {
      EXPECT_NE(r.out.find(k.note), std::string::npos) << r.out;
    }
    if (k.status != 2) {
      EXPECT_EQ(d.out("GOOD.TXT"), "good\n");
    }
    if (k.status == 2) {
      EXPECT_FALSE(r.err.empty());
    }
    if (k.check) k.check(d);
  }
}

// ---- names from the root ----

// With nothing configured the drive a relative base directory lies on is
// Z:, the host's root: a name from the root would reach any file of the
// host, and is skipped.  On a drive of its own the name keeps to that
// drive, as before.
TEST(DestinationRoot, NamesFromTheRootStayOffTheHostsRoot) {
  NEED_EXPAK();
  TempDir t;
  std::string here = t.path;
  for (char& ch : here)
    if (ch == '/') ch = '\\';
  std::string escaped = here + "\\ESCAPED.TXT";  // where the host root takes it
  if (escaped.size() > 70) GTEST_SKIP() << "temporary directory too deep for a stored name";
  ::mkdir((t / "out").c_str(), 0755);
  testutil::write_file(t / "A.LZH", hostile::member({escaped, "escaped\n"}) + GOOD + '\0');
  Result r = hostile::spawn({EXPAK_BIN, "30", "20", "14", "1", "15", "-xm", "A.LZH", "out/"}, {}, t.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Skipped : '" + escaped + "' : Outside the base directory\n"), std::string::npos) << r.out;
  EXPECT_FALSE(testutil::exists(t / "ESCAPED.TXT"));
  EXPECT_EQ(testutil::read_file(t / "out/GOOD.TXT"), "good\n");

  Dest d;  // C: mapped to a directory: the rule stands
  Result m = d.expak(hostile::member({"\\ABS\\F.TXT", "abs\n"}) + '\0', {"-xm"});
  EXPECT_EQ(m.status, 0) << m.out << m.err;
  EXPECT_EQ(testutil::read_file(d.c / "ABS/F.TXT"), "abs\n");
}

// ---- the archive is input ----

TEST(DestinationArchive, NeverOpenedForWritingNorDeleted) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    std::string where;  // the archive, on drive C:
    std::function<void(Dest&)> setup;
    std::string member;  // the stored name that names the archive
    std::string more;    // members after it
    std::vector<std::string> sw;
    int status;
  } cases[] = {
      {"a member named like the archive", "IN/OUT/A.LZH", nullptr, "A.LZH", GOOD, {}, 1},
      {"in another case", "IN/OUT/A.LZH", nullptr, "a.lzh", GOOD, {}, 1},
      {"reached through a hard link", "A.LZH",
       [](Dest& d) { ASSERT_EQ(::link((d.c / "A.LZH").c_str(), (d.c / "IN/OUT/A.LZH").c_str()), 0); }, "A.LZH",
       GOOD, {}, 1},
      {"then a fatal error: the error path deletes nothing of it", "IN/OUT/A.LZH",
       [](Dest& d) { testutil::write_file(d.c / "IN/OUT/FILE", "a file"); }, "A.LZH",
       hostile::member({"FILE\\X.TXT", "x"}), {"-xm"}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Dest d;
    std::string arc = hostile::member({k.member, "not an archive"}) + k.more + '\0';
    testutil::write_file(d.c / k.where, arc);
    if (k.setup) k.setup(d);
    auto before = d.outside();
    Result r = d.expak(arc, k.sw, k.where);
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    EXPECT_NE(r.out.find("Skipped : 'C:\\IN\\OUT\\" + k.member + "' : The archive being read\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(testutil::read_file(d.c / k.where), arc);
    EXPECT_EQ(diff(before, d.outside()), "");
    if (k.status != 2) {
      EXPECT_EQ(d.out("GOOD.TXT"), "good\n");
    }
  }
}

// ---- output bounded by the packed data ----

// Members whose packed data ends long before their size: the decoder stops
// where the data (and the two bytes the -lh1- bit input reads ahead) ends,
// the member is reported damaged ("CRC err", status 1, with or without a CRC
// word) and what was restored stays; the member after it is restored.
TEST(DestinationBounds, OutputStopsWhereThePackedDataEnds) {
  NEED_EXPAK();
  // A -lh1- member cut off by the end of the file, which claims 2 GiB - 1.
  std::string big = hostile::packed_member("X.TXT", std::string(60000, 'z') + "end", "lh1"), cut;
  size_t pac = 0;
  if (!big.empty()) {
    hostile::Span sp = hostile::spans(big + '\0')[0];
    pac = sp.end - sp.data;
    std::string half = big.substr(sp.data, pac / 2);
    cut = hostile::member({"X.TXT", "", "-lh1-", &half, 0x7FFFFFFF, static_cast<int64_t>(pac), -1, 0x20, -2});
  }
  struct Case {
    const char* what;
    std::string arc;
    size_t most;  // the most bytes the damaged member may come to
  } cases[] = {
      {"-lz5-, no data, 2 GiB - 1 to restore",
       hostile::member({"X.TXT", "", "-lz5-", nullptr, 0x7FFFFFFF, 0, -1, 0x20, -2}) + GOOD + '\0', 0},
      {"-lh1-, no data, 2 GiB - 1 to restore",
       hostile::member({"X.TXT", "", "-lh1-", nullptr, 0x7FFFFFFF, 0, -1, 0x20, -2}) + GOOD + '\0', 16 * 60},
      {"-lh1-, three bytes, 4 GiB - 1 to restore",
       hostile::member({"X.TXT", "abc", "-lh1-", nullptr, 0xFFFFFFFF, -1, -1, 0x20, 0}) + GOOD + '\0', 40 * 60},
      {"-lz5-, three bytes, 2 GiB to restore",
       hostile::member({"X.TXT", "\xff" "ab", "-lz5-", nullptr, 0x80000000, -1, -1, 0x20, 0}) + GOOD + '\0', 3 * 18},
      {"-lh1-, the archive ends inside the member", cut, 8 * (pac + 2) * 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.arc.empty()) continue;  // mkpak is not built
    Dest d;
    Result r = d.expak(k.arc);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("CRC err\n"), std::string::npos) << r.out;
    struct stat st;
    ASSERT_EQ(::stat((d.c / "IN/OUT/X.TXT").c_str(), &st), 0);
    EXPECT_LE(static_cast<size_t>(st.st_size), k.most);
    if (k.arc.find("GOOD.TXT") != std::string::npos) {
      EXPECT_EQ(d.out("GOOD.TXT"), "good\n");
    }
  }
}

// Well-formed members restore exactly as ever, among them -lh1- members
// whose last code ends on the last byte of their data (the bit input then
// reads its two bytes ahead past the data), the last one also at the end of
// the file with no end marker.
TEST(DestinationBounds, WellFormedMembersEndingOnTheirLastByteRestoreWhole) {
  NEED_EXPAK();
  std::vector<std::pair<std::string, std::string>> files;
  std::string arc, exact;  // exact: a member ending on its last byte, on a 16-bit boundary
  int on_byte = 0, on_word = 0;
  uint32_t x = 7;
  for (int i = 0; i < 120 && (on_byte < 4 || on_word < 2); i++) {
    std::string data;
    for (int k = 0; k < 20 + i * 7; k++) {
      x = x * 1103515245 + 12345;
      data += static_cast<char>("abcab  \n"[(x >> 16) % 8]);
    }
    std::string name = "F" + std::to_string(i) + ".TXT";
    std::string m = hostile::packed_member(name, data, i % 3 ? "lh1" : "lz5");
    if (m.empty()) GTEST_SKIP() << "mkpak is not built";
    if (i % 3) {
      hostile::Span sp = hostile::spans(m + '\0')[0];
      std::string packed = m.substr(sp.data) + std::string(2, '\0');
      plaindecode::Result p = plaindecode::lh1(packed.data(), packed.size(), static_cast<int32_t>(data.size()));
      int64_t bits = p.consumed * 8 - p.len;
      int64_t have = static_cast<int64_t>(sp.end - sp.data) * 8;
      ASSERT_LE(bits, have) << name;
      if (bits == have) {
        on_byte++;
        if (bits % 16 == 0 && p.len == 16) {
          on_word++;
          if (exact.empty()) {
            exact = m;
            files.push_back({name, data});
            continue;
          }
        }
      }
    }
    arc += m;
    files.push_back({name, data});
  }
  ASSERT_GT(on_byte, 0);
  ASSERT_GT(on_word, 0);
  Dest d;
  Result r = d.expak(arc + exact);  // no end marker: the last member ends the file
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "\n");
  for (auto& [name, data] : files) EXPECT_EQ(d.out(name), data) << name;
}

// ---- names that reach an output or a parent ----

TEST(DestinationNames, EscapesParentsAndSlashTrailBytes) {
  NEED_EXPAK();
  const std::string ESC = "\x1b]2;PWNED\x07\x1b[31m";
  struct Case {
    const char* what;
    std::function<void(Dest&)> setup;
    std::string arc;
    std::vector<std::string> sw;
    int status;
    std::string note;  // a line the standard output holds
  } cases[] = {
      {"escape sequences in an unknown method's note", nullptr,
       hostile::member({"S" + ESC + ".TXT", "x", "-lh9-"}) + GOOD + '\0', {}, 0,
       "Skipped : 'C:\\IN\\OUT\\S\u2190]2;PWNED\a\u2190[31m.TXT' : Unknown method\n"},
      {"escape sequences in the note on a name outside", nullptr,
       hostile::member({"..\\" + ESC, "x"}) + GOOD + '\0', {"-xm"}, 0,
       "Skipped : '..\\\u2190]2;PWNED\a\u2190[31m' : Outside the base directory\n"},
      {"escape sequences in an error's name", nullptr, hostile::member({"E" + ESC + ".TXT", "x"}) + '\0', {}, 2, ""},
      {"a member named .. without x", nullptr, hostile::member({"..", "x"}) + GOOD + '\0', {}, 0,
       "Skipped : '..' : Outside the base directory\n"},
      {"a member whose base name is ..", nullptr, hostile::member({"SUB\\..", "x"}) + GOOD + '\0', {}, 0,
       "Skipped : 'SUB\\..' : Outside the base directory\n"},
      {"a member named .", nullptr, hostile::member({".", "x"}) + GOOD + '\0', {}, 0,
       "Skipped : '.' : Outside the base directory\n"},
      // 0x81 is a lead byte: "A\x81/B.TXT" is one name to DOS, and the '/'
      // must not become a separator on the host, where A\x81 leads outside.
      {"a lead byte before '/' without x",
       [](Dest& d) { ASSERT_EQ(::symlink("../../ELSE/DIR", (d.c / "IN/OUT/A\x81").c_str()), 0); },
       hostile::member({"A\x81/B.TXT", "x"}) + '\0', {}, 2, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Dest d;
    if (k.setup) k.setup(d);
    testutil::write_file(d.c / "A.LZH", k.arc);
    auto before = d.outside();
    Result r = d.expak(k.arc, k.sw);
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    EXPECT_EQ(diff(before, d.outside()), "");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    if (!k.note.empty()) {
      EXPECT_NE(r.out.find(k.note), std::string::npos) << r.out;
    }
    if (k.status != 2) {
      EXPECT_EQ(d.out("GOOD.TXT"), "good\n");
    }
  }
}

}  // namespace
