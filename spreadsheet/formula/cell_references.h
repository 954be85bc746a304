// The cell areas an A1 formula refers to, for evaluation and dependency tracking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet::formula {

/// A rectangle of cells, corners ordered (first <= last). Whole rows span every column,
/// whole columns every row.
struct CellArea {
  std::string sheet;  ///< as SheetNameOfPrefix gives it; empty: the formula's own sheet
  std::int32_t firstRow = 1;
  std::int32_t firstColumn = 1;
  std::int32_t lastRow = 1;
  std::int32_t lastColumn = 1;

  friend bool operator==(const CellArea&, const CellArea&) = default;
};

/// Every reference of the formula in text order (repeats kept); #REF! references (also
/// #REF!A1, into a deleted sheet), names and structured references are not listed. Throws FormulaError for
/// unreadable text.
///
///   CellReferences("SUM(B2:A1)*Data!C:C") -> {"", 1,1, 2,2}, {"Data", 1,3, 1048576,3}
std::vector<CellArea> CellReferences(std::string_view a1Formula);

}  // namespace spreadsheet::formula
