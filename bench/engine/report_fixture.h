// The report of the engine benchmarks: a private registry with the three modules, the
// three-level template (title; region head; city head; record row with seven fields; three
// feet with one total each) built through the spreadsheet application, and N records of 10
// regions and 200 cities.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "automation/component.h"
#include "automation/latebound.h"
#include "automation/safearray.h"
#include "engine/plover.h"

namespace bench_engine {

using automation::LateBound;
using automation::SafeArray;
using automation::String;
using automation::Variant;
using automation::VarType;
namespace fs = std::filesystem;

inline const fs::path& WorkDir() {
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
// With `formula`, the record row also computes Amount * Price in column H (=D4*E4) and the
// level marks move to column I.
inline fs::path Template(bool formula = false) {
  fs::path path = WorkDir() / (formula ? "template_formula.xlsx" : "template.xlsx");
  if (fs::exists(path)) return path;
  LateBound app = automation::CreateLateBound(u"Excel.Application");
  LateBound book = app.Object(u"Workbooks").Object(u"Add");
  LateBound sheet = book.Object(u"Sheets", 1);
  auto put = [&](int r, int c, const char16_t* text) {
    sheet.Object(u"Cells", r, c).Put(u"Value", String(text));
  };
  const int level = formula ? 9 : 8;
  put(1, 1, u"Report");
  put(1, level, u"level0");
  put(2, 1, u"#Region, asc");
  put(2, level, u"level1");
  put(3, 1, u"#City");
  put(3, level, u"level2");
  const char16_t* fields[] = {u"#Region", u"#City", u"#Name", u"#Amount", u"#Price", u"#Date", u"#Note"};
  for (int c = 0; c < 7; ++c) put(4, c + 1, fields[c]);
  if (formula) sheet.Object(u"Cells", 4, 8).Put(u"Formula", String(u"=D4*E4"));
  put(4, level, u"level3, \\level3");
  put(5, 4, u"#Amount,sum");
  put(5, level, u"\\level2");
  put(6, 4, u"#Amount,sum,sum");
  put(6, level, u"\\level1");
  put(7, 4, u"#Amount,sum,sum,sum");
  put(7, level, u"\\level0");
  book.Call(u"SaveAs", String::FromUtf8(path.string()));
  book.Call(u"Close", false);
  app.Call(u"Quit");
  return path;
}

inline Variant Records(int64_t n) {
  SafeArray a(VarType::Variant, {{0, static_cast<uint32_t>(n + 1)}, {0, 7}});
  const char16_t* names[] = {u"Region", u"City", u"Name", u"Amount", u"Price", u"Date", u"Note"};
  for (int c = 0; c < 7; ++c) a.Put({0, c}, Variant(String(names[c])));
  for (int64_t i = 1; i <= n; ++i) {
    int32_t r = static_cast<int32_t>(i);
    a.Put({r, 0}, Variant(String::FromUtf8("Region " + std::to_string(i % 10))));
    a.Put({r, 1}, Variant(String::FromUtf8("City " + std::to_string(i % 200))));
    a.Put({r, 2}, Variant(String::FromUtf8("Name " + std::to_string(i))));
    a.Put({r, 3}, Variant(static_cast<int32_t>(i % 1000)));
    a.Put({r, 4}, Variant(0.5 * static_cast<double>(i % 77)));
    a.Put({r, 5}, Variant::Date(static_cast<double>(40000 + i % 365)));
    a.Put({r, 6}, Variant(String(u"note")));
  }
  return Variant(std::move(a));
}

}  // namespace bench_engine
