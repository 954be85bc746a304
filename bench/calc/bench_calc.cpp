// The evaluator alone: a sheet of N record rows (a text, two numbers) with one formula per row
// (=B5*C5, as a report's template row gives it) and a SUM under them, calculated from scratch
// (every formula read, ordered and evaluated, the cached values stored). Compare with
// BM_CreateReport of bench_engine at the same size: the target is at most 10% of the run.
#include <benchmark/benchmark.h>

#include <string>

#include "spreadsheet/calc/calculator.h"
#include "spreadsheet/model/workbook.h"

namespace {

using namespace spreadsheet;

// With `share`, every row also divides its amount by the total of the whole column
// (=B5/SUM(B:B)): the column's sum is computed once, not once per row.
void Fill(Worksheet& s, int rows, bool share) {
  for (int r = 1; r <= rows; ++r) {
    std::string row = std::to_string(r);
    s.setText(r, 1, "Name " + std::to_string(r % 1000));
    s.setNumber(r, 2, r % 1000);
    s.setNumber(r, 3, 0.5 * (r % 77));
    s.setFormula(r, 4, "B" + row + "*C" + row);
    if (share) s.setFormula(r, 5, "B" + row + "/SUM(B:B)");
  }
  s.setFormula(rows + 1, 4, "SUM(D1:D" + std::to_string(rows) + ")");
}

void Calculate(benchmark::State& state, bool share) {
  Workbook book("Book1");
  Fill(book.sheet(0), int(state.range(0)), share);
  for (auto _ : state) {
    // A fresh value each round, so that every cached value is stored again.
    book.sheet(0).setNumber(1, 2, double(state.iterations()));
    benchmark::DoNotOptimize(calc::Calculate(book));
  }
  state.counters["formulas_per_s"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_CalculateRecordFormulas(benchmark::State& state) { Calculate(state, false); }
void BM_CalculateRecordFormulasAndShares(benchmark::State& state) { Calculate(state, true); }
BENCHMARK(BM_CalculateRecordFormulas)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateRecordFormulasAndShares)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
