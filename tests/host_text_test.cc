// SPDX-License-Identifier: MIT
// DOS text at the host's edge, where the kit meets a UTF-8 system: logs of
// redirected output read as UTF-8.  The programs run as processes on
// temporary drives, as a user runs them from a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/hostile_util.h"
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
  o.env = {"DOSDRIVE_C=" + c.path, "LANG=C.UTF-8"};
  o.env.insert(o.env.end(), env.begin(), env.end());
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

}  // namespace
