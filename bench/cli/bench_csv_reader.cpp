// bench_csv_reader: a sales CSV file of 100,000 and 1,000,000 records (seven fields: region,
// city, product, date, quantity, amount, a note of about 20 characters) read into the table as
// the command reads it (BM_ReadCsv), and then through what the command does with it before the engine sees
// it: the long-text count and the move into the engine's array (BM_LoadCsv), on every core and on one. The
// file is written once, deterministically, into the system's temporary folder. Targets: 1,000,000 records
// read in under 0.25 s on 15 cores; one core no slower than a single pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "cli/csv_reader.h"
#include "cli/cut_texts.h"
#include "cli/data_source.h"
#include "cli/table.h"

namespace {

namespace fs = std::filesystem;

// A small linear congruential generator: the same file on every machine.
class Numbers {
 public:
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

 private:
  uint64_t state_ = 12345;
};

std::string Padded(uint32_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<size_t>(width) - std::min(text.size(), size_t(width)), '0') + text;
}

std::string SalesCsv(int64_t records) {
  static const char* const kWords[] = {"alpha",  "bravo", "delta",  "echo",  "gold", "hotel",
                                       "kilo",   "lima",  "mike",   "oscar", "papa", "romeo",
                                       "sierra", "tango", "victor", "zulu"};
  Numbers n;
  std::string text = "Region,City,Product,Date,Qty,Amount,Note\n";
  for (int64_t i = 0; i < records; ++i) {
    uint32_t city = n.Below(200);
    std::string note = std::string(kWords[n.Below(16)]) + " " + kWords[n.Below(16)] + " " +
                       kWords[n.Below(16)] + " #" + std::to_string(n.Below(1000));
    text += "Region-" + Padded(city % 10, 2) + ",City-" + Padded(city, 3) + ",P" + Padded(n.Below(1000), 4) +
            "-Panel," + std::to_string(2023 + n.Below(2)) + "-" + Padded(1 + n.Below(12), 2) + "-" +
            Padded(1 + n.Below(28), 2) + "," + std::to_string(1 + n.Below(500)) + "," +
            std::to_string(n.Below(100000)) + "." + Padded(n.Below(100), 2) + "," + note.substr(0, 24) + "\n";
  }
  return text;
}

const fs::path& SalesFile(int64_t records) {
  static std::map<int64_t, fs::path> files;
  fs::path& file = files[records];
  if (file.empty()) {
    file = fs::temp_directory_path() / ("tarpan-bench-sales-" + std::to_string(records) + ".csv");
    std::ofstream(file, std::ios::binary) << SalesCsv(records);
  }
  return file;
}

tarpan::cli::Table Read(benchmark::State& state) {
  const tarpan::cli::WorkSplit split{0, static_cast<unsigned>(state.range(1))};
  tarpan::cli::Table t = tarpan::cli::ReadCsvFile(SalesFile(state.range(0)), ',', "sales.csv", "", split);
  if (t.rows != static_cast<size_t>(state.range(0)) + 1) state.SkipWithError("wrong number of records");
  return t;
}

void BM_ReadCsv(benchmark::State& state) {
  SalesFile(state.range(0));
  for (auto _ : state) {
    tarpan::cli::Table t = Read(state);
    state.PauseTiming();  // freeing the table is not reading it
    t = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadCsv(benchmark::State& state) {
  SalesFile(state.range(0));
  for (auto _ : state) {
    tarpan::cli::Table t = Read(state);
    tarpan::cli::CutTexts cuts;
    const tarpan::cli::WorkSplit split{0, static_cast<unsigned>(state.range(1))};
    cuts.NoteTable(t, tarpan::cli::NamesAt::FirstRow, "sales.csv", split);
    automation::Variant data = tarpan::cli::ToArray(std::move(t), split);
    state.PauseTiming();
    data.Clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Arguments: records, workers (0: every core).
BENCHMARK(BM_ReadCsv)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadCsv)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
