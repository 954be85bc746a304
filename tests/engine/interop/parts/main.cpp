// Makes the reports of the LibreOffice check of template parts: the sales template with a logo,
// a chart, notes, a table, a validation and a conditional format (fixture set "parts"), through
// Plover.Gannet as a client creates them, into a new workbook and into a copy of an existing
// one, each without and with ploverFlagInsertRows.
//
//   plover_parts_report OUTDIR TEMPLATE.xlsx EXISTING.xlsx
// writes OUTDIR/new-0.xlsx, new-insert.xlsx, existing-0.xlsx and existing-insert.xlsx, each
// with the report on the sheet "Report".
#include <cstdio>
#include <filesystem>
#include <string>

#include "automation/component.h"
#include "automation/error.h"
#include "automation/latebound.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/support/support.h"

namespace {

using automation::SafeArray;
using automation::String;
using automation::Variant;

Variant SalesTable() {
  SafeArray a(automation::VarType::Variant, {{1, 4}, {1, 3}});
  const char16_t* names[] = {u"Region", u"Product", u"Amount"};
  for (int32_t c = 1; c <= 3; ++c) a.Put({1, c}, Variant(String(names[c - 1])));
  const char16_t* regions[] = {u"North", u"North", u"South"};
  const char16_t* products[] = {u"Apples", u"Pears", u"Plums"};
  const double amounts[] = {120, 80, 45};
  for (int32_t r = 0; r < 3; ++r) {
    a.Put({r + 2, 1}, Variant(String(regions[r])));
    a.Put({r + 2, 2}, Variant(String(products[r])));
    a.Put({r + 2, 3}, Variant(amounts[r]));
  }
  return Variant(std::move(a));
}

void Report(const std::string& out, const std::string& templ, int32_t flags) {
  automation::LateBound gannet = automation::CreateLateBound(u"Plover.Gannet");
  gannet.Put(u"Flags", flags | plover::ploverFlagReportSave | plover::ploverFlagExcelQuitOnComplete);
  String names[4] = {String(u"Report"), String::FromUtf8(out), String(), String::FromUtf8(templ)};
  Variant data = SalesTable();
  gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(names, 0)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTDIR TEMPLATE.xlsx EXISTING.xlsx\n", argv[0]);
    return 2;
  }
  tarpan::test::ScopedRegistry registry;
  automation::ScopedUserLocale english("en_US");
  if (!tarpan::test::RegisterBuildComponents()) {
    std::fprintf(stderr, "cannot register the components of the build folder\n");
    return 1;
  }
  const std::string dir = argv[1];
  try {
    for (const char* book : {"new", "existing"})
      for (int32_t flags : {0, int32_t(plover::ploverFlagInsertRows)}) {
        const std::string out = dir + "/" + book + (flags ? "-insert" : "-0") + ".xlsx";
        if (std::string(book) == "existing") std::filesystem::copy_file(argv[3], out);
        Report(out, argv[2], flags);
      }
  } catch (const automation::AutomationError& e) {
    std::fprintf(stderr, "a report failed: %s\n", e.Description().ToUtf8().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
