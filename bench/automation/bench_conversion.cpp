// Costs of the runtime's hot value operations: copying a string variant, reading and writing
// numbers in a locale, collating keys, reading and writing dates.
#include <benchmark/benchmark.h>

#include "automation/conversion.h"
#include "automation/locale.h"
#include "automation/variant.h"

namespace automation {
namespace {

// Times single value operations, each repeated on fixed input. Locales and source values are built
// before the loop, so their setup stays out of the measurement, and results go through
// DoNotOptimize so that the compiler cannot drop the work. The captured cases run one function on
// different inputs, including text that is neither a number nor a date.
void BM_VariantStringCopy(benchmark::State& state) {
  Variant original(String(u"North region, quarter 3"));
  for (auto _ : state) {
    // Each round also pays for destroying the copy, which ends with the loop body.
    Variant copy = original;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_VariantStringCopy);

void BM_TextToNumber(benchmark::State& state, const char* locale, const char16_t* text) {
  Locale l(locale);
  double value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TextToNumber(text, &value, l));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK_CAPTURE(BM_TextToNumber, en_US_plain, "en_US", u"1234.5");
// German grouping dots and decimal comma: the text stands for 1234567.125.
BENCHMARK_CAPTURE(BM_TextToNumber, de_DE_grouped, "de_DE", u"1.234.567,125");
BENCHMARK_CAPTURE(BM_TextToNumber, en_US_not_a_number, "en_US", u"North");

void BM_NumberToText(benchmark::State& state) {
  Locale l("de_DE");
  double value = 1234.5;
  for (auto _ : state) benchmark::DoNotOptimize(NumberToText(value, l));
}
BENCHMARK(BM_NumberToText);

void BM_CollateIgnoreCase(benchmark::State& state, const char16_t* a, const char16_t* b) {
  Locale l("en_US");
  for (auto _ : state) benchmark::DoNotOptimize(l.Collate(a, b, true));
}
// With case ignored, these two first differ at their last character.
BENCHMARK_CAPTURE(BM_CollateIgnoreCase, ascii, u"Customer North 12", u"customer north 13");
BENCHMARK_CAPTURE(BM_CollateIgnoreCase, latin, u"M\u00FCller Stra\u00DFe", u"MUELLER STRASSE");

void BM_TextToDate(benchmark::State& state, const char16_t* text) {
  Locale l("en_US");
  double serial = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TextToDate(text, &serial, l));
}
BENCHMARK_CAPTURE(BM_TextToDate, date_time, u"3/1/2006 2:05:00 PM");
BENCHMARK_CAPTURE(BM_TextToDate, not_a_date, u"North");

void BM_DateToText(benchmark::State& state) {
  Locale l("en_US");
  String text;
  // Day 38777 is March 1, 2006, and the fraction is 14:05 (845 of 1440 minutes), the same moment
  // BM_TextToDate reads.
  for (auto _ : state) benchmark::DoNotOptimize(DateToText(38777.5868055556, &text, l));
}
BENCHMARK(BM_DateToText);

}  // namespace
}  // namespace automation
