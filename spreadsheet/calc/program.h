// The compact form of a formula: a postfix program for a small stack machine, read once from
// the formula text. Operands sit in side tables (numbers, texts, areas); IF, IFERROR and IFNA
// compile to jumps so that only the branch taken is evaluated.
//
//   Compile("IF(A1>0,A1*2,\"none\")")
//     -> Ref A1, Number 0, Greater, IfFalse(6), Ref A1, Number 2, Multiply, Jump(7), Text "none"
//
// Invariants: jump targets lie inside the program or at its end; a Call op names an entry of
// the function table and the number of stack values it takes; `precedents` lists every area
// whose values the formula may read without INDIRECT or OFFSET.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/calc/value.h"

namespace spreadsheet {
class Workbook;
}

namespace spreadsheet::calc {

enum class OpCode : uint8_t {
  Number,    ///< push numbers[operand]
  Text,      ///< push texts[operand]
  Boolean,   ///< push operand != 0
  Error,     ///< push error (ErrorValue)operand
  Missing,   ///< push an omitted argument
  Ref,       ///< push areas[operand]
  Constant,  ///< push constants[operand] (an array constant)
  Add,
  Subtract,
  Multiply,
  Divide,
  Power,
  Concat,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Negate,
  Plus,
  Percent,
  Range,
  Union,
  Intersect,
  Call,             ///< call functions[operand] with `count` arguments
  IfFalse,          ///< pop a condition; false: jump to operand; an error: push it, jump past the else
  Jump,             ///< jump to operand
  JumpUnlessError,  ///< top made scalar; no error (count 0) / not #N/A (count 1): jump to operand, else pop
};

struct Op {
  OpCode code = OpCode::Number;
  /// Call: the number of arguments. Operators: 1 when the operands are taken element by
  /// element (inside SUMPRODUCT, whose arguments are arrays), 0 when references are intersected
  /// with the formula's row or column.
  uint8_t count = 0;
  uint32_t operand = 0;
};

struct Program {
  std::vector<Op> ops;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  std::vector<Area> areas;
  std::vector<Value> constants;
  std::vector<Area> precedents;
  bool volatileResult = false;  ///< uses TODAY, NOW, INDIRECT or OFFSET
  bool subtotal = false;        ///< calls SUBTOTAL (skipped by enclosing SUBTOTALs)
};

/// Why a formula cannot be computed here (it then keeps no cached value).
enum class CompileFailure : uint8_t {
  None,
  Unreadable,         ///< the text does not parse
  UnknownFunction,    ///< a function the evaluator does not have
  ExternalReference,  ///< another workbook, a sheet range, a table reference
  Unsupported,        ///< element-by-element evaluation beyond operators (IF inside SUMPRODUCT),
                      ///< date functions in a workbook of the 1904 date system
};

/// Reads an A1 formula of a cell of sheet `sheet` (0-based) of `book` into a program.
/// Sheet names resolve against the workbook; defined names are expanded in place. On failure
/// returns false with `failure` set; `program` is then unusable.
bool Compile(std::string_view a1Formula, const Workbook& book, int32_t sheet, Program& program,
             CompileFailure& failure);

}  // namespace spreadsheet::calc
