// Makes the report of the formula interop check: one record row per product with template
// formulas (amount times price, a text by amount, a share of the column's total) and a total
// under the inserted rows, through Plover.Gannet with inserted rows, saved as .xlsx.
//
//   plover_formula_report REPORT.xlsx TEMPLATE.xlsx
#include <cstdio>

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

struct Line {
  const char16_t* product;
  double amount;
  double price;
};

const Line kLines[] = {
    {u"Pears", 7.5, 1.2}, {u"Apples", 10, 0.35}, {u"Plums", 3, 2.05},
    {u"Figs", 2.5, 3.1},  {u"Kiwis", 12, 0.1},
};

Variant Lines() {
  const uint32_t rows = sizeof kLines / sizeof kLines[0] + 1;
  SafeArray a(automation::VarType::Variant, {{1, rows}, {1, 3}});
  a.Put({1, 1}, Variant(String(u"Product")));
  a.Put({1, 2}, Variant(String(u"Amount")));
  a.Put({1, 3}, Variant(String(u"Price")));
  int32_t r = 2;
  for (const Line& l : kLines) {
    a.Put({r, 1}, Variant(String(l.product)));
    a.Put({r, 2}, Variant(l.amount));
    a.Put({r, 3}, Variant(l.price));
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
    gannet.Put(u"Flags", plover::ploverFlagInsertRows | plover::ploverFlagReportSave |
                             plover::ploverFlagExcelQuitOnComplete);
    String names[4] = {String(u"Report"), String::FromUtf8(argv[1]), String(u"Lines"),
                       String::FromUtf8(argv[2])};
    Variant data = Lines();
    gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(names, 0)));
  } catch (const automation::AutomationError& e) {
    std::fprintf(stderr, "the report failed: %s\n", e.Description().ToUtf8().c_str());
    return 1;
  }
  return 0;
}
