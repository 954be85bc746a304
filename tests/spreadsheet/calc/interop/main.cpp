// Loads a workbook, evaluates its formulas and saves it with the cached values: the half of
// the LibreOffice comparison that our evaluator does.
//
//   calc_recalculate IN.xlsx OUT.xlsx
#include <cstdio>
#include <exception>

#include "spreadsheet/calc/calculator.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/xlsx/xlsx.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.xlsx OUT.xlsx\n", argv[0]);
    return 2;
  }
  try {
    auto book = spreadsheet::xlsx::load(argv[1]);
    spreadsheet::calc::CalculationResult r = spreadsheet::calc::Calculate(*book);
    spreadsheet::xlsx::save(*book, argv[2]);
    std::printf("%zu formulas: %zu computed, %zu circular, %zu not computable\n", r.formulas, r.computed,
                r.circular, r.notComputable);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
