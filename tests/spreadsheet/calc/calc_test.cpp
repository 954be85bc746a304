// The evaluator against hand-checked results: one table of formulas per function family on a
// small sheet with numbers, numeric texts, booleans, an error, empty cells and a hidden row;
// then the workbook-level outcomes (dependency order, cycles, unknown functions, the
// full-recalculation flag).
#include <gtest/gtest.h>

#include <string>

#include "spreadsheet/calc/calculator.h"
#include "spreadsheet/calc/functions.h"
#include "spreadsheet/model/workbook.h"

namespace {

using namespace spreadsheet;
using calc::Kind;
using calc::Value;

// Writes a result so that its type shows: texts get a leading apostrophe, so the text '12 cannot
// pass for the number 12. Twelve significant digits hide binary noise, and "(not computed)" keeps
// a missing result apart from an error value.
std::string Show(const Value& v) {
  switch (v.kind) {
    case Kind::Number: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.12g", v.number);
      return buf;
    }
    case Kind::Text:
      return "'" + v.text;
    case Kind::Boolean:
      return v.boolean ? "TRUE" : "FALSE";
    case Kind::Error:
      return std::string(errorText(v.error));
    case Kind::Missing:
      return "(not computed)";
    // No table expects this text, so a result of another kind fails its case and shows up in the
    // message.
    default:
      return "(other)";
  }
}

// A1:A5 1, 2, "3", (empty), 5    B1:B5 "x", TRUE, #DIV/0!, 10, "abc"
// C1:C5 10..50                   D1:D5 a, b, a, c, "A"   row 3 hidden
// E1 1, E2 2, E3 =SUBTOTAL(9,E1:E2), E4 =SUBTOTAL(9,E1:E3)
// F1:F4 sorted 10, 20, 30, 40 and G1:G4 "ten".."forty"
// Sheet "Other data": A1 100, A2 =A1*2; name Rate = 'Other data'!$A$1
class CalcTable : public ::testing::Test {
 protected:
  // Setters take the row first, then the column, both from 1: (4, 2) is B4. A4 is left unset to be
  // the empty cell, and A3 holds the text "3", not a number. No calculation runs here, so the
  // formula cells are computed when a tested formula reads them.
  void SetUp() override {
    Worksheet& s = book.sheet(0);
    s.setNumber(1, 1, 1);
    s.setNumber(2, 1, 2);
    s.setText(3, 1, "3");
    s.setNumber(5, 1, 5);
    s.setText(1, 2, "x");
    s.setBoolean(2, 2, true);
    s.setError(3, 2, ErrorValue::Div0);
    s.setNumber(4, 2, 10);
    s.setText(5, 2, "abc");
    const char* labels[] = {"a", "b", "a", "c", "A"};
    for (int r = 1; r <= 5; ++r) {
      s.setNumber(r, 3, r * 10);
      s.setText(r, 4, labels[r - 1]);
    }
    s.editRow(3).hidden = true;
    s.setNumber(1, 5, 1);
    s.setNumber(2, 5, 2);
    s.setFormula(3, 5, "SUBTOTAL(9,E1:E2)");
    s.setFormula(4, 5, "SUBTOTAL(9,E1:E3)");
    const char* words[] = {"ten", "twenty", "thirty", "forty"};
    for (int r = 1; r <= 4; ++r) {
      s.setNumber(r, 6, r * 10);
      s.setText(r, 7, words[r - 1]);
    }
    Worksheet& other = book.addSheet("Other data");
    other.setNumber(1, 1, 100);
    other.setFormula(2, 1, "A1*2");
    book.names().push_back({"Rate", "'Other data'!$A$1", {}});
  }

  // Evaluates each formula, written without its equals sign, as if it stood in J10 of the first
  // sheet. Row 10 lies below the data and column 10 right of it, so a bare range such as A1:A5 has
  // no cell in line with the formula and gives #VALUE!.
  void Check(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [formula, expected] : cases)
      EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 10, 10, formula)), expected) << formula;
  }

  Workbook book{"Book1"};
};

// Precedence differs from C and from common mathematics: the sign binds tighter than the power, so
// -2^2 is 4, and powers run left to right, so 2^3^2 is 8^2 = 64. When both operands fail the left
// one decides: B1+B3 gives the #VALUE! of the text, not the #DIV/0!.
TEST_F(CalcTable, Operators) {
  // Comparisons rank numbers below texts and texts below booleans, and ignore case. A space
  // intersects ranges: A1:C1 B1:B5 is B1, a text that SUM skips, hence 0, while ranges that do not
  // meet give #NULL!. A1:A2:C1 spans the box A1:C2, so the sum is 1+2+10+20 = 33.
  Check({
      {"1+2*3", "7"},
      {"(1+2)*3", "9"},
      {"-2^2", "4"},
      {"2^3^2", "64"},
      {"10/4", "2.5"},
      {"1/0", "#DIV/0!"},
      {"0^0", "#NUM!"},
      {"(-8)^(1/3)", "#NUM!"},
      {"50%", "0.5"},
      {"-A1", "-1"},
      {"A3+1", "4"},
      {"B1+1", "#VALUE!"},
      {"B3+1", "#DIV/0!"},
      {"B1+B3", "#VALUE!"},
      {"A4+1", "1"},
      {"A4&\"x\"", "'x"},
      {"TRUE+1", "2"},
      {"\"1,000\"*2", "2000"},
      {"\" 2 \"*2", "4"},
      {"\"25%\"*4", "1"},
      {"1&2", "'12"},
      {"1/3&\"\"", "'0.333333333333333"},
      {"TRUE&\"\"", "'TRUE"},
      {"1=1", "TRUE"},
      {"\"a\"=\"A\"", "TRUE"},
      {"\"b\">\"A\"", "TRUE"},
      {"1<\"a\"", "TRUE"},
      {"\"z\"<TRUE", "TRUE"},
      {"A4=0", "TRUE"},
      {"A4=\"\"", "TRUE"},
      {"B3=1", "#DIV/0!"},
      {"1<>2", "TRUE"},
      {"2>=2", "TRUE"},
      {"A1:A5", "#VALUE!"},
      {"SUM(A1:C1 B1:B5)", "0"},
      {"SUM(A1:A2 C1:C2)", "#NULL!"},
      {"SUM((A1,C1:C2))", "31"},
      {"SUM(A1:A2:C1)", "33"},
      {"#N/A", "#N/A"},
      {"Rate*2", "200"},
      {"NoSuchName", "#NAME?"},
      {"'Other data'!A2", "200"},
      {"{1,2;3,4}*2", "2"},
  });
}

TEST_F(CalcTable, ImplicitIntersection) {
  // In row 2 a column range gives the cell of row 2; outside its rows it is #VALUE!.
  EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 2, 10, "C1:C5*2")), "40");
  EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 9, 10, "C1:C5*2")), "#VALUE!");
  // A one-row range is intersected by column instead: the formula stands in column C, so it reads
  // C1, whatever its row.
  EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 9, 3, "C1:E1")), "10");
}

// Texts and booleans inside a range are skipped but converted when given directly: SUM(A1:A5) is
// 1+2+5 = 8, and adding "3" and TRUE makes 12. A direct text that is no number gives #VALUE!.
// Errors in a range pass through SUM and MIN, while COUNT ignores them: A1:B5 has four numbers.
TEST_F(CalcTable, Aggregates) {
  // In SUMPRODUCT operators work element by element: D1:D5="a" matches rows 1, 3 and 5, giving
  // 10+30+50 = 90. Booleans passed as an argument of their own count as zero, hence the double
  // minus to turn them into numbers. Unequal sizes differ by place: an operator fills the gap with
  // #N/A, separate arguments give #VALUE!.
  Check({
      {"SUM(A1:A5)", "8"},
      {"SUM(A1:A5,\"3\",TRUE)", "12"},
      {"SUM(A1,\"x\")", "#VALUE!"},
      {"SUM(B1:B5)", "#DIV/0!"},
      {"SUM(A:A)", "8"},
      {"SUM(1:2)", "66"},
      {"SUM(A1,,2)", "3"},
      {"AVERAGE(A1:A5)", "2.66666666667"},
      {"AVERAGE(G1:G4)", "#DIV/0!"},
      {"COUNT(A1:B5)", "4"},
      {"COUNT(1,\"2\",\"x\",TRUE)", "3"},
      {"COUNTA(A1:B5)", "9"},
      {"COUNTA(1,\"\")", "2"},
      {"COUNTBLANK(A1:A5)", "1"},
      {"COUNTBLANK(A1:A10)", "6"},
      {"MIN(A1:A5)", "1"},
      {"MAX(A1:A5)", "5"},
      {"MAX(G1:G4)", "0"},
      {"PRODUCT(A1:A5)", "10"},
      {"PRODUCT(G1:G4)", "0"},
      {"MIN(B1:B5)", "#DIV/0!"},
      {"SUMPRODUCT(C1:C2,F1:F2)", "500"},
      {"SUMPRODUCT(C1:C3*F1:F3)", "1400"},
      {"SUMPRODUCT((D1:D5=\"a\")*C1:C5)", "90"},
      {"SUMPRODUCT(--(C1:C5>20))", "3"},
      {"SUMPRODUCT(C1:C2*{1;2})", "50"},
      {"SUMPRODUCT((C1:C5>20),C1:C5)", "0"},
      {"SUMPRODUCT(C1:C3*F1:F4)", "#N/A"},
      {"SUMPRODUCT(C1:C3,F1:F4)", "#VALUE!"},
      {"SUMPRODUCT(SUM(C1:C3*2))", "120"},
      {"STDEV(1,2,3,4)", "1.29099444874"},
      {"VAR(5)", "#DIV/0!"},
  });
}

// Codes from 101 skip hidden rows, the low ones include them: C1:C5 totals 150 with code 9 and 120
// with 109, as row 3 holds 30. Code 101 averages the four visible cells, 120/4 = 30.
TEST_F(CalcTable, SubtotalSkipsHiddenRowsAndNestedSubtotals) {
  // E3 and E4 are subtotals themselves and are left out of SUBTOTAL(9,E1:E4), which gives 1+2 = 3
  // instead of 9. The error in B3 sits in the hidden row, so code 109 avoids it and code 9 does
  // not. An unknown code or an argument that is no reference gives #VALUE!.
  Check({
      {"SUBTOTAL(9,C1:C5)", "150"},
      {"SUBTOTAL(109,C1:C5)", "120"},
      {"SUBTOTAL(101,C1:C5)", "30"},
      {"SUBTOTAL(2,A1:A5)", "3"},
      {"SUBTOTAL(103,A1:A5)", "3"},
      {"SUBTOTAL(4,C1:C5)", "50"},
      {"SUBTOTAL(9,E1:E4)", "3"},
      {"SUBTOTAL(1,C1:C2)", "15"},
      {"SUBTOTAL(12,C1:C5)", "#VALUE!"},
      {"SUBTOTAL(9,B1:B5)", "#DIV/0!"},
      {"SUBTOTAL(109,B1:B5)", "10"},
      {"SUBTOTAL(9,5)", "#VALUE!"},
      {"E4", "3"},
  });
}

// Rounding must follow the decimal digits a user sees. 2.675 is stored slightly below its value,
// yet must give 2.68, and 0.3*3 comes out just under 0.9, yet ROUNDDOWN must not drop it to 0.8.
// Halves go away from zero: -2.5 becomes -3.
TEST_F(CalcTable, Rounding) {
  // INT goes down, not toward zero, so -1.5 gives -2. MOD takes the sign of the divisor, unlike
  // the C operator: -7 less 3 times INT(-7/3) is -7+9 = 2.
  Check({
      {"ROUND(2.675,2)", "2.68"},
      {"ROUND(-2.5,0)", "-3"},
      {"ROUND(1234.5,-2)", "1200"},
      {"ROUNDUP(1.21,1)", "1.3"},
      {"ROUNDUP(-1.21,1)", "-1.3"},
      {"ROUNDDOWN(1.29,1)", "1.2"},
      {"ROUNDDOWN(0.3*3,1)", "0.9"},
      {"ROUND(\"x\",1)", "#VALUE!"},
      {"INT(-1.5)", "-2"},
      {"INT(2.7)", "2"},
      {"ABS(-3)", "3"},
      {"MOD(7,3)", "1"},
      {"MOD(-7,3)", "2"},
      {"MOD(7,-3)", "-2"},
      {"MOD(1,0)", "#DIV/0!"},
      {"SQRT(-1)", "#NUM!"},
      {"POWER(2,10)", "1024"},
      {"SIGN(-4)", "-1"},
  });
}

// A criterion matches by value across types: 3 finds the text "3" in A3, and "<>3" counts the
// other four cells, the empty one included. Empty text matches empty cells, so A1:A10 gives six:
// A4 and A6 to A10. Texts compare without case and accept ? and * as wildcards.
TEST_F(CalcTable, Criteria) {
  // Just the rows that match are summed, so an error matters only there: "b" picks B2, a boolean
  // worth 0, while "a" also picks B3 and returns its #DIV/0!. SUMIFS rejects criteria ranges of
  // another size than the sum range.
  Check({
      {"SUMIF(D1:D5,\"a\",C1:C5)", "90"},
      {"SUMIF(C1:C5,\">20\")", "120"},
      {"SUMIF(D1:D5,\"<>a\",C1:C5)", "60"},
      {"SUMIF(A1:A5,\"\",C1:C5)", "40"},
      {"COUNTIF(D1:D5,\"a\")", "3"},
      {"COUNTIF(D1:D5,\"?\")", "5"},
      {"COUNTIF(G1:G4,\"t*\")", "3"},
      {"COUNTIF(C1:C5,30)", "1"},
      {"COUNTIF(C1:C5,\">=30\")", "3"},
      {"COUNTIF(A1:A10,\"\")", "6"},
      {"COUNTIF(A1:A10,\"=\")", "6"},
      {"COUNTIF(A1:A5,\"<>\")", "4"},
      {"COUNTIF(B1:B5,TRUE)", "1"},
      {"COUNTIFS(D1:D5,\"a\",C1:C5,\">10\")", "2"},
      {"SUMIFS(C1:C5,D1:D5,\"a\",C1:C5,\"<50\")", "40"},
      {"SUMIFS(C1:C5,D1:D2,\"a\")", "#VALUE!"},
      {"AVERAGEIF(D1:D5,\"a\",C1:C5)", "30"},
      {"AVERAGEIF(D1:D5,\"z\",C1:C5)", "#DIV/0!"},
      {"SUMIF(D1:D5,\"b\",B1:B5)", "0"},
      {"SUMIF(D1:D5,\"a\",B1:B5)", "#DIV/0!"},
      {"COUNTIF(D:D,\"a\")", "3"},
      {"COUNTIF(A1:A5,3)", "1"},
      {"COUNTIF(A1:A5,\"<>3\")", "4"},
  });
}

// An error in the branch not taken has no effect: IF(0,1/0,2) is 2. A branch left empty between
// commas gives 0, while a missing third argument gives FALSE. IFNA catches #N/A alone and lets
// #DIV/0! through.
TEST_F(CalcTable, LogicAndTypes) {
  // AND and OR skip texts and empty cells in a range, but a range with nothing left to test, such
  // as D1:D5, is #VALUE!. The type tests look at the stored type: A3 is a text for ISNUMBER even
  // though A3+1 works.
  Check({
      {"IF(A1>0,\"pos\",\"neg\")", "'pos"},
      {"IF(A4,1,2)", "2"},
      {"IF(B3,1,2)", "#DIV/0!"},
      {"IF(B1,1,2)", "#VALUE!"},
      {"IF(FALSE,1)", "FALSE"},
      {"IF(TRUE,,2)", "0"},
      {"IF(1,1/0,2)", "#DIV/0!"},
      {"IF(0,1/0,2)", "2"},
      {"IF(\"true\",1,2)", "1"},
      {"IFERROR(1/0,\"e\")", "'e"},
      {"IFERROR(4,\"e\")", "4"},
      {"IFERROR(A4,\"e\")", "0"},
      {"IFNA(#N/A,1)", "1"},
      {"IFNA(1/0,1)", "#DIV/0!"},
      {"AND(TRUE,1)", "TRUE"},
      {"AND(A1:A5)", "TRUE"},
      {"AND(D1:D5)", "#VALUE!"},
      {"OR(A4,0)", "FALSE"},
      {"OR(B1:B5)", "#DIV/0!"},
      {"NOT(0)", "TRUE"},
      {"AND(\"x\")", "#VALUE!"},
      {"ISBLANK(A4)", "TRUE"},
      {"ISBLANK(A1)", "FALSE"},
      {"ISNUMBER(A3)", "FALSE"},
      {"ISNUMBER(A1)", "TRUE"},
      {"ISTEXT(A3)", "TRUE"},
      {"ISERROR(B3)", "TRUE"},
      {"ISERROR(A1)", "FALSE"},
      {"ISNA(#N/A)", "TRUE"},
      {"ISERR(#N/A)", "FALSE"},
      {"ISLOGICAL(B2)", "TRUE"},
      {"N(B2)", "1"},
      {"T(A1)", "'"},
  });
}

// Lengths and positions count characters, not UTF-8 bytes: the accented letter takes two bytes,
// yet the word has length 5. Upper case may lengthen a text, as the German sharp s becomes SS.
TEST_F(CalcTable, Texts) {
  // The UPPER literal is split in two because a hexadecimal escape takes in as many hex digits as
  // follow, and the next letter, e, is one. MID past the end gives empty text, but a start of 0 is
  // an error. TEXTJOIN keeps the empty A4 as a doubled separator unless told to skip it.
  Check({
      {"CONCATENATE(\"a\",1,TRUE)", "'a1TRUE"},
      {"CONCATENATE(A1,B3)", "#DIV/0!"},
      {"CONCAT(A1:A5)", "'1235"},
      {"TEXTJOIN(\"-\",TRUE,A1:A5)", "'1-2-3-5"},
      {"TEXTJOIN(\"-\",FALSE,A1:A5)", "'1-2-3--5"},
      {"LEFT(\"hello\",2)", "'he"},
      {"LEFT(\"hello\")", "'h"},
      {"RIGHT(\"hello\",3)", "'llo"},
      {"RIGHT(\"hi\",5)", "'hi"},
      {"LEFT(\"x\",-1)", "#VALUE!"},
      {"MID(\"hello\",2,3)", "'ell"},
      {"MID(\"hello\",9,3)", "'"},
      {"MID(\"hello\",0,3)", "#VALUE!"},
      {"LEN(\"h\xC3\xA9llo\")", "5"},
      {"LEN(A4)", "0"},
      {"LEFT(\"\xC3\xA9t\xC3\xA9\",2)", "'\xC3\xA9t"},
      {"UPPER(\"stra\xC3\x9F"
       "e\")",
       "'STRASSE"},
      {"LOWER(\"ABC\")", "'abc"},
      {"TRIM(\"  a   b  \")", "'a b"},
      {"EXACT(\"a\",\"A\")", "FALSE"},
      {"REPT(\"ab\",3)", "'ababab"},
      {"VALUE(\"1.5\")", "1.5"},
      {"VALUE(\"x\")", "#VALUE!"},
      {"VALUE(\"2024-01-31\")", "45322"},
      {"VALUE(\"12:00\")", "0.5"},
  });
}

// The letters mm mean months beside years and days but minutes beside hours. Times round to the
// nearest shown second: 0.999988 of a day is 86398.96 seconds and shows as 23:59:59.
TEST_F(CalcTable, TextFormats) {
  // The section after the semicolon formats negative numbers and replaces the minus sign, so -5
  // shows as (5). With # no leading zero appears: 0.5 gives .5. A text value passes through a
  // number format unchanged.
  Check({
      {"TEXT(1234.567,\"0.00\")", "'1234.57"},
      {"TEXT(1234.567,\"#,##0\")", "'1,235"},
      {"TEXT(1234.5,\"#,##0.00\")", "'1,234.50"},
      {"TEXT(0.256,\"0%\")", "'26%"},
      {"TEXT(0.256,\"0.0%\")", "'25.6%"},
      {"TEXT(-5,\"0\")", "'-5"},
      {"TEXT(-5,\"0;(0)\")", "'(5)"},
      {"TEXT(12345,\"0.00E+00\")", "'1.23E+04"},
      {"TEXT(45322,\"yyyy-mm-dd\")", "'2024-01-31"},
      {"TEXT(45322,\"dd.mm.yyyy\")", "'31.01.2024"},
      {"TEXT(45322,\"mmm d, yyyy\")", "'Jan 31, 2024"},
      {"TEXT(45322,\"dddd\")", "'Wednesday"},
      {"TEXT(0.75,\"hh:mm\")", "'18:00"},
      {"TEXT(0.75,\"h:mm AM/PM\")", "'6:00 PM"},
      {"TEXT(45322.5,\"m/d/yyyy h:mm:ss\")", "'1/31/2024 12:00:00"},
      {"TEXT(\"x\",\"0\")", "'x"},
      {"TEXT(3.5,\"General\")", "'3.5"},
      {"TEXT(0.5,\"#.##\")", "'.5"},
      {"TEXT(0.999988,\"hh:mm:ss\")", "'23:59:59"},
      {"PRODUCT(2,\"3\")", "6"},
  });
}

// Serial 60 stands for 29 February 1900, a day that did not exist but that spreadsheets count. So
// 28 February is 59, 1 March is 61, and DAY(60) is 29.
TEST_F(CalcTable, Dates) {
  // Months and days out of range carry over: month 13 of 2024 is January 2025, and day 0 of March
  // is 29 February. A year below 1900 is added to 1900, so 24 means 1924, while a negative year is
  // #NUM!.
  Check({
      {"DATE(2024,1,31)", "45322"},
      {"DATE(2024,13,1)", "45658"},
      {"DATE(2024,3,0)", "45351"},
      {"DATE(1900,3,1)", "61"},
      {"DATE(1900,2,28)", "59"},
      {"DATE(24,1,1)", "8767"},
      {"DATE(-1,1,1)", "#NUM!"},
      {"YEAR(45322)", "2024"},
      {"MONTH(45322)", "1"},
      {"DAY(45322)", "31"},
      {"DAY(60)", "29"},
      {"YEAR(-1)", "#NUM!"},
      {"YEAR(\"2024-01-31\")", "2024"},
      {"TODAY()=INT(NOW())", "TRUE"},
  });
}

// Without FALSE, VLOOKUP takes the largest key not above the one sought: 35 finds 30, and 5, below
// the first key, gives #N/A. A column past the table is #REF!, column 0 is #VALUE!. Types must
// agree, so the text "30" does not find the number 30.
TEST_F(CalcTable, Lookups) {
  // Among equal keys an approximate MATCH gives the last, position 4 here; with -1 it takes the
  // smallest value not below the key in a descending list. INDEX returns a reference, so
  // F1:INDEX(F1:F4,2) is the range F1:F2 with sum 30. A final -1 makes XLOOKUP search from the end
  // and find "A" in row 5.
  Check({
      {"VLOOKUP(30,F1:G4,2,FALSE)", "'thirty"},
      {"VLOOKUP(35,F1:G4,2)", "'thirty"},
      {"VLOOKUP(5,F1:G4,2)", "#N/A"},
      {"VLOOKUP(30,F1:G4,3,FALSE)", "#REF!"},
      {"VLOOKUP(30,F1:G4,0,FALSE)", "#VALUE!"},
      {"VLOOKUP(\"T*\",G1:G4,1,FALSE)", "'ten"},
      {"VLOOKUP(\"30\",F1:G4,2,FALSE)", "#N/A"},
      {"HLOOKUP(\"b\",D2:D3,2,FALSE)", "'a"},
      {"HLOOKUP(20,{10,20;1,2},2,FALSE)", "2"},
      {"MATCH(30,F1:F4,0)", "3"},
      {"MATCH(25,F1:F4)", "2"},
      {"MATCH(\"c\",D1:D5,0)", "4"},
      {"MATCH(1,F1:G4,0)", "#N/A"},
      {"MATCH(25,{40,30,20,10},-1)", "2"},
      {"MATCH(\"b\",D1:D3)", "2"},
      {"MATCH(2,{1,2,2,2,3})", "4"},
      {"MATCH(\"x\",F1:F4)", "#N/A"},
      {"INDEX(F1:G4,2,2)", "'twenty"},
      {"INDEX(F1:F4,3)", "30"},
      {"INDEX(F1:G4,5,1)", "#REF!"},
      {"SUM(INDEX(F1:G4,0,1))", "100"},
      {"SUM(F1:INDEX(F1:F4,2))", "30"},
      {"INDEX({1,2;3,4},2,1)", "3"},
      {"XLOOKUP(20,F1:F4,G1:G4)", "'twenty"},
      {"XLOOKUP(25,F1:F4,G1:G4)", "#N/A"},
      {"XLOOKUP(25,F1:F4,G1:G4,\"none\")", "'none"},
      {"XLOOKUP(25,F1:F4,G1:G4,,-1)", "'twenty"},
      {"XLOOKUP(25,F1:F4,G1:G4,,1)", "'thirty"},
      {"XLOOKUP(\"f*\",G1:G4,F1:F4,,2)", "40"},
      {"_xlfn.XLOOKUP(\"a\",D1:D5,C1:C5,,0,-1)", "50"},
  });
}

// ROW() and COLUMN() without arguments report the cell of the formula, J10. Relative R1C1 text is
// counted from there too: R[-8]C[-7] is row 2, column 3, which is C2 with 20.
TEST_F(CalcTable, PositionsAndReferences) {
  // OFFSET moves first and then resizes: from C1, one row down and two rows high is C2:C3, 20+30 =
  // 50. Leaving the sheet or asking for height 0 gives #REF!. A sheet unknown to INDIRECT is also
  // #REF!, unlike the same reference written directly, which the next test expects to stay
  // uncomputed.
  Check({
      {"ROW()", "10"},
      {"COLUMN()", "10"},
      {"ROW(C7)", "7"},
      {"COLUMN(D1:F1)", "4"},
      {"ROWS(A1:C5)", "5"},
      {"COLUMNS(A1:C5)", "3"},
      {"ROWS({1,2;3,4})", "2"},
      {"INDIRECT(\"C2\")", "20"},
      {"INDIRECT(\"'Other data'!A1\")", "100"},
      {"SUM(INDIRECT(\"C1:C3\"))", "60"},
      {"INDIRECT(\"R2C3\",FALSE)", "20"},
      {"INDIRECT(\"R[-8]C[-7]\",FALSE)", "20"},
      {"INDIRECT(\"nowhere!A1\")", "#REF!"},
      {"INDIRECT(\"Rate\")", "100"},
      {"OFFSET(C1,2,0)", "30"},
      {"SUM(OFFSET(C1,1,0,2,1))", "50"},
      {"OFFSET(C1,-1,0)", "#REF!"},
      {"OFFSET(A1,0,0,0,1)", "#REF!"},
      {"CHOOSE(2,\"a\",\"b\")", "'b"},
      {"CHOOSE(3,\"a\",\"b\")", "#VALUE!"},
  });
}

// A missing result is not an error value: it says that the evaluator cannot tell the answer. The
// causes here are unknown functions, other workbooks, tables, missing sheets, bad syntax, wrong
// argument counts, and array work inside IF or LEN or over a whole column.
TEST_F(CalcTable, FormulasThatCannotBeComputedGiveNoValue) {
  Check({
      {"NOSUCHFUNCTION(1)", "(not computed)"},
      {"[1]Sheet1!A1", "(not computed)"},
      {"Table1[Amount]", "(not computed)"},
      {"Missing!A1", "(not computed)"},
      {"SUM(1,", "(not computed)"},
      {"IF(1)", "(not computed)"},
      {"SUMPRODUCT(IF(C1:C5>20,1,0))", "(not computed)"},
      {"SUMPRODUCT(LEN(D1:D5))", "(not computed)"},
      {"SUMPRODUCT((A:A>0)*1)", "(not computed)"},
  });
}

TEST(CalcFunctions, TableIsSortedForLookUp) {
  std::string previous;
  for (uint32_t i = 0; previous != "YEAR"; ++i) {  // YEAR comes last
    const auto& f = calc::FunctionAt(i);
    // The strict comparison rules out duplicates as well as wrong order, and the fatal form stops
    // the walk at the first bad entry. A new function has to be inserted at its place in the
    // order.
    ASSERT_LT(previous, std::string(f.name));
    EXPECT_EQ(calc::FindFunction(f.name), int32_t(i));
    previous = f.name;
  }
  EXPECT_EQ(calc::FindFunction("NOSUCH"), -1);
}

// Fifteen significant digits turn 0.1+0.2 into 0.3. They also set the switch to exponents: a
// 15-digit integer is written out, while 1e15 has sixteen digits and becomes 1E+15.
TEST(CalcNumbers, NumbersAsTextKeepFifteenDigits) {
  EXPECT_EQ(calc::NumberToText(1e15), "1E+15");
  EXPECT_EQ(calc::NumberToText(123456789012345), "123456789012345");
  EXPECT_EQ(calc::NumberToText(0.1 + 0.2), "0.3");
  EXPECT_EQ(calc::NumberToText(-2.5), "-2.5");
  EXPECT_EQ(calc::NumberToText(1e-10), "1E-10");
  EXPECT_EQ(calc::NumberToText(0.0001), "0.0001");
}

// ----- workbook-level outcomes

TEST(Calculate, RunsFormulasAfterTheCellsTheyReadAndStoresCachedValues) {
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  // A chain written bottom-up, and a total above it: order must come from the references.
  s.setNumber(1, 1, 2);
  s.setFormula(4, 1, "A3*2");
  s.setFormula(3, 1, "A2*2");
  s.setFormula(2, 1, "A1*2");
  s.setFormula(5, 1, "\"n=\"&A4");
  s.setFormula(6, 1, "A4>10");
  s.setFormula(7, 1, "A4/0");
  // Set beforehand so that the last check can show that a complete run removes it.
  book.calc().attributes.set("fullCalcOnLoad", "1");
  calc::CalculationResult r = calc::Calculate(book);
  EXPECT_EQ(r.formulas, 6u);
  // The #DIV/0! in A7 is a computed result like the others, so the run still counts as complete.
  EXPECT_TRUE(r.Complete());
  // The chain doubles 2 three times: A2 is 4, A3 is 8, A4 is 16. Running in the order written
  // would read A3 before it had a value.
  EXPECT_EQ(s.formula(*s.cell(4, 1)).cached.number, 16);
  EXPECT_EQ(s.formula(*s.cell(5, 1)).cached.type, CachedValue::Type::Text);
  EXPECT_EQ(s.formula(*s.cell(5, 1)).cached.text, "n=16");
  EXPECT_EQ(s.formula(*s.cell(6, 1)).cached.type, CachedValue::Type::Boolean);
  EXPECT_EQ(s.formula(*s.cell(7, 1)).cached.type, CachedValue::Type::Error);
  EXPECT_FALSE(book.calc().attributes.find("fullCalcOnLoad"));
}

TEST(Calculate, CyclesGetZeroAndKeepTheRecalculationFlag) {
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  s.setFormula(1, 1, "B1+1");
  s.setFormula(1, 2, "A1+1");
  s.setFormula(2, 1, "A2");          // reads itself
  s.setFormula(3, 1, "A1+5");        // depends on the cycle: computed with its 0
  s.setFormula(4, 1, "SUM(A1:A4)");  // its own cell in its range
  calc::CalculationResult r = calc::Calculate(book);
  // The four are A1 and B1, which read each other, A2, which reads itself, and A4, whose sum
  // includes its own cell. A3 reads the cycle without being part of it, so it is computed as 0+5.
  EXPECT_EQ(r.circular, 4u);
  EXPECT_EQ(r.computed, 1u);
  EXPECT_EQ(s.formula(*s.cell(1, 1)).cached.number, 0);
  EXPECT_EQ(s.formula(*s.cell(1, 1)).cached.type, CachedValue::Type::Number);
  EXPECT_EQ(s.formula(*s.cell(3, 1)).cached.number, 5);
  EXPECT_EQ(book.calc().attributes.get("fullCalcOnLoad").value_or(""), "1");
}

TEST(Calculate, UnknownFunctionsLeaveNoValueInThemAndInWhatReadsThem) {
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  // Starts with a cached 42 to show that an old value is removed, not left to look current. The
  // formula text must survive.
  s.setFormula(1, 1, "FORECAST.ETS(1,2,3)", CachedValue{CachedValue::Type::Number, false, {}, 42, {}});
  s.setFormula(2, 1, "A1+1");
  s.setFormula(3, 1, "IF(TRUE,1,A1)");  // never reads A1: computed
  s.setFormula(4, 1, "SUM(A1:A3)");
  calc::CalculationResult r = calc::Calculate(book);
  // A1 itself, A2, which reads it, and A4, whose range contains both. A3 escapes because IF
  // evaluates just the branch it takes.
  EXPECT_EQ(r.notComputable, 3u);
  EXPECT_EQ(s.formula(*s.cell(1, 1)).cached.type, CachedValue::Type::None);
  EXPECT_EQ(s.formula(*s.cell(1, 1)).text, "FORECAST.ETS(1,2,3)");
  EXPECT_EQ(s.formula(*s.cell(2, 1)).cached.type, CachedValue::Type::None);
  EXPECT_EQ(s.formula(*s.cell(3, 1)).cached.number, 1);
  EXPECT_EQ(s.formula(*s.cell(4, 1)).cached.type, CachedValue::Type::None);
  EXPECT_EQ(book.calc().attributes.get("fullCalcOnLoad").value_or(""), "1");
}

TEST(Calculate, OffsetAndIndirectFollowFormulaCellsOutsideTheStaticOrder) {
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  // The target is named in a text, so the ordering pass cannot see it and B5 has to be computed on
  // demand: B4 is 7, B5 is 8, and the result is 16. OFFSET likewise reaches B4 from A1, three rows
  // down and one column right, for 7+1 = 8.
  s.setFormula(1, 1, "INDIRECT(\"B5\")*2");
  s.setFormula(2, 1, "OFFSET(A1,3,1)+1");
  s.setFormula(5, 2, "B4+1");
  s.setFormula(4, 2, "7");
  s.setFormula(3, 1, "INDIRECT(\"A3\")");  // a cycle found while evaluating: not computable
  calc::CalculationResult r = calc::Calculate(book);
  EXPECT_EQ(s.formula(*s.cell(1, 1)).cached.number, 16);
  EXPECT_EQ(s.formula(*s.cell(2, 1)).cached.number, 8);
  EXPECT_EQ(s.formula(*s.cell(3, 1)).cached.type, CachedValue::Type::None);
  // A cycle met during evaluation leaves no value, unlike one visible in the references, which
  // gets zero and is counted as circular.
  EXPECT_EQ(r.notComputable, 1u);
}

TEST(Calculate, ManyFormulasReadingOneColumnShareItsTotal) {
  // Each row's share of the column total; the shares' own total is 1. Whole-column reads
  // are ordered through one node per distinct area and their sum computed once.
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  const int rows = 3000;
  for (int r = 1; r <= rows; ++r) {
    s.setNumber(r, 1, r);
    s.setFormula(r, 2, "A" + std::to_string(r) + "/SUM(A:A)");
  }
  s.setFormula(rows + 1, 3, "SUM(B:B)");
  // The end row is written out as 3001, which is rows + 1, so it has to change together with rows.
  // The formula stands one row lower, in C3002, just outside its own range.
  s.setFormula(rows + 2, 3, "SUM(C1:C3001)");  // reads its neighbour above, not itself
  EXPECT_TRUE(calc::Calculate(book).Complete());
  EXPECT_DOUBLE_EQ(s.formula(*s.cell(rows + 1, 3)).cached.number, 1.0);
  // The second row's share is 2 divided by the sum of 1 to 3000, which is 4,501,500.
  EXPECT_DOUBLE_EQ(s.formula(*s.cell(2, 2)).cached.number, 2.0 / (rows * (rows + 1) / 2));
  EXPECT_DOUBLE_EQ(s.formula(*s.cell(rows + 2, 3)).cached.number, 1.0);
}

TEST(Calculate, HostileFormulasEndInErrorValuesNotInExhaustion) {
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  s.setText(1, 1, std::string(1000, 'x'));
  // Each cell joins the one above to itself, so the length doubles: A2 has 2,000 characters, A6
  // has 32,000 and A7 would have 64,000. Without a length limit A64 would need 1000 times 2^63
  // characters. Once A7 is an error, the cells below pass it on.
  for (int r = 2; r <= 64; ++r)
    s.setFormula(r, 1, "A" + std::to_string(r - 1) + "&A" + std::to_string(r - 1));
  // Twenty thousand signs test deep nesting: neither parsing nor evaluation may exhaust the stack.
  // The count is even, so the signs cancel and leave 1.
  s.setFormula(1, 2, std::string(20000, '-') + "1");
  s.setFormula(2, 2, "REPT(\"ab\",20000)");
  s.setFormula(3, 2, "LEN(CONCAT(A1:A64))");
  // Hitting a limit gives an error value, and that counts as computed, so the run is complete even
  // here.
  EXPECT_TRUE(calc::Calculate(book).Complete());
  EXPECT_EQ(s.formula(*s.cell(6, 1)).cached.text.size(), 32000u);
  EXPECT_EQ(s.formula(*s.cell(7, 1)).cached.type, CachedValue::Type::Error);  // 64,000 characters
  EXPECT_EQ(s.formula(*s.cell(64, 1)).cached.type, CachedValue::Type::Error);
  EXPECT_EQ(s.formula(*s.cell(1, 2)).cached.number, 1);
  EXPECT_EQ(s.formula(*s.cell(2, 2)).cached.type, CachedValue::Type::Error);
  EXPECT_EQ(s.formula(*s.cell(3, 2)).cached.type, CachedValue::Type::Error);
}

TEST(Calculate, DateFunctionsAreNotComputedInWorkbooksCountingFrom1904) {
  Workbook book("Book1");
  // Such a workbook counts days from another starting point, so date functions based on 1900 would
  // give wrong dates. They return no value instead, while arithmetic without dates still works.
  book.rawElements().push_back({"workbookPr", "<workbookPr date1904=\"1\"/>", 1});
  EXPECT_EQ(calc::EvaluateFormula(book, 0, 1, 1, "YEAR(1)").kind, Kind::Missing);
  EXPECT_EQ(calc::EvaluateFormula(book, 0, 1, 1, "TEXT(1,\"yyyy\")").kind, Kind::Missing);
  EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 1, 1, "1+1")), "2");
}

TEST(Calculate, SubtotalOverHiddenRowsOfAFilteredSheetIsNotComputed) {
  // Whether the filter hid row 2 (skipped by SUBTOTAL 9) or a hand (counted) is not known.
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  for (int r = 1; r <= 3; ++r) s.setNumber(r, 1, r);
  s.editRow(2).hidden = true;
  s.editRawElements().push_back({"autoFilter", "<autoFilter ref=\"A1:A3\"/>", -1});
  EXPECT_EQ(calc::EvaluateFormula(book, 0, 5, 1, "SUBTOTAL(9,A1:A3)").kind, Kind::Missing);
  // Code 109 skips hidden rows however they were hidden, so its result is certain: 1+3 = 4. The
  // next formula reads row 1 alone, which is visible, so the filter does not matter there either.
  EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 5, 1, "SUBTOTAL(109,A1:A3)")), "4");
  EXPECT_EQ(Show(calc::EvaluateFormula(book, 0, 5, 1, "SUBTOTAL(9,A1)")), "1");
}

TEST(Calculate, UnchangedValuesLeaveTheSheetUnmodified) {
  Workbook book("Book1");
  Worksheet& s = book.sheet(0);
  s.setFormula(1, 1, "1+1");
  calc::Calculate(book);
  // The first run stored the result and may have marked the sheet, so the flag is cleared here.
  // The second run finds the same value, and storing it again must not set the flag.
  s.setModifiedFlag(false);
  calc::Calculate(book);
  EXPECT_FALSE(s.modified());
}

}  // namespace
