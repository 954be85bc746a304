// The application, its workbooks and sheets: settings, creation and attachment, sheet names,
// copies and deletion, Saved, files, protection, headers and footers, printing.
#include <cstdlib>

#include "automation/rot.h"
#include "tests/spreadsheet/app/app_fixture.h"

namespace tarpan::test {
namespace {

using automation::AutomationError;
using automation::ErrorNumberOf;

constexpr int32_t xlMinimized = -4140;
constexpr int32_t xlCalculationManual = -4135;
constexpr int32_t xlA1 = 1;

// Resolves the Variant before reading its text, then converts to UTF-16 so that results compare
// directly with u"" literals.
std::u16string Str(const Variant& v) { return v.Resolved().Str().ToU16(); }

TEST_F(AppTest, ApplicationNamesItselfAndKeepsItsSettings) {
  EXPECT_EQ(Str(app.Get(u"Name")), u"Microsoft Excel");
  EXPECT_EQ(Str(app.Get(u"Version")), u"16.0");
  // Flips each flag from whatever it was instead of writing a fixed value, so a property that
  // ignores Put fails here whatever its default is. The flags stay flipped for the rest of the
  // test.
  for (const char16_t* name :
       {u"Visible", u"ScreenUpdating", u"DisplayStatusBar", u"EnableEvents", u"DisplayAlerts"}) {
    bool before = app.Get(name).BoolValue();
    app.Put(name, !before);
    EXPECT_EQ(app.Get(name).BoolValue(), !before) << automation::Utf16ToUtf8(name);
  }
  app.Put(u"WindowState", xlMinimized);
  app.Put(u"Calculation", xlCalculationManual);
  app.Put(u"ReferenceStyle", xlA1);
  app.Put(u"SheetsInNewWorkbook", 3);
  EXPECT_EQ(app.Get(u"WindowState").I4(), xlMinimized);
  EXPECT_EQ(app.Get(u"Calculation").I4(), xlCalculationManual);
  EXPECT_EQ(app.Get(u"ReferenceStyle").I4(), xlA1);
  // Checks the setting by its effect: a workbook added after the Put must open with three sheets.
  EXPECT_EQ(app.Object(u"Workbooks").Object(u"Add").Object(u"Sheets").Get(u"Count").I4(), 3);
  // Out-of-range values must throw instead of being stored: 7 is no window state, and a new
  // workbook cannot have zero sheets.
  EXPECT_THROW(app.Put(u"WindowState", 7), AutomationError);
  EXPECT_THROW(app.Put(u"SheetsInNewWorkbook", 0), AutomationError);
  app.Call(u"Calculate");
}

TEST_F(AppTest, ActiveWindowScrolls) {
  LateBound window = app.Object(u"ActiveWindow");
  window.Put(u"ScrollRow", 40);
  window.Put(u"ScrollColumn", 3);
  EXPECT_EQ(window.Get(u"ScrollRow").I4(), 40);
  EXPECT_EQ(window.Get(u"ScrollColumn").I4(), 3);
  // Rows count from 1, so 0 is refused.
  EXPECT_THROW(window.Put(u"ScrollRow", 0), AutomationError);
}

TEST_F(AppTest, WorkbooksCountIndexAndNames) {
  // The fixture has already opened Book1, so this one is the second and takes the next number in
  // its name.
  LateBound second = app.Object(u"Workbooks").Object(u"Add");
  EXPECT_EQ(app.Object(u"Workbooks").Get(u"Count").I4(), 2);
  EXPECT_EQ(Str(book.Get(u"Name")), u"Book1");
  EXPECT_EQ(Str(second.Get(u"Name")), u"Book2");
  // A workbook that has no file yet gives its bare name as FullName; SavedFollowsChangesAndSaves
  // covers the path form.
  EXPECT_EQ(Str(second.Get(u"FullName")), u"Book2");
  EXPECT_EQ(Str(app.Object(u"Workbooks", 2).Get(u"Name")), u"Book2");
  // A string argument selects by name without regard to case, a number by 1-based position. Index
  // 3 with two workbooks open throws.
  EXPECT_EQ(Str(app.Object(u"Workbooks", String(u"book1")).Get(u"Name")), u"Book1");
  EXPECT_THROW(app.Object(u"Workbooks", 3), AutomationError);
  EXPECT_EQ(Str(book.Object(u"Sheets", 1).Get(u"Name")), u"Sheet1");
}

TEST_F(AppTest, RunningApplicationCanBeAttached) {
  LateBound running = automation::GetActiveLateBound(u"Excel.Application");
  ASSERT_TRUE(running);
  // A count of 1 shows that the attached object sees the workbook opened by the fixture, not a
  // fresh empty application.
  EXPECT_EQ(running.Object(u"Workbooks").Get(u"Count").I4(), 1);
  // Both app and running still hold references here, so it is Quit itself, not the last release,
  // that removes the entry from the running table and makes later calls fail.
  app.Call(u"Quit");
  EXPECT_FALSE(automation::GetActiveLateBound(u"Excel.Application"));
  EXPECT_THROW(app.Get(u"Name"), AutomationError);
  app.Reset();
}

// Uses try and catch instead of EXPECT_THROW because the message matters too: it must contain the
// name that was asked for. FAIL returns from the test without throwing, so the handler cannot
// swallow it.
TEST_F(AppTest, MissingSheetNameFails) {
  try {
    book.Object(u"Sheets", String(u"Nope"));
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_NE(e.Description().ToUtf8().find("Nope"), std::string::npos);
  }
  // Sheet names are found without regard to case, like workbook names.
  EXPECT_EQ(Str(book.Object(u"Sheets", String(u"SHEET1")).Get(u"Name")), u"Sheet1");
}

struct NameCase {
  const char16_t* name;
  bool accepted;
};

// Joins the fixture with the parameter interface, so each name is tried on a newly built
// application and a rename cannot leak into the next case.
class SheetNameTest : public AppTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SheetNameTest, NameAssignmentFollowsTheRules) {
  // The second sheet is there for the duplicate case: without it "SHEET2" would be free.
  book.Object(u"Sheets").Call(u"Add");  // "Sheet2", before Sheet1
  // Fetched by name, because the added sheet has taken index 1.
  LateBound target = book.Object(u"Sheets", String(u"Sheet1"));
  if (GetParam().accepted) {
    target.Put(u"Name", String(GetParam().name));
    EXPECT_EQ(Str(target.Get(u"Name")), GetParam().name);
  } else {
    // A refused name must throw and also leave the old one in place.
    EXPECT_THROW(target.Put(u"Name", String(GetParam().name)), AutomationError);
    EXPECT_EQ(Str(target.Get(u"Name")), u"Sheet1");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, SheetNameTest,
                         ::testing::Values(NameCase{u"Report 2006", true},
                                           NameCase{u"sheet1", true},  // its own name in other case
                                           NameCase{u"1234567890123456789012345678901", true},
                                           NameCase{u"12345678901234567890123456789012", false},
                                           NameCase{u"a:b", false}, NameCase{u"a/b", false},
                                           NameCase{u"a\\b", false}, NameCase{u"a?b", false},
                                           NameCase{u"a*b", false}, NameCase{u"[a]", false},
                                           NameCase{u"", false}, NameCase{u"SHEET2", false}));

TEST_F(AppTest, CopyLandsBeforeTheSheetAndTakesAFreeName) {
  Put(1, 1, String(u"template"));
  Cell(1, 1).Object(u"Font").Put(u"Size", 17.0);
  // The argument is the sheet to insert before. Here it is the source itself, so the copy takes
  // index 1 and the source moves to 2.
  sheet.Call(u"Copy", Variant(sheet.Ptr()));
  LateBound copy = book.Object(u"Sheets", 1);
  EXPECT_EQ(Str(copy.Get(u"Name")), u"Sheet1 (2)");
  EXPECT_EQ(copy.Get(u"Index").I4(), 1);
  EXPECT_EQ(sheet.Get(u"Index").I4(), 2);
  // The source is now at index 2, so the second copy lands there, between the first copy and the
  // source. "(2)" is taken and the number goes up to 3.
  sheet.Call(u"Copy", Variant(sheet.Ptr()));
  EXPECT_EQ(Str(book.Object(u"Sheets", 2).Get(u"Name")), u"Sheet1 (3)");

  // Free names are looked for in the receiving workbook, so the number starts again at 2 there.
  // Cell values and fonts must cross over as well.
  LateBound other = app.Object(u"Workbooks").Object(u"Add");
  sheet.Put(u"Visible", false);
  sheet.Call(u"Copy", Variant(other.Object(u"Sheets", 1).Ptr()));
  LateBound there = other.Object(u"Sheets", 1);
  EXPECT_EQ(Str(there.Get(u"Name")), u"Sheet1 (2)");
  EXPECT_EQ(there.Get(u"Visible").I4(), -1);  // a copy is always visible
  EXPECT_EQ(Str(there.Object(u"Cells", 1, 1).Get(u"Value")), u"template");
  EXPECT_EQ(there.Object(u"Cells", 1, 1).Object(u"Font").Get(u"Size").R8(), 17.0);
}

TEST_F(AppTest, DeleteKeepsTheLastVisibleSheet) {
  EXPECT_THROW(sheet.Call(u"Delete"), AutomationError);
  LateBound added = book.Object(u"Sheets").Object(u"Add");
  added.Put(u"Visible", false);
  // A hidden sheet does not count as the one that must remain, so Sheet1 can be neither hidden nor
  // deleted while the added sheet is hidden. Deleting the hidden sheet itself is allowed.
  EXPECT_THROW(sheet.Put(u"Visible", false), AutomationError);
  EXPECT_THROW(sheet.Call(u"Delete"), AutomationError);  // the other sheet is hidden
  added.Call(u"Delete");
  EXPECT_EQ(book.Object(u"Sheets").Get(u"Count").I4(), 1);
  EXPECT_THROW(added.Get(u"Name"), AutomationError);  // a deleted sheet's object fails cleanly
}

TEST_F(AppTest, SavedFollowsChangesAndSaves) {
  TempDir dir;
  EXPECT_TRUE(book.Get(u"Saved").BoolValue());
  Put(1, 1, 1.0);
  EXPECT_FALSE(book.Get(u"Saved").BoolValue());
  // Setting Saved marks the workbook as unchanged without writing a file, which is why Save still
  // fails for want of a file name.
  book.Put(u"Saved", true);
  EXPECT_TRUE(book.Get(u"Saved").BoolValue());
  EXPECT_THROW(book.Call(u"Save"), AutomationError);  // never saved: no file name yet
  std::string path = (dir / "report.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(path));
  EXPECT_EQ(Str(book.Get(u"FullName")), automation::Utf8ToUtf16(path));
  EXPECT_EQ(Str(book.Get(u"Name")), u"report.xlsx");
  // Renaming a sheet counts as a change, just as a cell edit does. The reopened file must show
  // this name, which proves that Save wrote to the path given to SaveAs.
  sheet.Put(u"Name", String(u"Data"));
  EXPECT_FALSE(book.Get(u"Saved").BoolValue());
  book.Call(u"Save");
  EXPECT_TRUE(book.Get(u"Saved").BoolValue());
  book.Call(u"Close", false);
  EXPECT_EQ(app.Object(u"Workbooks").Get(u"Count").I4(), 0);
  EXPECT_THROW(sheet.Get(u"Name"), AutomationError);  // its workbook is closed

  // Skips the second argument and passes true for the third, ReadOnly. Such a workbook can be read
  // but refuses Save.
  LateBound opened =
      app.Object(u"Workbooks").Object(u"Open", String::FromUtf8(path), Variant::Missing(), true);
  EXPECT_EQ(Str(opened.Object(u"Sheets", 1).Get(u"Name")), u"Data");
  EXPECT_EQ(opened.Object(u"Sheets", 1).Object(u"Cells", 1, 1).Get(u"Value").R8(), 1.0);
  EXPECT_TRUE(opened.Get(u"ReadOnly").BoolValue());
  EXPECT_THROW(opened.Call(u"Save"), AutomationError);
  EXPECT_THROW(app.Object(u"Workbooks").Call(u"Open", String::FromUtf8((dir / "none.xlsx").string())),
               AutomationError);
}

TEST_F(AppTest, ProtectWithoutPassword) {
  // The first argument is the password, left out here; the three flags cover drawing objects,
  // contents and scenarios. A call with a password must throw rather than protect without it.
  sheet.Call(u"Protect", Variant::Missing(), true, true, true);
  EXPECT_TRUE(sheet.Get(u"ProtectContents").BoolValue());
  EXPECT_TRUE(sheet.Get(u"ProtectDrawingObjects").BoolValue());
  EXPECT_TRUE(sheet.Get(u"ProtectScenarios").BoolValue());
  EXPECT_THROW(sheet.Call(u"Protect", String(u"secret")), AutomationError);
}

TEST_F(AppTest, HeaderAndFooterSectionsKeepTheirCodes) {
  LateBound setup = sheet.Object(u"PageSetup");
  // Mixes a quoted font name, a size code, plain text and a run of spaces, to show that the
  // section comes back character for character. Sections that were not set read as empty text.
  const char16_t* mark = u"&\"Courier New\"&4Tarpan 4.0   www.example.com";
  setup.Put(u"LeftHeader", String(mark));
  setup.Put(u"RightFooter", String(u"&P of &N"));
  EXPECT_EQ(Str(setup.Get(u"LeftHeader")), mark);
  EXPECT_EQ(Str(setup.Get(u"CenterHeader")), u"");
  EXPECT_EQ(Str(setup.Get(u"RightFooter")), u"&P of &N");
  EXPECT_EQ(Str(setup.Get(u"LeftFooter")), u"");
}

// With no print queue (no CUPS tools on the PATH) PrintQuality and PrintOut fail clearly.
TEST_F(AppTest, PrintingWithoutAPrinterFails) {
  // An empty directory as PATH hides the print tools even on a machine that has them.
  TempDir emptyPath;
  // Copies the value into a string, because setenv may invalidate the pointer that getenv
  // returned.
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", emptyPath.Path().c_str(), 1);
  auto restore = [&] { setenv("PATH", saved.c_str(), 1); };
  try {
    sheet.Object(u"PageSetup").Get(u"PrintQuality", 1);
    // Must come before FAIL, which returns at once and would leave the empty PATH to later tests
    // in the same process. On the expected path the handler leaves PATH empty, so PrintOut is
    // tested under the same condition before the final restore.
    restore();
    FAIL() << "PrintQuality succeeded without a printer";
  } catch (const AutomationError& e) {
    EXPECT_NE(e.Description().ToUtf8().find("printer"), std::string::npos) << e.what();
  }
  EXPECT_THROW(sheet.Call(u"PrintOut"), AutomationError);
  restore();
}

}  // namespace
}  // namespace tarpan::test

namespace tarpan::test {
namespace {

TEST_F(AppTest, ReleasedApplicationLeavesTheRunningTable) {
  ASSERT_TRUE(automation::GetActiveLateBound(u"Excel.Application"));
  // The three references must go together, since a workbook or sheet would keep the application
  // running, as the next test shows.
  app.Reset();
  book.Reset();
  sheet.Reset();
  EXPECT_FALSE(automation::GetActiveLateBound(u"Excel.Application"));
}

TEST_F(AppTest, ObjectsOfTheApplicationKeepItAlive) {
  // One cell is the last reference left. It must keep its sheet, workbook and application usable
  // until Quit, which ends them although the cell is still held.
  LateBound cell = Cell(2, 2);
  app.Reset();
  book.Reset();
  sheet.Reset();
  cell.Put(u"Value", 3.0);
  EXPECT_EQ(cell.Object(u"Application").Get(u"Name").Str().ToU16(), u"Microsoft Excel");
  cell.Object(u"Application").Call(u"Quit");
  EXPECT_THROW(cell.Get(u"Value"), automation::AutomationError);
}

}  // namespace
}  // namespace tarpan::test
