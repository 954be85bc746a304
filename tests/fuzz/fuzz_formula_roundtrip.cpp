// fuzz-libs: spreadsheet_formula
// Any text that reads as an A1 formula must survive A1 -> R1C1 -> A1 stably: the second
// round trip gives exactly the texts of the first. The other rewriters must not crash.
// The first input byte picks the formula's cell, the rest is the formula.
#include "spreadsheet/formula/cell_references.h"
#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/insert_rows.h"
#include "spreadsheet/formula/translate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace spreadsheet::formula;

namespace {

constexpr CellPosition kCells[] = {{1, 1}, {2, 3}, {kMaxRows, kMaxColumns}, {500, 200}};

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void ExerciseRewriters(std::string_view text, CellPosition cell) {
  try {
    ShiftForInsertedRows(text, "Data", "data", cell.row, 3);
    Offset(text, 3 - cell.row, 1 - cell.column);
    CellReferences(text);
    ToA1(text, cell.row, cell.column);
  } catch (const FormulaError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CellPosition cell = kCells[data[0] % std::size(kCells)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  ExerciseRewriters(text, cell);

  std::string r1c1;
  try {
    r1c1 = ToR1C1(text, cell.row, cell.column);
  } catch (const FormulaError&) {
    return 0;  // not a readable A1 formula
  }
  try {
    const std::string a1 = ToA1(r1c1, cell.row, cell.column);
    const std::string r1c1Again = ToR1C1(a1, cell.row, cell.column);
    const std::string a1Again = ToA1(r1c1Again, cell.row, cell.column);
    Check(r1c1Again == r1c1, "R1C1 text changed on the second round", text);
    Check(a1Again == a1, "A1 text changed on the second round", text);
  } catch (const FormulaError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Check(false, "a translated formula could not be read back", text);
  }
  return 0;
}
