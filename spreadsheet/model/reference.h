// Cell and range addresses of the workbook model, and their A1 text forms.
//
// Rows and columns count from 1, as the automation members do. A RangeRef is inclusive on both
// ends. The sheet limits are those of the .xlsx format: 1,048,576 rows, 16,384 columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet {

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

struct CellRef {
  int row = 1;
  int col = 1;
  friend bool operator==(const CellRef&, const CellRef&) = default;
};

struct RangeRef {
  CellRef first;
  CellRef last;  // inclusive; first.row <= last.row and first.col <= last.col

  static RangeRef cell(int row, int col) { return {{row, col}, {row, col}}; }
  static RangeRef rows(int firstRow, int lastRow) { return {{firstRow, 1}, {lastRow, kMaxColumns}}; }
  int rowCount() const { return last.row - first.row + 1; }
  int colCount() const { return last.col - first.col + 1; }
  bool contains(int row, int col) const {
    return row >= first.row && row <= last.row && col >= first.col && col <= last.col;
  }
  bool contains(const RangeRef& o) const {
    return contains(o.first.row, o.first.col) && contains(o.last.row, o.last.col);
  }
  bool intersects(const RangeRef& o) const {
    return first.row <= o.last.row && o.first.row <= last.row && first.col <= o.last.col &&
           o.first.col <= last.col;
  }
  friend bool operator==(const RangeRef&, const RangeRef&) = default;
};

// "A" -> 1, "XFD" -> 16384; 0 when the text is not a column name within the limits.
int columnFromLetters(std::string_view letters);
// 1 -> "A"; the column must be within 1..kMaxColumns.
std::string columnLetters(int col);
void appendColumnLetters(std::string& out, int col);

// "B7" (optionally with '$' marks) -> {7, 2}; nullopt when malformed or beyond the limits.
std::optional<CellRef> parseCellRef(std::string_view text);
// "A1:C3", "B7", whole rows "3:5" and whole columns "A:C"; '$' marks allowed.
std::optional<RangeRef> parseRangeRef(std::string_view text);
// Space-separated list as in the sqref attribute: "A1:B2 D4".
std::optional<std::vector<RangeRef>> parseRangeList(std::string_view text);

std::string formatCellRef(CellRef ref);  // "B7"
void appendCellRef(std::string& out, CellRef ref);
std::string formatRangeRef(const RangeRef& r);  // "A1:C3"; a single cell as "B7"
std::string formatRangeList(const std::vector<RangeRef>& list);

// What happens to a range when rows [row, row + count) are inserted (count > 0) or deleted
// (count < 0, rows [row, row - count)). Returns nullopt when a deletion removes the range.
std::optional<RangeRef> shiftRangeForRows(const RangeRef& r, int row, int count);

}  // namespace spreadsheet
