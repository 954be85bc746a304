// Makes the report of the LibreOffice interop check: a three-level sales report with totals,
// collapsed product rows, page breaks and a protected sheet, saved as an .xlsx file, through
// Plover.Gannet as a client creates it (components registered from the build folder).
//
//   plover_interop_report REPORT.xlsx TEMPLATE.xlsx
#include <cstdio>
#include <vector>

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

struct Sale {
  const char16_t* region;
  const char16_t* product;
  double amount;
};

// Unsorted on purpose: the report orders regions and products.
const Sale kSales[] = {
    {u"South", u"Pears", 7.5},   {u"North", u"Apples", 10}, {u"East", u"Plums", 3},
    {u"North", u"Cherries", 20}, {u"South", u"Figs", 2.5},
};

Variant SalesTable() {
  const uint32_t rows = sizeof kSales / sizeof kSales[0] + 1;
  SafeArray a(automation::VarType::Variant, {{1, rows}, {1, 3}});
  a.Put({1, 1}, Variant(String(u"Region")));
  a.Put({1, 2}, Variant(String(u"Product")));
  a.Put({1, 3}, Variant(String(u"Amount")));
  int32_t r = 2;
  for (const Sale& s : kSales) {
    a.Put({r, 1}, Variant(String(s.region)));
    a.Put({r, 2}, Variant(String(s.product)));
    a.Put({r, 3}, Variant(s.amount));
    ++r;
  }
  return Variant(std::move(a));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s REPORT.xlsx TEMPLATE.xlsx\n", argv[0]);
    return 2;
  }
  tarpan::test::ScopedRegistry registry;
  automation::ScopedUserLocale english("en_US");
  if (!tarpan::test::RegisterBuildComponents()) {
    std::fprintf(stderr, "cannot register the components of the build folder\n");
    return 1;
  }
  try {
    automation::LateBound gannet = automation::CreateLateBound(u"Plover.Gannet");
    gannet.Put(u"Flags", plover::ploverFlagPageBreaks | plover::ploverFlagReportProtect |
                             plover::ploverFlagReportSave | plover::ploverFlagExcelQuitOnComplete);
    String names[4] = {String(u"Report"), String::FromUtf8(argv[1]), String(u"Sales"),
                       String::FromUtf8(argv[2])};
    Variant data = SalesTable();
    gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(names, 0)));
  } catch (const automation::AutomationError& e) {
    std::fprintf(stderr, "the report failed: %s\n", e.Description().ToUtf8().c_str());
    return 1;
  }
  return 0;
}
