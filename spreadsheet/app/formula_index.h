// FormulaIndex: the formulas of one workbook filed under the last row their references reach,
// so that inserting rows rewrites only the formulas that can change.
//
// Invariants:
//  - Every formula cell whose text the application wrote, copied or loaded has an entry
//    (sheet, formula slot) under the highest row any of its cell references names (references
//    to whole columns do not count: row insertion leaves them alone). A formula with no cell
//    references has none.
//  - An entry may go stale (its slot freed or reused by another formula); stale entries are
//    harmless: a reused slot's formula has its own entry, and a freed slot has no text.
//  - Inserting rows at row r touches only entries filed at r or below it, so a report that
//    inserts bands above a few total rows pays for those rows only, not for the whole sheet.
//
// Example:
//   index.AddCell(sheet, 5, 2);              // after writing =SUM(B2:B4) into B5
//   index.InsertRows(sheet, 3, 2);           // rows 3-4 inserted; B7 now reads =SUM(B2:B6)
#pragma once

#include <cstdint>
#include <map>

#include "spreadsheet/model/workbook.h"

namespace spreadsheet::app {

class FormulaIndex {
 public:
  /// Files the formula of cell (row, col) of `sheet`, if it holds one.
  void AddCell(Worksheet& sheet, int row, int col);
  /// Files every formula of `sheet` (or of every sheet of `book`).
  void AddSheet(Worksheet& sheet);
  void AddBook(Workbook& book);
  /// Drops the entries of a sheet that is about to be deleted.
  void ForgetSheet(const Worksheet& sheet);

  /// Inserts `count` rows above row `row` of `sheet` (model rows, merged ranges and row
  /// properties move) and rewrites every formula of the sheet's workbook that refers to the
  /// moved rows.
  void InsertRows(Worksheet& sheet, int row, int count);

 private:
  struct Entry {
    Worksheet* sheet;
    uint32_t slot;
  };
  void File(Worksheet& sheet, uint32_t slot, const std::string& text);
  std::multimap<int, Entry> entries_;  // by the last referenced row
};

}  // namespace spreadsheet::app
