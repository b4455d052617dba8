// SPDX-License-Identifier: MIT
// The installer's screen widgets and path editor, on the in-memory screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/screen/conio.h"
#include "install/widgets.h"

namespace {

using namespace install;

// Base fixture: a test starts on a blank 80 by 25 memory screen and leaves no key behind for the
// next one.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the attribute and the clearing below act on the memory screen.
    dos::con_use_memory();
    dos::con_textattr(7);
    dos::con_clrscr();
  }
  // Some tests end with keys still queued, such as the edit cases whose default holds a carriage
  // return; left there, the next test would read them as its own input.
  void TearDown() override {
    while (dos::con_kbhit()) dos::con_getch();
  }
  // Fills every cell with `c`, so that what a widget leaves alone shows.
  static void fill(char c) {
    dos::con_gotoxy(1, 1);
    // Stops one cell short, after column 79 of row 25, because writing the last cell could scroll
    // the screen. Checks on row 25 must therefore leave out column 80.
    for (int i = 0; i < 80 * 25 - 1; i++) dos::con_putch(c);
  }
};

TEST_F(Widgets, DrawBoxDrawsOnlyTheBorder) {
  fill('x');
  DrawBox(1, 1, 80, 5);
  EXPECT_EQ(dos::mem_row(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  // The x cells prove that the inside is left as it was, not blanked.
  for (int y = 2; y <= 4; y++) {
    EXPECT_EQ(dos::mem_row(y), "\xBA" + std::string(78, 'x') + "\xBA") << "row " << y;
  }
  EXPECT_EQ(dos::mem_row(5), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_EQ(dos::mem_row(6), std::string(80, 'x'));
}

TEST_F(Widgets, DrawBoxAtAnInnerPlace) {
  DrawBox(5, 3, 9, 6);
  // The arguments are left, top, right, bottom. Seven cells from index 3 are columns 4 to 10, the
  // box's columns 5 to 9 plus one neighbour on either side.
  EXPECT_EQ(dos::mem_row(3).substr(3, 7), " \xC9\xCD\xCD\xCD\xBB ");
  EXPECT_EQ(dos::mem_row(4).substr(3, 7), " \xBA   \xBA ");
  EXPECT_EQ(dos::mem_row(5).substr(3, 7), " \xBA   \xBA ");
  EXPECT_EQ(dos::mem_row(6).substr(3, 7), " \xC8\xCD\xCD\xCD\xBC ");
}

TEST_F(Widgets, DrawLineCrossesOneWholeRow) {
  fill('x');
  DrawLine(23);
  EXPECT_EQ(dos::mem_row(22), std::string(80, 'x'));
  EXPECT_EQ(dos::mem_row(23), std::string(80, '\xC4'));
  EXPECT_EQ(dos::mem_row(24), std::string(80, 'x'));
}

// The expected column is (80 - length) / 2, rounded down. The first text has 21 characters with
// its line end, giving 59 / 2 = 29; without it the column would be 30. Lengths 79 and 80 give 0,
// which is no column, so the text goes to the cursor instead.
TEST_F(Widgets, CenterTextColumns) {
  struct Case {
    std::string text;
    int row;
    int column;  // where the text starts; 0: at the cursor (5, 10)
  } cases[] = {
      {"DEMO Install Program\n", 3, 29},  // the line end counts
      {std::string(37, 'a'), 21, 21},
      {std::string(36, 'b'), 21, 22},
      {std::string(78, 'c'), 2, 1},
      {std::string(79, 'd'), 21, 0},
      {std::string(80, 'e'), 21, 0},
  };
  for (const Case& c : cases) {
    dos::con_clrscr();
    dos::con_gotoxy(5, 10);
    CenterText(c.row, c.text.c_str());
    std::string shown = c.text;
    if (shown.back() == '\n') shown.pop_back();
    if (c.column > 0) {
      std::string row = dos::mem_row(c.row);
      EXPECT_EQ(row.find_first_not_of(' '), static_cast<size_t>(c.column - 1)) << c.text.size();
      EXPECT_EQ(row.substr(c.column - 1, shown.size()), shown);
    } else {
      // Written at the cursor: from column 5 of row 10, on into row 11.
      std::string rows = dos::mem_row(10) + dos::mem_row(11);
      // From column 5, 76 characters fit on row 10, so the 79 and 80 character texts run 3 and 4
      // cells into row 11.
      EXPECT_EQ(rows.substr(4, shown.size()), shown) << c.text.size();
      EXPECT_EQ(rows.find_first_not_of(' '), 4u);
      EXPECT_EQ(dos::mem_row(c.row), std::string(80, ' '));
    }
  }
}

TEST_F(Widgets, MessageKeepsColumnsOneToNineAndClearsTheRest) {
  fill('x');
  Message("Press <Esc> to exit install program");
  // At 23 characters this is shorter than the 35 of the first message, so 12 old characters would
  // show if the rest of the row were not cleared.
  Message("Proceed install (Y/N)? ");
  std::string row = dos::mem_row(24);
  EXPECT_EQ(row.substr(0, 9), std::string(9, 'x'));
  EXPECT_EQ(row.substr(9), "Proceed install (Y/N)? " + std::string(80 - 9 - 23, ' '));
  EXPECT_EQ(dos::con_wherex(), 10 + 23);
  EXPECT_EQ(dos::con_wherey(), 24);
  EXPECT_EQ(dos::mem_row(23), std::string(80, 'x'));
  EXPECT_EQ(dos::mem_row(25).substr(0, 79), std::string(79, 'x'));
}

TEST_F(Widgets, GetKeyFoldsExtendedKeys) {
  dos::mem_push_key(K_LEFT);
  dos::mem_push_key('a');
  // A byte above 127 must come back as 228, not sign-extended to a negative number.
  dos::mem_push_key(0xE4);
  EXPECT_EQ(GetKey(), 0x4B00);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 0xE4);
}

// One editing session: the field starts at column 46 of row 10, as the
// installer places it.
struct EditCase {
  const char* name;
  int size;
  std::string deflt;
  std::vector<int> keys;  // Enter is added at the end
  std::string text;       // the result
  int cursor;             // text position of the cursor when Enter came
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase; failures then show the case name.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

constexpr int F_X = 46, F_Y = 10;

// The default passes through the same rules as typed keys: Backspace, Esc and carriage return act,
// and characters above 127 are dropped. Literals such as "A\xC4" "B" are split because B would
// otherwise be read as another hex digit. In "insert up to full", Left puts the cursor at 1, B and
// C make ABCD with the cursor at 3, and X is refused at size 4.
const EditCase edit_cases[] = {
    {"default taken", 20, "\\DEMO", {}, "\\DEMO", 5},
    {"empty default", 20, "", {'A', 'b'}, "Ab", 2},
    {"default longer than the field", 5, "ABCDEFGH", {}, "ABCDE", 5},
    {"typing at the end of a full text", 5, "ABCDE", {'X'}, "ABCDE", 5},
    {"overwrite inside a full text", 5, "ABCDE", {K_HOME, 'x'}, "xBCDE", 1},
    {"overwrite inside", 20, "ABC", {K_HOME, K_RIGHT, 'x'}, "AxC", 2},
    {"insert into a full text", 5, "ABCDE", {K_HOME, K_INS, 'x'}, "ABCDE", 0},
    {"insert inside", 20, "ACD", {K_HOME, K_RIGHT, K_INS, 'B'}, "ABCD", 2},
    {"insert up to full, then no more", 4, "AD", {K_LEFT, K_INS, 'B', 'C', 'X'}, "ABCD", 3},
    {"insert at the end appends", 20, "AB", {K_INS, 'C'}, "ABC", 3},
    {"insert mode left again", 20, "AB", {K_HOME, K_INS, K_INS, 'x'}, "xB", 1},
    {"characters above 127 in the default", 20, "A\xC4" "B\xFF", {}, "AB", 2},
    {"keys above 127", 20, "", {'A', 0xE9, 0x80, 'B'}, "AB", 2},
    {"DEL character is ordinary", 20, "A\x7F", {}, "A\x7F", 2},
    {"Backspace in the default", 20, "AB\bC", {}, "AC", 2},
    {"carriage return in the default ends it", 20, "AB\rCD", {'Z'}, "AB", 2},
    {"Esc in the default clears it", 20, "AB\x1b" "C", {}, "C", 1},
    {"Esc clears and editing goes on", 20, "ABC", {K_HOME, K_RIGHT, K_ESC, 'X'}, "X", 1},
    {"Esc then Enter gives nothing", 20, "ABC", {K_ESC}, "", 0},
    {"Backspace at the end", 20, "ABC", {K_BS}, "AB", 2},
    {"Backspace inside", 20, "ABC", {K_LEFT, K_BS}, "AC", 1},
    {"Backspace at position 0", 20, "AB", {K_HOME, K_BS}, "AB", 0},
    {"Backspace on an empty text", 20, "", {K_BS, K_BS}, "", 0},
    {"Del inside", 20, "ABC", {K_HOME, K_DEL}, "BC", 0},
    {"Del of the last character", 20, "ABC", {K_LEFT, K_DEL}, "AB", 2},
    {"Del at the end", 20, "AB", {K_DEL}, "AB", 2},
    {"Left at 0 and Right at the end do nothing", 20, "AB",
     {K_RIGHT, 'C', K_HOME, K_LEFT, 'x'}, "xBC", 1},
    {"Home and End", 20, "ABC", {K_HOME, K_END, 'D'}, "ABCD", 4},
    {"other keys do nothing", 20, "AB", {0x3B00, 0x4800, 9, 1}, "AB", 2},
    {"full field, both ends", 20, "ABCDEFGHIJKLMNOPQRST", {K_HOME, K_DEL, K_END}, "BCDEFGHIJKLMNOPQRST", 19},
};

class Editor : public Widgets, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Editor, TextScreenAndCursor) {
  const EditCase& c = GetParam();
  fill('x');
  dos::con_gotoxy(F_X, F_Y);
  for (int k : c.keys) dos::mem_push_key(k);
  // The whole input is queued before the call, since getst returns only on a carriage return.
  dos::mem_push_key(K_ENTER);
  char buffer[81];
  int n = getst(c.size, c.deflt.c_str(), buffer);
  EXPECT_EQ(std::string(buffer), c.text);
  EXPECT_EQ(n, static_cast<int>(c.text.size()));
  // The field shows the text and underscores behind it; nothing else moved.
  std::string row = dos::mem_row(F_Y);
  EXPECT_EQ(row.substr(F_X - 1, c.size), c.text + std::string(c.size - c.text.size(), '_'));
  EXPECT_EQ(row.substr(0, F_X - 1), std::string(F_X - 1, 'x'));
  EXPECT_EQ(row.substr(F_X - 1 + c.size), std::string(80 - (F_X - 1 + c.size), 'x'));
  // With a full text of 5 the cursor stands at column 51, one cell behind the field.
  EXPECT_EQ(dos::con_wherex(), F_X + c.cursor);
  EXPECT_EQ(dos::con_wherey(), F_Y);
  int start = 0, end = 0;
  dos::mem_cursor_shape(&start, &end);
  // Holds also for cases that end in insert mode, so the shape must be set back before getst
  // returns.
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 6);
}

INSTANTIATE_TEST_SUITE_P(Getst, Editor, ::testing::ValuesIn(edit_cases),
                         [](const ::testing::TestParamInfo<EditCase>& i) {
                           std::string s;
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so two case names must not differ in punctuation alone.
                           for (const char* p = i.param.name; *p; p++)
                             s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return s;
                         });

TEST_F(Widgets, GetstLeavesTheRestOfTheDefaultAndTheKeysUnread) {
  dos::con_gotoxy(F_X, F_Y);
  dos::mem_push_key('Z');
  char buffer[21];
  EXPECT_EQ(getst(20, "AB\rCD", buffer), 2);
  // Stops the test here when the queue is empty, before the read below.
  ASSERT_TRUE(dos::con_kbhit());
  EXPECT_EQ(dos::con_getch(), 'Z');
}

}  // namespace
