// bench_cli: `tarpan report` end to end (process start, component registration check, CSV
// reading, the engine's grouping and output, saving) on 100,000 CSV records with the sales
// example template, against flat_xlsxwriter writing the same CSV's cells flat with
// libxlsxwriter. Both run as processes in the same run; the ratio of their times is printed.
//
// The folder of the run is a fresh temporary one with its own component registry.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100000;

struct Setup {
  fs::path folder;
  fs::path binaries;
  fs::path csv;
  fs::path templateFile;
};

Setup& TheSetup() {
  static Setup s;
  return s;
}

int RunProcess(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Prepare() {
  Setup& s = TheSetup();
  std::string pattern = (fs::temp_directory_path() / "bench-cli-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  s.folder = pattern;
  s.binaries = fs::read_symlink("/proc/self/exe").parent_path();
  setenv("TARPAN_REGISTRY", (s.folder / "registry").c_str(), 1);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  s.csv = s.folder / "sales.csv";
  std::ofstream out(s.csv);
  out << "Region,Product,Amount\n";
  for (int64_t i = 0; i < kRecords; ++i)
    out << "Region " << (i * 7919) % 40 << ",Product " << (i * 104729) % 5000 << ","
        << static_cast<double>(i % 9973) / 4.0 << "\n";
  out.close();
  s.templateFile = s.folder / "sales.xlsx";
  std::string make = std::string("/usr/bin/python3 ") +
                     TARPAN_SOURCE_DIR "/examples/sales/make_template.py " + s.templateFile.string();
  if (std::system(make.c_str()) != 0) std::fprintf(stderr, "bench_cli: cannot make the template\n");
}

void BM_TarpanReport(benchmark::State& state) {
  const Setup& s = TheSetup();
  for (auto _ : state) {
    int status =
        RunProcess({(s.binaries / "tarpan").string(), "report", s.templateFile.string(), s.csv.string(), "-o",
                    (s.folder / "report.xlsx").string(), "--overwrite", "--quiet"});
    if (status != 0) state.SkipWithError("tarpan failed");
  }
  state.counters["records"] = kRecords;
}

void BM_XlsxWriterFlat(benchmark::State& state) {
  const Setup& s = TheSetup();
  for (auto _ : state) {
    int status = RunProcess(
        {(s.binaries / "flat_xlsxwriter").string(), s.csv.string(), (s.folder / "flat.xlsx").string()});
    if (status != 0) state.SkipWithError("flat_xlsxwriter failed");
  }
  state.counters["records"] = kRecords;
}

BENCHMARK(BM_TarpanReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_XlsxWriterFlat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the usual table and remembers each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  double Of(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Prepare();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double tarpan = reporter.Of("BM_TarpanReport/iterations:3/real_time");
  double flat = reporter.Of("BM_XlsxWriterFlat/iterations:3/real_time");
  if (tarpan > 0 && flat > 0)
    std::printf("tarpan report / flat libxlsxwriter: %.1fx (%d records)\n", tarpan / flat, kRecords);
  fs::remove_all(TheSetup().folder);
  benchmark::Shutdown();
  return 0;
}
