// The values a formula computes with: numbers, texts, booleans, error values, empty cells,
// missing arguments, references to cell areas and arrays. A Value is cheap to copy for the
// scalar kinds; references keep one area inline and arrays share their elements.
//
// Invariants: an Area's corners are ordered (row1 <= row2, col1 <= col2) and lie on the
// sheet; a Reference value holds at least one area; an Array holds rows * cols elements, all
// of them scalars (never a Reference or an Array).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/cell.h"

namespace spreadsheet::calc {

/// A rectangle of cells on one sheet of the workbook (`sheet` is the 0-based sheet index).
struct Area {
  int32_t sheet = 0;
  int32_t row1 = 1, col1 = 1, row2 = 1, col2 = 1;
  int64_t CellCount() const { return int64_t(row2 - row1 + 1) * (col2 - col1 + 1); }
  bool Contains(int32_t s, int32_t r, int32_t c) const {
    return s == sheet && r >= row1 && r <= row2 && c >= col1 && c <= col2;
  }
  friend bool operator==(const Area&, const Area&) = default;
};

enum class Kind : uint8_t { Empty, Missing, Number, Text, Boolean, Error, Reference, Array };

struct Array;

struct Value {
  Kind kind = Kind::Empty;
  bool boolean = false;
  ErrorValue error = ErrorValue::NA;
  double number = 0;
  std::string text;
  Area area;                                      ///< Reference: the first (often only) area
  std::shared_ptr<const std::vector<Area>> more;  ///< Reference: further areas of a union
  std::shared_ptr<const Array> array;             ///< Array

  static Value Number(double n) {
    Value v;
    v.kind = Kind::Number;
    v.number = n;
    return v;
  }
  static Value Text(std::string s) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(s);
    return v;
  }
  static Value Boolean(bool b) {
    Value v;
    v.kind = Kind::Boolean;
    v.boolean = b;
    return v;
  }
  static Value Error(ErrorValue e) {
    Value v;
    v.kind = Kind::Error;
    v.error = e;
    return v;
  }
  static Value Missing() {
    Value v;
    v.kind = Kind::Missing;
    return v;
  }
  static Value Ref(const Area& a) {
    Value v;
    v.kind = Kind::Reference;
    v.area = a;
    return v;
  }

  bool IsError() const { return kind == Kind::Error; }
  bool IsScalar() const { return kind != Kind::Reference && kind != Kind::Array; }
  /// The areas of a Reference (the inline one first).
  std::vector<Area> Areas() const;
};

/// A two-dimensional block of scalars, row by row.
struct Array {
  int32_t rows = 0, cols = 0;
  std::vector<Value> values;
  const Value& At(int32_t r, int32_t c) const { return values[size_t(r) * size_t(cols) + size_t(c)]; }
};

Value MakeArray(int32_t rows, int32_t cols, std::vector<Value> values);

/// The longest text a cell holds (in characters); a longer result is #VALUE!.
inline constexpr size_t kMaxTextLength = 32767;

/// A text result, or #VALUE! when it is longer than kMaxTextLength characters.
Value TextResult(std::string s);

/// A number as spreadsheet programs turn it into text in a formula ("General"): up to 15
/// significant digits, scientific notation for very large or very small magnitudes.
std::string NumberToText(double n);

/// A text read as a number the way formulas convert texts: blanks around, a sign, digits with
/// optional thousands separators, decimals, an exponent, a trailing "%", an ISO date
/// (2024-01-31) or a time (12:30, 12:30:15). False when the text is no number.
bool TextToNumber(std::string_view text, double& out);

/// Scalar conversions. Each returns false and sets `error` when the value cannot convert
/// (an error value passes itself on; a text that is no number gives #VALUE!).
bool ToNumber(const Value& v, double& out, ErrorValue& error);
bool ToBoolean(const Value& v, bool& out, ErrorValue& error);
bool ToText(const Value& v, std::string& out, ErrorValue& error);

/// Compares two scalars as the comparison operators do: numbers < texts < booleans, texts
/// without regard to case, an empty value as 0, "" or FALSE by the other side's kind.
/// Returns <0, 0 or >0.
int CompareScalars(const Value& a, const Value& b);

/// ASCII case folding for comparisons of texts.
std::string FoldCase(std::string_view s);

}  // namespace spreadsheet::calc
