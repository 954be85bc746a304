// Cell references as the formula tokenizer reads them: a cell, an area, whole rows or whole
// columns, with an absolute/relative flag per coordinate. Coordinates are always sheet
// positions (1-based), whatever the notation the reference was written in; a relative R1C1
// reference read against a cell near the edge may resolve outside the sheet, which
// IsOnSheet reports and which prints as #REF!.
#pragma once

#include <cstdint>

namespace spreadsheet::formula {

inline constexpr std::int32_t kMaxRows = 1'048'576;
inline constexpr std::int32_t kMaxColumns = 16'384;

/// The cell a formula belongs to: relative R1C1 references are counted from it.
struct CellPosition {
  std::int32_t row = 1;
  std::int32_t column = 1;
};

/// One corner of a reference. For whole rows only row/rowAbsolute are meaningful, for whole
/// columns only column/columnAbsolute.
struct ReferencePart {
  std::int32_t row = 0;
  std::int32_t column = 0;
  bool rowAbsolute = false;
  bool columnAbsolute = false;

  friend bool operator==(const ReferencePart&, const ReferencePart&) = default;
};

enum class ReferenceShape : std::uint8_t {
  Cell,     ///< A1, $B$2, R1C1, R[-1]C
  Area,     ///< A1:B2, R1C1:R[2]C[2]
  Rows,     ///< 1:3, R1, R[1]:R[2]
  Columns,  ///< A:C, C2, C:C[1]
  Invalid,  ///< #REF! after a sheet name, as in Sheet1!#REF!
};

/// A reference's geometry. For Cell, `last` equals `first`.
struct Reference {
  ReferenceShape shape = ReferenceShape::Cell;
  ReferencePart first;
  ReferencePart last;
};

/// True when every coordinate the shape uses lies on the sheet (Invalid is never on it).
bool IsOnSheet(const Reference& reference);

}  // namespace spreadsheet::formula
