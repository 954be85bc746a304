// FenCollection speed, called early-bound through IFenCollection as the report engine does:
// Add of N distinct texts into a collection sorted ascending under text compare, Find of each,
// access to the item at a random position, and the engine's record pattern (Add at the end,
// Data in index order); the baseline is std::multimap<std::u16string>
// ordered by an ICU collator that ignores case (strength secondary), inserting and finding the
// same texts. N is 10k, 100k and 1M: per-element times that grow with log N show the
// logarithmic descent. Run with LC_ALL=en_US.UTF-8 so both sides collate alike.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/locale.h"
#include "utility/corvid.h"
#include "utility/frame.h"

namespace {

using namespace automation;
using namespace corvid;

// N distinct keys in random order, of the kind a report groups by ("Customer 0004711 North").
const std::vector<std::u16string>& Keys(int64_t n) {
  static std::map<int64_t, std::vector<std::u16string>> cache;
  auto& keys = cache[n];
  if (keys.empty()) {
    const char* regions[] = {"North", "south", "East", "west"};
    for (int64_t i = 0; i < n; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, "Customer %07lld %s", static_cast<long long>(i), regions[i % 4]);
      keys.push_back(Utf8ToUtf16(text));
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  }
  return keys;
}

ComPtr<IFenCollection> SortedTextCollection() {
  ComPtr<IFenCollection> c;
  FindClassSlot(CorvidClass::FenCollection)->create(nullptr, IFenCollection::kIID, c.PutVoid());
  if (!c || c->Initialize(corvidSortedAsc, corvidTextCompare) != S_OK)
    throw std::runtime_error("cannot create a FenCollection");
  return c;
}

ComPtr<IFenCollection> Filled(const std::vector<std::u16string>& keys) {
  ComPtr<IFenCollection> c = SortedTextCollection();
  const Variant missing = Variant::Missing();
  for (size_t i = 0; i < keys.size(); ++i) c->Add(String(keys[i]), Variant(static_cast<int32_t>(i)), missing);
  return c;
}

// The baseline's comparator: one ICU collator of the system locale, case ignored.
class IcuLess {
 public:
  IcuLess() {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(Locale::System().Name().c_str(), &status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot open an ICU collator");
    ucol_setStrength(collator_, UCOL_SECONDARY);
  }
  ~IcuLess() { ucol_close(collator_); }
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return ucol_strcoll(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                        static_cast<int32_t>(b.size())) == UCOL_LESS;
  }

 private:
  UCollator* collator_ = nullptr;
};

struct IcuLessRef {
  const IcuLess* less;
  bool operator()(const std::u16string& a, const std::u16string& b) const { return (*less)(a, b); }
};
using Baseline = std::multimap<std::u16string, Variant, IcuLessRef>;

const IcuLess& SharedLess() {
  static const IcuLess less;
  return less;
}

std::unique_ptr<Baseline> FilledBaseline(const std::vector<std::u16string>& keys) {
  auto map = std::make_unique<Baseline>(IcuLessRef{&SharedLess()});
  for (size_t i = 0; i < keys.size(); ++i) map->emplace(keys[i], Variant(static_cast<int32_t>(i)));
  return map;
}

// Time per element (shown in seconds with an SI prefix: 1.5u is 1.5 microseconds).
void PerElement(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_element"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Loads both collators (ICU's data and the system collation) before anything is timed.
void WarmUp() {
  static const bool done = [] {
    Filled(Keys(16));
    FilledBaseline(Keys(16));
    return true;
  }();
  benchmark::DoNotOptimize(done);
}

void BM_CollectionAdd(benchmark::State& state) {
  const auto& keys = Keys(state.range(0));
  WarmUp();
  for (auto _ : state) {
    ComPtr<IFenCollection> c = Filled(keys);
    state.PauseTiming();
    c.Reset();
    state.ResumeTiming();
  }
  PerElement(state);
}

void BM_MultimapAdd(benchmark::State& state) {
  const auto& keys = Keys(state.range(0));
  WarmUp();
  for (auto _ : state) {
    std::unique_ptr<Baseline> map = FilledBaseline(keys);
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  PerElement(state);
}

void BM_CollectionFind(benchmark::State& state) {
  const auto& keys = Keys(state.range(0));
  ComPtr<IFenCollection> c = Filled(keys);
  std::vector<String> probes(keys.begin(), keys.end());
  for (auto _ : state) {
    for (const String& key : probes) {
      bool found = false;
      c->Find(key, -1, -1, &found);
      if (!found) state.SkipWithError("a key was not found");
    }
  }
  PerElement(state);
}

void BM_MultimapFind(benchmark::State& state) {
  const auto& keys = Keys(state.range(0));
  std::unique_ptr<Baseline> map = FilledBaseline(keys);
  for (auto _ : state) {
    for (const std::u16string& key : keys) {
      auto it = map->find(key);
      if (it == map->end()) state.SkipWithError("a key was not found");
      benchmark::DoNotOptimize(it);
    }
  }
  PerElement(state);
}

void BM_CollectionItemAtPosition(benchmark::State& state) {
  const int64_t n = state.range(0);
  ComPtr<IFenCollection> c = Filled(Keys(n));
  std::vector<Variant> positions;
  std::mt19937 random(7);
  for (int64_t i = 0; i < n; ++i) positions.emplace_back(static_cast<int32_t>(random() % n));
  for (auto _ : state) {
    for (const Variant& pos : positions) {
      String item;
      c->get_Item(pos, &item);
      benchmark::DoNotOptimize(item);
    }
  }
  PerElement(state);
}

// The engine's records: filed unsorted in arrival order (each Add at the end) into one
// collection per group, the groups taking turns as the records arrive (so that one group's
// elements lie apart in the heap), then read back group by group, by index in order.
constexpr int64_t kGroups = 200;

std::vector<ComPtr<IFenCollection>> FilledInArrivalOrder(int64_t n) {
  std::vector<ComPtr<IFenCollection>> groups(kGroups);
  for (auto& c : groups) {
    FindClassSlot(CorvidClass::FenCollection)->create(nullptr, IFenCollection::kIID, c.PutVoid());
    if (!c) throw std::runtime_error("cannot create a FenCollection");
  }
  const Variant missing = Variant::Missing();
  for (int64_t i = 0; i < n; ++i)
    groups[static_cast<size_t>(i % kGroups)]->Add(String(u"k"), Variant(static_cast<int32_t>(i)), missing);
  return groups;
}

void BM_CollectionAddAtTheEnd(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ComPtr<IFenCollection>> groups = FilledInArrivalOrder(state.range(0));
    state.PauseTiming();
    groups.clear();
    state.ResumeTiming();
  }
  PerElement(state);
}

void BM_CollectionDataInIndexOrder(benchmark::State& state) {
  std::vector<ComPtr<IFenCollection>> groups = FilledInArrivalOrder(state.range(0));
  for (auto _ : state) {
    for (const auto& c : groups) {
      int32_t count = 0;
      c->get_Count(&count);
      for (int32_t i = 0; i < count; ++i) {
        Variant data;
        c->get_Data(Variant(i), &data);
        benchmark::DoNotOptimize(data);
      }
    }
  }
  PerElement(state);
}

#define SIZES Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(2)
BENCHMARK(BM_CollectionAdd)->SIZES;
BENCHMARK(BM_MultimapAdd)->SIZES;
BENCHMARK(BM_CollectionFind)->SIZES;
BENCHMARK(BM_MultimapFind)->SIZES;
BENCHMARK(BM_CollectionItemAtPosition)->SIZES;
BENCHMARK(BM_CollectionAddAtTheEnd)->SIZES;
BENCHMARK(BM_CollectionDataInIndexOrder)->SIZES;

}  // namespace
