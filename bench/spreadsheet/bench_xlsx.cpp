// Save and load of a one-sheet workbook of 1,000,000 cells (half numbers, half short texts),
// and libxlsxwriter in constant-memory mode writing the same cells, in the same run.
//
//   bench_xlsx [--benchmark options]
//
// After the Google Benchmark table it prints a summary: our save time against libxlsxwriter's
// (ratio below 1.0 means faster), load time per million cells, model bytes per cell and the peak
// memory per cell of a load (measured in a child process).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "spreadsheet/xlsx/xlsx.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 10;
constexpr double kCells = double(kRows) * kCols;

std::string Dir() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "tarpan-bench-XXXXXX").string();
    if (!mkdtemp(d.data())) std::abort();
    return d;
  }();
  return dir;
}

std::string ShortText(int r, int c) { return "Item " + std::to_string((r * 7 + c) % 5000); }
double Number(int r, int c) { return r * 0.25 + c; }

spreadsheet::Workbook& Model() {
  static std::unique_ptr<spreadsheet::Workbook> wb = [] {
    auto w = std::make_unique<spreadsheet::Workbook>("bench.xlsx");
    spreadsheet::Worksheet& ws = w->sheet(0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (c % 2)
          ws.setNumber(r, c, Number(r, c));
        else
          ws.setText(r, c, ShortText(r, c));
      }
    return w;
  }();
  return *wb;
}

std::vector<double> ours, theirs, loads;

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_SaveOurs(benchmark::State& state) {
  auto& wb = Model();
  for (auto _ : state) {
    wb.sheet(0).markModified();  // always the full writer, not a copy of the last file
    auto t = std::chrono::steady_clock::now();
    spreadsheet::xlsx::save(wb, Dir() + "/ours.xlsx");
    double s = Seconds(t);
    ours.push_back(s);
    state.SetIterationTime(s);
  }
  state.counters["cells"] = kCells;
  state.counters["MB"] = double(std::filesystem::file_size(Dir() + "/ours.xlsx")) / 1e6;
}

void BM_SaveLibxlsxwriter(benchmark::State& state) {
  // The same texts, prepared outside the timing as ours are.
  std::vector<std::string> texts;
  texts.reserve(size_t(kRows) * kCols / 2);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 2; c <= kCols; c += 2) texts.push_back(ShortText(r, c));
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    std::string path = Dir() + "/libxlsxwriter.xlsx";
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    size_t k = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        if (c % 2 == 0)
          worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), Number(r + 1, c + 1), nullptr);
        else
          worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), texts[k++].c_str(), nullptr);
      }
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    double s = Seconds(t);
    theirs.push_back(s);
    state.SetIterationTime(s);
  }
  state.counters["cells"] = kCells;
  state.counters["MB"] = double(std::filesystem::file_size(Dir() + "/libxlsxwriter.xlsx")) / 1e6;
}

void BM_LoadOurs(benchmark::State& state) {
  if (!std::filesystem::exists(Dir() + "/ours.xlsx")) spreadsheet::xlsx::save(Model(), Dir() + "/ours.xlsx");
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    auto wb = spreadsheet::xlsx::load(Dir() + "/ours.xlsx");
    double s = Seconds(t);
    benchmark::DoNotOptimize(wb.get());
    loads.push_back(s);
    state.SetIterationTime(s);
  }
  state.counters["cells"] = kCells;
}

BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SaveLibxlsxwriter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Peak resident memory of loading the file in a fresh process (this program run with
// --load-peak FILE), in bytes above the process's size before the load.
long LoadPeakBytes(const std::string& path) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = '\0';
  std::string cmd = std::string("'") + exe + "' --load-peak '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long bytes = -1;
  if (std::fscanf(p, "%ld", &bytes) != 1) bytes = -1;
  pclose(p);
  return bytes;
}

int LoadPeakChild(const char* path) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto wb = spreadsheet::xlsx::load(path);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf("%ld\n", (after.ru_maxrss - before.ru_maxrss) * 1024L);
  return 0;
}

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load-peak") return LoadPeakChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ours.empty() || theirs.empty() || loads.empty()) {
    std::filesystem::remove_all(Dir());
    return 0;
  }
  const std::string file = Dir() + "/ours.xlsx";
  long peak = LoadPeakBytes(file);
  std::printf("\nxlsx summary (%d cells, best of runs)\n", int(kCells));
  std::printf("  save, ours:           %.3f s\n", Best(ours));
  std::printf("  save, libxlsxwriter:  %.3f s (constant memory)\n", Best(theirs));
  std::printf("  save ratio:           %.2f (ours / libxlsxwriter; below 1.0 is faster)\n",
              Best(ours) / Best(theirs));
  std::printf("  load:                 %.3f s per million cells\n", Best(loads) / (kCells / 1e6));
  std::printf("  model size:           %.1f bytes per cell\n", double(Model().memoryBytes()) / kCells);
  std::printf("  load peak memory:     %.1f bytes per cell (resident set growth of a fresh process)\n",
              double(peak) / kCells);
  std::filesystem::remove_all(Dir());
  return 0;
}
