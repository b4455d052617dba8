// SPDX-License-Identifier: MIT
// The text console and the keyboard on the in-memory backend: cursor
// rules, wrap and scroll, attributes, the key queue, and the decoding of
// terminal key sequences into the bytes a DOS program reads.
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/screen/display.h"
#include "dos/screen/glyphs.h"
#include "tests/testutil.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { dos::con_use_memory(); }
  void TearDown() override { dos::set_break_handler(nullptr); }
};

std::pair<int, int> cursor() { return {dos::con_wherex(), dos::con_wherey()}; }

TEST_F(Console, MovesOffTheScreenAreIgnored) {
  dos::con_gotoxy(7, 9);
  const std::pair<int, int> off[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 3}, {80, 26}};
  for (auto [x, y] : off) {
    dos::con_gotoxy(x, y);
    EXPECT_EQ(cursor(), std::make_pair(7, 9)) << x << "," << y;
  }
  dos::con_gotoxy(80, 25);
  EXPECT_EQ(cursor(), std::make_pair(80, 25));
}

TEST_F(Console, WritingWrapsAtColumn80AndScrollsBelowRow25) {
  dos::con_gotoxy(1, 1);
  dos::con_cputs("top");
  dos::con_gotoxy(79, 24);
  dos::con_cputs("ab");  // ends at column 80: the cursor wraps to row 25
  EXPECT_EQ(cursor(), std::make_pair(1, 25));
  dos::con_cputs("cd");
  EXPECT_EQ(dos::mem_row(24).substr(78), "ab");
  EXPECT_EQ(dos::mem_row(25).substr(0, 2), "cd");
  dos::con_gotoxy(80, 25);
  dos::con_putch('z');  // the last cell: the screen scrolls up one row
  EXPECT_EQ(cursor(), std::make_pair(1, 25));
  EXPECT_EQ(dos::mem_row(1), std::string(80, ' ')) << "row 1 ('top') scrolled away";
  EXPECT_EQ(dos::mem_row(23).substr(78), "ab");
  EXPECT_EQ(dos::mem_row(24).substr(0, 2), "cd");
  EXPECT_EQ(dos::mem_char(80, 24), 'z');
  EXPECT_EQ(dos::mem_row(25), std::string(80, ' '));
}

TEST_F(Console, ControlCharactersMoveTheCursorAsOnDos) {
  dos::con_gotoxy(10, 5);
  dos::con_cputs("abc\b\bX");  // Backspace moves left without erasing
  EXPECT_EQ(dos::mem_row(5).substr(9, 3), "aXc");
  EXPECT_EQ(cursor(), std::make_pair(12, 5));
  dos::con_cputs("\n");  // LF: one row down, same column
  EXPECT_EQ(cursor(), std::make_pair(12, 6));
  dos::con_cputs("\r");
  EXPECT_EQ(cursor(), std::make_pair(1, 6));
  dos::con_cputs("\b\b");  // never past column 1
  EXPECT_EQ(cursor(), std::make_pair(1, 6));
  dos::con_cputs("\a");  // BEL rings, writes nothing
  EXPECT_EQ(dos::mem_row(6), std::string(80, ' '));
  dos::con_putch(1);  // other control bytes are characters (the smiley)
  EXPECT_EQ(dos::mem_char(1, 6), '\x01');
  dos::con_gotoxy(5, 25);
  dos::con_cputs("last\n");  // LF on row 25 scrolls
  EXPECT_EQ(cursor(), std::make_pair(9, 25));
  EXPECT_EQ(dos::mem_row(24).substr(4, 4), "last");
}

TEST_F(Console, ClearToEndOfRowAndClearScreenUseTheAttribute) {
  dos::con_gotoxy(1, 3);
  dos::con_cputs(std::string(80, 'x').c_str());
  dos::con_textattr(0x1E);
  dos::con_gotoxy(20, 3);
  dos::con_clreol();
  EXPECT_EQ(dos::mem_row(3), std::string(19, 'x') + std::string(61, ' '));
  EXPECT_EQ(dos::mem_attr(19, 3), 7);
  EXPECT_EQ(dos::mem_attr(20, 3), 0x1E);
  EXPECT_EQ(dos::mem_attr(80, 3), 0x1E);
  EXPECT_EQ(cursor(), std::make_pair(20, 3));
  dos::con_textattr(0x4F);
  dos::con_clrscr();
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(dos::mem_dump(), std::string(25, '\n'));
  EXPECT_EQ(dos::mem_attr(1, 1), 0x4F);
  EXPECT_EQ(dos::mem_attr(80, 25), 0x4F);
}

TEST_F(Console, AttributesCombineAsConioDoes) {
  struct Case {
    int before;
    void (*op)();
    int after;
  } cases[] = {
      {0x07, [] { dos::con_textcolor(14); }, 0x0E},
      {0x1E, [] { dos::con_textcolor(4); }, 0x14},
      {0x1E, [] { dos::con_textcolor(4 + 128); }, 0x94},  // the blink bit
      {0x1E, [] { dos::con_textbackground(2); }, 0x2E},
      {0x9E, [] { dos::con_textbackground(15); }, 0xFE},  // background 0-7 only
      {0x07, [] { dos::con_textattr(0x1234); }, 0x34},
  };
  for (const Case& c : cases) {
    dos::con_textattr(c.before);
    c.op();
    EXPECT_EQ(dos::con_getattr(), c.after) << std::hex << c.before;
  }
  dos::con_textattr(0x1F);
  dos::con_gotoxy(3, 2);
  dos::con_putch('A');
  dos::con_textattr(0x70);
  dos::con_putch('B');
  EXPECT_EQ(dos::mem_attr(3, 2), 0x1F);
  EXPECT_EQ(dos::mem_attr(4, 2), 0x70);
}

TEST_F(Console, FormattedOutputAtTheCursor) {
  dos::con_gotoxy(40, 13);
  EXPECT_EQ(dos::con_cprintf("%9ld", 123456L), 9);
  EXPECT_EQ(dos::mem_row(13).substr(39, 9), "   123456");
  // Longer than any fixed buffer: all of it arrives, wrapping over rows.
  std::string longtext(700, 'q');
  dos::con_gotoxy(1, 1);
  EXPECT_EQ(dos::con_cprintf("%s!", longtext.c_str()), 701);
  EXPECT_EQ(dos::mem_row(9).substr(0, 62), std::string(60, 'q') + "! ");
}

TEST_F(Console, ConsoleDeviceWritesAsDosConsoleOutput) {
  dos::con_textattr(0x1E);
  dos::con_gotoxy(75, 3);
  std::string bytes = "ab\tc\x1b[31m\nx\x96\xBC\r";
  EXPECT_EQ(dos::con_write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
  // TAB to column 81 wraps; ESC is a character; LF is a new line; the
  // Shift JIS pair takes two cells; characters keep the cells' attribute.
  EXPECT_EQ(dos::mem_row(3).substr(74), "ab    ");
  EXPECT_EQ(dos::mem_row(4).substr(0, 6), "c\x1b[31m");
  EXPECT_EQ(dos::mem_row(5).substr(0, 4), "x\x96\xBC ");
  EXPECT_EQ(dos::mem_attr(2, 5), 7);
  EXPECT_EQ(cursor(), std::make_pair(1, 5));
}

// ---- keys ----

std::vector<int> read_all(int n) {
  std::vector<int> got;
  for (int i = 0; i < n; i++) got.push_back(dos::con_getch());
  return got;
}

TEST_F(Console, ExtendedKeysArriveAsZeroThenScanCode) {
  dos::mem_push_key('a');
  dos::mem_push_key(0x4700);  // Home
  dos::mem_push_key(0x5300);  // Del
  dos::mem_push_keys("Z\r");
  EXPECT_EQ(read_all(7), (std::vector<int>{'a', 0, 0x47, 0, 0x53, 'Z', 13}));
  EXPECT_FALSE(dos::con_kbhit());

  // The BIOS gives both at once, with the scan code of ordinary keys too.
  dos::mem_push_key(0x4B00);
  dos::mem_push_keys("a\r\x1b");
  EXPECT_EQ(dos::bios_readkey(), 0x4B00);
  EXPECT_EQ(dos::bios_readkey(), 0x1E61);
  EXPECT_EQ(dos::bios_readkey(), 0x1C0D);
  EXPECT_EQ(dos::bios_readkey(), 0x011B);
}

TEST_F(Console, TypedAheadKeysCanBeEmptied) {
  dos::mem_push_key(0x4800);
  dos::mem_push_keys("yes");
  EXPECT_TRUE(dos::con_kbhit());
  EXPECT_EQ(dos::con_getch(), 0);  // half of an extended key read, half waiting
  while (dos::bios_keyready()) dos::bios_readkey();
  EXPECT_FALSE(dos::con_kbhit());
  EXPECT_FALSE(dos::bios_keyready());
  dos::mem_push_keys("n");
  EXPECT_EQ(dos::con_getch(), 'n');
}

TEST_F(Console, EchoedKeyIsWrittenAtTheCursor) {
  dos::con_gotoxy(30, 4);
  dos::mem_push_keys("y");
  EXPECT_EQ(dos::con_getche(), 'y');
  EXPECT_EQ(dos::mem_char(30, 4), 'y');
  EXPECT_EQ(cursor(), std::make_pair(31, 4));
}

// What a program reading with con_getch gets for the bytes a terminal sends.
TEST_F(Console, TerminalSequencesDecodeToDosKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"letters", "aZ9", {'a', 'Z', '9'}},
      {"Backspace key (7Fh)", "\x7f", {8}},
      {"Enter", "\r", {13}},
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
      {"Home/End SS3 (xterm, VTE)", "\x1bOH\x1bOF", {0, 0x47, 0, 0x4F}},
      {"Home/End CSI H/F", "\x1b[H\x1b[F", {0, 0x47, 0, 0x4F}},
      {"Home/End 1~ 4~ (tmux, screen, Linux)", "\x1b[1~\x1b[4~", {0, 0x47, 0, 0x4F}},
      {"Home/End 7~ 8~ (rxvt)", "\x1b[7~\x1b[8~", {0, 0x47, 0, 0x4F}},
      {"Ins Del", "\x1b[2~\x1b[3~", {0, 0x52, 0, 0x53}},
      {"PgUp PgDn", "\x1b[5~\x1b[6~", {0, 0x49, 0, 0x51}},
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
      {"F1-F4 11~-14~ (rxvt)", "\x1b[11~\x1b[14~", {0, 0x3B, 0, 0x3E}},
      {"F1 F5 Linux console", "\x1b[[A\x1b[[E", {0, 0x3B, 0, 0x3F}},
      {"F5-F10", "\x1b[15~\x1b[17~\x1b[21~", {0, 0x3F, 0, 0x40, 0, 0x44}},
      {"Ctrl-Left, Shift-Up", "\x1b[1;5D\x1b[1;2A", {0, 0x73, 0, 0x48}},
      {"Ctrl-Up, Ctrl-Down, Ctrl-Del", "\x1b[1;5A\x1b[1;5B\x1b[3;5~", {0, 0x8D, 0, 0x91, 0, 0x93}},
      {"Alt-Left, Alt-Home, Alt-PgDn", "\x1b[1;3D\x1b[1;3H\x1b[6;3~", {0, 0x9B, 0, 0x97, 0, 0xA1}},
      {"F11 F12", "\x1b[23~\x1b[24~", {0, 0x85, 0, 0x86}},
      {"Shift-F11, Ctrl-F12, Alt-F11", "\x1b[23;2~\x1b[24;5~\x1b[23;3~", {0, 0x87, 0, 0x8A, 0, 0x8B}},
      {"lone Esc at the end", "\x1b", {27}},
      {"Alt+letter: Esc and the letter", "\x1bx\x1bY", {0, 0x2D, 0, 0x15}},
      {"Alt+digit, Alt+-", "\x1b" "1\x1b" "0\x1b-", {0, 0x78, 0, 0x81, 0, 0x82}},
      {"Alt+Backspace, Alt+Enter", "\x1b\x7f\x1b\r", {0, 0x0E, 0, 0x1C}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"Esc and a control key: two keys", "\x1b\x01", {27, 1}},
      {"Esc [ cut short: Alt+[", "\x1b[", {0, 0x1A}},
      {"UTF-8 letters: their code page 437 bytes", "\xc3\xa9\xc3\xbc\xc3\x87", {0x82, 0x81, 0x80}},
      {"UTF-8 box drawing and Greek", "\xe2\x94\x80\xce\xb1", {0xC4, 0xE0}},
      {"a character code page 437 lacks", "\xe3\x81\x82\xf0\x9f\x98\x80x", {0, 0xFF, 0, 0xFF, 'x'}},
      {"bytes that are not UTF-8 stay bytes", "\xe9" "a\xc3", {0xE9, 'a', 0xC3}},
      {"an overlong form stays bytes", "\xc0\xaf", {0xC0, 0xAF}},
      {"unknown sequences are dropped", "\x1b[12;40R\x1b[I\x1b[99~k", {'k'}},
  };
  for (const Case& c : cases) {
    dos::con_use_memory();
    dos::mem_push_input(c.bytes);
    std::vector<int> got;
    while (dos::con_kbhit()) got.push_back(dos::con_getch());
    EXPECT_EQ(got, c.keys) << c.what;
  }
}

// Sequences cut at every byte, and sequences that run on without their
// final byte, are decoded to their end and no further: the byte after them
// (Ctrl-A here, which no sequence takes) is a key of its own, and nothing
// is left undecoded.  A CSI sequence that has not ended after 32 bytes is
// dropped whole, the rest of it too however long it runs.  Both ways of
// decoding: key reads, which wait for the rest of a sequence, and the
// typed-ahead bytes a busy program gathers, which do not.
TEST_F(Console, EveryCutAndOverlongSequenceIsDecodedToItsEnd) {
  alarm(60);  // a decoder that spins fails here rather than hang the suite
  auto read_keys = [](const std::string& bytes) {
    dos::con_use_memory();
    dos::mem_push_input(bytes);
    std::vector<int> got;
    while (got.size() <= 2 * bytes.size() && dos::con_kbhit()) got.push_back(dos::con_getch());
    return got;
  };
  auto typed_ahead = [](const std::string& bytes) {
    dos::con_use_memory();
    dos::display::stash_input(bytes);
    dos::display::decode_typeahead(true);
    return dos::display::pending_input();
  };
  const std::string full[] = {"\x1b[A",       "\x1b[1;5D",     "\x1b[23;2~", "\x1b[[A", "\x1b[[z",
                              "\x1bOA",       "\x1bOP",        "\x1bOj",     "\x1b[12;40R",
                              "\x1b[?1;2c",   "\x1b[<0;12;40M", "\x1b[200~"};
  for (const std::string& seq : full) {
    for (size_t n = 1; n <= seq.size(); n++) {
      std::string cut = seq.substr(0, n);
      SCOPED_TRACE(testing::PrintToString(cut));
      std::vector<int> keys = read_keys(cut + "\x01");
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.back(), 1);
      EXPECT_LE(keys.size(), 2 * (n + 1));
      EXPECT_LT(typed_ahead(cut), n + 1);  // only the start of one sequence may wait
      EXPECT_EQ(typed_ahead(cut + "\x01"), 0u);
    }
  }
  const struct {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
  } overlong[] = {
      {"31 parameter bytes, final byte", "\x1b[" + std::string(31, '1') + "A\x01", {1}},
      {"31 parameter bytes, no final byte", "\x1b[" + std::string(31, ';') + "\x01", {1}},
      {"10000 parameter bytes, Enter", "\x1b[" + std::string(10000, '9') + "\r", {13}},
      {"intermediate bytes", "\x1b[" + std::string(40, ' ') + "q\x01", {1}},
      {"then a key", "\x1b[" + std::string(40, '1') + "~z", {'z'}},
  };
  for (const auto& c : overlong) {
    EXPECT_EQ(read_keys(c.bytes), c.keys) << c.what;
    EXPECT_EQ(typed_ahead(c.bytes), 0u) << c.what;
  }
  // Ctrl-C typed ahead after an overlong sequence is still Ctrl-Break.
  dos::con_use_memory();
  dos::display::stash_input("\x1b[" + std::string(40, '1'));
  EXPECT_EQ(dos::display::decode_typeahead(true), 0);
  dos::display::stash_input("\x03");
  EXPECT_EQ(dos::display::decode_typeahead(true), dos::display::TYPED_BREAK);
  alarm(0);
}

int g_broke = 0;
void on_break() { g_broke++; }

TEST_F(Console, CtrlCAtConsoleInputIsCtrlBreak) {
  dos::set_break_handler(on_break);
  g_broke = 0;
  dos::mem_push_keys("\x03");
  EXPECT_EQ(dos::con_getch(), 3);
  EXPECT_EQ(g_broke, 1);
  // The BIOS hands it over as a key.
  g_broke = 0;
  dos::mem_push_keys("\x03");
  EXPECT_EQ(dos::bios_readkey(), 0x2E03);
  EXPECT_EQ(g_broke, 0);
}

TEST_F(Console, InputThatRunsOutIsCtrlBreak) {
  dos::set_break_handler(on_break);
  g_broke = 0;
  EXPECT_EQ(dos::con_getch(), 3);  // nothing queued: the input has ended
  EXPECT_EQ(g_broke, 1);
  // A handler that lets the program go on does not make it spin: the next
  // read ends it as Ctrl-Break without a handler does.
  EXPECT_EXIT(
      {
        dos::con_getch();
        exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// Keys from a pipe, as `echo Y | prog` gives them: line ends are Enter, and
// the end of the input is Ctrl-Break, which ends a program without a handler.
TEST(ConsoleInput, KeysFromAPipe) {
  testutil::TempDir dir;
  struct Case {
    std::string input, keys;
    int status;
  } cases[] = {
      {"Yn\nx\r\nz\x1b[Aq", "89 110 13 120 13 122 0 72 113 ", 0},
      {"ab", "97 98 ", 128 + SIGINT},
      {"", "", 128 + SIGINT},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string keys = dir / std::to_string(n++);
    testutil::RunOptions o;
    o.input = c.input;
    testutil::RunResult r = testutil::run({TESTCON_BIN, "keys:" + keys}, o);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(testutil::read_file(keys), c.keys) << c.input;
    EXPECT_EQ(r.out, "");
  }
}

// ---- characters as the screen shows them ----

TEST(ConsoleGlyphs, CodePage437AsUtf8) {
  EXPECT_STREQ(dos::display::cp437_utf8('A'), "A");
  EXPECT_STREQ(dos::display::cp437_utf8(0xC9), "\u2554");  // the double frame's corner
  EXPECT_STREQ(dos::display::cp437_utf8(0x01), "\u263A");  // controls show their glyphs
  EXPECT_STREQ(dos::display::cp437_utf8(0x1B), "\u2190");
  EXPECT_STREQ(dos::display::cp437_utf8(0x7F), "\u2302");
  // The upper half agrees with the C library's own table.
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int c = 0x80; c < 0x100; c++) {
    char in = static_cast<char>(c), out[8];
    char *ip = &in, *op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(std::string(out, op), dos::display::cp437_utf8(static_cast<uint8_t>(c))) << std::hex << c;
  }
  iconv_close(cd);
}

TEST(ConsoleGlyphs, ShiftJisPairs) {
  EXPECT_EQ(dos::display::sjis_utf8(0x96, 0xBC), "\u540D");  // 名
  EXPECT_EQ(dos::display::sjis_utf8(0x95, 0x5C), "\u8868");  // 表: trail byte 5Ch
  EXPECT_EQ(dos::display::sjis_utf8(0x82, 0x60), "\uFF21");  // fullwidth A
  EXPECT_EQ(dos::display::sjis_utf8(0x82, 0x41), "");        // a gap in the table
  EXPECT_EQ(dos::display::sjis_utf8(0x96, 0x20), "");        // not a trail byte
  EXPECT_EQ(dos::display::sjis_utf8(0x41, 0x42), "");        // not a lead byte
}

}  // namespace
