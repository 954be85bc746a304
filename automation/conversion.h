// Conversions between variant types, in the user's locale, as automation clients expect them.
//
// Rules:
//  - To text: numbers with at most 15 significant digits and the locale's decimal separator,
//    no thousands separators; dates in the locale's short date form, with the time when it is
//    not midnight (a date of 0 with a time shows the time only); Booleans "True" / "False";
//    Null is a type mismatch; Empty is "".
//  - From text: the locale's number form (sign, decimal and thousands separators, exponent,
//    surrounding spaces), then for dates the locale's usual date and time forms; otherwise a
//    type mismatch.
//  - To integers: rounding half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2); out of range gives
//    DISP_E_OVERFLOW; Empty is 0; Null and non-numeric texts are DISP_E_TYPEMISMATCH.
//  - To Boolean: 0 is False, any other number True; the texts "True"/"False" (any case) and
//    numeric texts.
//  - References are followed: a ByRef variant converts as its referenced value.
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

/// Converts `in` to type `to` (a base type, not Array or ByRef; VarType::Variant copies).
AUTOMATION_API HRESULT ChangeType(const Variant& in, VarType to, Variant* out,
                                  const Locale& locale = Locale::User());

AUTOMATION_API HRESULT ToInt32(const Variant& in, int32_t* out);
AUTOMATION_API HRESULT ToInt16(const Variant& in, int16_t* out);
AUTOMATION_API HRESULT ToDouble(const Variant& in, double* out);
AUTOMATION_API HRESULT ToBool(const Variant& in, bool* out);
AUTOMATION_API HRESULT ToText(const Variant& in, String* out);

/// The numeric test of automation clients: a number (or Boolean, currency, date), Empty, or a
/// text that reads as a number in the user's locale.
AUTOMATION_API bool IsNumeric(const Variant& v);

/// Number <-> text in a locale (see the rules above). TextToNumber fails with
/// DISP_E_TYPEMISMATCH unless the whole text (less surrounding spaces) is a number.
AUTOMATION_API String NumberToText(double value, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT TextToNumber(std::u16string_view text, double* out,
                                    const Locale& locale = Locale::User());
/// Date serial (days since 1899-12-30) <-> text in the locale's short date and time forms.
AUTOMATION_API String DateToText(double serial, const Locale& locale = Locale::User());
AUTOMATION_API HRESULT TextToDate(std::u16string_view text, double* out,
                                  const Locale& locale = Locale::User());

/// Variant addition with promotion: Empty counts as 0; two integers that overflow their type
/// promote to the next wider one (I2 -> I4 -> R8); an integer plus a double gives a double;
/// a numeric text added to a number gives a number; two texts concatenate; Null propagates;
/// a date plus a number is a date.
AUTOMATION_API HRESULT Add(const Variant& a, const Variant& b, Variant* out);

}  // namespace automation
