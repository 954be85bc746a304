// CreateReport end to end: grouping and writing N records (three levels, seven fields, one
// total per level; optionally one formula per record row) into a saved .xlsx, against libxlsxwriter writing
// the same cells flat in constant-memory mode (compare the two rows of the same size). Reports the grouping
// time (until Creating reaches 10), the whole time and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "automation/events.h"
#include "bench/engine/report_fixture.h"
#ifdef TARPAN_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace {

using automation::LateBound;
using automation::SafeArray;
using automation::String;
using automation::Variant;
using automation::VarType;
using bench_engine::Records;
using bench_engine::Template;
using bench_engine::WorkDir;
namespace fs = std::filesystem;

// `formula`: the template's record row holds a formula (=D4*E4), evaluated by the finishing's
// recalculation; compare with the plain run of the same size for the cost of the formulas.
void CreateReport(benchmark::State& state, bool formula) {
  fs::path templ = Template(formula);
  Variant data = Records(state.range(0));
  double groupingSeconds = 0;
  for (auto _ : state) {
    LateBound gannet = automation::CreateLateBound(u"Plover.Gannet");
    gannet.Put(u"Flags", plover::ploverFlagReportSave);
    auto start = std::chrono::steady_clock::now();
    auto sink = automation::MakeObject<automation::EventSink>(plover::DIID_GannetEvents);
    sink->On(plover::kDispCreating, [&](std::span<Variant> a) {
      if (a[0].I4() == 10)
        groupingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return automation::S_OK;
    });
    uint32_t cookie = 0;
    automation::Connect(gannet.Get(), plover::DIID_GannetEvents, sink.Get(), &cookie);
    fs::path out = WorkDir() / "report.xlsx";
    fs::remove(out);
    String names[4] = {String(u"Report"), String::FromUtf8(out.string()), String(),
                       String::FromUtf8(templ.string())};
    gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(names, 0)));
    automation::Disconnect(gannet.Get(), plover::DIID_GannetEvents, cookie);
  }
  state.counters["grouping_s"] = groupingSeconds;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_CreateReport(benchmark::State& state) { CreateReport(state, false); }
void BM_CreateReportWithFormula(benchmark::State& state) { CreateReport(state, true); }
BENCHMARK(BM_CreateReport)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CreateReportWithFormula)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef TARPAN_HAVE_XLSXWRITER
// The same cells written flat: one row per record, seven columns, in constant-memory mode.
void BM_XlsxWriterFlat(benchmark::State& state) {
  int64_t n = state.range(0);
  for (auto _ : state) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    std::string path = (WorkDir() / "flat.xlsx").string();
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int64_t i = 1; i <= n; ++i) {
      lxw_row_t r = static_cast<lxw_row_t>(i);
      worksheet_write_string(sheet, r, 0, ("Region " + std::to_string(i % 10)).c_str(), nullptr);
      worksheet_write_string(sheet, r, 1, ("City " + std::to_string(i % 200)).c_str(), nullptr);
      worksheet_write_string(sheet, r, 2, ("Name " + std::to_string(i)).c_str(), nullptr);
      worksheet_write_number(sheet, r, 3, static_cast<double>(i % 1000), nullptr);
      worksheet_write_number(sheet, r, 4, 0.5 * static_cast<double>(i % 77), nullptr);
      worksheet_write_number(sheet, r, 5, static_cast<double>(40000 + i % 365), nullptr);
      worksheet_write_string(sheet, r, 6, "note", nullptr);
    }
    workbook_close(book);
  }
}
BENCHMARK(BM_XlsxWriterFlat)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
