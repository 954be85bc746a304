// Adjusting A1 formula texts when whole rows are inserted into a sheet.
#pragma once

#include "spreadsheet/formula/reference.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace spreadsheet::formula {

/// The A1 formula (of a cell on `formulaSheet`) after `count` rows were inserted above row
/// `firstRow` of `targetSheet`. References into the target sheet (unqualified ones count as
/// `formulaSheet`'s) move down by `count` where they are at or below `firstRow`; a range
/// that starts above `firstRow` and ends at or below it grows. Whole columns, references to
/// other sheets, to other workbooks ("[1]Sheet1!A1") and to several sheets
/// ("Sheet1:Sheet3!A1") do not change. A cell pushed past the last row becomes #REF!; a
/// range keeps its cells that remain on the sheet. Sheet names compare as SameSheetName.
///
/// The caller moves the formula's own cell: when it is on the target sheet at or below
/// `firstRow` it now sits `count` rows lower. Nothing in the text needs to change for that,
/// because A1 text names cells by position; relative references stay right for the new place.
/// Call this for the formulas of every sheet of the workbook (of the moved cells too), and
/// for defined names with an empty `formulaSheet` (their references all name a sheet).
///
///   ShiftForInsertedRows("SUM(A1:A5)+Data!B7", "Data", "Data", 3, 2) -> "SUM(A1:A7)+Data!B9"
///
/// Throws std::invalid_argument unless 1 <= firstRow <= kMaxRows and 0 <= count <= kMaxRows;
/// FormulaError for text that cannot be read.
std::string ShiftForInsertedRows(std::string_view a1Formula, std::string_view formulaSheet,
                                 std::string_view targetSheet, std::int32_t firstRow, std::int32_t count);

}  // namespace spreadsheet::formula
