// bench_query: the cost of reading 1,000,000 records (Region, Product, Amount) from a database
// against reading the same records from a CSV file, two ways:
//  - in process: the reader or the query straight into the engine's data array (ToArray);
//  - end to end: `tarpan report` with the sales example template on each source.
// The ratios of the database runs to the CSV run are printed at the end.
//
// The PostgreSQL server is a scratch cluster in a temporary folder (tests/cli/postgres_server.h);
// the folder of the run is a fresh temporary one with its own component registry.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/csv_reader.h"
#include "cli/query_source.h"
#include "tests/cli/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using tarpan::cli::test::PostgresServer;

// Records without the header: every source counts i from 0 to kRecords - 1, so a change here
// resizes the CSV file and both databases together.
constexpr int kRecords = 1000000;
// The quoted aliases keep their capitals in PostgreSQL, which folds unquoted names to lower case,
// so the query yields the column names of the CSV header.
const char kQuery[] = "SELECT region AS \"Region\", product AS \"Product\", amount AS \"Amount\" FROM sales";

// All paths but binaries lie inside folder, so removing folder at the end of main clears the run's
// files.
struct Setup {
  fs::path folder;
  fs::path binaries;
  fs::path csv;
  fs::path sqlite;
  fs::path templateFile;
};

// One instance for the process, empty until Prepare fills it; the benchmarks read their paths from
// it.
Setup& TheSetup() {
  static Setup s;
  return s;
}

// The same records for the three sources: region i*7919 mod 40, product i*104729 mod 5000,
// amount (i mod 9973) / 4.
const char kRecordsSql[] =
    "SELECT 'Region ' || (i * 7919 % 40), 'Product ' || (i * 104729 % 5000), (i % 9973) / 4.0";

void MakeCsv(const fs::path& file) {
  std::ofstream out(file);
  out << "Region,Product,Amount\n";
  // i is 64 bits wide because i * 104729 passes the 32-bit range from i = 20506 on. For i = 7 the
  // line is "Region 33,Product 3103,1.75". Amounts are multiples of 0.25 up to 2493, so the
  // stream's default six significant digits write them exactly.
  for (int64_t i = 0; i < kRecords; ++i)
    out << "Region " << (i * 7919) % 40 << ",Product " << (i * 104729) % 5000 << ","
        << static_cast<double>(i % 9973) / 4.0 << "\n";
}

void MakeSqlite(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // The recursion starts at 0 and adds a row while i < kRecords - 1, so its last row is kRecords -
  // 1 and the table gets exactly kRecords rows. A single INSERT is also a single transaction, not
  // one per row.
  std::string sql =
      "CREATE TABLE sales (region TEXT, product TEXT, amount DECIMAL(10, 2));"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < " +
      std::to_string(kRecords - 1) + ") INSERT INTO sales " + kRecordsSql + " FROM c;";
  // The error text belongs to the connection and has to be read before sqlite3_close.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "bench_query: %s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
}

void MakePostgres() {
  PostgresServer& pg = PostgresServer::Shared();
  // Without a server only the PostgreSQL benchmarks drop out: they test Running again and skip
  // themselves.
  if (!pg.Running()) {
    std::fprintf(stderr, "bench_query: no PostgreSQL server: %s\n", pg.Failure().c_str());
    return;
  }
  try {
    // The bigint bound makes i a bigint, without which i * 104729 would fail as out of integer
    // range. ANALYZE gathers the planner's statistics now, before any query is timed.
    pg.Execute(
        "CREATE TABLE sales (region text, product text, amount numeric(10, 2));"
        "INSERT INTO sales " +
        std::string(kRecordsSql) + " FROM generate_series(0::bigint, " + std::to_string(kRecords - 1) +
        ") i; ANALYZE sales");
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "bench_query: %s\n", e.what());
  }
}

void Prepare() {
  Setup& s = TheSetup();
  std::string pattern = (fs::temp_directory_path() / "bench-query-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name from here on.
  if (!mkdtemp(pattern.data())) std::abort();
  s.folder = pattern;
  s.binaries = fs::read_symlink("/proc/self/exe").parent_path();
  // Set before any child process starts, so the template script and each tarpan run inherit this
  // registry and locale.
  setenv("TARPAN_REGISTRY", (s.folder / "registry").c_str(), 1);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  s.csv = s.folder / "sales.csv";
  s.sqlite = s.folder / "sales.db";
  MakeCsv(s.csv);
  MakeSqlite(s.sqlite);
  MakePostgres();
  s.templateFile = s.folder / "sales.xlsx";
  std::string make = std::string("/usr/bin/python3 ") +
                     TARPAN_SOURCE_DIR "/examples/sales/make_template.py " + s.templateFile.string();
  if (std::system(make.c_str()) != 0) std::fprintf(stderr, "bench_query: cannot make the template\n");
}

std::string SqliteData() { return "sqlite:" + TheSetup().sqlite.string(); }
std::string PostgresData() { return PostgresServer::Shared().Connection(); }

// The table counts its header as a row, so a full read has 1,000,001 rows. Call this before the
// table is moved into ToArray.
void CheckRecords(benchmark::State& state, const tarpan::cli::Table& t) {
  if (t.rows != kRecords + 1) state.SkipWithError("wrong number of records");
}

void BM_ReadCsv(benchmark::State& state) {
  for (auto _ : state) {
    // Opened anew in each iteration, since the previous one read its stream to the end; opening is
    // part of the measured time.
    std::ifstream in(TheSetup().csv, std::ios::binary);
    tarpan::cli::Table t = tarpan::cli::ReadCsv(in, ',', "sales.csv");
    CheckRecords(state, t);
    benchmark::DoNotOptimize(tarpan::cli::ToArray(std::move(t)));
  }
  state.counters["records"] = kRecords;
}

// Takes the same steps as BM_ReadCsv after the read, so the ratio of the two reflects the source.
void FetchInto(benchmark::State& state, const std::string& database) {
  for (auto _ : state) {
    tarpan::cli::Table t = tarpan::cli::RunQuery({database, kQuery, "--query", {}}, {});
    CheckRecords(state, t);
    benchmark::DoNotOptimize(tarpan::cli::ToArray(std::move(t)));
  }
  state.counters["records"] = kRecords;
}

void BM_FetchSqlite(benchmark::State& state) { FetchInto(state, SqliteData()); }
void BM_FetchPostgres(benchmark::State& state) {
  if (!PostgresServer::Shared().Running()) return state.SkipWithError("no PostgreSQL server");
  FetchInto(state, PostgresData());
}

// Runs args[0] and waits for it. Returns its exit code, 127 if it could not be started, or -1 if a
// signal ended it.
int RunProcess(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which must run
    // and be flushed there only.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Measures a whole tarpan process, start-up included. The output path stays the same, hence
// --overwrite for repeated runs.
void Report(benchmark::State& state, const std::string& data, bool query) {
  const Setup& s = TheSetup();
  std::vector<std::string> args = {(s.binaries / "tarpan").string(),
                                   "report",
                                   s.templateFile.string(),
                                   data,
                                   "-o",
                                   (s.folder / "report.xlsx").string(),
                                   "--overwrite",
                                   "--quiet"};
  if (query) args.insert(args.end(), {"--query", kQuery});
  for (auto _ : state)
    if (RunProcess(args) != 0) state.SkipWithError("tarpan failed");
  state.counters["records"] = kRecords;
}

void BM_ReportCsv(benchmark::State& state) { Report(state, TheSetup().csv.string(), false); }
void BM_ReportSqlite(benchmark::State& state) { Report(state, SqliteData(), true); }
void BM_ReportPostgres(benchmark::State& state) {
  if (!PostgresServer::Shared().Running()) return state.SkipWithError("no PostgreSQL server");
  Report(state, PostgresData(), true);
}

// Wall-clock time is what counts here: work done in the database server or a child process is
// missing from this process's own CPU time.
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FetchSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FetchPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReportSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReportPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints the usual table and remembers each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keys are cut at the first slash, because the library appends the settings to the name:
  // "BM_ReadCsv/iterations:3/real_time" is stored as "BM_ReadCsv", the form main passes to
  // PrintRatio.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      seconds_[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
  }
  void PrintRatio(const std::string& name, const std::string& base) const {
    auto a = seconds_.find(name), b = seconds_.find(base);
    // A benchmark left out by a filter has no entry, and then no ratio is printed; a zero base is
    // refused as a divisor. Both times must share a unit, as the registrations above do: 900 ms
    // over 600 ms prints 1.50x.
    if (a != seconds_.end() && b != seconds_.end() && b->second > 0)
      std::printf("%s / %s: %.2fx (%d records)\n", name.c_str(), base.c_str(), a->second / b->second,
                  kRecords);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must precede the run, as the benchmarks need its files and environment. It follows Initialize,
  // so a call for help exits before the records are built.
  Prepare();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_FetchSqlite", "BM_ReadCsv");
  reporter.PrintRatio("BM_FetchPostgres", "BM_ReadCsv");
  reporter.PrintRatio("BM_ReportSqlite", "BM_ReportCsv");
  reporter.PrintRatio("BM_ReportPostgres", "BM_ReportCsv");
  fs::remove_all(TheSetup().folder);
  benchmark::Shutdown();
  return 0;
}
