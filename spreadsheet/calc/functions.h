// The function table of the evaluator and the context a function reads the workbook through.
// Functions receive their arguments as evaluated values: references stay references (so
// SUM can walk an area and ROW can read its position), everything else is a scalar or an
// array. A function never throws for bad arguments: it returns an error value.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "spreadsheet/calc/value.h"

namespace spreadsheet {
class Workbook;
}

namespace spreadsheet::calc {

/// What a function may ask of the workbook while it runs.
class Context {
 public:
  virtual ~Context() = default;
  /// The value of one cell (a formula cell's result; an empty cell is Kind::Empty).
  virtual Value CellAt(int32_t sheet, int32_t row, int32_t col) = 0;
  /// Calls f for every stored, non-empty cell of the area, row by row; f returns false to stop.
  virtual void ForEachStored(const Area& area,
                             const std::function<bool(int32_t row, int32_t col, const Value&)>& f) = 0;
  virtual bool RowHidden(int32_t sheet, int32_t row) const = 0;
  /// True when the cell holds a formula that calls SUBTOTAL.
  virtual bool IsSubtotalCell(int32_t sheet, int32_t row, int32_t col) const = 0;
  virtual const Workbook& Book() const = 0;
  /// The running formula cannot be computed here: it gets no value (never a wrong one).
  virtual void NotComputable() = 0;

  /// The cell whose formula runs.
  struct Position {
    int32_t sheet = 0, row = 1, col = 1;
  } at;

  /// The value in a scalar place: a reference is intersected with the formula's row or
  /// column (a single cell is itself), an array gives its first element.
  Value Scalar(const Value& v);
};

using FunctionImpl = Value (*)(Context&, std::span<Value>);

struct FunctionInfo {
  std::string_view name;  ///< upper case, without the _xlfn. prefix
  uint8_t minArgs = 0, maxArgs = 0;
  FunctionImpl impl = nullptr;
  bool isVolatile = false;
  bool positional = false;  ///< reads only the position of its reference arguments (ROW, ...)
  /// The result depends only on the values of the arguments (no position, no time): one
  /// calculation may reuse it for the same arguments (SUM(B:B) on every record row).
  bool reusable = false;
};

/// The index of a function by its upper-case name ("_xlfn." and "_xlws." prefixes dropped),
/// or -1 when the evaluator does not have it.
int32_t FindFunction(std::string_view upperName);
const FunctionInfo& FunctionAt(uint32_t index);

/// Calls f for every scalar an argument holds: itself, each element of an array, or the value
/// of each stored cell of a reference (in that case `fromReference` is true).
void ForEachArgumentValue(Context& ctx, const Value& arg,
                          const std::function<bool(const Value&, bool fromReference)>& f);

/// The number format of the TEXT function applied to a value ("0.00", "#,##0", "0%",
/// "dd.mm.yyyy", "hh:mm" ...). False for a format it cannot read.
bool FormatNumber(double value, std::string_view format, std::string& out);

}  // namespace spreadsheet::calc
