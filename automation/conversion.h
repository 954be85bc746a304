// Conversions between variant types, in a locale (the user's by default), as automation clients
// expect them.
//
// Rules:
//  - To text: numbers with at most 15 significant digits (7 for single precision), the locale's
//    decimal separator, no thousands separators, scientific from 1E+15 and below 1E-04
//    ("1.5E-07", "1E+15"); currency with up to 4 decimals; dates in the locale's short date form
//    with a four-digit year, followed by the time when it is not midnight (a date of day 0
//    shows the time only); Booleans "True" / "False"; Empty is ""; Null, errors and arrays are
//    a type mismatch.
//  - From text: the locale's number form (sign, decimal separator, thousands separators between
//    groups of the locale's size, exponent; surrounding blanks ignored; the whole text must be
//    used), and for dates the locale's short date form (two- or four-digit year; two-digit years
//    read as 1930 to 2029), optionally with a time, ISO yyyy-mm-dd, or a time alone.
//  - To integers: rounding half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2); out of range gives
//    DISP_E_OVERFLOW; Empty is 0; True is -1; Null and non-numeric texts are DISP_E_TYPEMISMATCH.
//  - To Boolean: 0 is False, any other number True; the texts "True"/"False" (any case) and
//    numeric texts.
//  - References are followed: a ByRef variant converts as its referenced value. An object
//    converts as its default member (DISPID_VALUE); an object without one is a type mismatch.
//
// Example:
//   Variant out;
//   ChangeType(Variant(String(u"1,5")), VarType::R8, &out);   // 1.5 in de_DE, mismatch in en_US
#pragma once

#include <string_view>

#include "automation/export.h"
#include "automation/hresult.h"
#include "automation/locale.h"
#include "automation/variant.h"

namespace automation {

/// Converts `in` to type `to` (a base type; VarType::Variant copies the referenced value, Empty
/// clears). Error converts only from Error, Null only from Null, Object and Unknown only from
/// objects. Array and ByRef targets and unknown types give DISP_E_BADVARTYPE. `out` is left
/// unchanged on failure and may be `&in`.
AUTOMATION_API HRESULT ChangeType(const Variant& in, VarType to, Variant* out,
                                  const Locale& locale = Locale::User());

AUTOMATION_API HRESULT ToInt32(const Variant& in, int32_t* out, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT ToInt16(const Variant& in, int16_t* out, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT ToDouble(const Variant& in, double* out, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT ToBool(const Variant& in, bool* out, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT ToText(const Variant& in, String* out, const Locale& locale = Locale::User());

/// The numeric test of automation clients: a number, Boolean, currency, date or Empty, or a
/// text that TextToNumber reads in the locale. Null, errors, objects and arrays are not.
AUTOMATION_API bool IsNumeric(const Variant& v, const Locale& locale = Locale::User());

/// Number <-> text in a locale (see the rules above). TextToNumber fails with
/// DISP_E_TYPEMISMATCH unless the whole text (less surrounding blanks) is a number, and with
/// DISP_E_OVERFLOW beyond the range of a double.
///   NumberToText(1234.5, Locale("de_DE"))  -> "1234,5"
AUTOMATION_API String NumberToText(double value, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT TextToNumber(std::u16string_view text, double* out,
                                    const Locale& locale = Locale::User());
/// Date serial (days since 1899-12-30; for negative serials the fraction counts forward from
/// the day) <-> text in the locale's short date and time forms. Dates outside the years 100 to
/// 9999 give DISP_E_OVERFLOW; a text that is no date in the locale DISP_E_TYPEMISMATCH.
///   DateToText(38777.75, &s, Locale("en_US"))  -> "3/1/2006 6:00:00 PM"
AUTOMATION_API HRESULT DateToText(double serial, String* out, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT TextToDate(std::u16string_view text, double* out,
                                  const Locale& locale = Locale::User());

/// Variant addition with promotion: Empty counts as 0 (Empty + Empty is the 16-bit 0); two
/// integers that overflow their type promote to the next wider one (UI1 -> I2 -> I4 -> R8);
/// Booleans add as 16-bit integers; an integer plus a double gives a double; a numeric text
/// added to a number gives a double (a non-numeric one DISP_E_TYPEMISMATCH); two texts, or a
/// text and Empty, concatenate; Null propagates; a date plus a number is a date; currency stays
/// currency. Results beyond the type's range give DISP_E_OVERFLOW.
AUTOMATION_API HRESULT Add(const Variant& a, const Variant& b, Variant* out,
                           const Locale& locale = Locale::User());

}  // namespace automation
