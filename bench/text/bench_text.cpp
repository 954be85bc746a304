// Speed of text measurement: widths and row heights with warm caches (faces opened and
// advances looked up once), reported per glyph.
#include "spreadsheet/text/text_measurer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace spreadsheet::text;

const std::string kText = "Invoice 2026-0042: consulting services, 12.5 h at 95.00";

void TextWidth(benchmark::State& state) {
  TextMeasurer measurer;
  const Font font{"Calibri", 11};
  measurer.TextWidthPx(font, kText);
  for (auto _ : state) benchmark::DoNotOptimize(measurer.TextWidthPx(font, kText));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kText.size()));
}
BENCHMARK(TextWidth);

void WrappedRowHeight(benchmark::State& state) {
  TextMeasurer measurer;
  const CellText cells[] = {
      {kText, {"Calibri", 11}, true, 120},
      {"Total", {"Arial", 10, true}, false, 64},
  };
  const Font defaultFont{"Calibri", 11};
  measurer.RowHeightPt(cells, defaultFont);
  for (auto _ : state) benchmark::DoNotOptimize(measurer.RowHeightPt(cells, defaultFont));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kText.size() + 5));
}
BENCHMARK(WrappedRowHeight);

}  // namespace

BENCHMARK_MAIN();
