// CreateReport end to end: grouping and writing N records (three levels, seven fields, one
// total per level) into a saved .xlsx, against libxlsxwriter writing the same cells flat in
// constant-memory mode. Reports the grouping time (until Creating reaches 10), the whole time,
// and the ratio to libxlsxwriter.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "automation/component.h"
#include "automation/events.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#ifdef TARPAN_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace {

using automation::LateBound;
using automation::SafeArray;
using automation::String;
using automation::Variant;
using automation::VarType;
namespace fs = std::filesystem;

const fs::path& WorkDir() {
  static fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tarpan-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("TARPAN_REGISTRY", (fs::path(pattern) / "registry").c_str(), 1);
    for (const char* module : {"libcorvid.so", "libspreadsheet.so", "libplover.so"})
      automation::RegisterServerModule(fs::path(TARPAN_LIB_DIR) / module, false);
    return fs::path(pattern);
  }();
  return dir;
}

// The template: title; region head; city head; record row with seven fields; three feet.
fs::path Template() {
  fs::path path = WorkDir() / "template.xlsx";
  if (fs::exists(path)) return path;
  LateBound app = automation::CreateLateBound(u"Excel.Application");
  LateBound book = app.Object(u"Workbooks").Object(u"Add");
  LateBound sheet = book.Object(u"Sheets", 1);
  auto put = [&](int r, int c, const char16_t* text) { sheet.Object(u"Cells", r, c).Put(u"Value", String(text)); };
  put(1, 1, u"Report");                put(1, 8, u"level0");
  put(2, 1, u"#Region, asc");          put(2, 8, u"level1");
  put(3, 1, u"#City");                 put(3, 8, u"level2");
  const char16_t* fields[] = {u"#Region", u"#City", u"#Name", u"#Amount", u"#Price", u"#Date", u"#Note"};
  for (int c = 0; c < 7; ++c) put(4, c + 1, fields[c]);
  put(4, 8, u"level3, \\level3");
  put(5, 4, u"#Amount,sum");           put(5, 8, u"\\level2");
  put(6, 4, u"#Amount,sum,sum");       put(6, 8, u"\\level1");
  put(7, 4, u"#Amount,sum,sum,sum");   put(7, 8, u"\\level0");
  book.Call(u"SaveAs", String::FromUtf8(path.string()));
  book.Call(u"Close", false);
  app.Call(u"Quit");
  return path;
}

Variant Records(int64_t n) {
  SafeArray a(VarType::Variant, {{0, static_cast<uint32_t>(n + 1)}, {0, 7}});
  const char16_t* names[] = {u"Region", u"City", u"Name", u"Amount", u"Price", u"Date", u"Note"};
  for (int c = 0; c < 7; ++c) a.Put({0, c}, Variant(String(names[c])));
  for (int64_t i = 1; i <= n; ++i) {
    int32_t r = static_cast<int32_t>(i);
    a.Put({r, 0}, Variant(String::FromUtf8("Region " + std::to_string(i % 10))));
    a.Put({r, 1}, Variant(String::FromUtf8("City " + std::to_string(i % 200))));
    a.Put({r, 2}, Variant(String::FromUtf8("Name " + std::to_string(i))));
    a.Put({r, 3}, Variant(static_cast<int32_t>(i % 1000)));
    a.Put({r, 4}, Variant(0.5 * (i % 77)));
    a.Put({r, 5}, Variant::Date(40000 + i % 365));
    a.Put({r, 6}, Variant(String(u"note")));
  }
  return Variant(std::move(a));
}

void BM_CreateReport(benchmark::State& state) {
  fs::path templ = Template();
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
    String names[4] = {String(u"Report"), String::FromUtf8(out.string()), String(), String::FromUtf8(templ.string())};
    gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(names, 0)));
    automation::Disconnect(gannet.Get(), plover::DIID_GannetEvents, cookie);
  }
  state.counters["grouping_s"] = groupingSeconds;
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
      worksheet_write_number(sheet, r, 4, 0.5 * (i % 77), nullptr);
      worksheet_write_number(sheet, r, 5, static_cast<double>(40000 + i % 365), nullptr);
      worksheet_write_string(sheet, r, 6, "note", nullptr);
    }
    workbook_close(book);
  }
}
BENCHMARK(BM_XlsxWriterFlat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
