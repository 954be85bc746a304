// Writes the reports the LibreOffice check of sheet parts opens:
//   parts_writer OUTDIR TEMPLATE.xlsx EXISTING.xlsx
// new.xlsx       the template sheet copied into a new workbook as "Report", 2 rows inserted at 4;
// existing.xlsx  the same in place of the sheet "Report" of an existing workbook.
#include <cstdio>
#include <exception>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"

using namespace spreadsheet;

namespace {

void report(Workbook& wb, const Workbook& templ, const std::string& replaced, const std::string& out) {
  size_t at = *wb.indexOf(*wb.findSheet(replaced));
  Worksheet& copy = wb.copySheet(*templ.findSheet("Template"), at);
  wb.deleteSheet(at + 1);
  wb.renameSheet(copy, "Report");
  copy.insertRows(4, 2);
  wb.setActiveSheet(at);
  xlsx::save(wb, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: parts_writer OUTDIR TEMPLATE.xlsx EXISTING.xlsx\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    auto templ = xlsx::load(argv[2]);
    Workbook fresh("Book1");
    report(fresh, *templ, "Sheet1", dir + "/new.xlsx");
    auto existing = xlsx::load(argv[3]);
    report(*existing, *templ, "Report", dir + "/existing.xlsx");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "parts_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
