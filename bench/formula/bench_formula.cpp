// Speed of formula translation for band copies: R1C1 -> A1 at ever new rows with a reused
// output buffer (no allocation per call once the buffer is large enough), and the way back.
#include "spreadsheet/formula/insert_rows.h"
#include "spreadsheet/formula/tokenizer.h"
#include "spreadsheet/formula/translate.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace spreadsheet::formula;

constexpr const char* kSum = "SUM(R[-2]C:R[-1]C)";
constexpr const char* kBand = "IF(RC[-3]>0,RC[-2]*RC[-1]/R1C10,\"-\")";

void ToA1Band(benchmark::State& state, const char* r1c1) {
  std::string out;
  std::int32_t row = 3;
  for (auto _ : state) {
    ToA1(r1c1, row, 4, out);
    benchmark::DoNotOptimize(out.data());
    row = row < 1'000'000 ? row + 1 : 3;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(ToA1Band, sum, kSum);
BENCHMARK_CAPTURE(ToA1Band, band, kBand);

void ToR1C1Band(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    ToR1C1("IF(A7>0,B7*C7/$J$1,\"-\")", 7, 4, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ToR1C1Band);

void TokenizeBand(benchmark::State& state) {
  for (auto _ : state) {
    Lexer lexer(kBand, Notation::R1C1, {7, 4});
    Token token;
    std::size_t count = 0;
    while (lexer.Next(token)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(TokenizeBand);

void ShiftForInsertedRowsSum(benchmark::State& state) {
  for (auto _ : state) {
    std::string moved = ShiftForInsertedRows("SUM(D1:D20)+Data!B7", "Data", "Data", 5, 3);
    benchmark::DoNotOptimize(moved.data());
  }
}
BENCHMARK(ShiftForInsertedRowsSum);

}  // namespace

BENCHMARK_MAIN();
