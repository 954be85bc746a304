// Column widths as .xlsx stores them (a number of characters of the workbook's default
// font, padding included) in screen pixels, by the rule spreadsheet programs share:
//
//   pixels = trunc(((256 * width + trunc(128 / maxDigitWidth)) / 256) * maxDigitWidth)
//
//   ColumnWidthPx(9.140625, 7) -> 64   (the default column of a Calibri 11 workbook)
#pragma once

namespace spreadsheet::text {

/// `width` in characters as stored in .xlsx (>= 0), `maxDigitWidthPx` as
/// TextMeasurer::MaxDigitWidthPx gives it for the default font (> 0). Returns whole pixels.
/// Throws std::invalid_argument for a negative width or a maximum digit width <= 0.
double ColumnWidthPx(double width, double maxDigitWidthPx);

}  // namespace spreadsheet::text
