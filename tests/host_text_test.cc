// SPDX-License-Identifier: MIT
// DOS text at the host's edge, where the kit meets a UTF-8 system:
// arguments typed in a UTF-8 shell, install scripts saved in UTF-8, logs of
// redirected output read as UTF-8, and the kit's own programs passing DOS
// bytes to each other unchanged.  The programs run as processes on temporary drives, as a user
// runs them from a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/hostile_util.h"
#include "tests/install_dist.h"
#include "tests/testutil.h"

namespace {

using hostile::Mem;
using testutil::RunResult;
using Strings = std::vector<std::string>;

// Whether s is valid UTF-8 as a strict decoder takes it (no overlong form,
// no surrogate, nothing past U+10FFFF).
bool strict_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    unsigned long u = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      u = u << 6 | (b & 0x3F);
    }
    static const unsigned long MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < MIN[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// expak on drive C: (a temporary directory, also the current one) with the
// installer's meter numbers, its standard output and error in files.
RunResult expak(const testutil::TempDir& c, const Strings& args, const Strings& env = {}) {
  Strings argv = {EXPAK_BIN, "30", "20", "14", "1", "15"};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::RunOptions o;
  o.env = env;  // LANG=C.UTF-8 unless it says otherwise
  o.env.push_back("DOSDRIVE_C=" + c.path);
  bool lang = false;
  for (const auto& e : env) lang |= e.rfind("LANG=", 0) == 0;
  if (!lang) o.env.push_back("LANG=C.UTF-8");
  o.unset = {"VARZO", "COMSPEC", "DOSNAMES", "LC_ALL", "LC_CTYPE"};
  o.cwd = c.path;
  o.no_stdin = true;
  return testutil::run(argv, o);
}

// A log of expak, redirected, holds the names as the host has them: every
// Shift JIS name in UTF-8, a trail byte 0x5C or 0x7C inside its character,
// a lone lead byte as the glyph the screen shows for it, so that the whole
// log decodes strictly and a grep for a restored file's name finds it.
// DOSNAMES=bytes leaves the bytes as they are.
TEST(HostText, RedirectedExpakLogIsUtf8) {
  NEED_EXPAK();
  testutil::TempDir c;
  auto unknown = [](const std::string& name) {
    Mem m{name, "data"};
    m.method = "-lh5-";
    return m;
  };
  testutil::write_file(c / "J.LZH", hostile::archive({{"\x90\xE0\x96\xBE.TXT", "restored\n"},  // 説明.TXT
                                                      unknown("\x95\x5C.TXT"),                   // 表: trail 5C
                                                      unknown("\x83\x7C.TXT"),                   // ポ: trail 7C
                                                      unknown("\xB1\x81")}));  // ｱ, then a lone lead byte
  ASSERT_EQ(mkdir((c / "OUT").c_str(), 0755), 0);
  // A pattern in Shift JIS bytes that matches nothing: named on stderr.
  RunResult r = expak(c, {"J.LZH", "C:\\OUT\\", "*.*", "\x8C\xA9.TXT"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(testutil::read_file(c / "OUT/\u8AAC\u660E.TXT"), "restored\n");
  EXPECT_TRUE(strict_utf8(r.out)) << r.out;
  EXPECT_TRUE(strict_utf8(r.err)) << r.err;
  EXPECT_EQ(r.out,
            "\nSkipped : 'C:\\OUT\\\u8868.TXT' : Unknown method\n"
            "Skipped : 'C:\\OUT\\\u30DD.TXT' : Unknown method\n"
            "Skipped : 'C:\\OUT\\\uFF71\u00FC' : Unknown method\n");
  EXPECT_NE(r.err.find("Can't find File : '\u898B.TXT'\n"), std::string::npos) << r.err;

  RunResult b = expak(c, {"J.LZH", "C:\\OUT\\", "*.*", "\x8C\xA9.TXT"}, {"DOSNAMES=bytes"});
  EXPECT_NE(b.out.find("Skipped : 'C:\\OUT\\\x95\x5C.TXT'"), std::string::npos) << b.out;
}

// Arguments from a host shell: in a UTF-8 locale, an argument that is valid
// UTF-8 is converted to code page 932 before expak reads it, so a Japanese
// pattern matches and a base directory whose last byte in UTF-8 reads as a
// lead byte (出力 ends in 0x9B) is one; Shift JIS bytes pass unchanged;
// nothing is converted in another locale, with DOSNAMES=bytes, or for a
// caller that says it passes DOS bytes (DOSCALLER=kit, as the layer sets
// it for the kit's programs).
TEST(HostText, ArgumentsFromAUtf8Shell) {
  NEED_EXPAK();
  struct Case {
    const char* what;
    Strings args;  // after the archive
    Strings env;
    int status;
    const char* restored;  // the one file expected below C:, "" for none
  } cases[] = {
      {"UTF-8 pattern and base directory", {"C:\\\u51FA\u529B\\", "\u8AAC\u660E.TXT"}, {}, 0,
       "\u51FA\u529B/\u8AAC\u660E.TXT"},
      {"the same in Shift JIS bytes", {"C:\\\x8F\x6F\x97\xCD\\", "\x90\xE0\x96\xBE.TXT"}, {}, 0,
       "\u51FA\u529B/\u8AAC\u660E.TXT"},
      {"trail bytes 5C and 7C", {"C:\\\u8868\\", "\u30DD.*"}, {}, 0, "\u8868/\u30DD.TXT"},
      {"a locale that is not UTF-8", {"C:\\OUT\\", "\u8AAC\u660E.TXT"}, {"LANG=ja_JP.eucJP"}, 2, ""},
      {"LC_ALL before LANG", {"C:\\OUT\\", "\u8AAC\u660E.TXT"}, {"LC_ALL=C", "LANG=C.UTF-8"}, 2, ""},
      {"DOSNAMES=bytes", {"C:\\OUT\\", "\u8AAC\u660E.TXT"}, {"DOSNAMES=bytes"}, 2, ""},
      {"started by a kit program", {"C:\\OUT\\", "\u8AAC\u660E.TXT"}, {"DOSCALLER=kit"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir d;
    testutil::write_file(d / "J.LZH", hostile::archive({{"\x90\xE0\x96\xBE.TXT", "one\n"},    // 説明
                                                        {"\x95\x5C.TXT", "two\n"},             // 表
                                                        {"\x83\x7C.TXT", "three\n"}}));       // ポ
    Strings args = {"-m", "J.LZH"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = expak(d, args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> files;
    for (const std::string& f : hostile::tree(d.path))
      if (f != "J.LZH" && f.find('/') != std::string::npos) files.push_back(f);
    EXPECT_EQ(files, c.restored[0] ? Strings{c.restored} : Strings{});
    if (c.status == 2) {
      EXPECT_NE(r.err.find("No file found"), std::string::npos) << r.err;
    }
  }
}

// The installer's extractor commands carry DOS bytes from program to
// program, unchanged.  The script's destination \xE3\x82\xA2 (繧｢ in code
// page 932) is also valid UTF-8 (ア): read as UTF-8 by the extractor, it
// would have become another directory.  (The script's title in Shift JIS
// makes it a Shift JIS script.)
TEST(HostText, TheInstallersCommandsPassDosBytes) {
  NEED_EXPAK();
#ifdef MKPAK_BIN
  installtest::Dist d;
  std::string src = d.tmp / "src";
  ::mkdir(src.c_str(), 0755);
  testutil::write_file(src + "/README.TXT", "read me\n");
  testutil::RunOptions o;
  o.no_stdin = true;
  ASSERT_EQ(testutil::run({MKPAK_BIN, "-c", d.dist + "/DEMO.LZH", "-C", src, "README.TXT"}, o).status, 0);
  installtest::Dist::copy_program(EXPAK_BIN, d.dist + "/expak");
  d.script({"\x83\x66\x83\x82", "C:\\\xE3\x82\xA2", "0", "", "", ":EXP", "1 1 7 0 7 DEMO.LZH", ":"});
  testutil::RunOptions io;
  io.env = d.env();
  io.env.push_back("LANG=C.UTF-8");
  io.unset = installtest::Dist::unset();
  io.unset.push_back("DOSCALLER");
  io.cwd = d.dist;
  io.input = "yy";
  testutil::RunResult r = testutil::run({INSTALL_BIN}, io);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testutil::read_file(d.c + "/\u7E67\uFF62/README.TXT"), "read me\n");
  EXPECT_FALSE(testutil::exists(d.c + "/\u30A2"));
#endif
}

// install.cmd as a modern editor saves it, in UTF-8 with or without a
// byte-order mark, or in Shift JIS as the original disks hold it: the
// Japanese default path is the directory made and given to the extractor
// (as DOS bytes), whatever the script's encoding.  出力 ends in 0x9B in
// UTF-8, a lead byte; 表 and ポ end in the trail bytes 0x5C and 0x7C in
// Shift JIS.  A UTF-8 script with a character Shift JIS lacks, or that
// begins with the mark and then is no UTF-8, is refused with its line.
TEST(HostText, ScriptsInUtf8AndShiftJis) {
  const std::string BOM = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string title, dest;  // rows 0 and 1 as the file holds them
    const char* dir;          // the directory made below C:, "" for a refusal
    std::string dos;          // its DOS name, as the extractor gets it
    const char* refusal;
  } cases[] = {
      {"UTF-8", "\u30C7\u30E2", "C:\\\u51FA\u529B", "\u51FA\u529B", "\x8F\x6F\x97\xCD", ""},
      {"UTF-8 with a byte-order mark", BOM + "DEMO", "C:\\\u51FA\u529B", "\u51FA\u529B", "\x8F\x6F\x97\xCD", ""},
      {"Shift JIS", "\x83\x66\x83\x82", "C:\\\x8F\x6F\x97\xCD", "\u51FA\u529B", "\x8F\x6F\x97\xCD", ""},
      {"UTF-8, trail bytes 5C and 7C", "DEMO", "C:\\\u8868\u30DD", "\u8868\u30DD", "\x95\x5C\x83\x7C", ""},
      {"Shift JIS, trail bytes 5C and 7C", "DEMO", "C:\\\x95\x5C\x83\x7C", "\u8868\u30DD", "\x95\x5C\x83\x7C", ""},
      {"a character Shift JIS lacks", "DEMO", "C:\\CAF\u00C9", "", "",
       "Install Script line 2 holds a character that Shift JIS does not have!\n"},
      {"the yen sign, no backslash", "DEMO", "C:\u00A5DEMO", "", "",
       "Install Script line 2 holds a character that Shift JIS does not have!\n"},
      {"a mark, then no UTF-8", BOM + "DEMO", "C:\\\x8F\x6F\x97\xCD", "", "",
       "Install Script line 2 is not UTF-8, though the file begins as UTF-8!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installtest::Dist d;
    d.script({c.title, c.dest, "0", "", "", ":EXP", "30 20 14 1 15 DEMO.LZH", ":"});
    d.archive("DEMO.LZH", {"README.TXT"});
    testutil::RunResult r = d.run("yy");
    if (c.refusal[0]) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, c.refusal);
      EXPECT_EQ(hostile::tree(d.c), Strings{});
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testutil::read_file(d.c + "/" + c.dir + "/README.TXT"), "data of README.TXT");
    auto runs = d.calls_of("expak");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(installtest::Dist::args(runs[0]),
              (Strings{"30", "20", "14", "1", "15", "DEMO.LZH", "C:\\" + c.dos + "\\", "*.*"}));
  }
}

}  // namespace
