// A template workbook made by openpyxl, opened by full name read-only and scanned as the
// report engine scans it; then copied into a new report workbook, saved and opened again.
#include "automation/locale.h"
#include "tests/spreadsheet/app/app_fixture.h"

namespace tarpan::test {
namespace {

using automation::AutomationError;
using automation::VarType;

// Reads a prepared workbook through the same late-bound members a report run uses, and carries its
// sheet over into a new file. SetUp opens the file next to the fixture's own empty workbook, so
// two workbooks are open when a test starts. The tests check the identity of the opened workbook,
// then its texts and row attributes, and last what survives a copy, a row insertion, saving and
// reopening.
constexpr int32_t xlUp = -4121;
constexpr int32_t xlPageBreakManual = -4135;

class TemplateFileTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::string path = FixturePath("app", "band.xlsx").string();
    // The base SetUp must have run, since it creates app. The second argument is left out with
    // Missing so that true reaches the third, read-only.
    templ = app.Object(u"Workbooks").Object(u"Open", String::FromUtf8(path), Variant::Missing(), true);
    band = templ.Object(u"Sheets", String(u"Template"));
  }
  LateBound Row(int r) const { return band.Object(u"Rows", r); }
  LateBound templ, band;
};

TEST_F(TemplateFileTest, OpensByFullNameReadOnly) {
  std::string path = FixturePath("app", "band.xlsx").string();
  EXPECT_EQ(templ.Get(u"FullName").Str().ToUtf8(), path);
  EXPECT_EQ(templ.Get(u"Name").Str().ToUtf8(), "band.xlsx");
  EXPECT_TRUE(templ.Get(u"Saved").BoolValue());
  EXPECT_TRUE(templ.Get(u"ReadOnly").BoolValue());
  // Opening the same file again gives the open workbook.
  app.Object(u"Workbooks").Call(u"Open", String::FromUtf8(path));
  // The two are the fixture's new workbook and the template; the second Open added none.
  EXPECT_EQ(app.Object(u"Workbooks").Get(u"Count").I4(), 2);
}

TEST_F(TemplateFileTest, BandReadsAsFormulaTextsWithRowAttributes) {
  // Set before the block is read, because the decimal point in 20.5 and the date order in
  // 03/01/2006 come from the user's locale.
  automation::ScopedUserLocale locale("en_US");
  Variant block = band.Object(u"Range", Variant(band.Object(u"Cells", 1, 1).Ptr()),
                              Variant(band.Object(u"Cells", 5, 3).Ptr()))
                      .Get(u"FormulaR1C1Local");
  auto at = [&](int r, int c) {
    Variant v;
    block.ArrayValue()->Get({r, c}, &v);
    return v.Str().ToU16();
  };
  EXPECT_EQ(at(1, 1), u"Sales report");
  EXPECT_EQ(at(3, 2), u"20.5");
  EXPECT_EQ(at(5, 2), u"=SUM(R[-3]C:R[-1]C)");
  // The apostrophe marks a text that would otherwise read back as the number 7.
  EXPECT_EQ(at(2, 3), u"'007");
  EXPECT_EQ(at(3, 3), u"03/01/2006");
  EXPECT_EQ(Row(1).Get(u"RowHeight").R8(), 24.0);
  EXPECT_EQ(Row(5).Get(u"RowHeight").R8(), 18.75);
  EXPECT_EQ(Row(3).Get(u"OutlineLevel").I4(), 2);
  EXPECT_EQ(Row(5).Get(u"OutlineLevel").I4(), 1);
  EXPECT_EQ(Row(5).Get(u"PageBreak").I4(), xlPageBreakManual);
  // Starting well below the content, End finds the last filled row of column A.
  EXPECT_EQ(band.Object(u"Cells", 100, 1).Object(u"End", xlUp).Get(u"Row").I4(), 6);
  EXPECT_EQ(band.Object(u"PageSetup").Get(u"LeftHeader").Str().ToU16(), u"Left head");

  // The collapsed group opens, and closes again.
  EXPECT_FALSE(Row(5).Get(u"ShowDetail").BoolValue());
  Row(5).Put(u"ShowDetail", true);
  EXPECT_FALSE(Row(3).Get(u"Hidden").BoolValue());
  Row(5).Put(u"ShowDetail", false);
  EXPECT_TRUE(Row(3).Get(u"Hidden").BoolValue());
}

TEST_F(TemplateFileTest, CopiedIntoANewReportThatSavesAndOpensAgain) {
  TempDir dir;
  std::string path = (dir / "report.xlsx").string();
  app.Put(u"SheetsInNewWorkbook", 1);
  LateBound report = app.Object(u"Workbooks").Object(u"Add");
  LateBound placeholder = report.Object(u"Sheets", 1);
  // The sheet is copied in front of the placeholder, so it becomes sheet 1, and the placeholder
  // can go without leaving the workbook empty.
  band.Call(u"Copy", Variant(placeholder.Ptr()));
  LateBound copy = report.Object(u"Sheets", 1);
  placeholder.Call(u"Delete");
  copy.Put(u"Name", String(u"Report"));
  // Inserting at row 6 moves the merged row to 7 and leaves the sum in row 5 with B2:B4.
  copy.Object(u"Rows", 6).Object(u"EntireRow").Call(u"Insert");
  report.Call(u"SaveAs", String::FromUtf8(path));
  // Closing matters: opening a file that is still open gives the open workbook, and the checks
  // below would not read the saved file.
  report.Call(u"Close", false);
  EXPECT_TRUE(templ.Get(u"Saved").BoolValue());  // the template was only read

  LateBound again = app.Object(u"Workbooks").Object(u"Open", String::FromUtf8(path));
  LateBound sheet1 = again.Object(u"Sheets", 1);
  EXPECT_EQ(again.Object(u"Sheets").Get(u"Count").I4(), 1);
  EXPECT_EQ(sheet1.Get(u"Name").Str().ToU16(), u"Report");
  EXPECT_EQ(sheet1.Object(u"Cells", 5, 2).Get(u"Formula").Str().ToU16(), u"=SUM(B2:B4)");
  EXPECT_EQ(sheet1.Object(u"Cells", 1, 1).Object(u"Font").Get(u"Size").R8(), 14.0);
  EXPECT_EQ(sheet1.Object(u"Range", String(u"A7:B7")).Get(u"MergeCells").BoolValue(), true);
  EXPECT_EQ(sheet1.Object(u"Cells", 7, 1).Get(u"Value").Str().ToU16(), u"merged");
}

}  // namespace
}  // namespace tarpan::test
