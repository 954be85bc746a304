// Table: a rectangular grid of automation values read from a data file, and its conversion to
// the two-dimensional Variant array the engine takes.
//
// Invariants: cells.size() == rows * columns; cells are stored row by row. The array made by
// ToArray counts both dimensions from 1, rows first, so cell (r, c) of the table is element
// (r + 1, c + 1).
//
// Example:
//   Table t(2, 1);
//   t.At(0, 0) = String(u"Amount");
//   t.At(1, 0) = Variant(12.5);
//   Variant data = ToArray(std::move(t));   // Amount / 12.5, names in row 1
#pragma once

#include <cstddef>
#include <vector>

#include "automation/variant.h"
#include "cli/parallel_work.h"

namespace tarpan::cli {

struct Table {
  Table() = default;
  Table(size_t rowCount, size_t columnCount)
      : rows(rowCount), columns(columnCount), cells(rowCount * columnCount) {}

  automation::Variant& At(size_t row, size_t column) { return cells[row * columns + column]; }
  const automation::Variant& At(size_t row, size_t column) const { return cells[row * columns + column]; }

  size_t rows = 0;
  size_t columns = 0;
  std::vector<automation::Variant> cells;
};

/// The table as a 2-D Variant array (1 To rows, 1 To columns); the table's cells are moved, a
/// large table's on several threads as `split` says.
automation::Variant ToArray(Table&& table, const WorkSplit& split = {});

}  // namespace tarpan::cli
