// Band copies, row insertion, End(xlUp), outline groups, page breaks, AutoFill of formats and
// row heights, through late-bound calls.
#include "tests/spreadsheet/app/app_fixture.h"

namespace tarpan::test {
namespace {

using automation::AutomationError;
using automation::VarType;

// Checks what row operations leave behind in cells, formulas and row attributes, working in the
// fresh workbook that AppTest's SetUp creates for each test. A test lays out a few rows with Put,
// Block and RowOf, makes the calls under test such as Insert, Copy or AutoFill, and reads the
// outcome back by member name. R1C1 formulas put through Value come out of Formula as A1 text, so
// the row a formula ends up in decides the addresses expected. Calls that must be refused are
// expected to raise AutomationError.
constexpr int32_t xlUp = -4121;
constexpr int32_t xlPageBreakManual = -4135;
constexpr int32_t xlPageBreakNone = -4142;
constexpr int32_t xlFillFormats = 3;
constexpr int32_t xlSummaryAbove = 0;

LateBound RowOf(const LateBound& sheet, int row) { return sheet.Object(u"Rows", row); }

TEST_F(AppTest, CopiedBandKeepsItsRelativeFormulas) {
  Put(1, 2, 1.0);
  Put(2, 2, 2.0);
  // In row 3 the offsets -2 and -1 mean B1:B2; in row 13, after the copy, the same offsets must
  // give B11:B12.
  Put(3, 2, String(u"=SUM(R[-2]C:R[-1]C)"));
  Block(1, 1, 3, 2).Call(u"Merge");  // a merged range travels with the band
  // One cell is enough as the destination: it is the top left corner, so A1:B3 lands on A11:B13.
  Block(1, 1, 3, 2).Call(u"Copy", Variant(Cell(11, 1).Ptr()));
  EXPECT_EQ(Formula(13, 2), u"=SUM(B11:B12)");
  EXPECT_EQ(Cell(12, 2).Get(u"Value").R8(), 2.0);
  EXPECT_EQ(Block(11, 1, 13, 2).Get(u"MergeCells").BoolValue(), true);
}

TEST_F(AppTest, BandCopiesIntoAnotherWorkbookWithItsStyles) {
  Put(3, 2, String(u"=SUM(R[-2]C:R[-1]C)"));
  Cell(3, 2).Object(u"Font").Put(u"Size", 14.0);
  LateBound other = app.Object(u"Workbooks").Object(u"Add").Object(u"Sheets", 1);
  // B3 goes to D20, so its SUM(B1:B2) must turn into SUM(D18:D19), with the column following as
  // well as the row.
  Block(3, 2, 3, 2).Call(u"Copy", Variant(other.Object(u"Cells", 20, 4).Ptr()));
  EXPECT_EQ(other.Object(u"Cells", 20, 4).Get(u"Formula").Str().ToU16(), u"=SUM(D18:D19)");
  EXPECT_EQ(other.Object(u"Cells", 20, 4).Object(u"Font").Get(u"Size").R8(), 14.0);
}

TEST_F(AppTest, InsertedRowsMoveFormulasAndGrowRanges) {
  for (int r = 2; r <= 4; ++r) Put(r, 2, double(r));
  Put(5, 2, String(u"=SUM(R[-3]C:R[-1]C)"));  // =SUM(B2:B4)
  Put(1, 3, String(u"=R[3]C[-1]"));           // =B4, above the insertion
  LateBound other = book.Object(u"Sheets").Object(u"Add");
  // A formula on another sheet must follow the insertion too. It refers to Sheet1 by name, so the
  // workbook's first sheet has to carry that name.
  other.Object(u"Cells", 1, 1).Put(u"Formula", String(u"=Sheet1!B5"));
  RowOf(sheet, 4).Put(u"RowHeight", 30.0);
  RowOf(sheet, 4).Put(u"PageBreak", xlPageBreakManual);
  // B4 keeps its 4.0 although A4 is the top left cell of the merged range; the check of B6 below
  // relies on this.
  Block(4, 1, 4, 2).Call(u"Merge");

  // Two rows go in at row 3, so old row 4 becomes row 6 and old row 5 becomes row 7. The range
  // B2:B4 starts above the insertion and ends below it, so only its end moves.
  Block(3, 1, 4, 1).Object(u"EntireRow").Call(u"Insert");

  EXPECT_EQ(Formula(7, 2), u"=SUM(B2:B6)");  // moved down by 2, range across the rows grew
  EXPECT_EQ(Formula(1, 3), u"=B6");
  EXPECT_EQ(other.Object(u"Cells", 1, 1).Get(u"Formula").Str().ToU16(), u"=Sheet1!B7");
  EXPECT_EQ(Cell(6, 2).Get(u"Value").R8(), 4.0);
  EXPECT_EQ(RowOf(sheet, 6).Get(u"RowHeight").R8(), 30.0);
  EXPECT_EQ(RowOf(sheet, 6).Get(u"PageBreak").I4(), xlPageBreakManual);
  // Row 4 now lies in the inserted band: the manual break went down with its old row, and no copy
  // of it may stay behind.
  EXPECT_EQ(RowOf(sheet, 4).Get(u"PageBreak").I4(), xlPageBreakNone);
  EXPECT_EQ(Block(6, 1, 6, 2).Get(u"MergeCells").BoolValue(), true);
}

// Records inserted one at a time above a foot, as the report engine inserts them: every
// formula below the insertion follows, however many inserts went before.
TEST_F(AppTest, RepeatedInsertsKeepTheFootFormulasRight) {
  Put(2, 2, 1.0);
  Put(3, 2, String(u"=SUM(R[-1]C:R[-1]C)*2"));  // =SUM(B2:B2)*2, the foot
  Put(4, 2, String(u"=R[-1]C+R[-2]C"));         // =B3+B2, below the foot
  // Before pass i the value stands in row 2 + i, so each insert lands on it and pushes it and both
  // formulas down by one. After 50 passes rows 2, 3 and 4 have become 52, 53 and 54. The one-row
  // range B2:B2 must move as a whole; growing from its start would give B2:B52.
  for (int i = 0; i < 50; ++i) Block(2 + i, 1, 2 + i, 1).Object(u"EntireRow").Call(u"Insert");
  EXPECT_EQ(Formula(53, 2), u"=SUM(B52:B52)*2");
  EXPECT_EQ(Formula(54, 2), u"=B53+B52");
  EXPECT_EQ(Cell(52, 2).Get(u"Value").R8(), 1.0);
}

TEST_F(AppTest, InsertedRowsTakeTheFormatOfTheRowAbove) {
  RowOf(sheet, 2).Put(u"OutlineLevel", 2);
  Cell(2, 1).Object(u"Font").Put(u"Size", 20.0);
  // The new row 3 must take over both the row attribute and the cell font of row 2, although only
  // A2 was formatted.
  RowOf(sheet, 3).Object(u"EntireRow").Call(u"Insert");
  EXPECT_EQ(RowOf(sheet, 3).Get(u"OutlineLevel").I4(), 2);
  EXPECT_EQ(Cell(3, 1).Object(u"Font").Get(u"Size").R8(), 20.0);
}

TEST_F(AppTest, InsertingIntoPartOfARowFails) {
  // Without EntireRow the range is just A2:C2, and the call is refused rather than shifting three
  // columns on their own.
  EXPECT_THROW(Block(2, 1, 2, 3).Call(u"Insert"), AutomationError);
}

TEST_F(AppTest, InsertingNeverPushesContentOffTheSheet) {
  constexpr int kLast = 1048576;
  // An insert fits when the content it moves still ends within row 1048576. Content three rows up
  // is in row 1048573: three more rows bring it exactly to the last row, four would need 1048577.
  struct Case {
    const char* name;
    int contentRow;  // a value, a formula or a merged range ends here
    const char* kind;
    // The last case inserts rows 10 to 1048575, yet its content in row 5 does not move, so the
    // size of an insert alone is no reason to refuse it.
    int insertAt, count;
    bool fits;
  } cases[] = {
      {"value on the last row", kLast, "value", 10, 1, false},
      {"formula three rows up, four rows inserted", kLast - 3, "formula", 10, 4, false},
      {"merged range ending on the last row", kLast, "merge", 10, 1, false},
      {"value three rows up, three rows inserted", kLast - 3, "value", 10, 3, true},
      {"value above the insertion", 5, "value", 10, kLast - 10, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own sheet, so content left near the end by one case cannot make the next
    // one fail.
    LateBound ws = book.Object(u"Sheets").Object(u"Add");
    LateBound at = ws.Object(u"Cells", c.contentRow, 2);
    // kind is a C string; the conversion makes == compare the characters instead of the pointers.
    if (std::string(c.kind) == "formula") at.Put(u"Formula", String(u"=1+1"));
    if (std::string(c.kind) == "value") at.Put(u"Value", 7.0);
    // The merged range holds no value or formula, so only its extent can make the insert fail.
    if (std::string(c.kind) == "merge")
      ws.Object(u"Range", Variant(ws.Object(u"Cells", c.contentRow - 1, 1).Ptr()), Variant(at.Ptr()))
          .Call(u"Merge");
    LateBound rows = ws.Object(u"Range", Variant(ws.Object(u"Cells", c.insertAt, 1).Ptr()),
                               Variant(ws.Object(u"Cells", c.insertAt + c.count - 1, 1).Ptr()))
                         .Object(u"EntireRow");
    if (c.fits) {
      EXPECT_NO_THROW(rows.Call(u"Insert")) << c.name;
      continue;
    }
    // The error text is checked as well, so the exception is caught here. ADD_FAILURE records a
    // missing error without ending the test, and the remaining cases still run.
    try {
      rows.Call(u"Insert");
      ADD_FAILURE() << c.name << ": inserted";
    } catch (const AutomationError& e) {
      std::string text = e.Description().ToUtf8();
      EXPECT_NE(text.find("the sheet is full"), std::string::npos) << c.name << ": " << text;
      EXPECT_NE(text.find("needs " + std::to_string(int64_t(c.contentRow) + c.count) + " rows"),
                std::string::npos)
          << c.name << ": " << text;
    }
    // Formula gives a text for a plain value too, so one check serves both kinds; a merged range
    // has no content to look for.
    if (std::string(c.kind) != "merge") {
      EXPECT_FALSE(ws.Object(u"Cells", c.contentRow, 2).Get(u"Formula").Str().IsEmpty())
          << c.name << ": the content stays where it was";
    }
  }
}

struct EndCase {
  std::vector<int> filled;  // rows of column A holding values
  int from;
  int expected;
};

class EndUpTest : public AppTest, public ::testing::WithParamInterface<EndCase> {};

// With rows 3 to 5 filled, a start in row 5 has a filled neighbour above and runs to 3; with only
// 2 and 5 filled, row 4 is empty and the search jumps to 2.
TEST_P(EndUpTest, ReachesTheRowExcelsRuleGives) {
  for (int r : GetParam().filled) Put(r, 1, String(u"x"));
  EXPECT_EQ(Cell(GetParam().from, 1).Object(u"End", xlUp).Get(u"Row").I4(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndUpTest,
                         ::testing::Values(EndCase{{}, 10, 1},         // nothing above: row 1
                                           EndCase{{3, 4, 5}, 10, 5},  // empty start: next filled
                                           EndCase{{3, 4, 5}, 5, 3},   // in a run: its top
                                           EndCase{{2, 5}, 5, 2},      // end of run: next filled
                                           EndCase{{1, 2}, 1, 1}));    // row 1 stays

TEST_F(AppTest, EndSupportsOnlyUp) { EXPECT_THROW(Cell(5, 1).Object(u"End", -4161), AutomationError); }

// Rows 2-4 are the detail of summary row 5 (summary below) or of row 1 (summary above).
class ShowDetailTest : public AppTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShowDetailTest, CollapsesAndExpandsTheGroupOfTheSummaryRow) {
  bool above = GetParam();
  if (above) sheet.Object(u"Outline").Put(u"SummaryRow", xlSummaryAbove);
  int summary = above ? 1 : 5;
  Block(2, 1, 4, 1).Object(u"Rows").Put(u"OutlineLevel", 2);
  // The row next to the summary row gets level 3 while the other two stay at 2, so the group has
  // to be found by "deeper than the summary", not by one equal level.
  RowOf(sheet, above ? 2 : 4).Put(u"OutlineLevel", 3);  // an inner group, collapsed below
  int inner = above ? 2 : 4;
  int innerDetail = above ? 3 : 3;
  (void)innerDetail;

  EXPECT_TRUE(RowOf(sheet, summary).Get(u"ShowDetail").BoolValue());
  RowOf(sheet, summary).Put(u"ShowDetail", false);
  EXPECT_FALSE(RowOf(sheet, summary).Get(u"ShowDetail").BoolValue());
  for (int r = 2; r <= 4; ++r) EXPECT_TRUE(RowOf(sheet, r).Get(u"Hidden").BoolValue()) << r;
  EXPECT_FALSE(RowOf(sheet, summary).Get(u"Hidden").BoolValue());

  RowOf(sheet, summary).Put(u"ShowDetail", true);
  for (int r = 2; r <= 4; ++r) EXPECT_FALSE(RowOf(sheet, r).Get(u"Hidden").BoolValue()) << r;
  // With the summary above, row 3's detail would be row 4; with the summary below, row 2. Both are
  // at level 2 like row 3 itself, so there is nothing to collapse and it reads as shown.
  EXPECT_TRUE(RowOf(sheet, 3).Get(u"ShowDetail").BoolValue());  // a row that summarises nothing
  (void)inner;
}

INSTANTIATE_TEST_SUITE_P(SummaryPositions, ShowDetailTest, ::testing::Values(false, true));

TEST_F(AppTest, ExpandingKeepsACollapsedInnerGroupCollapsed) {
  // Summary below: row 3 summarises row 2; row 5 summarises rows 2-4.
  Block(2, 1, 4, 1).Object(u"Rows").Put(u"OutlineLevel", 2);
  RowOf(sheet, 2).Put(u"OutlineLevel", 3);
  // The inner group is collapsed first, while its summary row is still visible; row 5 then hides
  // rows 2 to 4 and shows them again. Row 2 must stay hidden, because row 3 remains collapsed.
  RowOf(sheet, 3).Put(u"ShowDetail", false);
  RowOf(sheet, 5).Put(u"ShowDetail", false);
  RowOf(sheet, 5).Put(u"ShowDetail", true);
  EXPECT_TRUE(RowOf(sheet, 2).Get(u"Hidden").BoolValue());
  EXPECT_FALSE(RowOf(sheet, 3).Get(u"Hidden").BoolValue());
  EXPECT_FALSE(RowOf(sheet, 3).Get(u"ShowDetail").BoolValue());
}

TEST_F(AppTest, PageBreaksPerRowAndOverSeveralRows) {
  RowOf(sheet, 7).Put(u"PageBreak", xlPageBreakManual);
  EXPECT_EQ(RowOf(sheet, 7).Get(u"PageBreak").I4(), xlPageBreakManual);
  EXPECT_EQ(RowOf(sheet, 8).Get(u"PageBreak").I4(), xlPageBreakNone);
  Block(10, 1, 12, 1).Object(u"EntireRow").Put(u"PageBreak", xlPageBreakManual);
  EXPECT_EQ(Block(10, 1, 12, 1).Object(u"EntireRow").Get(u"PageBreak").I4(), xlPageBreakManual);
  // Row 9 has no break and row 10 has one, so there is no common value and the answer is Null.
  EXPECT_EQ(Block(9, 1, 10, 1).Object(u"EntireRow").Get(u"PageBreak").Type(), VarType::Null);
  EXPECT_THROW(RowOf(sheet, 7).Put(u"PageBreak", 5), AutomationError);
  sheet.Call(u"ResetAllPageBreaks");
  EXPECT_EQ(RowOf(sheet, 7).Get(u"PageBreak").I4(), xlPageBreakNone);
  EXPECT_EQ(RowOf(sheet, 11).Get(u"PageBreak").I4(), xlPageBreakNone);
}

TEST_F(AppTest, RowHeightsAndOutlineLevelsPerRowAndInCommon) {
  Block(1, 1, 3, 1).Object(u"Rows").Put(u"RowHeight", 12.75);
  EXPECT_EQ(Block(1, 1, 3, 1).Object(u"Rows").Get(u"RowHeight").R8(), 12.75);
  RowOf(sheet, 2).Put(u"RowHeight", 15.0);
  // One row at 15 among rows at 12.75 is enough to turn the common height into Null.
  EXPECT_EQ(Block(1, 1, 3, 1).Get(u"RowHeight").Type(), VarType::Null);
  EXPECT_EQ(RowOf(sheet, 9).Get(u"OutlineLevel").I4(), 1);
  EXPECT_THROW(RowOf(sheet, 9).Put(u"OutlineLevel", 9), AutomationError);
  EXPECT_THROW(RowOf(sheet, 9).Put(u"RowHeight", 500.0), AutomationError);
}

TEST_F(AppTest, AutoFillRepeatsTheSourceRowsFormats) {
  Cell(1, 1).Object(u"Font").Put(u"Size", 8.0);
  Cell(2, 1).Object(u"Font").Put(u"Size", 16.0);
  Put(5, 1, String(u"kept"));
  // The destination includes the source rows. The two-row pattern repeats from the top, so odd
  // rows take size 8 and even rows 16, while the value in A5 stays because only formats are
  // filled.
  Block(1, 1, 2, 1).Call(u"AutoFill", Variant(Block(1, 1, 6, 1).Ptr()), xlFillFormats);
  for (int r = 1; r <= 6; ++r)
    EXPECT_EQ(Cell(r, 1).Object(u"Font").Get(u"Size").R8(), r % 2 ? 8.0 : 16.0) << r;
  EXPECT_EQ(Text(Cell(5, 1).Get(u"Value")), u"kept");
  Block(1, 2, 1, 3).Call(u"Merge");
  // Only the first source row is merged, so the merge recurs in rows 3 and 5 and not in row 6.
  Block(1, 2, 2, 3).Call(u"AutoFill", Variant(Block(1, 2, 6, 3).Ptr()), xlFillFormats);
  EXPECT_TRUE(Block(5, 2, 5, 3).Get(u"MergeCells").BoolValue());  // merged ranges repeat too
  EXPECT_FALSE(Block(6, 2, 6, 3).Get(u"MergeCells").BoolValue());
  // A destination that leaves out the source rows is refused.
  EXPECT_THROW(Block(1, 1, 2, 1).Call(u"AutoFill", Variant(Block(3, 1, 6, 1).Ptr()), xlFillFormats),
               AutomationError);
}

// Rows without cells from the filled columns on get their formats appended, the others cell by
// cell; a block of values then goes into the formatted cells, replacing a formula among them.
TEST_F(AppTest, AutoFillFormatsThenValuesOverRowsWithAndWithoutCells) {
  // Read from a cell the test never formats, so the default font size need not be written down
  // here.
  const double plain = Cell(20, 20).Object(u"Font").Get(u"Size").R8();
  Cell(1, 2).Object(u"Font").Put(u"Size", 8.0);
  Cell(2, 3).Object(u"Font").Put(u"Size", 16.0);
  // Row 4 has a cell only to the left of the filled columns, row 5 one to their right and row 6
  // one inside them; rows 3, 7 and 8 are empty.
  Put(4, 1, String(u"before"));
  Put(5, 4, String(u"after"));
  Put(6, 2, String(u"=1+1"));
  Block(1, 2, 2, 3).Call(u"AutoFill", Variant(Block(1, 2, 8, 3).Ptr()), xlFillFormats);
  Block(3, 2, 8, 3)
      .Put(u"Value", Array({{1.0, String(u"a")},
                            {2.0, String(u"b")},
                            {3.0, String(u"c")},
                            {4.0, String(u"d")},
                            {5.0, String(u"e")},
                            {6.0, String(u"f")}}));
  // Odd rows repeat row 1 (size 8 in B, plain C) and even rows repeat row 2 (plain B, size 16 in
  // C). Row 6, for example, must hold 4 and "d".
  for (int r = 3; r <= 8; ++r) {
    EXPECT_EQ(Cell(r, 2).Object(u"Font").Get(u"Size").R8(), r % 2 ? 8.0 : plain) << r;
    EXPECT_EQ(Cell(r, 3).Object(u"Font").Get(u"Size").R8(), r % 2 ? plain : 16.0) << r;
    EXPECT_EQ(Cell(r, 2).Get(u"Value").R8(), double(r - 2)) << r;
    EXPECT_EQ(Text(Cell(r, 3).Get(u"Value")), std::u16string(1, char16_t(u'a' + r - 3))) << r;
  }
  // The value 4 has taken the place of =1+1, so Formula gives the number's text.
  EXPECT_EQ(Formula(6, 2), u"4");
  EXPECT_EQ(Text(Cell(4, 1).Get(u"Value")), u"before");
  EXPECT_EQ(Text(Cell(5, 4).Get(u"Value")), u"after");
}

TEST_F(AppTest, AutoFitFitsRowsToTheirTexts) {
  Put(1, 1, String(u"one line"));
  Put(2, 1, String(u"first line\nsecond line\nthird line"));
  // Wrapping is switched on so that the line breaks count and the row needs the height of three
  // lines.
  Cell(2, 1).Put(u"WrapText", true);
  Put(3, 1, String(u"big"));
  Cell(3, 1).Object(u"Font").Put(u"Size", 30.0);
  Block(1, 1, 3, 1).Object(u"Rows").Call(u"AutoFit");
  double one = RowOf(sheet, 1).Get(u"RowHeight").R8();
  EXPECT_GT(one, 10.0);
  // The bounds are multiples of the one-line height, with some slack, so they do not depend on
  // exact font metrics.
  EXPECT_GT(RowOf(sheet, 2).Get(u"RowHeight").R8(), 2.5 * one);
  EXPECT_GT(RowOf(sheet, 3).Get(u"RowHeight").R8(), 2 * one);
}

}  // namespace
}  // namespace tarpan::test
