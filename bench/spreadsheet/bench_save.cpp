// Saving a large grouped sheet, shaped like the report of 1,000,000 records: detail rows of
// seven cells (four shared strings, a date, two numbers) with custom heights and outline levels,
// a subtotal row after every 50 and a total after every 1,000, about 340 MB of sheet XML and
// 37 MB of shared strings.
//
//   bench_save [--benchmark options]     (BENCH_SAVE_RECORDS=N changes the size)
//
// Reports the save's wall time and the bytes of the file; the model is built once, outside the
// timing, and every sheet is marked modified so that each save writes it in full.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"

namespace {

int Records() {
  const char* n = std::getenv("BENCH_SAVE_RECORDS");
  return n ? std::atoi(n) : 1000000;
}

std::string Dir() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "tarpan-bench-save-XXXXXX").string();
    if (!mkdtemp(d.data())) std::abort();
    return d;
  }();
  return dir;
}

void DetailRow(spreadsheet::Worksheet& ws, int row, int record) {
  ws.setText(row, 1, "Region " + std::to_string(record / 100000));
  ws.setText(row, 2, "City " + std::to_string(record / 1000));
  ws.setText(row, 3, "Product " + std::to_string(record * 7 % 1700));
  ws.setNumber(row, 4, 44927 + record % 731);
  ws.setNumber(row, 5, record * 37 % 500);
  ws.setNumber(row, 6, double(int64_t(record) * 7919 % 7500000) / 100.0);
  ws.setText(row, 7, "Note " + std::to_string(record));
  for (int c = 1; c <= 7; ++c) ws.setStyle(row, c, c == 4 ? 3 : c == 6 ? 4 : 2);
  ws.setRowHeight(row, 15);
  ws.setOutlineLevel(row, 2);
}

void TotalRow(spreadsheet::Worksheet& ws, int row, const char* label, int level, double sum) {
  ws.setText(row, 1, label);
  ws.setNumber(row, 5, sum);
  spreadsheet::CachedValue cached;
  cached.type = spreadsheet::CachedValue::Type::Number;
  cached.number = sum;
  ws.setFormula(row, 6, "SUM(F1:F" + std::to_string(row - 1) + ")", cached);
  for (int c : {1, 5, 6}) ws.setStyle(row, c, 1);
  ws.setRowHeight(row, 15);
  ws.setOutlineLevel(row, level);
}

spreadsheet::Workbook& Model() {
  static std::unique_ptr<spreadsheet::Workbook> wb = [] {
    auto w = std::make_unique<spreadsheet::Workbook>("bench.xlsx");
    spreadsheet::Worksheet& ws = w->sheet(0);
    int row = 1;
    ws.setText(row++, 1, "Sales");
    for (int record = 0; record < Records(); ++record) {
      DetailRow(ws, row++, record);
      if (record % 50 == 49) TotalRow(ws, row++, "City total", 1, record);
      if (record % 1000 == 999) TotalRow(ws, row++, "Region total", 0, record);
    }
    TotalRow(ws, row, "Grand total", 0, Records());
    return w;
  }();
  return *wb;
}

void BM_SaveGroupedSheet(benchmark::State& state) {
  auto& wb = Model();
  const std::string path = Dir() + "/grouped.xlsx";
  for (auto _ : state) {
    wb.sheet(0).markModified();
    auto start = std::chrono::steady_clock::now();
    spreadsheet::xlsx::save(wb, path);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["records"] = Records();
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

BENCHMARK(BM_SaveGroupedSheet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir());
  return 0;
}
