// CompareStrings mode 1 (case-insensitive collation in the system locale) on short texts of
// the kind sorted collections hold, against mode 0 (ordinal) and against the plain collator
// (Locale::Collate, which folds and collates every pair): single pairs (some differing only in
// case or accents, where the collator must decide) and the sorting of 2,000 keys, as a sorted
// collection compares them. The system locale comes from LC_ALL / LC_COLLATE / LANG; run with
// LC_ALL=en_US.UTF-8 for comparable numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "automation/locale.h"
#include "utility/compare.h"
#include "utility/corvid.h"

namespace {

// Pairs of keys as a sorted collection meets them: mostly a shared prefix, then a difference.
std::vector<std::pair<std::u16string, std::u16string>> Pairs(std::u16string_view kind) {
  if (kind == u"ascii")
    return {{u"Amount", u"amount total"},
            {u"Customer 1042", u"customer 1043"},
            {u"North-West", u"north-east"},
            {u"level0", u"Level1"},
            {u"Sum of sales", u"SUM OF SALES"}};
  if (kind == u"latin")
    return {{u"Müller", u"Mueller"},
            {u"Café crème", u"CAFÉ CRÈME"},
            {u"Łódź", u"Lodz"},
            {u"Ærø", u"Aero"},
            {u"São Paulo", u"Sao Paulo"}};
  return {{u"Москва", u"москва"},
          {u"Санкт-Петербург", u"Самара"},
          {u"Ёлки", u"Ежи"},
          {u"Новосибирск", u"НОВГОРОД"},
          {u"Итого", u"итого"}};
}

template <class Compare>
void Run(benchmark::State& state, std::u16string_view kind, Compare compare) {
  auto pairs = Pairs(kind);
  for (auto _ : state)
    for (const auto& [a, b] : pairs) benchmark::DoNotOptimize(compare(a, b));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void Mode0(benchmark::State& state, const char16_t* kind) {
  Run(state, kind,
      [](auto& a, auto& b) { return corvid::CompareStrings(a, b, corvid::corvidBinaryCompare); });
}
void Mode1(benchmark::State& state, const char16_t* kind) {
  Run(state, kind, [](auto& a, auto& b) { return corvid::CompareStrings(a, b, corvid::corvidTextCompare); });
}
void PlainCollate(benchmark::State& state, const char16_t* kind) {
  const automation::Locale& system = automation::Locale::System();
  Run(state, kind, [&](auto& a, auto& b) { return system.Collate(a, b, true); });
}

// 2,000 keys: words of the script with a number, shuffled the same way every run.
std::vector<std::u16string> Keys(std::u16string_view kind) {
  std::vector<std::u16string> words;
  if (kind == u"ascii") words = {u"Amount", u"customer", u"North", u"level", u"Sum of sales", u"Total"};
  if (kind == u"latin") words = {u"Müller", u"Café", u"Łódź", u"Ærøskøbing", u"São Paulo", u"Größe"};
  if (kind == u"cyrillic")
    words = {u"Москва", u"Санкт-Петербург", u"Ёлки", u"Новосибирск", u"Итого", u"Самара"};
  std::vector<std::u16string> keys;
  for (int i = 0; i < 2000; ++i) {
    std::u16string number;
    for (int n = i * 7919 % 10000; number.size() < 4; n /= 10)
      number.insert(number.begin(), char16_t(u'0' + n % 10));
    keys.push_back(words[i % words.size()] + u" " + number);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

template <class Compare>
void Sort(benchmark::State& state, std::u16string_view kind, Compare compare) {
  const std::vector<std::u16string> keys = Keys(kind);
  for (auto _ : state) {
    std::vector<std::u16string_view> order(keys.begin(), keys.end());
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return compare(a, b) < 0; });
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void SortMode1(benchmark::State& state, const char16_t* kind) {
  Sort(state, kind, [](auto a, auto b) { return corvid::CompareStrings(a, b, corvid::corvidTextCompare); });
}
void SortPlainCollate(benchmark::State& state, const char16_t* kind) {
  const automation::Locale& system = automation::Locale::System();
  Sort(state, kind, [&](auto a, auto b) { return system.Collate(a, b, true); });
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
BENCHMARK_CAPTURE(SortMode1, ascii, u"ascii");
BENCHMARK_CAPTURE(SortPlainCollate, ascii, u"ascii");
BENCHMARK_CAPTURE(SortMode1, latin, u"latin");
BENCHMARK_CAPTURE(SortPlainCollate, latin, u"latin");
BENCHMARK_CAPTURE(SortMode1, cyrillic, u"cyrillic");
BENCHMARK_CAPTURE(SortPlainCollate, cyrillic, u"cyrillic");

}  // namespace

BENCHMARK_MAIN();
