// Row insertion: references at or below the insertion row move, ranges across it grow, and
// only references into the target sheet change.
#include "spreadsheet/formula/insert_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace spreadsheet::formula {
namespace {

// Runs ShiftForInsertedRows over formulas and compares the whole rewritten text, so spelling and $
// signs must survive too. The parameterized cases share one insertion and vary the formula and the
// sheet it sits on, which decides where an unprefixed reference points. The separate tests use
// their own insertion points for quoted names, the end of the sheet, a zero count and bad
// arguments.
struct InsertCase {
  const char* formula;
  const char* formulaSheet;
  const char* moved;
};

// Two rows inserted above row 3 of sheet "Data".
class InsertTwoAtRow3 : public testing::TestWithParam<InsertCase> {};

TEST_P(InsertTwoAtRow3, AdjustsReferences) {
  const InsertCase& c = GetParam();
  EXPECT_EQ(ShiftForInsertedRows(c.formula, c.formulaSheet, "Data", 3, 2), c.moved) << c.formula;
}

// A range end moves only when it is at row 3 or below: A1:A3 becomes A1:A5, while A1:A2 ends above
// the insertion and stays. A5:A1 keeps its reversed order, and the sheet name data still matches
// Data.
INSTANTIATE_TEST_SUITE_P(SameSheet, InsertTwoAtRow3,
                         testing::Values(InsertCase{"A1+A2+A3+$B$4", "Data", "A1+A2+A5+$B$6"},
                                         InsertCase{"SUM(A1:A3)", "Data", "SUM(A1:A5)"},
                                         InsertCase{"SUM(A1:A2)", "Data", "SUM(A1:A2)"},
                                         InsertCase{"SUM(A3:B4)", "Data", "SUM(A5:B6)"},
                                         InsertCase{"SUM(A5:A1)", "Data", "SUM(A7:A1)"},
                                         InsertCase{"2:2+3:3+1:4", "Data", "2:2+5:5+1:6"},
                                         InsertCase{"SUM(A:A)+a1", "Data", "SUM(A:A)+a1"},
                                         InsertCase{"\"A3\"&Rate&T[A3]", "Data", "\"A3\"&Rate&T[A3]"},
                                         InsertCase{"=A3", "data", "=A5"}));

// An unprefixed A3 belongs to the formula's own sheet, so on Sheet2 it stays while Data!A3 moves.
// [1]Data and Data:Other contain the name Data but do not count as that sheet.
INSTANTIATE_TEST_SUITE_P(OtherSheets, InsertTwoAtRow3,
                         testing::Values(InsertCase{"A3", "Sheet2", "A3"},
                                         InsertCase{"Data!A3+A3", "Sheet2", "Data!A5+A3"},
                                         InsertCase{"DATA!A3:A9", "Sheet2", "DATA!A5:A11"},
                                         InsertCase{"'Data'!A3", "Sheet2", "'Data'!A5"},
                                         InsertCase{"Other!A3", "Data", "Other!A3"},
                                         InsertCase{"[1]Data!A3", "Data", "[1]Data!A3"},
                                         InsertCase{"Data:Other!A3", "Data", "Data:Other!A3"},
                                         InsertCase{"#REF!A3", "Data", "#REF!A3"}));

TEST(InsertRows, QuotedSheetNamesCompareByName) {
  EXPECT_EQ(ShiftForInsertedRows("'It''s'!B7+B7", "x", "it's", 7, 1), "'It''s'!B8+B7");
}

TEST(InsertRows, ReferencesPushedPastTheLastRow) {
  EXPECT_EQ(ShiftForInsertedRows("A1048575", "S", "S", 10, 5), "#REF!");
  EXPECT_EQ(ShiftForInsertedRows("S!A1048575", "T", "S", 10, 5), "S!#REF!");
  // Only the end of this range is pushed off, so it is cut to row 1048576. In the next case the
  // start would land on 1048580 as well, and the range becomes #REF!.
  EXPECT_EQ(ShiftForInsertedRows("SUM(A5:A1048575)", "S", "S", 10, 5), "SUM(A5:A1048576)");
  EXPECT_EQ(ShiftForInsertedRows("SUM(A1048570:A1048575)", "S", "S", 1, 10), "SUM(#REF!)");
  EXPECT_EQ(ShiftForInsertedRows("1:1048576", "S", "S", 2, 1), "1:1048576");
}

TEST(InsertRows, NothingInsertedChangesNothing) {
  EXPECT_EQ(ShiftForInsertedRows("A5", "S", "S", 1, 0), "A5");
}

TEST(InsertRows, BadArgumentsAreErrors) {
  EXPECT_THROW(ShiftForInsertedRows("A1", "S", "S", 0, 1), std::invalid_argument);
  EXPECT_THROW(ShiftForInsertedRows("A1", "S", "S", 1, -1), std::invalid_argument);
  EXPECT_THROW(ShiftForInsertedRows("A1", "S", "S", kMaxRows + 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace spreadsheet::formula
