// FenArray speed, called early-bound as the report engine does: JoinEx of a 6-element record
// (once per record and level while grouping), GetDim of a data array, and Sort of 100,000
// random 8-character keys with each algorithm (and with only 100 distinct keys for heap and
// quick sort). Bubble and selection sort are quadratic, so they run a single iteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "automation/safearray.h"
#include "utility/corvid.h"
#include "utility/frame.h"

namespace {

using namespace automation;
using namespace corvid;

ComPtr<IFenArray> MakeFenArray() {
  ComPtr<IFenArray> fen;
  FindClassSlot(CorvidClass::FenArray)->create(nullptr, IFenArray::kIID, fen.PutVoid());
  return fen;
}

void BM_JoinExRecord(benchmark::State& state) {
  ComPtr<IFenArray> fen = MakeFenArray();
  const String values[] = {u"North", u"2024", u"Widgets and gadgets", u"12.50", u"", u"EUR"};
  std::unique_ptr<SafeArray> record = SafeArray::Strings(values);
  SafeArray* slot = record.get();
  const Variant ref = Variant::Reference(VarType::Array | VarType::String, &slot);
  for (auto _ : state) {
    String text;
    fen->JoinEx(ref, &text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_JoinExRecord);

void BM_GetDim(benchmark::State& state) {
  ComPtr<IFenArray> fen = MakeFenArray();
  SafeArray data(VarType::Variant, {{1, 10}, {1, 1000}});
  SafeArray* slot = &data;
  const Variant ref = Variant::Reference(VarType::Array | VarType::Variant, &slot);
  for (auto _ : state) {
    int32_t dims = 0;
    fen->GetDim(ref, &dims);
    benchmark::DoNotOptimize(dims);
  }
}
BENCHMARK(BM_GetDim);

// `count` keys of 8 random letters; with `distinct`, drawn from that many different keys.
std::unique_ptr<SafeArray> RandomKeys(size_t count, size_t distinct = 0) {
  std::mt19937 random(2024);
  std::vector<String> pool;
  for (size_t i = 0; i < (distinct ? distinct : count); ++i) {
    std::u16string key(8, u' ');
    for (char16_t& c : key) c = static_cast<char16_t>(u'a' + random() % 26);
    pool.push_back(String(key));
  }
  auto keys = std::make_unique<SafeArray>(
      VarType::String, std::initializer_list<ArrayBound>{{0, static_cast<uint32_t>(count)}});
  for (size_t i = 0; i < count; ++i) keys->Data<String>()[i] = pool[distinct ? random() % distinct : i];
  return keys;
}

void SortKeys(benchmark::State& state, const SafeArray& unsorted) {
  ComPtr<IFenArray> fen = MakeFenArray();
  const auto method = static_cast<corvidSortMethod>(state.range(0));
  const Variant missing = Variant::Missing();
  for (auto _ : state) {
    state.PauseTiming();
    Variant keys{SafeArray(unsorted)};
    state.ResumeTiming();
    fen->Sort(&keys, 0, false, corvidBinaryCompare, method, missing, missing);
  }
  static const char* const kNames[] = {"bubble", "heap", "quick", "selection"};
  state.SetLabel(kNames[method]);
}

void BM_Sort100k(benchmark::State& state) { SortKeys(state, *RandomKeys(100000)); }

// The quick sort's partition sends records equal to the pivot to one side, so long runs of
// equal keys make it quadratic; the heap sort does not mind them.
void BM_Sort100kOf100Keys(benchmark::State& state) { SortKeys(state, *RandomKeys(100000, 100)); }

BENCHMARK(BM_Sort100kOf100Keys)
    ->Arg(corvidHeapSort)
    ->Arg(corvidQuickSort)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort100k)->Arg(corvidHeapSort)->Arg(corvidQuickSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort100k)
    ->Arg(corvidBubbleSort)
    ->Arg(corvidSelectionSort)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
