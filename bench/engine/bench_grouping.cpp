// Data grouping alone: N records (10 regions, 200 cities, one record cell each) filed into the
// three-level template of bench_engine. The run is cancelled when the Creating event reports
// 10 percent, which is raised after the last record is filed: the time until then is the
// template scan plus the grouping, and nothing of the report is written. Reports the grouping
// time and the time per record; the target is under 1 s for 1,000,000 records, with a time
// per record that grows no more than logarithmically from 10,000 to 1,000,000.
#include <benchmark/benchmark.h>

#include <chrono>

#include "automation/events.h"
#include "bench/engine/report_fixture.h"

namespace {

using automation::LateBound;
using automation::String;
using automation::Variant;
namespace fs = std::filesystem;

// Runs CreateReport on `data` and returns the seconds until grouping ended.
double GroupingSeconds(const fs::path& templ, Variant& data) {
  LateBound gannet = automation::CreateLateBound(u"Plover.Gannet");
  double seconds = 0;
  auto start = std::chrono::steady_clock::now();
  auto sink = automation::MakeObject<automation::EventSink>(plover::DIID_GannetEvents);
  sink->On(plover::kDispCreating, [&](std::span<Variant> a) {
    if (a[0].I4() != 10) return automation::S_OK;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gannet.Call(u"CancelCreateReport");
    return automation::S_OK;
  });
  uint32_t cookie = 0;
  automation::Connect(gannet.Get(), plover::DIID_GannetEvents, sink.Get(), &cookie);
  fs::path out = bench_engine::WorkDir() / "grouped.xlsx";
  String names[4] = {String(u"Report"), String::FromUtf8(out.string()), String(),
                     String::FromUtf8(templ.string())};
  Variant args[] = {Variant::Reference(&data), Variant(automation::SafeArray::Strings(names, 0))};
  Variant result;
  gannet.TryInvoke(u"CreateReport", automation::InvokeKind::Method, args, &result, nullptr);  // cancelled
  automation::Disconnect(gannet.Get(), plover::DIID_GannetEvents, cookie);
  return seconds;
}

void BM_GroupData(benchmark::State& state) {
  fs::path templ = bench_engine::Template();
  Variant data = bench_engine::Records(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    seconds = GroupingSeconds(templ, data);
    state.SetIterationTime(seconds);
  }
  state.counters["grouping_s"] = seconds;
  state.counters["ns_per_record"] = seconds * 1e9 / static_cast<double>(state.range(0));
}
BENCHMARK(BM_GroupData)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
