// Key texts: the sortable text under which a group or record is filed.
//
// Dates become "yyyy/mm/dd hh:nn:ss" with the locale's date and time separators; numbers
// (numbers, or texts that read as plain decimal numbers with the locale's separator) have
// their integer part shifted by KeyNumberOffset so that, below 4.5 x 10^12 in magnitude, the
// texts compare in numeric order; every other value gives its plain text.
//
// Example (decimal separator "."):
//   KeyText(Variant(7)).value == u"5500000000007";  KeyText(String(u"-12.25")).value == u"5499999999987.75"
#pragma once

#include "engine/state.h"

namespace plover {

constexpr double KeyNumberOffset = 5500000000000.0;

/// True when `text` is a plain decimal number text (optional "-", at most 15 integer digits,
/// the locale's decimal separator at most once and not last, an optional exponent part
/// "E+dd"). Sets `hasExponent` when it ends with an exponent part. A sign and an exponent
/// alone ("E+12") is no number text.
bool IsNumberText(const String& text, bool& hasExponent);

/// Replaces a number text by its shifted form; leaves other texts unchanged.
void NumberKeyText(String& text);

/// The key text of one data value, or the failure of a value without a text form.
Result<String> KeyText(const Variant& value);

}  // namespace plover
