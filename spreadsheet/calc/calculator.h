// Recalculation of a workbook: every formula of every worksheet is read once into a program,
// ordered so that a formula runs after the formulas it reads (strongly connected components
// of the reference graph, found with Tarjan's algorithm), evaluated, and its result stored as
// the formula's cached value, which the saver writes into the file.
//
// Outcomes per formula:
//  - computed: the cached value holds the result (a number, text, boolean or error value);
//  - circular: the formula belongs to a cycle of references; it gets 0, as spreadsheet
//    programs give it when iteration is off, and the workbook keeps its full-recalculation
//    flag so that the reader's application reports the cycle;
//  - not computable: a function the evaluator does not have, a reference into another
//    workbook or a table, an array or data-table formula, or any formula that reads such a
//    cell: the cached value is removed (never a wrong number) and the flag stays set.
// References that only INDIRECT or OFFSET produce are followed while evaluating; a cycle
// found that way makes the formulas involved not computable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spreadsheet/calc/value.h"

namespace spreadsheet {
class Workbook;
}

namespace spreadsheet::calc {

struct CalculationResult {
  size_t formulas = 0;
  size_t computed = 0;
  size_t circular = 0;
  size_t notComputable = 0;
  /// Every formula got its value: the full-recalculation flag can go.
  bool Complete() const { return computed == formulas; }
};

/// Evaluates every formula of `book` and stores the results as cached values (a sheet whose
/// values do not change is not marked modified). Sets the workbook's fullCalcOnLoad flag when
/// the result is not complete and removes it when it is.
CalculationResult Calculate(Workbook& book);

/// The value of a formula text as if it stood in cell (row, col) of sheet `sheet` (0-based),
/// with every formula of the workbook evaluated first; nothing is stored. A formula that
/// cannot be computed gives no value (Kind::Missing). For tests and tools.
Value EvaluateFormula(Workbook& book, int32_t sheet, int32_t row, int32_t col, std::string_view a1Formula);

}  // namespace spreadsheet::calc
