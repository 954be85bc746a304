// Internal: numbers to and from text with explicit separators. Independent of the C library's
// locale (which a host may change at any time): digits go through std::to_chars/from_chars.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/hresult.h"
#include "automation/locale.h"
#include "automation/string.h"

namespace automation {

struct NumberSymbols {
  char16_t decimal = u'.';
  char16_t grouping = u',';    // 0: none accepted
  int groupSize = 3;           // the group before the decimal separator
  int secondaryGroupSize = 3;  // the groups before that one (2 in en_IN)
};

NumberSymbols SymbolsOf(const Locale& locale);

/// At most `significantDigits` digits, trailing zeros dropped, scientific ("1.5E-07", "1E+15")
/// when the exponent is below -4 or at least `significantDigits`.
String FormatDouble(double value, int significantDigits, char16_t decimal);
String FormatInteger(int64_t value);
/// A currency value scaled by 10,000, with up to 4 decimals ("12.5", "-0.0001").
String FormatCurrency(int64_t scaled, char16_t decimal);
/// Reads the whole text (less surrounding blanks) as a number; see conversion.h.
HRESULT ParseNumber(std::u16string_view text, const NumberSymbols& symbols, double* out);

}  // namespace automation
