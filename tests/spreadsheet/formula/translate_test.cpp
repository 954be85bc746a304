// A1 <-> R1C1 translation and copy offsets: tables of formulas with their expected texts,
// off-sheet references, and texts whose names would change meaning.
#include "spreadsheet/formula/translate.h"
#include "spreadsheet/formula/formula_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace spreadsheet::formula {
namespace {

// Translates formulas between the notations and compares whole texts, with row and column naming
// the cell that holds the formula. BothWays runs each table entry in both directions, so every
// pair must round-trip exactly. References that leave the sheet turn into #REF! and cannot be
// turned back, so OffSheet goes from R1C1 to A1 only. The remaining tests cover refused names, bad
// cells, the overloads that fill a caller's string, and Offset, which moves relative parts and
// stays in A1 notation.
struct TranslateCase {
  const char* a1;
  std::int32_t row;
  std::int32_t column;
  const char* r1c1;
};

class BothWays : public testing::TestWithParam<TranslateCase> {};

TEST_P(BothWays, A1ToR1C1) {
  const TranslateCase& c = GetParam();
  EXPECT_EQ(ToR1C1(c.a1, c.row, c.column), c.r1c1) << c.a1;
}

TEST_P(BothWays, R1C1ToA1) {
  const TranslateCase& c = GetParam();
  EXPECT_EQ(ToA1(c.r1c1, c.row, c.column), c.a1) << c.r1c1;
}

// A whole column with equal ends shortens to one part, so A:A becomes C. C:C:D:D is the exception:
// its first range keeps both ends, because C:C[1] would read back as the single range C:D.
INSTANTIATE_TEST_SUITE_P(
    Translate, BothWays,
    testing::Values(
        TranslateCase{"SUM(A1:A2)", 3, 1, "SUM(R[-2]C:R[-1]C)"}, TranslateCase{"=B3*2", 5, 1, "=R[-2]C[1]*2"},
        TranslateCase{"A1+$A$1+$A1+A$1", 1, 1, "RC+R1C1+RC1+R1C"},
        TranslateCase{"A:A+$B:$B+C:$D", 1, 1, "C+C2+C[2]:C4"},
        TranslateCase{"1:1+$2:$2+3:$5", 2, 1, "R[-1]+R2+R[1]:R5"}, TranslateCase{"A:A", 1, 3, "C[-2]"},
        TranslateCase{"Sheet1!A1:B2", 1, 1, "Sheet1!RC:R[1]C[1]"},
        TranslateCase{"'My ''Sheet'''!A1:B2", 2, 2, "'My ''Sheet'''!R[-1]C[-1]:RC"},
        TranslateCase{"'a'!A:C", 1, 1, "'a'!C:C[2]"},
        TranslateCase{"Data!#REF!+#REF!", 1, 1, "Data!#REF!+#REF!"},
        TranslateCase{"$XFD$1048576-XFD1048576", 1048576, 16384, "R1048576C16384-RC"},
        TranslateCase{"IF( A1 > 0 ,\"A1 & R1C1\", FOO.BAR(A1) )", 1, 1,
                      "IF( RC > 0 ,\"A1 & R1C1\", FOO.BAR(RC) )"},
        TranslateCase{"_xlfn.CONCAT(A1,\"B2\")&'Q1 ''24'!A1", 1, 1, "_xlfn.CONCAT(RC,\"B2\")&'Q1 ''24'!RC"},
        TranslateCase{"SUM(A1:B2 B1:C3,{1,2;3,4})", 1, 1, "SUM(RC:R[1]C[1] RC[1]:R[2]C[2],{1,2;3,4})"},
        TranslateCase{"Table1[[#This Row],[A1]]+Rate", 1, 1, "Table1[[#This Row],[A1]]+Rate"},
        TranslateCase{"-A2%^2", 2, 1, "-RC%^2"}, TranslateCase{"C:C:D:D", 1, 3, "C:C:C[1]"},
        TranslateCase{"B:2:$6", 2, 3, "B:R:R6"}, TranslateCase{"#REF!A1+1", 1, 1, "#REF!RC+1"}));

struct OffSheetCase {
  const char* r1c1;
  std::int32_t row;
  std::int32_t column;
  const char* a1;
};

class OffSheet : public testing::TestWithParam<OffSheetCase> {};

TEST_P(OffSheet, BecomesRefError) {
  const OffSheetCase& c = GetParam();
  EXPECT_EQ(ToA1(c.r1c1, c.row, c.column), c.a1) << c.r1c1;
}

// One corner off the sheet is enough to lose the whole range: from row 2, R[-2]C:R[1]C starts at
// row 0 and becomes a single #REF!. A sheet prefix stays in front of the error.
INSTANTIATE_TEST_SUITE_P(
    Translate, OffSheet,
    testing::Values(OffSheetCase{"R[-1]C", 1, 1, "#REF!"}, OffSheetCase{"RC[-1]+1", 1, 1, "#REF!+1"},
                    OffSheetCase{"R[1]C", 1048576, 1, "#REF!"}, OffSheetCase{"RC[1]", 1, 16384, "#REF!"},
                    OffSheetCase{"SUM(R[-2]C:R[1]C)", 2, 1, "SUM(#REF!)"},
                    OffSheetCase{"Data!R[-5]", 3, 1, "Data!#REF!"}, OffSheetCase{"C[-1]:C[1]", 3, 1, "#REF!"},
                    OffSheetCase{"R1C1:R[-1]C", 1, 5, "#REF!"}));

TEST(Translate, BandWrittenAtAnotherRowKeepsRelativeReferences) {
  // Captured at row 3, A1:A2 is stored as two rows and one row up, so written at row 10 it reads
  // A8:A9.
  const std::string captured = ToR1C1("SUM(A1:A2)*$B$1+Data!C2", 3, 1);
  EXPECT_EQ(ToA1(captured, 10, 1), "SUM(A8:A9)*$B$1+Data!C9");
  EXPECT_EQ(ToA1(captured, 10, 2), "SUM(B8:B9)*$B$1+Data!D9");
}

TEST(Translate, NamesThatReadAsReferencesInTheOtherNotationAreRefused) {
  // RC is a plain name in A1 notation but the formula's own cell in R1C1, so copying it over would
  // silently turn a name into a reference.
  for (const char* a1 : {"RC", "R1C1+1", "Sheet1!RC", "C", "A1:C", "R[1]"})
    EXPECT_THROW(ToR1C1(a1, 1, 1), FormulaError) << a1;
  for (const char* r1c1 : {"A1", "B:B", "1:1", "Sheet1!B2"})
    EXPECT_THROW(ToA1(r1c1, 1, 1), FormulaError) << r1c1;
}

TEST(Translate, CellOffTheSheetIsAnArgumentError) {
  EXPECT_THROW(ToR1C1("A1", 0, 1), std::invalid_argument);
  EXPECT_THROW(ToA1("RC", 1, kMaxColumns + 1), std::invalid_argument);
}

TEST(Translate, BufferOverloadReplacesTheBuffer) {
  std::string out = "old text";
  ToA1("R[-1]C+1", 2, 2, out);
  EXPECT_EQ(out, "B1+1");
  ToR1C1("B1", 2, 2, out);
  EXPECT_EQ(out, "R[-1]C");
}

struct OffsetCase {
  const char* formula;
  std::int32_t dRow;
  std::int32_t dColumn;
  const char* moved;
};

class Offsets : public testing::TestWithParam<OffsetCase> {};

TEST_P(Offsets, MovesRelativeParts) {
  const OffsetCase& c = GetParam();
  EXPECT_EQ(Offset(c.formula, c.dRow, c.dColumn), c.moved) << c.formula;
}

// References that do not move keep their spelling, lower case included. Moving A1:A3 up by one
// gives #REF! and not a range cut to A1:A2, unlike row insertion, which cuts an end pushed past
// the last row.
INSTANTIATE_TEST_SUITE_P(
    Offset, Offsets,
    testing::Values(OffsetCase{"A1+$A$1+$A1+A$1", 2, 1, "B3+$A$1+$A3+B$1"},
                    OffsetCase{"SUM(a1:b2)", 0, 0, "SUM(a1:b2)"}, OffsetCase{"$a$1*2", 5, 5, "$a$1*2"},
                    OffsetCase{"A:A+1:1", 3, 2, "C:C+4:4"}, OffsetCase{"Data!B2:C3", -1, -1, "Data!A1:B2"},
                    OffsetCase{"B2+1", -2, 0, "#REF!+1"}, OffsetCase{"SUM(A1:A3)", -1, 0, "SUM(#REF!)"},
                    OffsetCase{"Data!A1", 0, -1, "Data!#REF!"}, OffsetCase{"A1", 2000000000, 0, "#REF!"},
                    OffsetCase{"\"A1\"&A1", 1, 0, "\"A1\"&A2"}));

}  // namespace
}  // namespace spreadsheet::formula
