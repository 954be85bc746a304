// Typed input: how a text put into a cell is read, in the user's locale, and the text that
// reads back to a given cell (the constant part of FormulaR1C1Local).
//
// Reading a text, in this order:
//  - empty: the cell becomes empty;
//  - a leading apostrophe: the rest, as text;
//  - a leading "=": a formula (its text handed back for the caller's notation);
//  - TRUE / FALSE (any case): a Boolean; an error literal such as "#N/A": an error value;
//  - a number: sign, digits with the locale's thousands separator in groups of three, the
//    locale's decimal separator, an exponent, a trailing percent sign; surrounding blanks;
//  - a date, a time, or a date and a time in the locale's order of day, month and year, with
//    the locale's date separator, "/" or "-" between the parts, ISO "yyyy-mm-dd", two-digit
//    years as 1930-2029, times "h:mm" or "h:mm:ss" with an optional AM / PM;
//  - anything else: the text as it stands.
// Numbers written with thousands separators, percent signs or exponents, dates and times
// carry a number format (a built-in format id) that a cell in the General format takes.
//
// Example:
//   TypedInputReader reader(automation::Locale("de_DE"));
//   TypedInput in = reader.Read(u"1.234,5");   // Number 1234.5, format 4 (#,##0.00)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/locale.h"
#include "spreadsheet/model/cell.h"
#include "spreadsheet/model/style.h"

namespace spreadsheet::app {

struct TypedInput {
  enum class Kind : uint8_t { Empty, Number, Text, Boolean, Error, Formula };
  Kind kind = Kind::Empty;
  double number = 0;
  bool boolean = false;
  ErrorValue error = ErrorValue::NA;
  std::u16string_view text;   // Text: the text without its apostrophe; Formula: all of it
  uint32_t numberFormat = 0;  // 0: leave the cell's format; else a built-in format id
};

// Built-in number format ids that typed input gives.
inline constexpr uint32_t kFormatThousands = 3;          // #,##0
inline constexpr uint32_t kFormatThousandsDecimals = 4;  // #,##0.00
inline constexpr uint32_t kFormatPercent = 9;            // 0%
inline constexpr uint32_t kFormatPercentDecimals = 10;   // 0.00%
inline constexpr uint32_t kFormatScientific = 11;        // 0.00E+00
inline constexpr uint32_t kFormatDate = 14;              // the short date
inline constexpr uint32_t kFormatTime = 20;              // h:mm
inline constexpr uint32_t kFormatTimeSeconds = 21;       // h:mm:ss
inline constexpr uint32_t kFormatDateTime = 22;          // short date h:mm
inline constexpr uint32_t kFormatText = 49;              // @

class TypedInputReader {
 public:
  explicit TypedInputReader(const automation::Locale& locale);

  /// Reads one text as typed into a cell. The result's text views into `text`.
  TypedInput Read(std::u16string_view text) const;

  /// The text that Read turns back into this number in a cell of this number format: a
  /// date or time in the locale's form for date formats, else the shortest exact number.
  std::u16string NumberText(double value, bool dateFormat) const;
  /// The text that Read turns back into this text (with an apostrophe when it must have one).
  std::u16string TextForText(std::u16string_view text) const;

 private:
  bool ReadNumber(std::u16string_view text, TypedInput& out) const;
  bool ReadDateTime(std::u16string_view text, TypedInput& out) const;

  char16_t decimal_;
  char16_t thousands_;
  char16_t dateSeparator_;
  char16_t timeSeparator_;
  automation::DateOrder order_;
};

/// True when a number format code shows a date or a time (d, m, y, h, s outside quotes and
/// brackets; elapsed-time codes such as [h] count too).
bool IsDateFormatCode(std::string_view code);
/// The same for a format id of a style table (built-in ids 14-22 and 45-47 are dates).
bool IsDateFormat(const StyleSheet& styles, uint32_t numFmtId);

/// Date serial (days since 1899-12-30) of a calendar day; false when the day does not exist
/// or lies outside the years 1900-9999.
bool DateSerial(int year, int month, int day, double* serial);

}  // namespace spreadsheet::app
