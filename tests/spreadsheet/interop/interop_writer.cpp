// Writes the workbooks the LibreOffice interop check opens:
//   interop_writer OUTDIR TEMPLATE.xlsx
// report.xlsx  the template sheet copied into a new workbook and filled like a report;
// new.xlsx     a workbook built from nothing.
#include <cstdio>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"

using namespace spreadsheet;

namespace {

void report(const std::string& out, const std::string& templatePath) {
  auto tmpl = xlsx::load(templatePath);
  Workbook wb("Book1");
  Worksheet& ws = wb.copySheet(tmpl->sheet(0), 0);
  wb.deleteSheet(1);
  wb.renameSheet(ws, "Report");
  ws.setNumber(3, 3, 1000);      // C3: 1000 instead of 120.5
  ws.setFormula(3, 5, "C3*2");   // E3, no cached value
  ws.setFormula(4, 5, "D3+D4");  // shares computed from the total
  ws.setText(12, 1, "Grand total");
  ws.editRow(11).pageBreak = true;  // a second manual break, before row 11
  ws.editHeaderFooter().oddHeader = "&LTarpan 4.0&CSales&RPage &P";
  wb.setActiveSheet(0);
  ws.select(RangeRef::cell(1, 1), {1, 1});
  ws.setScrollPosition({1, 1});
  xlsx::save(wb, out + "/report.xlsx");
}

void fresh(const std::string& out) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  wb.renameSheet(ws, "Data");
  ws.setText(1, 1, "Name");
  ws.setText(1, 2, "Amount");
  const char* names[] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; ++i) {
    ws.setText(2 + i, 1, names[i]);
    ws.setNumber(2 + i, 2, 10.5 * (i + 1));
    ws.setOutlineLevel(2 + i, 1);
    ws.editRow(2 + i).hidden = true;
  }
  ws.editRow(5).collapsed = true;  // summary row of the collapsed group
  ws.setText(5, 1, "Total");
  ws.setFormula(5, 2, "SUM(B2:B4)");
  ws.setFormula(5, 3, "IF(B5>50,\"big\",\"small\")");
  ws.setBoolean(6, 1, true);
  ws.editRow(6).pageBreak = true;
  ws.setRowHeight(6, 30);
  ws.editHeaderFooter().oddHeader = "&LLeft text&CCenter text&RRight text";
  ws.editHeaderFooter().oddFooter = "&CPage &P of &N";
  xlsx::save(wb, out + "/new.xlsx");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: interop_writer OUTDIR TEMPLATE.xlsx\n");
    return 2;
  }
  try {
    report(argv[1], argv[2]);
    fresh(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "interop_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
