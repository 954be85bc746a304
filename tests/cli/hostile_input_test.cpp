// End-to-end runs of the tarpan binary on hostile input: every one ends with a clear message
// and exit status, or with the report it asks for; none crashes, and none changes OUTPUT
// without saying so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "automation/component.h"
#include "automation/locale.h"
#include "tests/cli/run_tarpan.h"
#include "tests/support/support.h"

namespace tarpan::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path Fixture(const std::string& name) { return tarpan::test::FixturePath("cli", name); }

// Binary mode keeps the bytes as given, so "\r\n" pairs and lone bytes such as 0xF6 reach the file
// unchanged. The temporary stream closes at the end of the statement, so the file is complete
// before a run reads it.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The report of the sales template for the sales data (North A 10, South C 5, North B 20).
const Cells kSalesReport = {{"Sales report", ""},   {"North", ""}, {"A", "10"}, {"B", "20"},
                            {"Region total", "30"}, {"South", ""}, {"C", "5"},  {"Region total", "5"},
                            {"Grand total", "35"},  {"", ""}};

// Puts the bytes FF FE in front and a zero byte after each character, so "N" becomes 4E 00. That
// is UTF-16 little-endian for ASCII input only, since the high byte is fixed at zero.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  // The braces build a string of exactly two characters; a C string would end at the zero byte and
  // lose it.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Each test gets its own registry and folder. Runs start in that folder, which is why the tests
// pass bare names such as "sales.csv" and then look for dir_ / "out.xlsx".
class HostileInput : public ::testing::Test {
 protected:
  // The members are already built here, so the module is registered while registry_ is in force.
  // The ASSERT ends a test at once if registration fails, before its body runs.
  void SetUp() override {
    ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath("spreadsheet"), false),
              automation::S_OK);
  }
  // Runs before the members are destroyed, so libraries are released while the registry and the
  // folder still exist.
  void TearDown() override { automation::FreeUnusedLibraries(); }

  RunResult Run(const std::vector<std::string>& args) {
    return RunTarpan(args, RunOptions{dir_.Path(), "", {}});
  }
  // Reports on the sales template with `data` into sheet "Report" of out.xlsx, quietly. `extra`
  // goes after the fixed arguments, so a case can add options such as --encoding but not drop -q;
  // a test that expects a warning has to call Run itself.
  RunResult RunSales(const std::string& data, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "report", Fixture("sales.xlsx").string(), data, "-o", "out.xlsx", "--report-sheet", "Report", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // Members are built in this order and destroyed in reverse, so the folder goes first and the
  // locale last.
  automation::ScopedUserLocale locale_{"en_US"};
  tarpan::test::ScopedRegistry registry_;
  tarpan::test::TempDir dir_;
};

TEST_F(HostileInput, MalformedDataEndsWithAMessageNamingTheFile) {
  Write(dir_ / "sales.csv", "Region,Product,Amount\nNorth,A,10\n");
  // The largest double is about 1.8e308, so 1e999 here and 1e400 in the files below are valid JSON
  // syntax with no finite double value.
  Write(dir_ / "huge.json", R"([["Region", "Product", "Amount"], ["North", "A", 1e999]])");
  Write(dir_ / "tiny.json", R"([{"Region": "North", "Product": "A", "Amount": -1e400}])");
  Write(dir_ / "values.json", R"({"Title": 1e400})");
  // The oversized number sits inside a job entry's values. For this file the expected message is
  // "not valid JSON", not the range message the data and values files get.
  Write(dir_ / "job.json", R"({"North": {"data": "sales.csv", "values": {"Rate": 1e400}}})");
  // The hex escape ends at "l", which is no hex digit, so this is the single byte 0xF6. It stands
  // on the second line of the file, hence "latin1.csv:2" in the message.
  Write(dir_ / "latin1.csv", "Region,Product,Amount\nK\xF6ln,A,10\n");
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> extra;
    int status;
    std::string message;
  } cases[] = {
      {"number beyond a double", "huge.json", {}, 1, "huge.json: the number 1e999 is out of range"},
      {"negative number beyond", "tiny.json", {}, 1, "tiny.json: the number -1e400 is out of range"},
      {"in the values", "sales.csv", {"--values", "values.json"}, 1, "values.json: the number 1e400"},
      {"in a job entry", "sales.csv", {"--job", "job.json"}, 1, "job.json: not valid JSON"},
      {"not UTF-8",
       "latin1.csv",
       {},
       1,
       "latin1.csv:2: not valid UTF-8 (byte 0xF6); name the file's encoding"},
      {"unknown encoding", "sales.csv", {"--encoding", "klingon"}, 2, "--encoding: 'klingon' is not a known"},
  };
  // The cases share one folder. Since every failing run must leave no out.xlsx, a file left behind
  // by one case would also fail the cases after it.
  for (const Case& c : cases) {
    RunResult r = RunSales(c.data, c.extra);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "out.xlsx")) << c.name;
  }
}

TEST_F(HostileInput, Utf16AndLegacyEncodedCsvGiveTheSameReport) {
  // The two North records are apart on purpose: the report must still group them, giving 10 + 20 =
  // 30 for North, 5 for South and 35 in all.
  const std::string csv = "Region,Product,Amount\r\nNorth,A,10\r\nSouth,C,5\r\nNorth,B,20\r\n";
  Write(dir_ / "utf16.csv", Utf16Le(csv));
  // The text is plain ASCII, so its windows-1252 bytes equal its UTF-8 bytes; this case shows only
  // that the option is accepted. The names.csv run below tests the conversion itself.
  Write(dir_ / "cp1252.csv", csv);
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> extra;
  } cases[] = {
      {"UTF-16 with byte-order mark", "utf16.csv", {}},
      {"windows-1252 named", "cp1252.csv", {"--encoding", "windows-1252"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunSales(c.data, c.extra);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 10, 2), kSalesReport) << c.name;
    // Each case must write its own workbook; without this the second run would meet the first
    // one's output.
    fs::remove(dir_ / "out.xlsx");
  }
  // In windows-1252 the byte 0xF6 is ö and 0x80 is €. Neither is valid UTF-8 where it stands, so
  // the right cells can only come from the named encoding.
  Write(dir_ / "names.csv", "Region,Product,Amount\nK\xF6ln,\x80,1\n");
  ASSERT_EQ(RunSales("names.csv", {"--encoding", "windows-1252"}).status, 0);
  EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 3, 2),
            (Cells{{"Sales report", ""}, {"Köln", ""}, {"€", "1"}}));
}

TEST_F(HostileInput, AReportThatDoesNotFitTheSheetFailsAndSaysSo) {
  Write(dir_ / "sales.csv", "Region,Product,Amount\nNorth,A,10\nNorth,B,5\n");  // one row inserted
  std::string tall = "Product,Amount\n";
  // At 100 rows a record, 10,500 records need 1,050,000 rows, more than the 1,048,576 of a sheet;
  // 10,485 records would need only 1,048,500.
  for (int i = 0; i < 10500; ++i) tall += "P" + std::to_string(i) + "," + std::to_string(i % 10) + "\n";
  Write(dir_ / "tall.csv", tall);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"inserted rows would push the last row's note off",
       {"report", Fixture("sales_last_row.xlsx").string(), "sales.csv", "-o", "out.xlsx", "--flag",
        "InsertRows"},
       "the sheet is full: inserting 1 rows at row 4 needs 1048577 rows"},
      {"10,500 records of 100 rows each",
       {"report", Fixture("tall_band.xlsx").string(), "tall.csv", "-o", "out.xlsx"},
       "The sheet is full: the report needs 1050001 rows or more, and a sheet has 1048576"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "out.xlsx")) << c.name;
  }
}

TEST_F(HostileInput, ADamagedRegistryIsNamedWithWhatToDo) {
  Write(dir_ / "sales.csv", "Region,Product,Amount\nNorth,A,10\n");
  std::string noise;
  // A fixed formula gives the same bytes on every run, starting 13, 252, 235. The step is odd, so
  // the 512 bytes hold each of the 256 values exactly twice.
  for (int i = 0; i < 512; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  // Replaces the registry that SetUp has just filled, so it has to come after the registration and
  // before the run.
  Write(registry_.File(), noise);
  RunResult r = RunSales("sales.csv");
  EXPECT_EQ(r.status, 1) << r.err;
  // RunSales passes -q, so this also shows that quiet does not hold back errors.
  EXPECT_THAT(r.err, HasSubstr("The component registry '" + registry_.File().string() + "' is damaged"));
  EXPECT_THAT(r.err, HasSubstr("Move it away and run again"));
  EXPECT_FALSE(fs::exists(dir_ / "out.xlsx"));
}

TEST_F(HostileInput, TemplateMistakesAreNamedClearly) {
  // Doubtful marks are warnings only: the check still ends with status 0, and each of the three
  // cells gets its own message.
  RunResult odd = Run({"check", Fixture("odd_marks.xlsx").string()});
  EXPECT_EQ(odd.status, 0) << odd.err;
  for (const char* cell : {"C2: 'Level99", "C3: 'level-1", "C4: 'levelX"})
    EXPECT_THAT(odd.err, HasSubstr(std::string("tarpan: warning: ") + cell + "' looks like a level mark"));
  EXPECT_THAT(odd.err, Not(HasSubstr("level7"))) << "a next-report key below level 0";

  // A level column without its last-column mark is an error, unlike the doubtful marks above. IV
  // is column 9 * 26 + 22 = 256, the right end of the range the message gives.
  RunResult wide = Run({"check", Fixture("wide_level.xlsx").string()});
  EXPECT_EQ(wide.status, 1);
  EXPECT_THAT(wide.err, HasSubstr("last column not found"));
  EXPECT_THAT(wide.err, HasSubstr("one of the columns B to IV (2 to 256)"));
}

TEST_F(HostileInput, CutTextsAreCountedInOneWarning) {
  // Both texts exceed the 1820-character limit, but the 5000 characters go into a column the
  // template does not show. Only the Product texts of records 2 and 3 count, which gives "2 data
  // texts", the first in record 2.
  const std::string longText(2000, 'x'), unused(5000, 'u');
  Write(dir_ / "long.csv", "Region,Product,Amount,Unused\nNorth,A,10," + unused + "\nNorth," + longText +
                               ",20,\nSouth," + longText + ",5,\n");
  // Spelled out instead of using RunSales, whose -q would hide the warning this test looks for.
  std::vector<std::string> args = {
      "report", Fixture("sales.xlsx").string(), "long.csv", "-o", "out.xlsx", "--report-sheet", "Report"};
  RunResult r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("tarpan: warning: 2 data texts are longer than a report cell takes (1820 "
                               "characters) and cut to that length; the first: "));
  EXPECT_THAT(r.err, HasSubstr("long.csv, record 2, \"Product\""));
  // Index 3 is the sheet's fourth row: title, North and A come before the long text.
  EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 4, 1)[3][0], std::string(1820, 'x')) << "the cut is kept";

  // Quiet must silence the warning completely, and --overwrite is there because out.xlsx exists
  // from the first run.
  args.push_back("--quiet");
  args.push_back("--overwrite");
  r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Write(dir_ / "short.csv", "Region,Product,Amount,Unused\nNorth,A,10," + unused + "\n");
  // Runs without --quiet, so the missing warning comes from the data and not from the option.
  r = Run({"report", Fixture("sales.xlsx").string(), "short.csv", "-o", "out.xlsx", "--overwrite"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("warning"))) << "a long text the template does not show is not cut";
}

}  // namespace
}  // namespace tarpan::cli::test
