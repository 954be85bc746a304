// The template scan on templates made by openpyxl: levels and their band rows, blocks, row
// attributes, keys and flags below level 0, and the scan's errors.
#include "engine/template/scan.h"

#include <string>
#include <vector>

#include "engine/template/fields.h"

#include "automation/conversion.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/template/model.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::LateBound;

// Each test scans a template workbook through a live spreadsheet application and then checks what
// the scan left in the component's state. SetUp creates the component and hands it the
// application, Scan runs TemplateScan on a named fixture, and the tests read the level records
// through Level, where level 0 is the outermost.
class ScanTest : public EngineTest {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before anything is created, but GoogleTest still runs TearDown, so
    // TearDown has to cope with an empty component_ and app_.
    if (!std::filesystem::exists(tarpan::test::ModulePath("spreadsheet")))
      GTEST_SKIP() << "the spreadsheet application is not built";
    EngineTest::SetUp();
    ASSERT_EQ(Gannet::Create(nullptr, IID_Gannet, component_.PutVoid()), automation::S_OK);
    app_ = automation::CreateLateBound(u"Excel.Application");
    ASSERT_EQ(component_->putref_XLApp(app_.Get()), automation::S_OK);
  }
  void TearDown() override {
    // The component and the shared session let go of the application before Quit is called, which
    // leaves app_ as the fixture's own reference for that call.
    component_.Reset();
    ClearLastError();
    Shared().SessionActive = false;
    Shared().SessionApplication.Reset();
    if (app_) app_.Call(u"Quit");
    EngineTest::TearDown();
  }

  // The cast holds because SetUp fills component_ from Gannet::Create; before that there is no
  // object to refer to.
  Gannet& G() { return *static_cast<Gannet*>(component_.Get()); }

  // Scans fixture `name`; true when it succeeded.
  bool Scan(const std::string& name, int32_t flags = 0) {
    // Both values are set anew for every scan because a template can change RunFlags: "example"
    // starts with 0 and ends with 4096. A second Scan in one test would otherwise start from the
    // first one's result.
    G().State().Flags = flags;
    G().State().RunFlags = flags;
    ploverFilesStruct files{
        String(), String(), String(),
        String::FromUtf8(tarpan::test::FixturePath("templates", name + ".xlsx").string())};
    String list;
    ClearLastError();
    Status scanned = TemplateScan(G(), files, list);
    Shared().SessionActive = false;
    // The scan reports its outcome twice, as the returned Status and in the last-error record.
    // This check keeps the two in step, so tests may read LastErrNumber and its neighbours after a
    // false result.
    EXPECT_EQ(scanned.Failed(), LastFailed()) << "the outcome is the last-error record's";
    return !LastFailed();
  }

  int32_t Levels() { return CCount(G().State().TemplateLevels.Get()).value; }
  clsTemplateCell& Level(int32_t n) { return *LevelRecord(G(), n).value; }

  ComPtr<IGannet> component_;
  LateBound app_;
};

TEST_F(ScanTest, ExampleGivesThreeLevelsKeysAndFlags) {
  ASSERT_TRUE(Scan("example")) << Shared().LastErrDescription.ToUtf8();
  ASSERT_EQ(Levels(), 3);
  // The bands nest like brackets: level 0 has rows 1 and 5, level 1 has rows 2 and 4, and the
  // deepest level has row 3 alone. Its missing down band shows as start row 0 with 0 rows.
  struct Rows {
    int32_t up1, upRows, down1, downRows;
  } expected[] = {{1, 1, 5, 1}, {2, 1, 4, 1}, {3, 1, 0, 0}};
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(Level(n).UpRow1, expected[n].up1) << n;
    EXPECT_EQ(BandRows(Level(n).UpFormula), expected[n].upRows) << n;
    EXPECT_EQ(Level(n).DownRow1, expected[n].down1) << n;
    EXPECT_EQ(BandRows(Level(n).DownFormula), expected[n].downRows) << n;
  }
  EXPECT_EQ(G().State().LevelColumn, 3);
  EXPECT_EQ(G().State().NextReportKeys, String(u"North, South"));
  EXPECT_EQ(G().State().RunFlags, 4096);
  EXPECT_EQ(Level(1).DKeyName, String(u"Region"));
  EXPECT_EQ(Level(1).Ordered, corvid::corvidSortedAsc);
  clsTemplateFieldCell* total = clsTemplateFieldCell::From(CData(Level(0).TotalsOnTemplate.Get(), 0).value);
  ASSERT_NE(total, nullptr);
  // The child of this total is itself a total, "Amount,sum", and not a plain field. The chain ends
  // at level 2, the deepest of the three.
  EXPECT_TRUE(total->IsTotalOfTotal);
  EXPECT_EQ(total->Child, String(u"Amount,sum"));
  EXPECT_EQ(total->TotalMostChildLevelIndex, 2);
}

TEST_F(ScanTest, MarkSpellingsAndSearchOrder) {
  ASSERT_TRUE(Scan("spellings"));
  ASSERT_EQ(Levels(), 2);  // "level3" without "level2" is ignored
  EXPECT_EQ(Level(1).UpRow1, 2);
  // A band of 19 rows from row 2 ends at row 20; taking the mark in row 9 would have given 8 rows.
  // Level 0 then resumes in row 21.
  EXPECT_EQ(BandRows(Level(1).UpFormula), 19);  // "\level1" in row 20 wins over "/LEVEL1" in row 9
  EXPECT_EQ(Level(0).DownRow1, 21);
}

TEST_F(ScanTest, LevelOneInRowOneLeavesLevelZeroWithoutHead) {
  ASSERT_TRUE(Scan("first_row_level1"));
  // Level 1 already starts in row 1, so no row is left above it. It takes rows 1 and 2, and row 3
  // goes back to level 0.
  EXPECT_EQ(BandRows(Level(0).UpFormula), 0);
  EXPECT_EQ(Level(1).UpRow1, 1);
  EXPECT_EQ(BandRows(Level(1).UpFormula), 2);
  EXPECT_EQ(Level(0).DownRow1, 3);
}

TEST_F(ScanTest, OneLevelReadsKeysBelowItsBottomAndIgnoresABadFlagsNumber) {
  // The scan starts with 64 and not 0, so that flags left alone can be told from flags reset to
  // zero.
  ASSERT_TRUE(Scan("one_level_keys", 64));
  ASSERT_EQ(Levels(), 1);
  EXPECT_EQ(BandRows(Level(0).UpFormula), 5);
  EXPECT_EQ(Level(0).DownRow1, 6);
  EXPECT_EQ(G().State().NextReportKeys, String(u"K1,K2"));
  EXPECT_EQ(G().State().RunFlags, 64);  // "-1" leaves the flags as they were
}

TEST_F(ScanTest, ASingleCellBandIsAOneByOneBlockCountedFromOne) {
  ASSERT_TRUE(Scan("single_cell"));
  const automation::SafeArray& block = *Level(0).UpFormula.ArrayValue();
  EXPECT_EQ(block.Dims(), 2u);
  EXPECT_EQ(block.LowerBound(1), 1);
  EXPECT_EQ(block.UpperBound(1), 1);
  EXPECT_EQ(block.UpperBound(2), 1);
  // An empty band is still an array with one index in its first dimension. The lower bound of 0
  // sets it apart from the one-row block above, which runs from 1 to 1.
  const automation::SafeArray& empty = *Level(0).DownFormula.ArrayValue();
  EXPECT_EQ(empty.LowerBound(1), 0);
  EXPECT_EQ(empty.UpperBound(1), 0);
  EXPECT_TRUE(empty.IsFixedSize());
}

TEST_F(ScanTest, RowHeightsOneValueOrTruncatedArray) {
  ASSERT_TRUE(Scan("heights"));
  const Variant& h = Level(0).UpRowHeight;
  ASSERT_TRUE(h.IsArray());
  EXPECT_EQ(h.ArrayValue()->LowerBound(1), 0);
  // Data<double> reads the raw elements, so the array must hold doubles and not Variants.
  EXPECT_DOUBLE_EQ(h.ArrayValue()->Data<double>()[0], 12);
  EXPECT_DOUBLE_EQ(h.ArrayValue()->Data<double>()[1], 15);
  // Level(0) is asked for again after this scan, because h refers to a record fetched before it.
  ASSERT_TRUE(Scan("same_heights"));
  // Starting at 0 makes the last check fail if the conversion writes nothing.
  double one = 0;
  automation::ToDouble(Level(0).UpRowHeight, &one);
  EXPECT_FALSE(Level(0).UpRowHeight.IsArray());
  EXPECT_DOUBLE_EQ(one, 12.75);
}

TEST_F(ScanTest, EmptyUpBandSkipsTheCollapsedRowsOfItsDownBand) {
  ASSERT_TRUE(Scan("empty_up_collapsed_down"));
  EXPECT_TRUE(Level(0).DownShowDetailRow.IsEmpty());
}

TEST_F(ScanTest, ABottomMarkBelowRow258IsNotFound) {
  EXPECT_FALSE(Scan("row259"));
  EXPECT_EQ(Shared().LastErrNumber, ploverErrLevelNotFound);
  EXPECT_EQ(Shared().LastErrSource, String(u"TemplateScan"));
  // The error names the whole range searched, not one cell; a mark in row 259 lies one row past
  // its end.
  EXPECT_EQ(G().State().ScanErrorCells, String(u"B1:B258"));
}

TEST(FindLevelMark, MarksAreWholeCommaSeparatedItemsIgnoringCaseAndBlanks) {
  struct Case {
    const char16_t* cell;
    const char16_t* mark;
    bool found;
  } cases[] = {
      {u"level1", u"level1", true},
      {u" Level1 , \\level2", u"level1", true},
      {u"level2, \\level2", u"\\level2", true},
      {u"/LEVEL1", u"/level1", true},
      {u"\\level 1", u"\\level1", false},
      {u"level1\\", u"\\level1", false},
      {u"level01", u"level1", false},
      {u"level10", u"level1", false},
  };
  tarpan::test::ScopedRegistry registry;
  ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath("corvid"), false), automation::S_OK);
  for (const Case& c : cases) {
    // Each pair is a lower bound and a count, so this is rows 1 to 2 of one column. The text goes
    // in row 2 and row 1 stays empty: a match must return row number 2, which a plain true or the
    // first row would not give.
    automation::SafeArray values(automation::VarType::Variant, {{1, 2}, {1, 1}});
    values.Put({2, 1}, Variant(String(c.cell)));
    EXPECT_EQ(FindLevelMark(values, 1, 2, String(c.mark), false).value, c.found ? 2 : 0)
        << automation::Utf16ToUtf8(c.cell) << " / " << automation::Utf16ToUtf8(c.mark);
  }
  automation::SafeArray error(automation::VarType::Variant, {{1, 1}, {1, 1}});
  // A cell holding an error value instead of text counts as no match.
  error.Put({1, 1}, Variant::Error(2042));
  EXPECT_EQ(FindLevelMark(error, 1, 1, String(u"level1"), false).value, 0);
  // This test has no fixture whose TearDown could clear shared state, so it drops the object
  // itself while the scoped registry still exists.
  Shared().SharedString.Reset();
}

}  // namespace
}  // namespace plover::test

namespace plover::test {
namespace {

// The collection counts from 0 and its order is kept, so comparing with a list checks the order
// too.
std::vector<std::string> Items(corvid::IFenCollection* list) {
  std::vector<std::string> items;
  for (int32_t i = 0, n = CCount(list).value; i < n; ++i) items.push_back(CItem(list, i).value.ToUtf8());
  return items;
}

TEST_F(ScanTest, OptionWordsNamesAndTheLevelKey) {
  ASSERT_TRUE(Scan("grammar_keys")) << Shared().LastErrDescription.ToUtf8();
  clsTemplateCell& top = Level(0);
  // The trailing blank keeps "Region " a separate entry: names are listed as spelled.
  EXPECT_EQ(Items(top.FieldsOnTemplate.Get()), (std::vector<std::string>{"Region", "Region "}));
  EXPECT_EQ(top.DKeyName, String(u"Region"));  // "ASC" ignores case; the later "desc" declares nothing
  EXPECT_EQ(top.Ordered, corvid::corvidSortedAsc);
  EXPECT_FALSE(top.IsKeyInTotal);
  clsTemplateCell& deepest = Level(1);
  EXPECT_EQ(Items(deepest.FieldsOnTemplate.Get()), (std::vector<std::string>{"Amount", "Amount,sum"}));
  EXPECT_EQ(CCount(deepest.DefinedCounters.Get()).value, 0);  // "$counter, asc" is no counter
  EXPECT_EQ(CCount(deepest.TotalsOnTemplate.Get()).value, 0);
}

TEST_F(ScanTest, ASortedTotalIsTheLevelKey) {
  ASSERT_TRUE(Scan("grammar_total_key"));
  clsTemplateCell& top = Level(0);
  EXPECT_EQ(Items(top.TotalsOnTemplate.Get()), (std::vector<std::string>{"Amount, sum"}));
  EXPECT_EQ(top.DKeyName, String(u"Amount, sum"));
  // DKeyName may come from the fields or from the totals; this flag says it is the name of a
  // total.
  EXPECT_TRUE(top.IsKeyInTotal);
  clsTemplateFieldCell* total = clsTemplateFieldCell::From(CData(top.TotalsOnTemplate.Get(), 0).value);
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->Child, String(u"Amount"));
  EXPECT_EQ(total->TotalMostChildLevelIndex, 1);
}

// A names row with the given names (records as rows), counted from 1.
automation::SafeArray NamesRow(std::vector<const char16_t*> names) {
  automation::SafeArray a(automation::VarType::Variant, {{1, 1}, {1, static_cast<uint32_t>(names.size())}});
  for (size_t i = 0; i < names.size(); ++i)
    a.Put({1, static_cast<int32_t>(i + 1)}, Variant(String(names[i])));
  return a;
}

TEST_F(ScanTest, MatchingFindsDataFieldsNoTableFieldsAndTheTotalChain) {
  ASSERT_TRUE(Scan("example"));
  automation::SafeArray data = NamesRow({u"#Region ", u"Product", u"Amount", u"amount"});
  automation::SafeArray noTable = NamesRow({u"Product", u"Region"});
  // MatchFields is called directly here, so the test has to set the record bounds and names rows
  // it works with first.
  GannetState& st = G().State();
  st.FirstRecord = 1, st.LastRecord = 1, st.NamesIndex = 1;  // a names row and one (empty) record
  st.HeaderNamesIndex = 1, st.HeaderLast = 0;
  ASSERT_TRUE(MatchFields(G(), false, data, &noTable).Ok()) << Shared().LastErrDescription.ToUtf8();
  // "#Region " in the data matches "Region"; a name in both arrays is a data field; of two
  // columns of one name the field takes the higher index.
  EXPECT_EQ(Items(Level(1).DFields.Get()), (std::vector<std::string>{"Region"}));
  EXPECT_EQ(CCount(Level(1).HFields.Get()).value, 0);
  clsTemplateFieldCell* amount = clsTemplateFieldCell::From(CData(Level(2).FieldsOnTemplate.Get(), 0).value);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->DataArrayIndex, 4);
  // This 0 fits the place of "Region" in DFields, not its data column, which is 1.
  EXPECT_EQ(Level(1).DKeyIndex, 0);
  clsTemplateFieldCell* grand = clsTemplateFieldCell::From(CData(Level(0).DTotals.Get(), 0).value);
  ASSERT_NE(grand, nullptr);  // the total of totals is kept: every total below it was
  // The direct child is the total "Amount,sum", yet the index is 4, the data column matched by the
  // Amount field at the end of the chain.
  EXPECT_EQ(grand->ChildIndex, 4);

  // Without the no-table array nothing is a header field.
  ASSERT_TRUE(MatchFields(G(), false, data, nullptr).Ok());
  for (int32_t n = 0; n < Levels(); ++n) EXPECT_EQ(CCount(Level(n).HFields.Get()).value, 0) << n;
}

TEST_F(ScanTest, FieldsKeepsTheLowestLevelOfARepeatedNameAndScansOnceWhenAsked) {
  LateBound gannet(component_.Get());
  String names[4] = {
      String(), String(), String(),
      String::FromUtf8(tarpan::test::FixturePath("templates", "same_name_two_levels.xlsx").string())};
  Variant files(automation::SafeArray::Strings(names, 0));
  LateBound fields(gannet.Get(u"Fields", files));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields.Get(u"Count").I4(), 2);
  EXPECT_EQ(fields.Get(u"Item", 0).Str(), String(u"X"));
  // Data gives the level of each name: "X" stands on two levels and reports the lower, 0.
  EXPECT_EQ(fields.Get(u"Data", 0).I4(), 0);
  EXPECT_EQ(fields.Get(u"Data", 1).I4(), 2);

  gannet.Put(u"Flags", ploverFlagTemplateScanOnce);
  gannet.Get(u"Fields", files);
  // Holding a reference keeps the first collection alive, so a new one cannot get the same address
  // and the pointer comparisons below stay meaningful.
  ComPtr<corvid::IFenCollection> first = G().State().TemplateLevels;
  gannet.Get(u"Fields", files);
  EXPECT_EQ(G().State().TemplateLevels.Get(), first.Get());  // scanned once
  // The files are the same as before, so the new scan comes from TemplateOpen and not from a
  // changed path.
  gannet.Call(u"TemplateOpen", files);
  gannet.Get(u"Fields", files);
  EXPECT_NE(G().State().TemplateLevels.Get(), first.Get());  // TemplateOpen makes it scan again
}

}  // namespace
}  // namespace plover::test
