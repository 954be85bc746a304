// The query data sources against real databases: SQLite files written by the tests through
// libsqlite3, and a scratch PostgreSQL server the tests start (tests/cli/postgres_server.h).
// Types, NULLs, parameters that stay values, empty results, large results, errors with the
// database's message and position, refused connections and logins, writes refused by the
// read-only session, and cancelling a running query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>

#include "cli/errors.h"
#include "cli/query_source.h"
#include "tests/cli/postgres_server.h"
#include "tests/support/support.h"

namespace tarpan::cli {
namespace {

namespace fs = std::filesystem;
using automation::Variant;
using automation::VarType;
using test::PostgresServer;
using ::testing::HasSubstr;

// The cells of a table as "type:text" ("I4:7", "Null", "String:North"), row by row.
std::vector<std::vector<std::string>> Described(const Table& t) {
  std::vector<std::vector<std::string>> rows(t.rows);
  for (size_t r = 0; r < t.rows; ++r)
    for (size_t c = 0; c < t.columns; ++c) {
      const Variant& v = t.At(r, c);
      std::string text;
      switch (v.Type()) {
        case VarType::Null:
          rows[r].push_back("Null");
          continue;
        case VarType::Currency:
          text = std::to_string(v.CurrencyValue());
          break;
        case VarType::Date:
        case VarType::R8: {
          char number[40];
          std::snprintf(number, sizeof number, "%.6f", v.Type() == VarType::Date ? v.DateValue() : v.R8());
          text = number;
          break;
        }
        case VarType::I4:
          text = std::to_string(v.I4());
          break;
        case VarType::Bool:
          text = v.BoolValue() ? "true" : "false";
          break;
        default:
          text = v.Str().ToUtf8();
      }
      rows[r].push_back(std::string(automation::VarTypeName(v.Type())) + ":" + text);
    }
  return rows;
}

std::string FailureOf(const QuerySpec& q) {
  try {
    RunQuery(q, FetchWatch{});
  } catch (const InputError& e) {
    return e.what();
  } catch (const UsageError& e) {
    return std::string("usage: ") + e.what();
  }
  return "(no error)";
}

// A watch that asks to cancel once the query has run for `after`.
FetchWatch CancelAfter(std::chrono::milliseconds after) {
  auto start = std::chrono::steady_clock::now();
  return FetchWatch{nullptr, [=] { return std::chrono::steady_clock::now() - start > after; }};
}

class SqliteQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "test.db").c_str(), &db), SQLITE_OK);
    const char* setup = R"(
      CREATE TABLE sales (region TEXT, amount DECIMAL(10, 2), units INTEGER, share REAL, day DATE,
                          at TIMESTAMP, paid BOOLEAN, code BLOB, note);
      INSERT INTO sales VALUES ('North', '12.50', 3, 0.25, '2024-03-01', '2024-03-01 12:00:00', 1,
                                x'00FF', 'plain');
      INSERT INTO sales VALUES ('South', 7.3, 5000000000, -1e-3, '2024-02-29', '2024-03-01T06:00', 0,
                                NULL, 42);
      INSERT INTO sales VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
      INSERT INTO sales VALUES ('Odd', 'n/a', 1, 1, 'not a date', 'soon', 7, 'text', 1.5);
      INSERT INTO sales VALUES ('Tiny', 1e-300, 0, 0, 0, 0, 0, '', '');
      CREATE TABLE big (n INTEGER, name TEXT);
      WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000)
        INSERT INTO big SELECT n, 'name ' || n FROM c;)";
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
  }
  QuerySpec Query(const std::string& sql, QueryParameters parameters = {}) {
    return QuerySpec{"sqlite:" + (dir_ / "test.db").string(), sql, "--query", std::move(parameters)};
  }
  tarpan::test::TempDir dir_;
};

TEST_F(SqliteQuery, EveryTypeAndNull) {
  Table t = RunQuery(Query("SELECT * FROM sales"), FetchWatch{});
  std::vector<std::vector<std::string>> expected = {
      {"String:region", "String:amount", "String:units", "String:share", "String:day", "String:at",
       "String:paid", "String:code", "String:note"},
      {"String:North", "Currency:125000", "Long:3", "Double:0.250000", "Date:45352.000000",
       "Date:45352.500000", "Boolean:true", "String:00FF", "String:plain"},
      {"String:South", "Currency:73000", "Double:5000000000.000000", "Double:-0.001000", "Date:45351.000000",
       "Date:45352.250000", "Boolean:false", "Null", "Long:42"},
      {"Null", "Null", "Null", "Null", "Null", "Null", "Null", "Null", "Null"},
      {"String:Odd", "String:n/a", "Long:1", "Double:1.000000", "String:not a date", "String:soon",
       "Boolean:true", "String:text", "Double:1.500000"},
      {"String:Tiny", "Double:0.000000", "Long:0", "Double:0.000000", "Long:0", "Long:0", "Boolean:false",
       "String:", "String:"},
  };
  EXPECT_EQ(Described(t), expected);
}

TEST_F(SqliteQuery, ParametersStayValues) {
  std::string hostile = "North' OR '1'='1'; DROP TABLE sales; --";
  Table t =
      RunQuery(Query("SELECT :who AS who, count(*) AS n FROM sales WHERE region = :who OR region = :Other",
                     {{"who", hostile}, {"other", "O'dd"}, {"unused", "x"}}),
               FetchWatch{});
  ASSERT_EQ(t.rows, 2u);
  EXPECT_EQ(t.At(1, 0).Str().ToUtf8(), hostile);
  EXPECT_EQ(t.At(1, 1).I4(), 0);
  EXPECT_EQ(RunQuery(Query("SELECT count(*) FROM sales"), FetchWatch{}).At(1, 0).I4(), 5)
      << "the table stays";
  EXPECT_EQ(RunQuery(Query("SELECT units FROM sales WHERE units > :min", {{"min", "4"}}), FetchWatch{}).rows,
            2u)
      << "a text parameter compares as a number with a numeric column";
}

TEST_F(SqliteQuery, EmptyResultHasTheNamesAlone) {
  Table t = RunQuery(Query("SELECT region AS \"Region\", amount FROM sales WHERE 0"), FetchWatch{});
  EXPECT_EQ(Described(t), (std::vector<std::vector<std::string>>{{"String:Region", "String:amount"}}));
}

TEST_F(SqliteQuery, LargeResultWithProgress) {
  std::vector<size_t> progress;
  Table t = RunQuery(Query("SELECT n, name FROM big ORDER BY n"),
                     FetchWatch{[&](size_t rows) { progress.push_back(rows); }, nullptr});
  ASSERT_EQ(t.rows, 100001u);
  EXPECT_EQ(t.At(100000, 0).I4(), 100000);
  EXPECT_EQ(t.At(100000, 1).Str().ToUtf8(), "name 100000");
  ASSERT_GE(progress.size(), 10u);
  EXPECT_EQ(progress.back(), 100000u);
}

TEST_F(SqliteQuery, ErrorsCarryTheDatabaseMessage) {
  std::ofstream(dir_ / "text.db") << "Region,Amount\nNorth,10\n";
  struct Case {
    std::string database, sql;
    QueryParameters parameters;
    const char* message;
  } cases[] = {
      {"",
       "SELECT region,\nFROM sales",
       {},
       "near \"FROM\": syntax error\n  at line 2, column 1:\n    FROM sales\n    ^"},
      {"", "SELECT missing FROM sales", {}, "no such column: missing"},
      {"", "SELECT * FROM sales WHERE region = :region", {}, "uses :region but no --param region=VALUE"},
      {"", "SELECT ?", {}, "use :NAME placeholders"},
      {"", "INSERT INTO sales (region) VALUES ('x')", {}, "would change the database"},
      {"", "CREATE TABLE x (a)", {}, "would change the database"},
      {"", "PRAGMA user_version = 3", {}, "would change the database"},
      {"", "SELECT 1; DELETE FROM sales", {}, "one statement"},
      {"", "BEGIN", {}, "returns no columns"},
      {"", "  -- nothing\n", {}, "the query is empty"},
      {"sqlite:" + (dir_ / "missing.db").string(), "SELECT 1", {}, "missing.db: no such file"},
      {"sqlite:" + (dir_ / "text.db").string(), "SELECT 1", {}, "text.db: file is not a database"},
  };
  for (const Case& c : cases) {
    QuerySpec q = Query(c.sql, c.parameters);
    if (!c.database.empty()) q.database = c.database;
    EXPECT_THAT(FailureOf(q), HasSubstr(c.message)) << c.sql;
  }
  EXPECT_EQ(RunQuery(Query("SELECT count(*) FROM sales"), FetchWatch{}).At(1, 0).I4(), 5);
  EXPECT_FALSE(fs::exists(dir_ / "missing.db")) << "a missing database is never created";
}

TEST_F(SqliteQuery, CancelStopsALongQuery) {
  auto start = std::chrono::steady_clock::now();
  Table t = RunQuery(Query("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
                           "SELECT max(n) AS top FROM c"),
                     CancelAfter(std::chrono::milliseconds(200)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Described(t), (std::vector<std::vector<std::string>>{{"String:top"}}));
}

class PostgresQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pg_.Running()) << pg_.Failure();
    pg_.Execute(R"(
      DROP TABLE IF EXISTS kinds;
      CREATE TABLE kinds (b boolean, i2 smallint, i4 integer, i8 bigint, r4 real, r8 double precision,
                          n numeric(20, 4), nwide numeric, d date, t time, tz timetz, ts timestamp,
                          tstz timestamptz, txt text, vc varchar(10), ch char(3), iv interval, j jsonb,
                          u uuid, by bytea, arr int[]);
      INSERT INTO kinds VALUES (true, -2, 2147483647, 9007199254740993, 1.5, 0.1, 12.5, 1.23456789,
                                '2024-03-01', '06:00', '18:00+02', '2024-03-01 12:00', '2024-03-01 12:00+00',
                                'North', 'ab', 'x', '1 day 02:00', '{"a": 1}',
                                'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\x00ff', '{1,2}');
      INSERT INTO kinds DEFAULT VALUES;
      DROP SEQUENCE IF EXISTS s;
      CREATE SEQUENCE s;)");
  }
  QuerySpec Query(const std::string& sql, QueryParameters parameters = {}) {
    return QuerySpec{pg_.Connection(), sql, "--query", std::move(parameters)};
  }
  PostgresServer& pg_ = PostgresServer::Shared();
  tarpan::test::ScopedEnv zone_{"PGTZ", "UTC"};
  tarpan::test::TempDir dir_;
};

TEST_F(PostgresQuery, EveryTypeAndNull) {
  Table t = RunQuery(Query("SELECT * FROM kinds ORDER BY b NULLS LAST"), FetchWatch{});
  std::vector<std::vector<std::string>> expected = {
      {"String:b",     "String:i2", "String:i4", "String:i8", "String:r4", "String:r8",   "String:n",
       "String:nwide", "String:d",  "String:t",  "String:tz", "String:ts", "String:tstz", "String:txt",
       "String:vc",    "String:ch", "String:iv", "String:j",  "String:u",  "String:by",   "String:arr"},
      {"Boolean:true",
       "Long:-2",
       "Long:2147483647",
       "String:9007199254740993",
       "Double:1.500000",
       "Double:0.100000",
       "Currency:125000",
       "Double:1.234568",
       "Date:45352.000000",
       "Date:0.250000",
       "Date:0.750000",
       "Date:45352.500000",
       "Date:45352.500000",
       "String:North",
       "String:ab",
       "String:x  ",
       "String:1 day 02:00:00",
       "String:{\"a\": 1}",
       "String:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
       "String:\\x00ff",
       "String:{1,2}"},
      std::vector<std::string>(21, "Null"),
  };
  EXPECT_EQ(Described(t), expected);
}

TEST_F(PostgresQuery, ParametersStayValues) {
  std::string hostile = "x'; DROP TABLE kinds; --";
  Table t = RunQuery(Query("SELECT :v AS v, :v::text || ':v' AS w, count(*) AS n FROM kinds WHERE txt = :v "
                           "OR i4 > :min::int",
                           {{"v", hostile}, {"min", "2147483646"}}),
                     FetchWatch{});
  ASSERT_EQ(t.rows, 2u);
  EXPECT_EQ(t.At(1, 0).Str().ToUtf8(), hostile);
  EXPECT_EQ(t.At(1, 1).Str().ToUtf8(), hostile + ":v");
  EXPECT_EQ(t.At(1, 2).I4(), 1);
  EXPECT_EQ(RunQuery(Query("SELECT count(*) FROM kinds"), FetchWatch{}).At(1, 0).I4(), 2)
      << "the table stays";
}

TEST_F(PostgresQuery, EmptyResultHasTheNamesAlone) {
  Table t = RunQuery(Query("SELECT txt AS \"Region\", n AS amount FROM kinds WHERE false"), FetchWatch{});
  EXPECT_EQ(Described(t), (std::vector<std::vector<std::string>>{{"String:Region", "String:amount"}}));
}

TEST_F(PostgresQuery, LargeResultWithProgress) {
  std::vector<size_t> progress;
  Table t =
      RunQuery(Query("SELECT n, 'name ' || n AS name, n / 4.0 AS amount FROM generate_series(1, 100000) n"),
               FetchWatch{[&](size_t rows) { progress.push_back(rows); }, nullptr});
  ASSERT_EQ(t.rows, 100001u);
  EXPECT_EQ(t.At(100000, 0).I4(), 100000);
  EXPECT_EQ(t.At(100000, 1).Str().ToUtf8(), "name 100000");
  EXPECT_EQ(t.At(3, 2).CurrencyValue(), 7500);
  ASSERT_GE(progress.size(), 10u);
  EXPECT_EQ(progress.back(), 100000u);
}

TEST_F(PostgresQuery, ErrorsCarryTheDatabaseMessage) {
  struct Case {
    std::string sql;
    QueryParameters parameters;
    const char* message;
  } cases[] = {
      {"SELECT :a,\n  :bb, FROM kinds",
       {{"a", "1"}, {"bb", "2"}},
       "syntax error at or near \"FROM\"\n  at line 2, column 8:\n      :bb, FROM kinds\n           ^"},
      {"SELECT nothing FROM kinds", {}, "column \"nothing\" does not exist\n  at line 1, column 8"},
      {"SELECT * FROM kinds WHERE txt = :region", {}, "uses :region but no --param region=VALUE"},
      {"INSERT INTO kinds (txt) VALUES ('x')", {}, "cannot execute INSERT in a read-only transaction"},
      {"CREATE TABLE x (a int)", {}, "cannot execute CREATE TABLE in a read-only transaction"},
      {"SELECT nextval('s')", {}, "cannot execute nextval() in a read-only transaction"},
      {"WITH d AS (DELETE FROM kinds RETURNING *) SELECT * FROM d", {}, "read-only transaction"},
      {"SELECT 1; DELETE FROM kinds", {}, "cannot insert multiple commands"},
      {"SET work_mem = '8MB'", {}, "returns no columns"},
      {"SELECT 1/0 AS x", {}, "division by zero"},
      {"COPY (SELECT 1) TO STDOUT", {}, "COPY gives no records to a report"},
      {" -- nothing", {}, "the query is empty"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(FailureOf(Query(c.sql, c.parameters)), HasSubstr(c.message)) << c.sql;
  EXPECT_EQ(RunQuery(Query("SELECT count(*) FROM kinds"), FetchWatch{}).At(1, 0).I4(), 2);
}

TEST_F(PostgresQuery, ConnectionsThatFail) {
  QuerySpec refused = Query("SELECT 1");
  refused.database = "postgresql://127.0.0.1:1/postgres";
  EXPECT_THAT(FailureOf(refused), HasSubstr("Connection refused"));

  QuerySpec noServer = Query("SELECT 1");
  noServer.database = "postgresql:host=" + (dir_ / "none").string() + " dbname=postgres";
  EXPECT_THAT(FailureOf(noServer), HasSubstr("No such file or directory"));

  // The role "reader" logs in with its password, from a password file only.
  std::ofstream(dir_ / "pgpass") << "*:*:*:reader:wrong-secret\n";
  fs::permissions(dir_ / "pgpass", fs::perms::owner_read | fs::perms::owner_write);
  tarpan::test::ScopedEnv passfile("PGPASSFILE", (dir_ / "pgpass").string());
  QuerySpec reader = Query("SELECT current_user AS who");
  reader.database = pg_.Connection("reader");
  EXPECT_THAT(FailureOf(reader), HasSubstr("password authentication failed for user \"reader\""));
  std::ofstream(dir_ / "pgpass") << "*:*:*:reader:reader-secret\n";
  EXPECT_EQ(RunQuery(reader, FetchWatch{}).At(1, 0).Str().ToUtf8(), "reader");

  for (std::string withPassword :
       {"postgresql://reader:reader-secret@localhost/postgres",
        "postgresql:user=reader password=reader-secret", "postgresql:///postgres?password=reader-secret",
        "postgresql://reader:reader-secret@/postgres?host=/tmp",
        "postgres://reader:reader secret@localhost/postgres",
        "postgresql:user=reader password=reader secret"}) {
    reader.database = withPassword;
    std::string failure = FailureOf(reader);
    EXPECT_THAT(failure, HasSubstr("usage: the PostgreSQL connection")) << withPassword;
    EXPECT_THAT(failure, ::testing::Not(HasSubstr("secret"))) << withPassword;
  }
}

TEST_F(PostgresQuery, CancelStopsARunningQuery) {
  auto start = std::chrono::steady_clock::now();
  Table t = RunQuery(Query("SELECT pg_sleep(60) AS slept"), CancelAfter(std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(t.columns, 0u) << "cancelled before the names came";
  EXPECT_EQ(RunQuery(Query("SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(60)%' "
                           "AND pid <> pg_backend_pid()"),
                     FetchWatch{})
                .At(1, 0)
                .I4(),
            0)
      << "the server stopped the query";
}

}  // namespace
}  // namespace tarpan::cli
