// End-to-end runs of the tarpan binary: every data format to the same report, values outside
// the table, chained reports from a job file, fields, check, error exits, the existing
// workbook with and without --overwrite, and Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "automation/component.h"
#include "automation/latebound.h"
#include "automation/locale.h"
#include "tests/cli/run_tarpan.h"
#include "tests/support/support.h"

namespace tarpan::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Writes input files into a folder of the test's own, runs tarpan there through Run or RunSales,
// and checks the exit status, the messages and the finished workbook. SheetCells and SheetNames
// read that workbook back in the test process, which needs the spreadsheet server that SetUp
// registers. Status 0 is success, 1 a run that failed and 2 a request refused for its options or
// arguments. Many tests also count the files in the folder, because a run keeps a work file beside
// its output and has to remove it however it ends.
fs::path Fixture(const std::string& name) { return tarpan::test::FixturePath("cli", name); }

// Binary mode keeps line ends and byte-order marks as given, and the stream is closed before the
// program starts.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Returns the bytes unchanged, so two reads can show that a file was not touched.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the direct entries, a subfolder as one. A count catches a leftover whose name the test
// does not know.
size_t FileCount(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// North comes before and after South on purpose: the report has to gather its rows, giving 10 + 20
// = 30 for North, 5 for South and 35 in all.
const char kSalesCsv[] = "Region,Product,Amount\r\nNorth,A,10\r\nSouth,C,5\r\nNorth,B,20\r\n";

// The report of the sales template for kSalesCsv, as written on sheet Report.
const Cells kSalesReport = {{"Sales report", ""},   {"North", ""}, {"A", "10"}, {"B", "20"},
                            {"Region total", "30"}, {"South", ""}, {"C", "5"},  {"Region total", "5"},
                            {"Grand total", "35"},  {"", ""}};

// The members are built before SetUp, so the server is registered in registry_, and they are
// destroyed after TearDown, when the server modules no longer in use have been released.
class TarpanCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The read-back opens the reports in this process, through the test's own registry.
    ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath("spreadsheet"), false),
              automation::S_OK);
  }
  void TearDown() override { automation::FreeUnusedLibraries(); }

  // Runs in dir_, so plain file names in args mean files there. The null at the end stands for no
  // interrupt.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunTarpan(args, RunOptions{dir_.Path(), input, nullptr});
  }
  // A sales report run with extra arguments; the report goes to out.xlsx, sheet Report.
  RunResult RunSales(const std::string& data, std::vector<std::string> extra = {},
                     const std::string& input = "") {
    // With --quiet a successful run has to leave the error output empty, which the format test
    // checks.
    std::vector<std::string> args = {
        "report", Fixture("sales.xlsx").string(), data, "-o", "out.xlsx", "--report-sheet", "Report",
        "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, input);
  }

  // Fixes the locale, so that the results do not depend on the settings of the machine.
  automation::ScopedUserLocale locale_{"en_US"};
  tarpan::test::ScopedRegistry registry_;
  tarpan::test::TempDir dir_;
};

TEST_F(TarpanCommand, EveryDataFormatGivesTheSameReport) {
  Write(dir_ / "sales.csv", kSalesCsv);
  // Starts with the three bytes of a UTF-8 byte-order mark, which must not end up in the name of
  // the first column.
  Write(dir_ / "sales.tsv", "\xEF\xBB\xBFRegion\tProduct\tAmount\nNorth\tA\t10\nSouth\tC\t5\nNorth\tB\t20\n");
  // No option names the semicolon, so the program has to find the delimiter in the text.
  Write(dir_ / "sales.txt", "Region;Product;Amount\nNorth;A;10\nSouth;C;5\nNorth;B;20\n");
  // The last object lists its members in another order; they are matched by name, not by position.
  Write(dir_ / "objects.json", R"([{"Region": "North", "Product": "A", "Amount": 10},
                                   {"Region": "South", "Product": "C", "Amount": 5},
                                   {"Product": "B", "Region": "North", "Amount": 20}])");
  Write(dir_ / "arrays.json", R"([["Region", "Product", "Amount"], ["North", "A", 10], ["South", "C", 5],
                                  ["North", "B", 20]])");
  // The same table with its names at the bottom, and in the next file turned on its side. The
  // --names option in the cases says where to look.
  Write(dir_ / "last_row.csv", "North,A,10\nSouth,C,5\nNorth,B,20\nRegion,Product,Amount\n");
  Write(dir_ / "columns.csv", "Region,North,South,North\nProduct,A,C,B\nAmount,10,5,20\n");
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> extra;
    std::string input;
  } cases[] = {
      {"csv", "sales.csv", {}, ""},
      {"tsv with byte-order mark", "sales.tsv", {}, ""},
      {"delimiter option", "sales.csv", {"--delimiter", ","}, ""},
      {"json objects", "objects.json", {}, ""},
      {"json arrays", "arrays.json", {}, ""},
      {"xlsx sheet", Fixture("sales_data.xlsx").string(), {"--data-sheet", "Data"}, ""},
      {"standard input", "-", {}, kSalesCsv},
      {"names in the last row", "last_row.csv", {"--names", "last-row"}, ""},
      {"names in the first column", "columns.csv", {"--names", "first-column"}, ""},
  };
  for (const Case& c : cases) {
    // Removes the report of the case before, so that a case cannot pass on a workbook it did not
    // write.
    fs::remove(dir_ / "out.xlsx");
    RunResult r = RunSales(c.data, c.extra, c.input);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name << ": --quiet";
    // The report has nine rows; the tenth is read to show that nothing follows.
    EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 10, 2), kSalesReport) << c.name;
  }
  // The content would do, but the format goes by the extension, so this counts as a wrong request
  // with status 2.
  Write(dir_ / "semicolons.ssv", "Region;Product;Amount\n");
  EXPECT_EQ(RunSales("semicolons.ssv").status, 2) << "unknown extension";
}

TEST_F(TarpanCommand, ValuesOutsideTheTableFromFileAndSet) {
  Write(dir_ / "items.csv", "Item,Price\nPen,2\nBook,12\n");
  Write(dir_ / "header.json", R"({"Customer": "ACME", "Number": 17})");
  Write(dir_ / "header.csv", "Customer,Number\nACME,17\n");
  // head holds the two rows that differ between the cases. In the last case "customer" in lower
  // case still replaces the file's "Customer", while the number 17 stays as the file has it.
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    Cells head;
  } cases[] = {
      {"json values", {"--values", "header.json"}, {{"Invoice", "17"}, {"ACME", ""}}},
      {"csv values", {"--values", "header.csv"}, {{"Invoice", "17"}, {"ACME", ""}}},
      {"set only", {"--set", "Customer=Bolt", "--set", "Number=9"}, {{"Invoice", "9"}, {"Bolt", ""}}},
      {"set overrides the file",
       {"--values", "header.json", "--set", "customer=Bolt"},
       {{"Invoice", "17"}, {"Bolt", ""}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"report",    Fixture("invoice.xlsx").string(),
                                     "items.csv", "-o",
                                     "inv.xlsx",  "--report-sheet",
                                     "Invoice",   "--overwrite",
                                     "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // Five rows: two of the head, two items and the total.
    Cells cells = SheetCells(dir_ / "inv.xlsx", "Invoice", 5, 3);
    EXPECT_EQ(Cells(cells.begin(), cells.begin() + 2),
              (Cells{{c.head[0][0], c.head[0][1], ""}, {c.head[1][0], "", ""}}))
        << c.name;
    // The same in all cases: the items are numbered 1 and 2, and the prices add up to 2 + 12 = 14.
    EXPECT_EQ(Cells(cells.begin() + 2, cells.end()),
              (Cells{{"1", "Pen", "2"}, {"2", "Book", "12"}, {"Total", "", "14"}}))
        << c.name << ": counter and total";
  }
}

TEST_F(TarpanCommand, JobFileChainsOneReportPerKey) {
  Write(dir_ / "summary.csv", "Region,Amount\nNorth,30\nSouth,5\n");
  // The data files sit beside the job file while the program runs one folder up, so "north.csv"
  // has to be looked up from the job file's folder.
  fs::create_directory(dir_ / "job");
  Write(dir_ / "job" / "north.csv", "Region,Product,Amount\nNorth,A,10\nNorth,B,20\n");
  Write(dir_ / "job" / "south.json", R"([{"Region": "South", "Product": "C", "Amount": 5}])");
  // The key "south" is in lower case although the data says "South"; the two must still meet.
  Write(dir_ / "job" / "job.json", R"({"North": {"template_sheet": "Region", "data": "north.csv"},
                                       "south": {"template_sheet": "Region", "data": "south.json"}})");
  RunResult r = Run({"report", Fixture("chained.xlsx").string(), "summary.csv", "--template-sheet", "Summary",
                     "--job", "job/job.json", "-o", "chained.xlsx", "--report-sheet", "Report", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary comes first with 30 + 5 = 35, then one chained report for each key in the order of
  // the summary, with an empty row between them.
  Cells expected = {{"Regions", ""}, {"North", "30"}, {"South", "5"}, {"All", "35"}, {"North", ""},
                    {"A", "10"},     {"B", "20"},     {"", ""},       {"South", ""}, {"C", "5"}};
  EXPECT_EQ(SheetCells(dir_ / "chained.xlsx", "Report", 10, 2), expected);

  // The member name is misspelt on purpose: it has to be refused by name together with its key,
  // not skipped, and before any output appears.
  Write(dir_ / "job" / "bad.json", R"({"North": {"template_sheet": "Region", "daat": "north.csv"}})");
  r = Run(
      {"report", Fixture("chained.xlsx").string(), "summary.csv", "--job", "job/bad.json", "-o", "x.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("key \"North\": unknown member \"daat\""));
  EXPECT_FALSE(fs::exists(dir_ / "x.xlsx"));
}

TEST_F(TarpanCommand, AJobThatChainsBackToItselfFailsBeforeTheRun) {
  Write(dir_ / "summary.csv", "Region,Amount\nNorth,30\n");
  Write(dir_ / "north.csv", "Region,Product,Amount\nNorth,A,10\n");
  // cycle is the path the message must show. It uses the spelling of the job file, so the key
  // "north" appears that way although the data has "North", and the sheet "SUMMARY" counts as
  // Summary.
  struct Case {
    const char* name;
    const char* templ;
    const char* sheet;
    const char* job;
    const char* cycle;
  } cases[] = {
      {"an entry on the main sheet", "chained.xlsx", "Summary",
       R"({"North": {"template_sheet": "Summary", "data": "north.csv"}})", "(North -> North)"},
      {"its key in other case", "chained.xlsx", "Summary",
       R"({"south": {"template_sheet": "Region", "data": "north.csv"},
           "north": {"template_sheet": "SUMMARY", "data": "north.csv"}})",
       "(north -> north)"},
      {"two entries naming each other", "cycle.xlsx", "Ping",
       R"({"Ping": {"template_sheet": "Ping", "data": "north.csv"},
           "Pong": {"template_sheet": "Pong", "data": "north.csv"}})",
       "(Pong -> Ping -> Pong)"},
  };
  for (const Case& c : cases) {
    Write(dir_ / "job.json", c.job);
    // Counted after the job file is written, so any difference comes from the run.
    size_t files = FileCount(dir_.Path());
    RunResult r = Run({"report", Fixture(c.templ).string(), "summary.csv", "--template-sheet", c.sheet,
                       "--job", "job.json", "-o", "out.xlsx", "-q"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_THAT(r.err, HasSubstr("job.json: key")) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.cycle)) << c.name << ": " << r.err;
    EXPECT_EQ(FileCount(dir_.Path()), files) << c.name << ": no report and no work file";
  }
}

TEST_F(TarpanCommand, AChainTooDeepForTheEngineLeavesNoFileBehind) {
  // Scanned once, every chained run on the component reuses the main template and its keys.
  Write(dir_ / "summary.csv", "Region,Amount\nNorth,30\n");
  Write(dir_ / "north.csv", "Region,Product,Amount\nNorth,A,10\n");
  // By its sheets this job has no cycle, as Region does not lead back to Summary. It therefore
  // passes the check made before the run and fails only in the engine.
  Write(dir_ / "job.json", R"({"North": {"template_sheet": "Region", "data": "north.csv"}})");
  size_t files = FileCount(dir_.Path());
  RunResult r = Run({"report", Fixture("chained.xlsx").string(), "summary.csv", "--template-sheet", "Summary",
                     "--job", "job.json", "--flag", "TemplateScanOnce", "-o", "out.xlsx", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("error 10007"));
  // Here the failure comes in the middle of the run, so the cleanup of the work file is what is
  // tested.
  EXPECT_EQ(FileCount(dir_.Path()), files) << "no report and no work file";
}

TEST_F(TarpanCommand, FieldsListsNameAndLevel) {
  RunResult r = Run({"fields", Fixture("sales.xlsx").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // One field to a line, with a tab before its level. The names come in alphabetical order, not in
  // that of the template's levels.
  EXPECT_EQ(r.out, "Amount\t2\nProduct\t2\nRegion\t1\n");
  r = Run({"fields", Fixture("chained.xlsx").string(), "--template-sheet", "Region"});
  // On this sheet Region is at level 0, outside the repeated rows, so the others move up to level
  // 1.
  EXPECT_EQ(r.out, "Amount\t1\nProduct\t1\nRegion\t0\n");
}

TEST_F(TarpanCommand, CheckPassesAGoodTemplateAndNamesTheCellOfABrokenOne) {
  RunResult good = Run({"check", Fixture("sales.xlsx").string()});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_THAT(good.out, HasSubstr("Level 2"));
  // The listing gives the cell of each field, here B5, on the normal output; the complaints about
  // a broken template go to the error output.
  EXPECT_THAT(good.out, HasSubstr("Amount,sum,sum (B5)"));
  RunResult broken = Run({"check", Fixture("broken.xlsx").string()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_THAT(broken.err, HasSubstr("bottom row of 1-level not found"));
  EXPECT_THAT(broken.err, HasSubstr("B2"));
  EXPECT_THAT(broken.err, HasSubstr("error 10003"));
}

TEST_F(TarpanCommand, ErrorsExitWithStatusAndMessage) {
  Write(dir_ / "sales.csv", kSalesCsv);
  Write(dir_ / "bad.csv", "Region,Amount\nNorth,\"10\n");
  Write(dir_ / "objects.json", R"([{"Region": "North", "Amount": 1}])");
  // status separates the two kinds of failure: 1 when a file or the engine fails, 2 when the
  // options or arguments themselves are refused.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"engine error",
       {"report", Fixture("broken.xlsx").string(), "sales.csv", "-o", "r.xlsx"},
       1,
       "error 10003, source \"Tarpan (v.4.0) - Create\""},
      {"malformed csv",
       {"report", Fixture("sales.xlsx").string(), "bad.csv", "-o", "r.xlsx"},
       1,
       "bad.csv:2: a quoted field is not closed"},
      {"missing data",
       {"report", Fixture("sales.xlsx").string(), "none.csv", "-o", "r.xlsx"},
       1,
       "none.csv: no such file"},
      {"missing template",
       {"report", "none.xlsx", "sales.csv", "-o", "r.xlsx"},
       1,
       "none.xlsx: no such template"},
      {"no output", {"report", Fixture("sales.xlsx").string(), "sales.csv"}, 2, "--output is required"},
      {"output not xlsx",
       {"report", Fixture("sales.xlsx").string(), "sales.csv", "-o", "r.csv"},
       2,
       "OUTPUT must be an .xlsx or a .pdf file"},
      {"unknown flag",
       {"report", Fixture("sales.xlsx").string(), "sales.csv", "-o", "r.xlsx", "--flag", "Fast"},
       2,
       "unknown flag 'Fast'"},
      {"bad names",
       {"report", Fixture("sales.xlsx").string(), "sales.csv", "-o", "r.xlsx", "--names", "middle"},
       2,
       "--names: 'middle'"},
      {"names of json objects",
       {"report", Fixture("sales.xlsx").string(), "objects.json", "-o", "r.xlsx", "--names", "last-row"},
       2,
       "is an array of objects"},
      {"bad set",
       {"report", Fixture("sales.xlsx").string(), "sales.csv", "-o", "r.xlsx", "--set", "Title"},
       2,
       "--set: 'Title' is not NAME=VALUE"},
      {"no command", {}, 2, "run 'tarpan --help'"},
      {"unknown option",
       {"fields", Fixture("sales.xlsx").string(), "--fast"},
       2,
       "run 'tarpan fields --help'"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.name;
    // The cases share the folder, so an output left by one would also fail those after it.
    EXPECT_FALSE(fs::exists(dir_ / "r.xlsx")) << c.name;
  }
}

TEST_F(TarpanCommand, FlagsReachTheEngine) {
  Write(dir_ / "sales.csv", kSalesCsv);
  ASSERT_EQ(RunSales("sales.csv", {"--flag", "ReportProtect"}).status, 0);
  // Protection cannot be seen in the cell texts, so the workbook is opened through the server and
  // asked for it.
  automation::LateBound app = automation::CreateLateBound(u"Excel.Application");
  automation::LateBound book =
      app.Object(u"Workbooks").Object(u"Open", automation::String::FromUtf8((dir_ / "out.xlsx").string()));
  EXPECT_TRUE(book.Object(u"Sheets", automation::String(u"Report")).Get(u"ProtectContents").BoolValue());
  // The false closes the workbook without saving, so the file stays as the run wrote it.
  book.Call(u"Close", false);
  app.Call(u"Quit");

  // Writes over the protected report of the first run. Quitting the application at the end must
  // not cost the report, so the cells are compared in full.
  RunResult quit = RunSales("sales.csv", {"--flag", "ExcelQuitOnComplete", "--overwrite"});
  EXPECT_EQ(quit.status, 0) << quit.err;
  EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 10, 2), kSalesReport);
}

TEST_F(TarpanCommand, HelpShowsExamples) {
  for (const char* command : {"report", "fields", "check"}) {
    RunResult r = Run({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_THAT(r.out, HasSubstr("tarpan " + std::string(command) + " ")) << command;
  }
  // The help gives each flag's number beside its name.
  EXPECT_THAT(Run({"report", "--help"}).out, HasSubstr("ReportProtect (131072)"));
}

TEST_F(TarpanCommand, ExistingWorkbookKeepsItsSheetsUnlessOverwritten) {
  Write(dir_ / "sales.csv", kSalesCsv);
  fs::copy_file(Fixture("existing.xlsx"), dir_ / "out.xlsx");
  ASSERT_EQ(RunSales("sales.csv").status, 0);
  std::vector<std::string> sheets = SheetNames(dir_ / "out.xlsx");
  // Counting leaves the order of the sheets open but still catches a second Report.
  EXPECT_EQ(std::count(sheets.begin(), sheets.end(), "Keep"), 1);
  EXPECT_EQ(std::count(sheets.begin(), sheets.end(), "Report"), 1);
  EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Keep", 1, 1), (Cells{{"kept"}}));
  EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 10, 2), kSalesReport);

  ASSERT_EQ(RunSales("sales.csv", {"--overwrite"}).status, 0);
  EXPECT_EQ(SheetNames(dir_ / "out.xlsx"), std::vector<std::string>{"Report"});
  // Checked after two runs, so neither may have left a work file.
  EXPECT_EQ(FileCount(dir_.Path()), 2u) << "sales.csv and out.xlsx, no work file";
}

// An OUTPUT that exists but cannot be read as a workbook fails the run with the loader's message
// naming it and stays byte-identical; --overwrite starts from a new workbook as documented.
TEST_F(TarpanCommand, AnUnreadableOutputFailsTheRunAndStaysAsItWas) {
  Write(dir_ / "sales.csv", kSalesCsv);
  // Each file comes with a word that the message must contain, so that a failure for some other
  // reason does not pass.
  const std::pair<const char*, const char*> cases[] = {
      {"empty.xlsx", "zip"},           {"not_a_zip.xlsx", "zip"},         {"truncated.xlsx", "zip"},
      {"malformed.xlsx", "malformed"}, {"doctype.xlsx", "document type"}, {"no_workbook.xlsx", "missing"},
      {"encrypted.xlsx", "encrypted"}, {"zip_bomb.xlsx", "zip bomb"}};
  for (const auto& [file, message] : cases) {
    // The damaged file of the case before is still there, hence the option to replace it.
    fs::copy_file(tarpan::test::FixturePath("hostile", file), dir_ / "out.xlsx",
                  fs::copy_options::overwrite_existing);
    std::string before = Read(dir_ / "out.xlsx");
    RunResult r = RunSales("sales.csv");
    EXPECT_EQ(r.status, 1) << file << ": " << r.err;
    // The whole path has to appear, so the user can tell which file is meant.
    EXPECT_THAT(r.err, HasSubstr((dir_ / "out.xlsx").string())) << file;
    EXPECT_THAT(r.err, HasSubstr(message)) << file;
    EXPECT_THAT(r.err, Not(HasSubstr(".tarpan-"))) << file << ": the message names OUTPUT, not the work file";
    EXPECT_EQ(Read(dir_ / "out.xlsx"), before) << file;
    EXPECT_EQ(FileCount(dir_.Path()), 2u) << file << ": sales.csv and out.xlsx, no work file";
  }
  // out.xlsx is still the last damaged file of the loop. The run succeeds because --overwrite does
  // not need its content.
  ASSERT_EQ(RunSales("sales.csv", {"--overwrite"}).status, 0);
  EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 10, 2), kSalesReport);
}

TEST_F(TarpanCommand, InterruptCancelsAndLeavesTheOutputAsItWas) {
  std::string csv = "Region,Product,Amount\n";
  // 150000 rows in 40 regions keep the run busy long enough for the interrupt to arrive while it
  // is still writing.
  for (int i = 0; i < 150000; ++i)
    csv += "R" + std::to_string(i % 40) + ",P" + std::to_string(i) + "," + std::to_string(i % 997) + "\n";
  Write(dir_ / "big.csv", csv);
  // First with no output in place, then with a workbook that has to survive.
  for (bool existed : {false, true}) {
    if (existed) fs::copy_file(Fixture("existing.xlsx"), dir_ / "out.xlsx");
    std::string before = existed ? Read(dir_ / "out.xlsx") : "";
    // Ctrl-C once the run is writing: its work file beside out.xlsx exists.
    auto writing = [&] {
      // The work file's name is built from that of the output: out.xlsx gives the prefix
      // ".out.tarpan-".
      for (const auto& entry : fs::directory_iterator(dir_.Path()))
        if (entry.path().filename().string().starts_with(".out.tarpan-")) return true;
      return false;
    };
    RunResult r = RunTarpan({"report", Fixture("sales.xlsx").string(), "big.csv", "-o", "out.xlsx", "-q"},
                            RunOptions{dir_.Path(), "", writing});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("error 10010"));
    // An output that did not exist must not appear half written either.
    EXPECT_EQ(fs::exists(dir_ / "out.xlsx"), existed);
    if (existed) {
      EXPECT_EQ(Read(dir_ / "out.xlsx"), before);
    }
    // big.csv alone makes 1; with the earlier out.xlsx it is 2.
    EXPECT_EQ(FileCount(dir_.Path()), existed ? 2u : 1u) << "no work file left";
  }
}

}  // namespace
}  // namespace tarpan::cli::test
