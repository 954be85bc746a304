// End-to-end runs of `tarpan report` on database data: SQLite files and the scratch PostgreSQL
// server, with parameters, a values query, a job file whose entries have their own queries,
// Ctrl-C during a long query, and the error exits (a failing query, a refused connection, a
// password on the command line, query options without a database).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "automation/component.h"
#include "automation/locale.h"
#include "tests/cli/postgres_server.h"
#include "tests/cli/run_tarpan.h"
#include "tests/support/support.h"

namespace tarpan::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path Fixture(const std::string& name) { return tarpan::test::FixturePath("cli", name); }

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char kSales[] = R"(
  CREATE TABLE sales (region TEXT, product TEXT, amount DECIMAL(10, 2), year INTEGER);
  INSERT INTO sales VALUES ('North', 'A', 10, 2024), ('South', 'C', 5.25, 2024), ('North', 'B', 20, 2024),
                           ('North', 'Old', 99, 2023);)";

// The sales template's report of kSales for 2024, on sheet Report.
const Cells kSalesReport = {{"Sales report", ""},    {"North", ""}, {"A", "10"},   {"B", "20"},
                            {"Region total", "30"},  {"South", ""}, {"C", "5.25"}, {"Region total", "5.25"},
                            {"Grand total", "35.25"}};

const char kSalesQuery[] =
    "SELECT region AS \"Region\", product AS \"Product\", amount AS \"Amount\" FROM sales WHERE year = :year";

void MakeSqlite(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_close(db);
}

// True when a child of this thread (the tarpan run) has `file` open.
bool AChildHasOpen(const fs::path& file) {
  std::ifstream children("/proc/self/task/" + std::to_string(gettid()) + "/children");
  fs::path wanted = fs::canonical(file);
  std::error_code ec;
  for (pid_t pid; children >> pid;)
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec) == wanted) return true;
  return false;
}

class TarpanQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath("spreadsheet"), false),
              automation::S_OK);
    MakeSqlite(dir_ / "sales.db", kSales);
  }
  void TearDown() override { automation::FreeUnusedLibraries(); }

  RunResult Run(const std::vector<std::string>& args, std::function<bool()> interruptWhen = nullptr) {
    return RunTarpan(args, RunOptions{dir_.Path(), "", std::move(interruptWhen)});
  }
  RunResult RunSales(const std::string& data, std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "report", Fixture("sales.xlsx").string(), data, "-o", "out.xlsx", "--report-sheet", "Report",
        "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  // The PG* environment of a run against the scratch server, for DATA "postgresql:".
  // The server starts on first use: the SQLite-only tests need none.
  void UsePostgres() {
    PostgresServer& pg = PostgresServer::Shared();
    ASSERT_TRUE(pg.Running()) << pg.Failure();
    pg.Execute(std::string("DROP TABLE IF EXISTS sales;") + kSales);
    env_.emplace_back(std::make_unique<tarpan::test::ScopedEnv>("PGHOST", pg.Host()));
    env_.emplace_back(std::make_unique<tarpan::test::ScopedEnv>("PGPORT", std::to_string(pg.Port())));
    env_.emplace_back(std::make_unique<tarpan::test::ScopedEnv>("PGUSER", "tarpan_admin"));
    env_.emplace_back(std::make_unique<tarpan::test::ScopedEnv>("PGDATABASE", "postgres"));
  }

  automation::ScopedUserLocale locale_{"en_US"};
  tarpan::test::ScopedRegistry registry_;
  tarpan::test::TempDir dir_;
  std::vector<std::unique_ptr<tarpan::test::ScopedEnv>> env_;
};

TEST_F(TarpanQuery, SqliteAndPostgresGiveTheCsvReport) {
  Write(dir_ / "sales.sql", std::string(kSalesQuery) + " -- the year's sales\n");
  UsePostgres();
  struct Case {
    std::string data;
    std::vector<std::string> query;
  } cases[] = {
      {"sqlite:sales.db", {"--query", kSalesQuery}},
      {"sqlite:" + (dir_ / "sales.db").string(), {"--query-file", "sales.sql"}},
      {"postgresql:", {"--query", kSalesQuery}},
      {"postgresql://", {"--query-file", "sales.sql"}},
      {PostgresServer::Shared().Connection(), {"--query", kSalesQuery}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra = c.query;
    extra.insert(extra.end(), {"--param", "year=2024", "--overwrite"});
    RunResult r = RunSales(c.data, extra);
    ASSERT_EQ(r.status, 0) << c.data << ": " << r.err;
    EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 9, 2), kSalesReport) << c.data;
  }
}

TEST_F(TarpanQuery, AnEmptyResultIsTheReportOfNamesAlone) {
  Write(dir_ / "names.csv", "Region,Product,Amount\n");
  ASSERT_EQ(RunSales("names.csv", {}).status, 0);
  Cells fromCsv = SheetCells(dir_ / "out.xlsx", "Report", 4, 2);
  UsePostgres();
  for (std::string data : {"sqlite:sales.db", "postgresql:"}) {
    RunResult r = RunSales(data, {"--query", kSalesQuery, "--param", "year=1999", "--overwrite"});
    ASSERT_EQ(r.status, 0) << data << ": " << r.err;
    EXPECT_EQ(SheetCells(dir_ / "out.xlsx", "Report", 4, 2), fromCsv) << data;
  }
}

TEST_F(TarpanQuery, ValuesQueryGivesTheValuesOutsideTheTable) {
  MakeSqlite(dir_ / "invoice.db", R"(
    CREATE TABLE items (invoice INTEGER, item TEXT, price NUMERIC);
    INSERT INTO items VALUES (17, 'Pen', 2), (17, 'Book', 12), (18, 'Lamp', 40);
    CREATE TABLE invoices (number INTEGER, customer TEXT);
    INSERT INTO invoices VALUES (17, 'ACME'), (18, 'Bolt');)");
  RunResult r = Run(
      {"report", Fixture("invoice.xlsx").string(), "sqlite:invoice.db", "-o", "inv.xlsx", "--report-sheet",
       "Invoice", "-q", "--query",
       "SELECT item AS Item, price AS Price FROM items WHERE invoice = :n ORDER BY price", "--values-query",
       "SELECT number AS Number, customer AS Customer FROM invoices WHERE number = :n", "--param", "n=17"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SheetCells(dir_ / "inv.xlsx", "Invoice", 5, 3), (Cells{{"Invoice", "17", ""},
                                                                   {"ACME", "", ""},
                                                                   {"1", "Pen", "2"},
                                                                   {"2", "Book", "12"},
                                                                   {"Total", "", "14"}}));

  r = Run({"report", Fixture("invoice.xlsx").string(), "sqlite:invoice.db", "-o", "inv2.xlsx", "-q",
           "--query", "SELECT item AS Item FROM items", "--values-query",
           "SELECT number AS Number FROM invoices"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("--values-query: a values query returns one record; this one returned 2"));
  EXPECT_FALSE(fs::exists(dir_ / "inv2.xlsx"));
}

TEST_F(TarpanQuery, JobFileChainsAReportPerRegionEachWithItsQuery) {
  fs::create_directory(dir_ / "job");
  MakeSqlite(dir_ / "job" / "south.db", R"(
    CREATE TABLE south (product TEXT, amount REAL);
    INSERT INTO south VALUES ('C', 5.25);)");
  Write(dir_ / "job" / "north.sql",
        "SELECT region AS Region, product AS Product, amount AS Amount FROM sales\n"
        "WHERE region = :region AND year = :year ORDER BY product");
  Write(dir_ / "job" / "job.json", R"({
    "North": {"template_sheet": "Region", "query_file": "north.sql", "params": {"region": "North"}},
    "South": {"template_sheet": "Region", "database": "sqlite:south.db",
              "query": "SELECT 'South' AS Region, product AS Product, amount AS Amount FROM south"}})");
  RunResult r = Run({"report", Fixture("chained.xlsx").string(), "sqlite:sales.db", "--template-sheet",
                     "Summary", "--query",
                     "SELECT region AS Region, sum(amount) AS Amount FROM sales WHERE year = :year "
                     "GROUP BY region ORDER BY region",
                     "--param", "year=2024", "--job", "job/job.json", "-o", "chained.xlsx", "--report-sheet",
                     "Report", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  Cells expected = {{"Regions", ""}, {"North", "30"}, {"South", "5.25"}, {"All", "35.25"}, {"North", ""},
                    {"A", "10"},     {"B", "20"},     {"", ""},          {"South", ""},    {"C", "5.25"}};
  EXPECT_EQ(SheetCells(dir_ / "chained.xlsx", "Report", 10, 2), expected);

  Write(dir_ / "job" / "bad.json", R"({"North": {"query": "SELECT 1", "data": "north.csv"}})");
  r = Run({"report", Fixture("chained.xlsx").string(), "sqlite:sales.db", "--query", "SELECT 1 AS Region",
           "--job", "job/bad.json", "-o", "x.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("key \"North\": \"data\" and a query exclude each other"));
}

TEST_F(TarpanQuery, InterruptCancelsTheRunningQuery) {
  UsePostgres();
  fs::copy_file(Fixture("existing.xlsx"), dir_ / "out.xlsx");
  std::string before = Read(dir_ / "out.xlsx");
  auto sleeping = [&] {
    try {
      PostgresServer::Shared().Execute(
          "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE query LIKE 'SELECT "
          "pg_sleep(120)%') "
          "THEN RAISE EXCEPTION 'not yet'; END IF; END $$");
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  };
  auto start = std::chrono::steady_clock::now();
  RunResult r = Run({"report", Fixture("sales.xlsx").string(), "postgresql:", "-o", "out.xlsx", "-q",
                     "--query", "SELECT pg_sleep(120) AS \"Region\""},
                    sleeping);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("error 10010"));
  EXPECT_EQ(Read(dir_ / "out.xlsx"), before);
  EXPECT_FALSE(sleeping()) << "the server no longer runs the query";
}

TEST_F(TarpanQuery, InterruptCancelsALongSqliteQuery) {
  auto start = std::chrono::steady_clock::now();
  RunResult r =
      Run({"report", Fixture("sales.xlsx").string(), "sqlite:sales.db", "-o", "out.xlsx", "-q", "--query",
           "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
           "SELECT max(n) AS Region FROM c, sales"},
          [&] { return AChildHasOpen(dir_ / "sales.db"); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("error 10010"));
  EXPECT_FALSE(fs::exists(dir_ / "out.xlsx"));
}

TEST_F(TarpanQuery, ErrorExits) {
  Write(dir_ / "sales.csv", "Region,Product,Amount\nNorth,A,1\n");
  struct Case {
    std::string data;
    std::vector<std::string> extra;
    int status;
    const char* message;
  } cases[] = {
      {"sqlite:sales.db",
       {"--query", "SELECT region,\nFROM sales"},
       1,
       "tarpan: --query: near \"FROM\": syntax error\n  at line 2, column 1:"},
      {"sqlite:none.db", {"--query", "SELECT 1"}, 1, "sqlite:none.db: no such file"},
      {"sqlite:sales.db",
       {"--query", "SELECT * FROM sales WHERE year = :year"},
       1,
       "--query: the query uses :year but no --param year=VALUE was given"},
      {"sqlite:sales.db", {"--query", "DELETE FROM sales"}, 1, "would change the database"},
      {"sqlite:sales.db", {"--query-file", "none.sql"}, 1, "none.sql: no such query file"},
      {"postgresql://127.0.0.1:1/postgres", {"--query", "SELECT 1"}, 1, "Connection refused"},
      {"postgresql://reader:s3cr3t-pw@localhost/postgres",
       {"--query", "SELECT 1"},
       2,
       "the PostgreSQL connection holds a password"},
      {"sqlite:sales.db", {}, 2, "DATA is a database: give the query with --query"},
      {"sqlite:sales.db", {"--query", "SELECT 1", "--query-file", "x.sql"}, 2, "(one of them)"},
      {"sales.csv", {"--query", "SELECT 1"}, 2, "need a database as DATA"},
      {"sqlite:", {"--query", "SELECT 1"}, 2, "sqlite: needs the database file"},
      {"sqlite:sales.db", {"--query", "SELECT 1", "--param", "=x"}, 2, "--param: '=x' is not NAME=VALUE"},
  };
  for (const Case& c : cases) {
    RunResult r = RunSales(c.data, c.extra);
    EXPECT_EQ(r.status, c.status) << c.data << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.data;
    EXPECT_THAT(r.err, Not(HasSubstr("s3cr3t"))) << "a password is never printed";
    EXPECT_FALSE(fs::exists(dir_ / "out.xlsx")) << c.data;
  }
}

}  // namespace
}  // namespace tarpan::cli::test
