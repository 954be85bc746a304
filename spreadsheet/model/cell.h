// One cell of a worksheet: 16 bytes, kept in column order inside its row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/model/reference.h"
#include "spreadsheet/model/string_pool.h"

namespace spreadsheet {

enum class CellType : uint8_t { Empty, Number, Text, Boolean, Error, Formula };

enum class ErrorValue : uint8_t { Null, Div0, Value, Ref, Name, Num, NA, GettingData };

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA".
std::string_view errorText(ErrorValue e);
std::optional<ErrorValue> parseErrorText(std::string_view text);

// A cell. `Empty` cells exist only to carry a style. A text cell holds an id of the workbook's
// StringPool; a formula cell the index of a Formula in its worksheet's formula table.
struct Cell {
  uint16_t col = 0;  // 1-based column
  CellType type = CellType::Empty;
  uint8_t small = 0;   // Boolean: 0/1; Error: ErrorValue
  uint32_t style = 0;  // index into StyleSheet::cellXfs
  union {
    double number;
    StringId text;
    uint32_t formula;
  };
  Cell() : number(0) {}

  bool boolean() const { return small != 0; }
  ErrorValue error() const { return static_cast<ErrorValue>(small); }
};
static_assert(sizeof(Cell) == 16);

// The result a formula had when the file was saved (or that a calculation stored).
struct CachedValue {
  enum class Type : uint8_t { None, Number, Text, Boolean, Error };
  Type type = Type::None;
  bool boolean = false;
  ErrorValue error = ErrorValue::NA;
  double number = 0;
  std::string text;
  friend bool operator==(const CachedValue&, const CachedValue&) = default;
};

struct Formula {
  enum class Kind : uint8_t { Normal, Array, DataTable };
  std::string text;  // A1 notation, without the leading '='
  CachedValue cached;
  Kind kind = Kind::Normal;
  RangeRef arrayRef;            // Array and DataTable: the cells the formula spans (anchor first)
  std::string extraAttributes;  // DataTable and other <f> attributes, as written (` dt2D="1"`)
  // Attributes of the formula's cell the model does not read, as written (` cm="1"` marks a
  // dynamic-array formula, ` vm="1"` a rich value, both in the workbook's metadata part, so
  // meaningful only in the workbook the formula was read from; ` ph="1"` the phonetic guide).
  std::string cellAttributes;
  friend bool operator==(const Formula&, const Formula&) = default;
};

// A cell's content detached from any workbook, for copying and for callers that want a value.
struct CellValue {
  CellType type = CellType::Empty;
  double number = 0;
  bool boolean = false;
  ErrorValue error = ErrorValue::NA;
  std::string text;    // Text: the plain text; Formula: the A1 formula text
  CachedValue cached;  // Formula only
};

}  // namespace spreadsheet
