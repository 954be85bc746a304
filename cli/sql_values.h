// The values of a query's cells as the report takes them, made from the texts and numbers the
// database clients hand over.
//
//   integer            Integer (I4) when it fits, else Double up to 2^53, else its text
//   numeric / decimal  Currency (exact) up to four decimals and +-922,337,203,685,477, else the
//                      nearest Double; NaN and infinities as text
//   float              Double
//   date, timestamp    Date (days since 1899-12-30, the time as the fraction); dates outside the
//                      years 100 to 9999 as text
//   time               Date holding only the fraction of the day
//   NULL               Null (written as an empty cell)
//
// Example:
//   Variant a = DecimalValue("12.50");              // Currency 12.5
//   Variant b = DateValueOfText("2024-03-01 12:00"); // Date 45352.5
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "automation/variant.h"

namespace tarpan::cli {

/// An integer: I4, or R8 when |value| <= 2^53, or its decimal text.
automation::Variant IntegerValue(int64_t value);
/// An integer's text ("-42"); the text itself when it is no 64-bit integer.
automation::Variant IntegerValueOfText(std::string_view text);
/// A decimal text ("-12.3400", "1e3"): Currency when exact, else the nearest Double; the text
/// when it is no number.
automation::Variant DecimalValue(std::string_view text);
/// A Double's text ("1.5", "-2e-7"); "NaN", "Infinity" and "-Infinity" stay texts.
automation::Variant DoubleValueOfText(std::string_view text);

/// The date serial of an ISO 8601 date, date and time, or time of day:
/// "2024-03-01", "2024-03-01 13:45:10.25", "2024-03-01T13:45:10+01", "13:45:10". A zone
/// suffix (Z, +01, -05:30) is ignored: the time is taken as written. nullopt otherwise.
std::optional<double> DateSerialOfText(std::string_view text);
/// Date when the text is a date (DateSerialOfText), else the text.
automation::Variant DateValueOfText(std::string_view text);

/// A UTF-8 text as a String.
automation::Variant TextValue(std::string_view text);

}  // namespace tarpan::cli
