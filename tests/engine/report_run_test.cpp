// End-to-end runs of CreateReport on templates made by openpyxl, read back through the
// spreadsheet application from the saved report.
#include <filesystem>

#include "automation/conversion.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::AutomationError;
using automation::LateBound;
using automation::SafeArray;
using automation::VarType;

// A data array with names in row 1 and one record per following row.

Variant Files(const std::string& reportSheet, const std::filesystem::path& report,
              const std::string& templateSheet, const std::filesystem::path& templ) {
  // Turns the UTF-8 names and the paths into automation strings in the order CreateReport takes
  // them: report sheet, report file, template sheet, template file. The call is qualified because
  // the plain name would find this function first and hide the one it forwards to.
  return plover::test::Files(String::FromUtf8(reportSheet), String::FromUtf8(report.string()),
                             String::FromUtf8(templateSheet), String::FromUtf8(templ.string()));
}

// The engine is given no application here. The tests judge the saved file, opened in a second
// application.
class ReportRunTest : public EngineTest {
 protected:
  void SetUp() override {
    // Checked before the base set-up, so nothing is started when the application is absent;
    // GTEST_SKIP returns from SetUp and the test body does not run.
    if (!std::filesystem::exists(tarpan::test::ModulePath("spreadsheet")))
      GTEST_SKIP() << "the spreadsheet application is not built";
    EngineTest::SetUp();
  }

  // The values of A1:<lastColumn><rows> of the report sheet of a saved workbook.
  std::vector<std::vector<std::string>> ReadBack(const std::filesystem::path& file, const std::string& sheet,
                                                 int32_t rows, int32_t columns) {
    // Opened and quit within this call, so the values come from the file and not from a workbook
    // the engine still holds.
    LateBound app = automation::CreateLateBound(u"Excel.Application");
    LateBound book = app.Object(u"Workbooks").Object(u"Open", String::FromUtf8(file.string()));
    LateBound ws = book.Object(u"Sheets", String::FromUtf8(sheet));
    std::vector<std::vector<std::string>> out;
    // Cells count from 1. ToText turns the number 10 into "10" and an empty cell into an empty
    // string, so one grid type serves for both.
    for (int32_t r = 1; r <= rows; ++r) {
      std::vector<std::string> line;
      for (int32_t c = 1; c <= columns; ++c) {
        String text;
        automation::ToText(ws.Object(u"Cells", r, c).Get(u"Value"), &text);
        line.push_back(text.ToUtf8());
      }
      out.push_back(line);
    }
    // False closes the workbook without saving, and the file stays as the engine wrote it.
    book.Call(u"Close", false);
    app.Call(u"Quit");
    return out;
  }

  tarpan::test::TempDir dir_;
};

TEST_F(ReportRunTest, ThreeLevelsWriteHeadsRecordsAndTotals) {
  automation::ScopedUserLocale english("en_US");
  LateBound gannet = NewGannet();
  // Needed for the finished report to reach the file that ReadBack opens.
  gannet.Put(u"Flags", ploverFlagReportSave);
  Variant data = Table({{String(u"Region"), String(u"Product"), String(u"Amount")},
                        {String(u"North"), String(u"A"), Variant(10)},
                        {String(u"North"), String(u"B"), Variant(20)},
                        {String(u"South"), String(u"C"), Variant(5)}});
  // The folder "out" does not exist yet; the run has to make it.
  std::filesystem::path report = dir_ / "out" / "sales.xlsx";
  gannet.Call(u"CreateReport", Variant::Reference(&data),
              Files("Report", report, "Sales", tarpan::test::FixturePath("templates", "sales.xlsx")));
  ASSERT_TRUE(std::filesystem::exists(report));
  // One row and one column more than the report fills, so anything left below the grand total or
  // to the right of the amounts fails the comparison.
  auto cells = ReadBack(report, "Report", 10, 3);
  std::vector<std::vector<std::string>> expected = {
      {"Sales report", "", ""},   {"North", "", ""}, {"A", "10", ""}, {"B", "20", ""},
      {"Region total", "30", ""}, {"South", "", ""}, {"C", "5", ""},  {"Region total", "5", ""},
      {"Grand total", "35", ""},  {"", "", ""}};
  EXPECT_EQ(cells, expected);
}

TEST_F(ReportRunTest, TemplateErrorsCarryTheirNumbersAndSource) {
  struct Case {
    const char* fixture;
    int32_t number;
    const char16_t* text;
  } cases[] = {
      {"no_level_column.xlsx", ploverErrLastColNotFound,
       u"Template is not correct: \r\n\tlast column not found."},
      {"missing_bottom.xlsx", ploverErrLevelNotFound,
       u"Template is not correct: \r\n\tbottom row of 1-level not found."},
  };
  for (const Case& c : cases) {
    // A new engine object per case, so no state of the first failure can reach the second.
    LateBound gannet = NewGannet();
    Variant data = Table({{String(u"Region")}, {String(u"North")}});
    AutomationError e = ErrorOf([&] {
      // No report file is named: the fault lies in the template, and the run must end with the
      // error of that template.
      gannet.Call(u"CreateReport", Variant::Reference(&data),
                  Files("", "", "", tarpan::test::FixturePath("templates", c.fixture)));
    });
    EXPECT_EQ(automation::ErrorNumberOf(e.Number()), c.number) << c.fixture;
    EXPECT_EQ(e.Description(), String(c.text)) << c.fixture;
    EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - Create"));
  }
}

TEST_F(ReportRunTest, FieldsListsEveryNameWithItsLevel) {
  LateBound gannet = NewGannet();
  // Fields needs just the template names, no data. The result is a list object with Count, Item
  // and Data.
  LateBound fields(
      gannet.Get(u"Fields", Files("", "", "Sales", tarpan::test::FixturePath("templates", "sales.xlsx"))));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields.Get(u"Count").I4(), 3);
  std::vector<std::pair<std::string, int32_t>> got;
  // Item and Data count from 0 and run in parallel: the name at an index and the level at the same
  // index.
  for (int32_t i = 0; i < 3; ++i)
    got.emplace_back(fields.Get(u"Item", i).Str().ToUtf8(), fields.Get(u"Data", i).I4());
  // The order is alphabetical, not that of the template, so Region comes last although its level
  // is the outermost here.
  std::vector<std::pair<std::string, int32_t>> expected = {{"Amount", 2}, {"Product", 2}, {"Region", 1}};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace plover::test
