// bench_json_reader: the JSON reader on a values object and on one record with N names
// (100,000 and 200,000). The time per name must stay flat as N grows: names are looked up in a
// hash map, never searched through those seen before. Target: under 0.3 s at 200,000 names.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "cli/json_reader.h"

namespace {

std::string Members(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i)
    text += (i ? ",\"name" : "\"name") + std::to_string(i) + "\": " + std::to_string(i);
  return text;
}

void BM_ValuesObject(benchmark::State& state) {
  const std::string text = "{" + Members(state.range(0)) + "}";
  for (auto _ : state) {
    std::istringstream in(text);
    benchmark::DoNotOptimize(tarpan::cli::ReadJsonValues(in, "values.json"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RecordObject(benchmark::State& state) {
  const std::string text = "[{" + Members(state.range(0)) + "}]";
  for (auto _ : state) {
    std::istringstream in(text);
    benchmark::DoNotOptimize(tarpan::cli::ReadJsonTable(in, "data.json"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ValuesObject)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordObject)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
