// Report output end to end: the rows a run writes for templates made by openpyxl, read from
// the report sheet in the application the test hands the engine.
#include <string>
#include <vector>

#include "automation/conversion.h"
#include "automation/events.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::AutomationError;
using automation::InvokeKind;
using automation::LateBound;
using automation::SafeArray;
using automation::VarType;
using Grid = HandedApplicationTest::Grid;

// Runs templates against small in-memory arrays and compares the text of the report sheet with the
// rows expected. A test builds its array with Table, hands it to Run together with a template name
// and flags, and reads the result through Cells as a Grid of strings, so numbers are compared by
// their text. Many grids end with an empty row, which fails the test if a run writes below its
// last line. Tests that watch events connect a sink to the engine before Run and disconnect it
// afterwards, because the handlers refer to locals of the test.
Variant S(const char16_t* text) { return Variant(String(text)); }

class OutputTest : public HandedApplicationTest {
 protected:
  // North has two records and South one, so a region total can be told from a single amount (30
  // against 10 and 20) and a region of one record is covered too.
  Variant SalesData() {
    return Table({{S(u"Region"), S(u"Product"), S(u"Amount")},
                  {S(u"North"), S(u"A"), Variant(10)},
                  {S(u"North"), S(u"B"), Variant(20)},
                  {S(u"South"), S(u"C"), Variant(5)}});
  }

  // Lasts as long as the test object, so the texts of numbers and formulas do not depend on the
  // locale of the machine.
  automation::ScopedUserLocale english_{"en_US"};
};

// Shared by the tests whose flags or array layout must not change the result. North adds 10 + 20 =
// 30, South has 5, and the grand total is 35. The tenth row must stay empty.
const Grid kSalesReport = {{"Sales report", ""},   {"North", ""}, {"A", "10"}, {"B", "20"},
                           {"Region total", "30"}, {"South", ""}, {"C", "5"},  {"Region total", "5"},
                           {"Grand total", "35"},  {"", ""}};

TEST_F(OutputTest, ThreeLevelsWithAndWithoutInsertedRows) {
  // Flags 0 and row insertion are two ways to make room for the records; the cells must come out
  // the same, and the message names the flags that failed.
  for (int32_t flags : {0, static_cast<int32_t>(ploverFlagInsertRows)}) {
    Run("sales.xlsx", SalesData(), flags);
    EXPECT_EQ(Cells(10, 2), kSalesReport) << "flags " << flags;
  }
}

TEST_F(OutputTest, RecordsInColumnsWriteTheSameReport) {
  // The sales table turned on its side: each inner list is one field with its name first, so the
  // second column reads North, A, 10. Without ploverFlagNamesInFirstColumn the names would be
  // looked for in the wrong place.
  Variant byColumns = Table({{S(u"Region"), S(u"North"), S(u"North"), S(u"South")},
                             {S(u"Product"), S(u"A"), S(u"B"), S(u"C")},
                             {S(u"Amount"), Variant(10), Variant(20), Variant(5)}});
  Run("sales.xlsx", byColumns, ploverFlagNamesInFirstColumn);
  EXPECT_EQ(Cells(10, 2), kSalesReport);
}

TEST_F(OutputTest, DeepestLevelLeftOut) {
  Run("sales.xlsx", SalesData(), ploverFlagRemoveDeepLevel);
  // The rows of A, B and C are gone, yet their amounts still count: 10 + 20 gives 30 for North,
  // and 35 in all.
  Grid expected = {
      {"Sales report", ""},  {"North", ""}, {"Region total", "30"}, {"South", ""}, {"Region total", "5"},
      {"Grand total", "35"}, {"", ""}};
  EXPECT_EQ(Cells(7, 2), expected);
}

TEST_F(OutputTest, OneLevelInKeyOrderWithCounter) {
  Run("one_level.xlsx",
      Table(
          {{S(u"Name"), S(u"Amount")}, {S(u"b"), Variant(2)}, {S(u"a"), Variant(1)}, {S(u"c"), Variant(3)}}));
  // The first column counts rows as they are written, not as they arrive: "a" is the second record
  // of the data but the first in key order, so it gets 1.
  Grid expected = {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"", "", ""}};
  EXPECT_EQ(Cells(4, 3), expected);
}

TEST_F(OutputTest, FieldValuesNullsLongTextsUnmatchedMarksAndFormulaTexts) {
  // Longer than the 1820 characters that reach the cell. The text is plain ASCII, so the byte
  // count checked below equals the number of characters.
  std::u16string longText(2000, u'x');
  Run("fields.xlsx", Table({{S(u"Name"), S(u"Note")},
                            {S(u"p"), Variant::Null()},
                            {S(u"q"), Variant(String(longText))},
                            {S(u"r"), S(u"=1+1")}}));
  Grid cells = Cells(3, 4);
  // The data has no Colour column, so that mark stays in the cell as text, while the Null note of
  // "p" leaves its cell empty.
  EXPECT_EQ(cells[0], (std::vector<std::string>{"1", "p", "#Colour", ""}));
  EXPECT_EQ(cells[1][3].size(), 1820u);
  EXPECT_EQ(cells[2][3], "=1+1");  // data stays text
  String formula;
  // The value alone cannot show how the text is stored. The leading apostrophe in the formula text
  // proves that the cell holds a text and not a formula, whose value would be 2.
  automation::ToText(ReportSheet().Object(u"Cells", 3, 4).Get(u"FormulaR1C1Local"), &formula);
  EXPECT_EQ(formula, String(u"'=1+1"));
}

TEST_F(OutputTest, BandOfTwoRowsKeepsItsTextsAndFormulasAroundTheFields) {
  Run("two_row_band.xlsx", Table({{S(u"Name"), S(u"Amount")},
                                  {S(u"b"), Variant(2)},
                                  {S(u"a"), Variant::Null()},
                                  {S(u"c"), S(u"=3")}}));
  // Two rows per record, in the order of arrival: b, a, c. The Null amount of "a" empties its
  // field cell, "=3" stays text, and the remaining cells run on from band to band: 2, 4, 6 in the
  // upper rows and 1, 2, 3 in the lower ones.
  Grid expected = {{"b", "fixed", "2"}, {"1", "2", "1"},  {"a", "fixed", "4"}, {"2", "", "2"},
                   {"c", "fixed", "6"}, {"3", "=3", "3"}, {"", "", ""}};
  EXPECT_EQ(Cells(7, 3), expected);
}

TEST_F(OutputTest, NoTableValuesFillTheirFields) {
  // The last argument is a second array for values outside the table, with names in its first row
  // and values below. It supplies Colour, so the cell that otherwise keeps its mark now reads
  // "red".
  Run("fields.xlsx", Table({{S(u"Name")}, {S(u"p")}}), 0, Table({{S(u"Colour")}, {S(u"red")}}));
  EXPECT_EQ(Cells(1, 3)[0], (std::vector<std::string>{"1", "p", "red"}));
}

TEST_F(OutputTest, LevelOrderedByItsTotal) {
  Run("by_total.xlsx", Table({{S(u"Region"), S(u"Product"), S(u"Amount")},
                              {S(u"North"), S(u"A"), Variant(1)},
                              {S(u"South"), S(u"B"), Variant(5)},
                              {S(u"North"), S(u"C"), Variant(2)},
                              {S(u"East"), S(u"D"), Variant(10)}}));
  // Regions run from the largest total to the smallest: East 10, South 5, North 1 + 2 = 3. The two
  // North records are apart in the data and must still be gathered under one heading, A before C.
  Grid expected = {{"By region", ""}, {"East", "10"}, {"D", "10"}, {"South", "5"}, {"B", "5"},
                   {"North", "3"},    {"A", "1"},     {"C", "2"},  {"Total", "18"}};
  EXPECT_EQ(Cells(9, 2), expected);
}

TEST_F(OutputTest, PageBreaksAndCollapsedGroupsFollowTheirRows) {
  Run("breaks.xlsx", SalesData(), ploverFlagPageBreaks);
  LateBound sheet = ReportSheet();
  // The same two rows must carry the break and the collapsed group. Row 6 is checked as well, so a
  // run that put breaks everywhere would fail.
  for (int32_t row : {5, 8})
    EXPECT_EQ(sheet.Object(u"Rows", row).Get(u"PageBreak").I4(), -4135) << "row " << row;
  EXPECT_NE(sheet.Object(u"Rows", 6).Get(u"PageBreak").I4(), -4135);
  for (int32_t row : {5, 8}) EXPECT_FALSE(sheet.Object(u"Rows", row).Get(u"ShowDetail").BoolValue()) << row;
}

TEST_F(OutputTest, ProgressRisesTo100) {
  std::vector<int32_t> seen;
  auto sink = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
  // The comma expression records the percentage and then yields S_OK as the result of the handler.
  sink->On(kDispCreating, [&](std::span<Variant> a) { return seen.push_back(a[0].I4()), automation::S_OK; });
  uint32_t cookie = 0;
  ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink.Get(), &cookie), automation::S_OK);
  Run("one_level.xlsx",
      Table(
          {{S(u"Name"), S(u"Amount")}, {S(u"b"), Variant(2)}, {S(u"a"), Variant(1)}, {S(u"c"), Variant(3)}}));
  // Grouping takes the first 10 percent and output the other 90. With three records grouping gives
  // 3, 6, 10 (thirds of 10, rounded down), and each record written adds 30: 40, 70, 100.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 3, 6, 10, 40, 70, 100}));
  // Emptied so that the last value checked below comes from the second run; with no record to step
  // through, the progress must still end at 100.
  seen.clear();
  Run("one_level.xlsx", Table({{S(u"Name"), S(u"Amount")}}));  // names only: no record
  EXPECT_EQ(seen.back(), 100);
  automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie);
}

TEST_F(OutputTest, CancelFromCreatingEndsWith10010) {
  auto sink = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
  LateBound gannet = gannet_;
  sink->On(kDispCreating, [&](std::span<Variant> a) {
    // Called from inside the event, while CreateReport is still running. The test on 0 lets the
    // opening event pass, so the cancel arrives once the work has started. The handler itself
    // returns S_OK, so the error comes from the engine's own cancel.
    if (a[0].I4() > 0) gannet.Call(u"CancelCreateReport");
    return automation::S_OK;
  });
  uint32_t cookie = 0;
  ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink.Get(), &cookie), automation::S_OK);
  AutomationError e = ErrorOf([&] { Run("sales.xlsx", SalesData()); });
  EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrUserCancel);
  automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie);
}

TEST_F(OutputTest, DataThatIsNotATwoDimensionalArrayIsRefused) {
  SafeArray oneDim(VarType::Variant, {{0, 2}});
  // An array of one dimension, a plain number and an empty Variant must all give the same number
  // and text.
  Variant cases[] = {Variant(std::make_unique<SafeArray>(oneDim)), Variant(12), Variant()};
  for (Variant& data : cases) {
    AutomationError e = ErrorOf([&] { Run("sales.xlsx", data); });
    EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrCheckData);
    EXPECT_EQ(e.Description(), String(u"Check your data."));
  }
  // Here the table is good and the second array has one dimension; it is held to the same rule.
  AutomationError e =
      ErrorOf([&] { Run("sales.xlsx", SalesData(), 0, Variant(std::make_unique<SafeArray>(oneDim))); });
  EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrCheckData);
}

TEST_F(OutputTest, ChainedReportsAppendToTheOuterSheet) {
  auto sink = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
  std::vector<std::string> keys;
  LateBound gannet = gannet_;
  // Starts another report on the same engine object while the outer one is still running. The key
  // of the event becomes the single record of the inner table, and the first three names are left
  // empty, so the inner report goes to the sheet in progress.
  sink->On(kDispCreateNextReport, [&](std::span<Variant> a) {
    keys.push_back(a[0].Str().ToUtf8());
    Variant data = Table({{S(u"Name"), S(u"Amount")}, {Variant(String(a[0].Str())), Variant(1)}});
    String names[4] = {String(), String(), String(),
                       String::FromUtf8(tarpan::test::FixturePath("templates", "one_level.xlsx").string())};
    gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(names, 0)));
    return automation::S_OK;
  });
  uint32_t cookie = 0;
  ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink.Get(), &cookie), automation::S_OK);
  Run("sales.xlsx", SalesData());
  // One event per region, not per record: three records give two keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"North", "South"}));
  Grid tail = Cells(11, 3);
  // The outer report fills rows 1 to 9, so the chained ones land in rows 10 and 11 (indexes 9 and
  // 10). Each is a run of its own, and its counter starts again at 1.
  EXPECT_EQ(tail[9], (std::vector<std::string>{"1", "North", "1"}));
  EXPECT_EQ(tail[10], (std::vector<std::string>{"1", "South", "1"}));
  automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie);
}

}  // namespace
}  // namespace plover::test

namespace plover::test {
namespace {

// Grouping as the report shows it.
TEST_F(OutputTest, GroupsIgnoreCaseAndTextFormsOfNumbers) {
  Run("sales.xlsx", Table({{S(u"Region"), S(u"Product"), S(u"Amount")},
                           {S(u"North"), S(u"A"), Variant(1)},
                           {S(u"north"), S(u"B"), Variant(2)},
                           {Variant(1), S(u"C"), Variant(3)},
                           {Variant(1.0), S(u"D"), Variant(4)},
                           {S(u"1"), S(u"E"), Variant(5)}}));
  // "North" and "north" form one group, headed by the first spelling. The number 1, the double 1.0
  // and the text "1" form another, which comes before the text key and totals 3 + 4 + 5 = 12.
  Grid expected = {{"Sales report", ""},   {"1", ""},     {"C", "3"}, {"D", "4"}, {"E", "5"},
                   {"Region total", "12"}, {"North", ""}, {"A", "1"}, {"B", "2"}, {"Region total", "3"},
                   {"Grand total", "15"}};
  EXPECT_EQ(Cells(11, 2), expected);
}

TEST_F(OutputTest, EqualKeysPutTheLaterRecordFirst) {
  Run("one_level.xlsx", Table({{S(u"Name"), S(u"Amount")},
                               {Variant(5), Variant(1)},
                               {Variant(3), Variant(2)},
                               {Variant(5), Variant(3)}}));
  // Key 3 comes first. The two records with key 5 swap places: the one with amount 3 arrived last
  // and is written before the one with amount 1.
  Grid expected = {{"1", "3", "2"}, {"2", "5", "3"}, {"3", "5", "1"}};
  EXPECT_EQ(Cells(3, 3), expected);
}

TEST_F(OutputTest, UnmatchedDescendingKeyReversesArrival) {
  Run("unmatched_desc.xlsx", Table({{S(u"Name")}, {S(u"a")}, {S(u"b")}, {S(u"c")}}));
  // No column is called Missing, so the mark stays in the cells as text, but its descending order
  // still acts: a, b, c come out as c, b, a.
  Grid expected = {{"c", "#Missing, desc"}, {"b", "#Missing, desc"}, {"a", "#Missing, desc"}};
  EXPECT_EQ(Cells(3, 2), expected);
}

TEST_F(OutputTest, TotalsAddNumbersAndNumericTextsOnly) {
  Run("sales.xlsx", Table({{S(u"Region"), S(u"Product"), S(u"Amount")},
                           {S(u"North"), S(u"A"), Variant(10)},
                           {S(u"North"), S(u"B"), S(u"n/a")},
                           {S(u"North"), S(u"C"), Variant()},
                           {S(u"North"), S(u"D"), S(u"12")}}));
  // Row 7 follows the title, the region head and four records. The sum is 10 + 12 = 22: the text
  // "12" counts as a number, while "n/a" and the empty amount add nothing.
  EXPECT_EQ(Cells(7, 2)[6], (std::vector<std::string>{"Region total", "22"}));
}

TEST_F(OutputTest, TemplateMatchingNothingWritesOneCellPerLevel) {
  Run("sales.xlsx", Table({{S(u"X")}, {S(u"1")}, {S(u"2")}}));
  // Two records go in, yet the grand total stands in row 5 and row 6 is empty, so the records do
  // not get a row each.
  Grid cells = Cells(6, 1);
  EXPECT_EQ(cells[0][0], "Sales report");
  EXPECT_EQ(cells[4][0], "Grand total");
  EXPECT_EQ(cells[5][0], "");
}

// The deepest band's fields fill their cells and its other cells (texts, formulas, counters)
// come from the band, record after record, for a band of two rows that its fields cover in
// part or whole, with rows inserted or not.
TEST_F(OutputTest, DeepestBandsFillOnlyTheirFieldCells) {
  struct Case {
    const char* fixture;
    Variant data;
    Grid expected;
  };
  // In the first case the fields share the band with fixed texts and counters, and the amount "x"
  // passes through as text. In the second, name and amount stand one above the other in the first
  // column.
  const Case cases[] = {
      {"two_row_band.xlsx",
       Table({{S(u"Name"), S(u"Amount")}, {S(u"b"), Variant(2)}, {S(u"a"), S(u"x")}}),
       {{"b", "fixed", "2"}, {"1", "2", "1"}, {"a", "fixed", "4"}, {"2", "x", "2"}, {"", "", ""}}},
      {"first_row_level1.xlsx",
       Table({{S(u"Name"), S(u"Amount")}, {S(u"b"), Variant(2)}, {S(u"a"), Variant(1)}}),
       {{"b", "", ""}, {"2", "", ""}, {"a", "", ""}, {"1", "", ""}, {"Total", "", ""}, {"", "", ""}}},
  };
  for (const Case& c : cases)
    for (int32_t flags : {0, static_cast<int32_t>(ploverFlagInsertRows)}) {
      Run(c.fixture, c.data, flags);
      // The size of the expected grid sets how many rows are read, so its empty last row is part
      // of the check.
      EXPECT_EQ(Cells(static_cast<int32_t>(c.expected.size()), 3), c.expected)
          << c.fixture << ", flags " << flags;
    }
}

}  // namespace
}  // namespace plover::test
