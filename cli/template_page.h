// The page of `tarpan check --html`: one self-contained HTML document that draws a template
// sheet as a grid (column widths and row heights to scale, texts, merged cells, fonts, fills and
// borders approximately as a spreadsheet shows them) with the engine's reading on it: each
// level's bands, the level column's marks, field cells by kind, the chained-report keys and
// flags cells, collapsed rows, page breaks and outline levels, and a legend. For a malformed
// template the cells the engine's error names are outlined in red, with the error below.
//
// Invariants: every text of the template reaches the page escaped (the page is safe to open
// from anyone's template); the page has no script and loads nothing (inline CSS only); the
// grid starts at the page's top left corner, its header row kHeaderHeight pixels high and its
// two label columns kLabelWidth pixels wide, so a cell's place on screen follows from the
// sheet's widths and heights (ColumnPixels, RowPixels).
//
// Example:
//   auto book = spreadsheet::xlsx::load("sales.xlsx");
//   std::string html = TemplatePage(book->sheet(0), &reading, nullptr);
#pragma once

#include <cstdint>
#include <string>

#include "cli/template_reading.h"

namespace spreadsheet {
class Worksheet;
}

namespace tarpan::cli {

inline constexpr int kHeaderHeight = 20;  // the row of column letters
inline constexpr int kLabelWidth = 110;   // the row numbers and the band labels together

/// The engine's error for a template it could not read.
struct CheckError {
  int32_t number = 0;
  std::string text;
  std::string cells;  // the A1 range the error names, may be empty
};

/// The drawn width of a column and height of a row, in CSS pixels.
int ColumnPixels(const spreadsheet::Worksheet& sheet, int column);
int RowPixels(const spreadsheet::Worksheet& sheet, int row);

/// The page. `reading` is null when the engine failed; `error` is null when it did not.
std::string TemplatePage(const spreadsheet::Worksheet& sheet, const TemplateReading* reading,
                         const CheckError* error);

/// Text with &, <, >, " and ' written as entities, line ends (CR LF, CR) as line feeds and
/// characters HTML does not allow in text (other C0 controls but tab, DEL, C1 controls,
/// noncharacters) and bytes that are no UTF-8 as U+FFFD.
std::string EscapeHtml(std::string_view text);

}  // namespace tarpan::cli
