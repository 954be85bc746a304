// The report sheet and the finishing, end to end: where the copy of the template goes and what
// it is called, the page mark, calculation, protection, the saved state, saving into new
// folders, which workbooks stay open, quitting, printing and a cancelled run.
#include <stdlib.h>

#include <fstream>
#include <functional>

#include "automation/conversion.h"
#include "automation/events.h"
#include "automation/locale.h"
#include "automation/message_queue.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "engine/report_sheet.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

namespace fs = std::filesystem;
using automation::AutomationError;
using automation::InvokeKind;
using automation::LateBound;
using automation::SafeArray;

// Follows a report from the copied template sheet to the saved, printed or cancelled workbook. The
// fixture starts one spreadsheet application and hands it to the engine in each Run, so a test can
// look at the workbooks, settings and window afterwards, mostly through LastBook and Value. Small
// helpers put the surroundings under control: print commands, the working folder and environment
// variables are replaced for a scope and then put back. Cases that share one application close
// their workbooks where the count or position of open ones matters.
String Text(const fs::path& p) { return String::FromUtf8(p.string()); }

// Binary mode keeps the bytes as they are, so two readings can be compared to show that a file was
// not touched.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
String Fixture(const char* name) { return Text(tarpan::test::FixturePath("templates", name)); }

// "b" stands before "a", so a template that sorts by name and one that keeps the order of arrival
// give different first rows.
Variant ListData() {
  return Table(
      {{String(u"Name"), String(u"Amount")}, {String(u"b"), Variant(2)}, {String(u"a"), Variant(1)}});
}

Variant SalesData() {
  return Table({{String(u"Region"), String(u"Product"), String(u"Amount")},
                {String(u"North"), String(u"A"), Variant(10)},
                {String(u"South"), String(u"C"), Variant(5)}});
}

// The members stand in the order in which Run copies them into the names array. An empty string
// leaves that choice to the engine.
struct Names4 {
  String reportSheet, report, templateSheet, templ;
};

using tarpan::test::ScopedEnv;

// Print tools in front of PATH: `lpstat` names a default queue (or, without a printer, fails),
// `lp` logs its arguments, `soffice` makes the PDF it is asked for. Nothing reaches a real queue.
class FakePrintTools {
 public:
  // Both initializers use dir_, which therefore has to be declared before log_ and path_. The
  // folder goes in front of the old PATH, so the scripts win over installed tools of the same
  // name; an unset PATH is taken as empty, since a string cannot be built from a null pointer.
  explicit FakePrintTools(bool printer)
      : log_(dir_ / "lp.log"),
        path_("PATH", dir_.Path().string() + ":" + std::string(getenv("PATH") ? getenv("PATH") : "")) {
    Script("lpstat", printer ? "echo 'system default destination: tarpan-test'" : "exit 1");
    // Each call appends one line, so a line of the log is one print job.
    Script("lp", "echo \"$@\" >> '" + log_.string() + "'");
    // Walks through the arguments one at a time, remembers the one after --outdir and creates an
    // empty sheet.pdf there. That is enough for a caller that looks for the file.
    Script("soffice",
           "while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n: > \"$out/sheet.pdf\"");
  }
  std::vector<std::string> Jobs() const {
    std::vector<std::string> jobs;
    // If nothing was printed there is no log; the stream then fails to open, the loop does not run
    // and the list is empty.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) jobs.push_back(line);
    return jobs;
  }

 private:
  void Script(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  tarpan::test::TempDir dir_;
  fs::path log_;
  ScopedEnv path_;
};

class ScopedWorkingFolder {
 public:
  // The old folder is read before the change. The working folder belongs to the whole process, so
  // it must go back before the temporary folder is removed or another test runs.
  explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedWorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

class ReportSheetTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!fs::exists(tarpan::test::ModulePath("spreadsheet")))
      GTEST_SKIP() << "the spreadsheet application is not built";
    EngineTest::SetUp();
    app_ = automation::CreateLateBound(u"Excel.Application");
    gannet_ = NewGannet();
  }
  void TearDown() override {
    // The engine lets go of the application before it is told to quit. TryInvoke reports a failure
    // as a result instead of throwing, which matters when a test has already made the application
    // quit. The test on app_ covers a skipped set-up, after which TearDown still runs.
    gannet_.Reset();
    std::vector<Variant> none;
    if (app_) app_.TryInvoke(u"Quit", InvokeKind::Method, none, nullptr, nullptr);
    app_.Reset();
    EngineTest::TearDown();
  }

  void Run(const Names4& names, int32_t flags, Variant data) {
    std::vector<Variant> args{Variant(app_.Get())};
    // XLApp takes an object, so it is set by reference (PropertyPutRef), here through TryInvoke. A
    // failed ASSERT leaves Run but not the test that called it.
    ASSERT_EQ(gannet_.TryInvoke(u"XLApp", InvokeKind::PropertyPutRef, args, nullptr, nullptr),
              automation::S_OK);
    gannet_.Put(u"Flags", flags);
    String n[4] = {names.reportSheet, names.report, names.templateSheet, names.templ};
    // The data goes by reference to the parameter, a copy of the caller's Variant that lives until
    // the call returns.
    gannet_.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(n, 0)));
  }
  void RunList(int32_t flags = 0, const char* fixture = "one_level.xlsx") {
    Run({String(), String(), String(), Fixture(fixture)}, flags, ListData());
  }

  LateBound Books() const { return app_.Object(u"Workbooks"); }
  int32_t BookCount() const { return Books().Get(u"Count").I4(); }
  // Items count from 1 and a new workbook goes to the end, so after a run this is the report. At
  // least one workbook must be open.
  LateBound LastBook() const { return Books().Object(u"Item", BookCount()); }
  std::vector<std::string> SheetNames(const LateBound& book) const {
    std::vector<std::string> names;
    LateBound sheets = book.Object(u"Sheets");
    for (int32_t i = 1; i <= sheets.Get(u"Count").I4(); ++i)
      names.push_back(sheets.Object(u"Item", i).Get(u"Name").Str().ToUtf8());
    return names;
  }
  static std::string Value(const LateBound& sheet, const char16_t* cell) {
    String text;
    automation::ToText(sheet.Object(u"Range", String(cell)).Get(u"Value"), &text);
    return text.ToUtf8();
  }
  // An unsaved workbook with the sheets A, Report and C; "old" in Report!A1.
  LateBound ThreeSheetBook() const {
    // Asks for three sheets, so that Add gives one for each name. The setting stays in force in
    // the application after this call.
    app_.Put(u"SheetsInNewWorkbook", 3);
    LateBound book = Books().Object(u"Add");
    const char16_t* names[] = {u"A", u"Report", u"C"};
    for (int32_t i = 0; i < 3; ++i) book.Object(u"Sheets", i + 1).Put(u"Name", String(names[i]));
    // Marks the sheet, so a test can tell whether the report took its place or left it alone.
    book.Object(u"Sheets", 2).Object(u"Range", String(u"A1")).Put(u"Value", String(u"old"));
    return book;
  }

  automation::ScopedUserLocale english_{"en_US"};
  LateBound app_;
  LateBound gannet_;
  tarpan::test::TempDir dir_;
};

TEST_F(ReportSheetTest, ANewReportWorkbookHoldsOnlyTheCopy) {
  struct Case {
    const char16_t* reportSheet;
    const char* name;
  } cases[] = {{u"Report", "Report"}, {u"", "Sheet1"}};
  for (const Case& c : cases) {
    // Three sheets are asked for on purpose: the report workbook must still hold one, and the
    // engine must put the setting back to 3.
    app_.Put(u"SheetsInNewWorkbook", 3);
    Run({String(c.reportSheet), String(), String(), Fixture("sales.xlsx")}, 0, SalesData());
    LateBound book = LastBook();
    EXPECT_EQ(SheetNames(book), std::vector<std::string>{c.name});
    EXPECT_EQ(Value(book.Object(u"Sheets", 1), u"A1"), "Sales report");
    EXPECT_EQ(app_.Get(u"SheetsInNewWorkbook").I4(), 3);
  }
}

TEST_F(ReportSheetTest, TheCopyOfAHiddenTemplateSheetIsVisible) {
  for (const char* fixture : {"hidden_sheet.xlsx", "very_hidden_sheet.xlsx"}) {
    Run({String(u"Report"), String(), String(u"Hidden"), Fixture(fixture)}, 0, ListData());
    LateBound report = LastBook().Object(u"Sheets", 1);
    EXPECT_EQ(report.Get(u"Visible").I4(), -1) << fixture;  // xlSheetVisible
    EXPECT_EQ(Value(report, u"A1"), "b") << fixture;
  }
}

TEST_F(ReportSheetTest, AnExistingReportWorkbookTakesTheCopyInPlaceOfItsNamesake) {
  struct Case {
    const char16_t* reportSheet;
    std::vector<std::string> sheets;
    // "report" finds the sheet "Report" whatever the case of the letters, and the sheet keeps its
    // old spelling and place. "New" has no namesake, so the copy goes to the front and the other
    // sheets move up.
    int32_t reportIndex;
  } cases[] = {
      {u"Report", {"A", "Report", "C"}, 2},
      {u"report", {"A", "Report", "C"}, 2},
      {u"New", {"New", "A", "Report", "C"}, 1},
  };
  for (const Case& c : cases) {
    LateBound book = ThreeSheetBook();
    // The workbook was never saved, so its name has no folder; the engine has to find it among the
    // open workbooks.
    Run({String(c.reportSheet), book.Get(u"Name").Str(), String(), Fixture("sales.xlsx")}, 0, SalesData());
    EXPECT_EQ(SheetNames(book), c.sheets);
    LateBound report = book.Object(u"Sheets", c.reportIndex);
    EXPECT_EQ(Value(report, u"A1"), "Sales report");
    EXPECT_EQ(Value(report, u"C1"), "");  // the level column is wiped
    // Looked up by name and not by position: with "New" the old sheet must survive with its "old"
    // text, otherwise it must hold the report.
    EXPECT_EQ(Value(book.Object(u"Sheets", String(u"Report")), u"A1"),
              c.reportIndex == 2 ? "Sales report" : "old");
    book.Call(u"Close", false);
  }
}

TEST_F(ReportSheetTest, AReportSheetNameTheApplicationRefusesFailsTheRun) {
  LateBound book = ThreeSheetBook();
  // A colon is not allowed in a sheet name, so the application refuses the renaming. The error
  // keeps the application's text, which begins with the member that failed, under the engine's own
  // source.
  AutomationError e = ErrorOf([&] {
    Run({String(u"Bad:Name"), book.Get(u"Name").Str(), String(), Fixture("sales.xlsx")}, 0, SalesData());
  });
  EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - Create"));
  EXPECT_TRUE(e.Description().ToUtf8().starts_with("Worksheet.Name: ")) << e.Description().ToUtf8();
  // The engine must show the application again after a failure too, or the user would be left with
  // a hidden one.
  EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
}

TEST_F(ReportSheetTest, TheMarkKeysAndFlagsCellsAreWipedFromTheCopy) {
  Run({String(), String(), String(), Fixture("example.xlsx")}, 0, SalesData());
  LateBound sheet = LastBook().Object(u"Sheets", 1);
  for (const char16_t* cell : {u"C1", u"C6", u"C7"})
    EXPECT_EQ(Value(sheet, cell), "") << String(cell).ToUtf8();
}

TEST_F(ReportSheetTest, TemplateTextAboveAnEmptyFirstColumnSurvivesTheWipe) {
  Run({String(), String(), String(), Fixture("title_only_in_column_a.xlsx")}, 0, ListData());
  LateBound sheet = LastBook().Object(u"Sheets", 1);
  EXPECT_EQ(Value(sheet, u"A1"), "Title");
  // The format is checked along with the text: a wipe that cleared the whole cell would lose the
  // bold type as well.
  EXPECT_TRUE(sheet.Object(u"Range", String(u"A1")).Object(u"Font").Get(u"Bold").BoolValue());
  EXPECT_EQ(Value(sheet, u"B3"), "a");
  EXPECT_EQ(Value(sheet, u"C4"), "3");
}

TEST_F(ReportSheetTest, ThePageMarkGoesIntoTheFirstEmptyHeaderOrFooter) {
  const std::string address = "https://reports.example.test";
  // In a header, the quoted part picks the font and &4 the size. The size ends at the first
  // letter, so the text after it must not begin with a digit.
  const std::string mark = "&\"Courier New\"&4Tarpan 4.0   " + address;
  struct Case {
    bool printer;
    const char* fixture;
    std::string leftHeader, leftFooter;
  } cases[] = {
      {true, "one_level.xlsx", mark, ""},
      {true, "header_used.xlsx", "", mark},
      {true, "header_footer_used.xlsx", "", ""},
      {false, "one_level.xlsx", "", ""},
  };
  ScopedEnv setting("TARPAN_PAGE_MARK_ADDRESS", address);
  for (const Case& c : cases) {
    // Made anew for each case and before the run, since the answer of lpstat decides whether the
    // run sees a printer.
    FakePrintTools tools(c.printer);
    RunList(0, c.fixture);
    LateBound setup = LastBook().Object(u"Sheets", 1).Object(u"PageSetup");
    EXPECT_EQ(setup.Get(u"LeftHeader").Str().ToUtf8(), c.leftHeader) << c.fixture << " " << c.printer;
    EXPECT_EQ(setup.Get(u"LeftFooter").Str().ToUtf8(), c.leftFooter) << c.fixture << " " << c.printer;
  }
}

TEST_F(ReportSheetTest, ThePageMarkAddressDefaultsToTheProjectsPage) {
  ScopedEnv unset("TARPAN_PAGE_MARK_ADDRESS", "");  // empty counts as not set
  FakePrintTools tools(true);
  RunList();
  String header = LastBook().Object(u"Sheets", 1).Object(u"PageSetup").Get(u"LeftHeader").Str();
  // Built from the engine's own address, so the test holds whatever the default is; the next check
  // asks for its scheme alone.
  EXPECT_EQ(header, String(u"&\"Courier New\"&4Tarpan 4.0   ") + PageMarkAddress());
  EXPECT_TRUE(PageMarkAddress().ToUtf8().starts_with("https://"));
}

TEST_F(ReportSheetTest, CalculationIsPutBackOrDoneOnce) {
  // Either way the saved report holds the values of its formulas (=C1*2 per record) and no
  // request to recalculate on opening.
  struct Case {
    // Automatic and manual come back as they were. Semi-automatic does not: the run leaves the
    // application in manual calculation.
    int32_t before, after;
  } cases[] = {
      {xlCalculationAutomatic, xlCalculationAutomatic},
      {xlCalculationManual, xlCalculationManual},
      {2, xlCalculationManual},  // semi-automatic
  };
  for (const Case& c : cases) {
    app_.Put(u"Calculation", c.before);
    fs::path report = dir_ / ("calc" + std::to_string(c.before) + ".xlsx");
    Run({String(), Text(report), String(), Fixture("one_level_formula.xlsx")}, ploverFlagReportSave,
        ListData());
    EXPECT_EQ(app_.Get(u"Calculation").I4(), c.after) << c.before;
    // With data_only, openpyxl gives the results stored in the file and calculates nothing itself,
    // so a report saved before its formulas were worked out would fail. The amounts 1 and 2 must
    // have given 2 and 4. The script ends with 0 if that holds and the workbook part has no
    // fullCalcOnLoad.
    std::string command = R"py(/usr/bin/python3 -c "
import sys, zipfile
from openpyxl import load_workbook
flagged = b'fullCalcOnLoad' in zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml')
ws = load_workbook(sys.argv[1], data_only=True).active
sys.exit(0 if not flagged and [ws['D1'].value, ws['D2'].value] == [2, 4] else 1)" ')py" +
                          report.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.before;
  }
}

TEST_F(ReportSheetTest, ProtectionAndTheSavedStateFollowTheFlags) {
  struct Case {
    int32_t flags;
    bool named;
    bool protectedSheet, saved;
  } cases[] = {
      {0, false, false, false},
      {ploverFlagReportProtect, false, true, false},
      {ploverFlagReportSaved, false, false, true},
      {ploverFlagReportSaved, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A named report exists as a file, and there the saved mark is not set: the last two cases
    // share their flag and differ in the name alone.
    String report = c.named ? Text(dir_ / ("r" + std::to_string(n++) + ".xlsx")) : String();
    Run({String(), report, String(), Fixture("one_level.xlsx")}, c.flags, ListData());
    LateBound book = LastBook();
    LateBound sheet = book.Object(u"Sheets", 1);
    // One flag protects contents, drawing objects and scenarios together.
    EXPECT_EQ(sheet.Get(u"ProtectContents").BoolValue(), c.protectedSheet) << c.flags;
    EXPECT_EQ(sheet.Get(u"ProtectDrawingObjects").BoolValue(), c.protectedSheet) << c.flags;
    EXPECT_EQ(sheet.Get(u"ProtectScenarios").BoolValue(), c.protectedSheet) << c.flags;
    EXPECT_EQ(book.Get(u"Saved").BoolValue(), c.saved) << c.flags << " " << c.named;
  }
}

TEST_F(ReportSheetTest, SavingMakesTheMissingFoldersAndKeepsTheReportOpen) {
  fs::create_directory(dir_ / "real");
  // A folder reached through a link: the missing folder must be made behind the link, in "real".
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // Relative names are resolved against the temporary folder, so "rel/deep" is made there and not
  // where the tests were started.
  ScopedWorkingFolder cwd(dir_.Path());
  struct Case {
    std::string name;
    fs::path file;
  } cases[] = {
      {(dir_ / "a" / "b" / "r.xlsx").string(), dir_ / "a" / "b" / "r.xlsx"},
      {"rel/deep/r.xlsx", dir_ / "rel" / "deep" / "r.xlsx"},
      {(dir_ / "link" / "new" / "r.xlsx").string(), dir_ / "real" / "new" / "r.xlsx"},
  };
  for (const Case& c : cases) {
    Run({String(), String::FromUtf8(c.name), String(), Fixture("one_level.xlsx")}, ploverFlagReportSave,
        ListData());
    EXPECT_TRUE(fs::exists(c.file)) << c.name;
    // Each case closes its report at the end, so exactly one workbook is expected here. It is an
    // ASSERT because LastBook below needs one.
    ASSERT_EQ(BookCount(), 1) << c.name << ": the report is closed";
    // Both sides are made canonical, because the application may know the file by the path through
    // the link.
    EXPECT_EQ(fs::canonical(LastBook().Get(u"FullName").Str().ToUtf8()), fs::canonical(c.file));
    EXPECT_TRUE(LastBook().Get(u"Saved").BoolValue());
    LastBook().Call(u"Close", false);
  }
}

// A report workbook that exists but cannot be read fails the run with the application's
// message and stays as it was: it is never replaced by a new workbook holding only the report.
TEST_F(ReportSheetTest, AnExistingReportWorkbookThatCannotBeReadFailsTheRunAndStaysAsItWas) {
  struct Case {
    const char* file;
    const char* message;  // a piece of the loader's message
  } cases[] = {
      {"empty.xlsx", "zip"},           {"not_a_zip.xlsx", "zip"},         {"truncated.xlsx", "zip"},
      {"malformed.xlsx", "malformed"}, {"doctype.xlsx", "document type"}, {"no_workbook.xlsx", "missing"},
      {"encrypted.xlsx", "encrypted"}, {"zip_bomb.xlsx", "zip bomb"},
  };
  for (const Case& c : cases) {
    fs::path report = dir_ / c.file;
    // The run works on a copy, so a failing test cannot damage the fixture.
    fs::copy_file(tarpan::test::FixturePath("hostile", c.file), report, fs::copy_options::overwrite_existing);
    std::string before = ReadBytes(report);
    AutomationError e = ErrorOf([&] {
      Run({String(), Text(report), String(), Fixture("one_level.xlsx")}, ploverFlagReportSave, ListData());
    });
    std::string text = e.Description().ToUtf8();
    EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - Create")) << c.file;
    // The message has to name the file as well as the cause, so the user can tell which workbook
    // is meant.
    EXPECT_NE(text.find(report.string()), std::string::npos) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(ReadBytes(report), before) << c.file;
    // No workbook may stay open under this name, as a later save of it would replace the
    // unreadable file.
    for (int32_t i = 1; i <= BookCount(); ++i)
      EXPECT_NE(Books().Object(u"Item", i).Get(u"FullName").Str().ToUtf8(), report.string()) << c.file;
  }
}

TEST_F(ReportSheetTest, AReportNameWithoutAFolderOrUnderAFileFails) {
  // A plain file where the path needs a folder, so "sub" cannot be made under it.
  std::ofstream(dir_ / "file") << "x";
  struct Case {
    std::string name;
    int32_t number;
  } cases[] = {
      {"tarpan-report-test.xlsx", kErrPathNotFound},
      {(dir_ / "file" / "sub" / "r.xlsx").string(), kErrPathAccess},
  };
  for (const Case& c : cases) {
    AutomationError e = ErrorOf([&] {
      // Flags are 0: the report name is put to use even when no saving was asked for, so a bad one
      // fails the run anyway.
      Run({String(), String::FromUtf8(c.name), String(), Fixture("one_level.xlsx")}, 0, ListData());
    });
    EXPECT_EQ(automation::ErrorNumberOf(e.Number()), c.number) << c.name;
    // A name without a folder must not end up in the root folder.
    EXPECT_FALSE(fs::exists("/tarpan-report-test.xlsx"));
  }
}

TEST_F(ReportSheetTest, OnlyTheTemplateTheRunOpenedIsClosed) {
  for (bool openBefore : {false, true}) {
    LateBound templ;
    // Opened by the test and not by the run, so the engine must find it and leave it open.
    if (openBefore) templ = Books().Object(u"Open", Fixture("sales.xlsx"));
    Run({String(), String(), String(), Fixture("sales.xlsx")}, 0, SalesData());
    std::vector<std::string> names;
    for (int32_t i = 1; i <= BookCount(); ++i)
      names.push_back(Books().Object(u"Item", i).Get(u"Name").Str().ToUtf8());
    EXPECT_EQ(names.size(), openBefore ? 2u : 1u);
    // Workbooks are listed in the order of opening: a template opened before the run comes first,
    // otherwise the report is the only one.
    EXPECT_EQ(names.front() == "sales.xlsx", openBefore);
    // Goes backwards, because closing a workbook moves the later ones down by one.
    for (int32_t i = BookCount(); i >= 1; --i) Books().Object(u"Item", i).Call(u"Close", false);
  }
}

TEST_F(ReportSheetTest, ATemplateOpenBeforeTheRunIsLeftUnchanged) {
  LateBound templ = Books().Object(u"Open", Fixture("sales.xlsx"));
  templ.Object(u"Sheets", 1).Call(u"Select");
  // Must hold before the run: if selecting a sheet already made the workbook count as changed, the
  // check after the run would say nothing about the engine.
  ASSERT_TRUE(templ.Get(u"Saved").BoolValue()) << "selecting a sheet is no change of its workbook";
  Run({String(), String(), String(), Fixture("sales.xlsx")}, 0, SalesData());
  EXPECT_TRUE(templ.Get(u"Saved").BoolValue());
  // The level mark is wiped in the copy; in the open template it must still be there.
  EXPECT_EQ(Value(templ.Object(u"Sheets", 1), u"C1"), "level0");
}

TEST_F(ReportSheetTest, TheApplicationQuitsWhenAsked) {
  fs::path report = dir_ / "q.xlsx";
  Run({String(), Text(report), String(), Fixture("one_level.xlsx")},
      ploverFlagReportSave | ploverFlagExcelQuitOnComplete, ListData());
  EXPECT_TRUE(fs::exists(report));
  std::vector<Variant> none;
  // The handle is still held, but the application behind it has gone, so even reading its name
  // fails.
  EXPECT_TRUE(automation::Failed(app_.TryInvoke(u"Name", InvokeKind::PropertyGet, none, nullptr, nullptr)));
}

TEST_F(ReportSheetTest, PrintingOneAndTwoCopies) {
  struct Case {
    bool printer;
    std::vector<std::string> jobs;
  } cases[] = {{false, {}}, {true, {"-n 1", "-n 2"}}};
  for (const Case& c : cases) {
    FakePrintTools tools(c.printer);
    // The two flags are separate jobs, not a choice: together they print one copy and then two.
    // Without a printer nothing is sent, and the run still ends normally.
    RunList(ploverFlagPrint | ploverFlagPrint2);
    std::vector<std::string> copies;
    // Cuts four characters from the logged arguments, as in "-n 2", and drops the rest, which
    // holds paths that change with each run. This works for counts of one digit.
    for (const std::string& job : tools.Jobs()) copies.push_back(job.substr(job.find("-n "), 4));
    EXPECT_EQ(copies, c.jobs) << c.printer;
    EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
  }
}

TEST_F(ReportSheetTest, ACancelledRunClosesWhatItOpenedAndKeepsTheUsersWork) {
  struct Case {
    bool userBook;
    int32_t cancelAbove;  // percent: up to 10 the grouping, above it the output
  } cases[] = {{false, 0}, {false, 10}, {true, 0}, {true, 10}};
  // Each point of cancelling is tried without and with a workbook of the user in the same
  // application, since the clean-up must tell the user's workbook from those of the run.
  for (const Case& c : cases) {
    LateBound user;
    if (c.userBook) {
      user = Books().Object(u"Add");
      user.Object(u"Sheets", 1).Object(u"Range", String(u"A1")).Put(u"Value", String(u"mine"));
    }
    // Put into a known state first, so the check at the end shows that the run gave back the
    // window as it found it.
    app_.Put(u"WindowState", xlNormal);
    auto sink = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
    LateBound gannet = gannet_;
    sink->On(kDispCreating, [&](std::span<Variant> a) {
      // Cancels at the first percentage above the limit: with 0 during the grouping, with 10 once
      // rows are being written.
      if (a[0].I4() > c.cancelAbove) gannet.Call(u"CancelCreateReport");
      return automation::S_OK;
    });
    uint32_t cookie = 0;
    ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink.Get(), &cookie), automation::S_OK);
    AutomationError e = ErrorOf([&] {
      Run({String(), String(), String(), Fixture("sales.xlsx")}, 0, SalesData());
    });
    // Done inside the loop, since the handler refers to c and gannet, which end with this round.
    automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie);
    EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrUserCancel);
    ASSERT_EQ(BookCount(), c.userBook ? 1 : 0) << c.userBook << " " << c.cancelAbove;
    if (c.userBook) {
      EXPECT_EQ(Value(user.Object(u"Sheets", 1), u"A1"), "mine");
      // The text is still there and still unsaved: the run neither saved the user's workbook nor
      // marked it as saved.
      EXPECT_FALSE(user.Get(u"Saved").BoolValue());
      user.Call(u"Close", false);
    }
    EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
    EXPECT_EQ(app_.Get(u"WindowState").I4(), xlNormal);
  }
}

// A cancel that arrives while the report is being finished (the view is given back, the save
// is next) stops the run before the save: the report file keeps no record.
TEST_F(ReportSheetTest, ACancelDuringTheFinishingComesBeforeTheSave) {
  fs::path report = dir_ / "finished.xlsx";
  LateBound gannet = gannet_;
  LateBound app = app_;
  bool running = true, cancelled = false;
  // Posted again at each message processing until the finishing has turned screen updating
  // back on, which it does just before it saves.
  std::function<void()> watch = [&] {
    // Ends the chain once the run is over. A call still waiting in the queue then returns without
    // posting itself again.
    if (!running) return;
    if (app.Get(u"ScreenUpdating").BoolValue()) {
      cancelled = true;
      // Arrives from the message queue and not from an event of the engine, so the engine has to
      // process messages between giving back the screen and saving to notice it.
      gannet.Call(u"CancelCreateReport");
      return;
    }
    automation::PostCall(automation::CurrentThreadQueue(), watch);
  };
  auto sink = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
  sink->On(kDispCreating, [&](std::span<Variant> a) {
    // The watch starts at 100 percent, when the rows have been written, so what it sees belongs to
    // the finishing.
    if (a[0].I4() == 100) automation::PostCall(automation::CurrentThreadQueue(), watch);
    return automation::S_OK;
  });
  uint32_t cookie = 0;
  ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink.Get(), &cookie), automation::S_OK);
  AutomationError e = ErrorOf([&] {
    Run({String(), Text(report), String(), Fixture("one_level.xlsx")}, ploverFlagReportSave, ListData());
  });
  // The posted calls refer to locals of this test. The flag is cleared first and the queue emptied
  // next, so none of them can run after the test has returned.
  running = false;
  automation::ProcessMessages();
  automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie);
  // Shows that the watch did see screen updating come back; without this the error number would
  // not tell when the cancel arrived.
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrUserCancel);
  // The file is the empty workbook the run saved under the name when it began.
  LateBound book = Books().Object(u"Open", Text(report));
  // The used range of an empty sheet is the single cell A1, so a count of 1 together with an empty
  // A1 means that no record was saved.
  EXPECT_EQ(book.Object(u"Sheets", 1).Object(u"UsedRange").Get(u"Count").I4(), 1);
  EXPECT_EQ(Value(book.Object(u"Sheets", 1), u"A1"), "");
  book.Call(u"Close", false);
}

}  // namespace
}  // namespace plover::test
