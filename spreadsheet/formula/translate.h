// Translating formula texts between A1 and R1C1 notation, and moving an A1 formula as a
// copy would. Formula texts are accepted with or without a leading "=" and come back in
// the same form. Only references change: spacing, strings, names, function names (known
// or not) and error values are copied byte for byte.
//
// A relative reference that would land outside the sheet becomes #REF! (a range with any
// corner outside becomes one #REF!); a sheet prefix in front of it is kept ("Data!#REF!").
//
//   ToR1C1("SUM(A1:A2)", 3, 1)        -> "SUM(R[-2]C:R[-1]C)"
//   ToA1("SUM(R[-2]C:R[-1]C)", 5, 2)  -> "SUM(B3:B4)"
//   ToA1("R[-1]C", 1, 1)              -> "#REF!"
//   Offset("A1+$A$1", 2, 1)           -> "B3+$A$1"
#pragma once

#include "spreadsheet/formula/reference.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace spreadsheet::formula {

/// The A1 formula of the cell at (row, column) in R1C1 notation. Throws FormulaError for
/// text that cannot be read, or that holds a name that R1C1 would read as a reference
/// (a name "RC" or "R1C1"); std::invalid_argument when (row, column) is off the sheet.
std::string ToR1C1(std::string_view a1Formula, std::int32_t row, std::int32_t column);
void ToR1C1(std::string_view a1Formula, std::int32_t row, std::int32_t column, std::string& out);

/// The R1C1 formula placed in the cell at (row, column), in A1 notation. Errors as ToR1C1
/// (a name such as "B2" that A1 would read as a reference is refused). The overload with
/// `out` reuses its buffer: no allocation once it is large enough.
std::string ToA1(std::string_view r1c1Formula, std::int32_t row, std::int32_t column);
void ToA1(std::string_view r1c1Formula, std::int32_t row, std::int32_t column, std::string& out);

/// The A1 formula as it reads after being copied dRow rows down and dColumn columns right
/// (negative: up/left): relative rows and columns move, absolute ones ($) stay. This is how
/// a shared formula of .xlsx is expanded from its master cell.
std::string Offset(std::string_view a1Formula, std::int32_t dRow, std::int32_t dColumn);

}  // namespace spreadsheet::formula
