// CompareStrings mode 1 (case-insensitive collation in the system locale) on short texts of
// the kind sorted collections hold, against mode 0 (ordinal) and against the plain collator
// (Locale::Collate, which folds and collates every pair). The system locale comes from
// LC_ALL / LC_COLLATE / LANG; run with LC_ALL=en_US.UTF-8 for comparable numbers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "automation/locale.h"
#include "utility/collation.h"
#include "utility/compare.h"
#include "utility/corvid.h"

namespace {

// Pairs of keys as a sorted collection meets them: mostly a shared prefix, then a difference.
std::vector<std::pair<std::u16string, std::u16string>> Pairs(std::u16string_view kind) {
  if (kind == u"ascii")
    return {{u"Amount", u"amount total"}, {u"Customer 1042", u"customer 1043"},
            {u"North-West", u"north-east"}, {u"level0", u"Level1"}, {u"Sum of sales", u"SUM OF SALES"}};
  if (kind == u"latin")
    return {{u"Müller", u"Mueller"}, {u"Café crème", u"CAFÉ CRÈME"}, {u"Łódź", u"Lodz"},
            {u"Ærø", u"Aero"}, {u"São Paulo", u"Sao Paulo"}};
  return {{u"Москва", u"москва"}, {u"Санкт-Петербург", u"Самара"}, {u"Ёлки", u"Ежи"},
          {u"Новосибирск", u"НОВГОРОД"}, {u"Итого", u"итого"}};
}

template <class Compare>
void Run(benchmark::State& state, std::u16string_view kind, Compare compare) {
  auto pairs = Pairs(kind);
  for (auto _ : state)
    for (const auto& [a, b] : pairs) benchmark::DoNotOptimize(compare(a, b));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void Mode0(benchmark::State& state, const char16_t* kind) {
  Run(state, kind, [](auto& a, auto& b) { return corvid::CompareStrings(a, b, corvid::corvidBinaryCompare); });
}
void Mode1(benchmark::State& state, const char16_t* kind) {
  Run(state, kind, [](auto& a, auto& b) { return corvid::CompareStrings(a, b, corvid::corvidTextCompare); });
}
void PlainCollate(benchmark::State& state, const char16_t* kind) {
  const automation::Locale& system = automation::Locale::System();
  Run(state, kind, [&](auto& a, auto& b) { return system.Collate(a, b, true); });
}

BENCHMARK_CAPTURE(Mode0, ascii, u"ascii");
BENCHMARK_CAPTURE(Mode1, ascii, u"ascii");
BENCHMARK_CAPTURE(PlainCollate, ascii, u"ascii");
BENCHMARK_CAPTURE(Mode0, latin, u"latin");
BENCHMARK_CAPTURE(Mode1, latin, u"latin");
BENCHMARK_CAPTURE(PlainCollate, latin, u"latin");
BENCHMARK_CAPTURE(Mode0, cyrillic, u"cyrillic");
BENCHMARK_CAPTURE(Mode1, cyrillic, u"cyrillic");
BENCHMARK_CAPTURE(PlainCollate, cyrillic, u"cyrillic");

}  // namespace

BENCHMARK_MAIN();
