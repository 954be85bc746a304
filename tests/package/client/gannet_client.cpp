// A client of the installed report engine: creates Plover.Gannet through the registry and writes
// a sales report from a small table into REPORT.xlsx, using the sales example's template.
//
//   gannet_client TEMPLATE.xlsx REPORT.xlsx
#include <cstdio>

#include "automation/component.h"
#include "automation/error.h"
#include "automation/latebound.h"
#include "automation/safearray.h"
#include "engine/plover.h"

namespace {

using automation::SafeArray;
using automation::String;
using automation::Variant;

// Region, Product, Amount: a name row and three records.
Variant SalesTable() {
  const char16_t* names[] = {u"Region", u"Product", u"Amount"};
  const char16_t* regions[] = {u"South", u"North", u"North"};
  const char16_t* products[] = {u"Grinder", u"Kettle", u"Scale"};
  const double amounts[] = {349.5, 59, 24.9};
  SafeArray a(automation::VarType::Variant, {{1, 4}, {1, 3}});
  for (int32_t c = 1; c <= 3; ++c) a.Put({1, c}, Variant(String(names[c - 1])));
  for (int32_t r = 2; r <= 4; ++r) {
    a.Put({r, 1}, Variant(String(regions[r - 2])));
    a.Put({r, 2}, Variant(String(products[r - 2])));
    a.Put({r, 3}, Variant(amounts[r - 2]));
  }
  return Variant(std::move(a));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE.xlsx REPORT.xlsx\n", argv[0]);
    return 2;
  }
  try {
    automation::LateBound gannet = automation::CreateLateBound(u"Plover.Gannet");
    gannet.Put(u"Flags", plover::ploverFlagReportSave | plover::ploverFlagExcelQuitOnComplete);
    String files[4] = {String(u"Sales"), String::FromUtf8(argv[2]), String(u"Sales"),
                       String::FromUtf8(argv[1])};
    Variant data = SalesTable();
    gannet.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(files, 0)));
  } catch (const automation::AutomationError& e) {
    std::fprintf(stderr, "the report failed: %s\n", e.Description().ToUtf8().c_str());
    return 1;
  }
  std::printf("%s\n", argv[2]);
  return 0;
}
