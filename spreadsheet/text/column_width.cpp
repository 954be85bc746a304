// Column width conversion.
#include "spreadsheet/text/column_width.h"

#include <cmath>
#include <stdexcept>

namespace spreadsheet::text {

// Rejects unusable input, then converts in 1/256ths of a character.
double ColumnWidthPx(double width, double maxDigitWidthPx) {
  // The negated comparisons also catch NaN.
  if (!(width >= 0) || !(maxDigitWidthPx > 0) || !std::isfinite(width) || !std::isfinite(maxDigitWidthPx))
    throw std::invalid_argument("column width needs a width >= 0 and a maximum digit width > 0");
  // For 9.140625 and 7: padding 18, (2340 + 18) / 256 * 7 = 64.48, cut to 64.
  const double padding = std::trunc(128 / maxDigitWidthPx);
  return std::trunc((256 * width + padding) / 256 * maxDigitWidthPx);
}

}  // namespace spreadsheet::text
