// Speed of the members the report engine leans on, called late-bound by name as the engine
// calls them: Value put of a 100,000 x 7 block (texts, numbers as text), the bytes the model
// spends per cell, the same block put after AutoFill gave its rows their formats, copying a 5-row band 10,000
// times, inserting band rows 10,000 times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "automation/latebound.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "spreadsheet/app/objects.h"

namespace {

using automation::LateBound;
using automation::SafeArray;
using automation::String;
using automation::Variant;
using automation::VarType;
using spreadsheet::app::ApplicationObject;

constexpr uint32_t kRows = 100000;
constexpr uint32_t kCols = 7;

struct App {
  App()
      : object(automation::MakeObject<ApplicationObject>()),
        app(automation::ComPtr<automation::IDispatch>(object)) {}
  ~App() { app.Call(u"Quit"); }
  LateBound NewSheet() const { return app.Object(u"Workbooks").Object(u"Add").Object(u"Sheets", 1); }
  automation::ComPtr<ApplicationObject> object;
  LateBound app;
};

Variant Block(bool numbers) {
  SafeArray a(VarType::Variant, {{1, kRows}, {1, kCols}});
  Variant* data = a.Data<Variant>();
  const char16_t* words[] = {u"North", u"South", u"East", u"West", u"Widget", u"A-17", u"Total"};
  for (uint32_t c = 0; c < kCols; ++c)
    for (uint32_t r = 0; r < kRows; ++r) {
      std::u16string text = numbers ? automation::Utf8ToUtf16(std::to_string(r * 7 + c) + ".25")
                                    : std::u16string(words[(r + c) % 7]);
      data[r + size_t(kRows) * c] = Variant(String(text));
    }
  return Variant(std::move(a));
}

void PutBlock(const LateBound& sheet, Variant& block) {
  LateBound range = sheet.Object(u"Range", String(u"A1"), String(u"G100000"));
  automation::ErrorInfo error;
  automation::HRESULT hr =
      range.TryInvoke(u"Value", automation::InvokeKind::PropertyPut, {&block, 1}, nullptr, &error);
  if (automation::Failed(hr)) throw std::runtime_error(error.description.ToUtf8());
}

void ValuePut(benchmark::State& state, bool numbers) {
  automation::ScopedUserLocale locale("en_US");
  App app;
  Variant block = Block(numbers);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LateBound sheet = app.NewSheet();
    state.ResumeTiming();
    PutBlock(sheet, block);
    state.PauseTiming();
    {
      auto book = app.object->State().ActiveBook();
      bytes = book->book->memoryBytes();
      app.object->State().CloseBook(*book);
      sheet.Reset();  // the workbook goes here, outside the timing
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
  state.counters["ns_per_cell"] = benchmark::Counter(
      double(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_cell"] = double(bytes) / (double(kRows) * kCols);
}
void BM_ValuePutShortTexts(benchmark::State& state) { ValuePut(state, false); }
void BM_ValuePutNumberTexts(benchmark::State& state) { ValuePut(state, true); }
BENCHMARK(BM_ValuePutShortTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValuePutNumberTexts)->Unit(benchmark::kMillisecond);

// A deepest group's block as the engine writes it: the formats of a styled record row filled
// down 100,000 rows by AutoFill, then the block's values put into the formatted cells.
void BM_AutoFillFormatsThenValuePut(benchmark::State& state) {
  automation::ScopedUserLocale locale("en_US");
  App app;
  Variant block = Block(false);
  for (auto _ : state) {
    state.PauseTiming();
    LateBound sheet = app.NewSheet();
    LateBound record = sheet.Object(u"Range", String(u"A1"), String(u"G1"));
    record.Object(u"Font").Put(u"Bold", true);
    LateBound all = sheet.Object(u"Range", String(u"A1"), String(u"G100000"));
    state.ResumeTiming();
    record.Call(u"AutoFill", Variant(all.Ptr()), 3);  // xlFillFormats
    PutBlock(sheet, block);
    state.PauseTiming();
    app.object->State().CloseAll();
    record.Reset();
    all.Reset();
    sheet.Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
  state.counters["ns_per_cell"] = benchmark::Counter(
      double(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AutoFillFormatsThenValuePut)->Unit(benchmark::kMillisecond);

// The template band: 5 rows of 7 columns, texts, numbers, a formula row summing above.
LateBound BandSheet(const App& app) {
  LateBound sheet = app.NewSheet();
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 7; ++c) {
      Variant v = r == 5   ? Variant(String(u"=SUM(R[-4]C:R[-1]C)"))
                  : c == 1 ? Variant(String(u"Item"))
                           : Variant(double(r * c));
      sheet.Object(u"Cells", r, c).Put(u"Value", v);
    }
  return sheet;
}

void BM_CopyBand10000Times(benchmark::State& state) {
  App app;
  for (auto _ : state) {
    state.PauseTiming();
    LateBound sheet = BandSheet(app);
    LateBound band = sheet.Object(u"Range", String(u"A1"), String(u"G5"));
    state.ResumeTiming();
    for (int i = 1; i <= 10000; ++i) band.Call(u"Copy", Variant(sheet.Object(u"Cells", 1 + 5 * i, 1).Ptr()));
    state.PauseTiming();
    app.object->State().CloseAll();
    band.Reset();
    sheet.Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_CopyBand10000Times)->Unit(benchmark::kMillisecond);

// Records inserted one band at a time above a group's total rows, as under the engine's
// insert-rows mode: each insert must cost the rows below it, not the whole sheet.
void BM_InsertBandRows10000Times(benchmark::State& state) {
  App app;
  for (auto _ : state) {
    state.PauseTiming();
    LateBound sheet = BandSheet(app);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      int row = 5 + i;
      sheet
          .Object(u"Range", Variant(sheet.Object(u"Cells", row, 1).Ptr()),
                  Variant(sheet.Object(u"Cells", row, 1).Ptr()))
          .Object(u"EntireRow")
          .Call(u"Insert");
      sheet.Object(u"Cells", row, 2).Put(u"Value", double(i));
    }
    state.PauseTiming();
    app.object->State().CloseAll();
    sheet.Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_InsertBandRows10000Times)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
