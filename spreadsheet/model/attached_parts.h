// The package parts that hang off a worksheet: drawings (pictures, charts, shapes), comments with
// their legacy drawing, threaded comments, tables, header and footer pictures, printer settings,
// form controls and ActiveX parts. The model does not interpret them; these operations keep them
// right when the sheet is copied, renamed or gets rows inserted. Changed and new parts are held
// in the workbook's Package (HeldPart) until the next save writes them.
//
// Invariants kept: every part reached from a sheet belongs to that sheet alone (a copy gets its
// own drawing, charts, comments and tables under fresh part names; pictures and other media are
// shared within a workbook and copied into another one), relationship ids of a copy are those of
// its source, and table names and ids stay unique in the workbook.
//
// The xlsx layer owns the part formats and does the work (spreadsheet/xlsx/sheet_parts.cpp): it
// installs an AttachedPartsHandler when it loads or saves a workbook, and the model's operations
// below go to it. A workbook that never met the xlsx layer has no attached parts to keep.
#pragma once

#include <string>
#include <string_view>

#include "spreadsheet/model/workbook.h"

namespace spreadsheet {

// The operations the model hands to the owner of the part formats.
class AttachedPartsHandler {
 public:
  virtual ~AttachedPartsHandler() = default;
  virtual void copySheetParts(const Worksheet& source, Worksheet& copy) const = 0;
  virtual void removeComments(Worksheet& sheet, const RangeRef& range) const = 0;
  virtual void renameSheetInCharts(Workbook& wb, std::string_view oldName,
                                   std::string_view newName) const = 0;
  virtual void shiftSheetPartsForInsertedRows(Worksheet& sheet, int row, int count) const = 0;
};

// Installs the handler for the process (a static object of the xlsx layer; set again, the same).
void setAttachedPartsHandler(const AttachedPartsHandler* handler);

// Copies the parts `source` refers to into the package of `copy`'s workbook and gives `copy`
// relationships to them (same ids as the source's). `copy` already holds the source's cells,
// settings and kept elements, which this adapts: charts of the copy that name the source sheet
// name the copy instead; a table that takes a new name and id takes the copy's formulas along;
// form controls and objects follow their shapes' new numbers; a relationship whose part is
// missing from the source package is left out, with the elements that refer to it.
void copySheetParts(const Worksheet& source, Worksheet& copy);

// Removes the comments (and their shapes) of the cells in `range`.
void removeComments(Worksheet& sheet, const RangeRef& range);

// Copies the comments of the cells of `from` on `source` to the same places of the block
// whose top-left cell is `to` on `dest` (any sheet of any workbook), replacing the comments
// there; a sheet without comments gets a comments part and a legacy drawing for them.
void copyComments(const Worksheet& source, const RangeRef& from, Worksheet& dest, CellRef to);

// Copies the data validations and conditional formats that cover cells of `from` to the
// block at `to`: merged into an equal rule of `dest` with the same anchor (which then extends
// over the block), else added with its formulas moved along.
void copyRules(const Worksheet& source, const RangeRef& from, Worksheet& dest, CellRef to);

// Repeats the data validations and conditional formats of `source` over `destination`, which
// extends it down or to the right (AutoFill of formats), as copyRules does for each repeat.
void fillRules(Worksheet& sheet, const RangeRef& source, const RangeRef& destination);

// Rewrites references to sheet `oldName` in the formulas of every chart of the workbook.
void renameSheetInCharts(Workbook& wb, std::string_view oldName, std::string_view newName);

// Moves what the sheet's parts anchor at rows `row` and below down by `count` rows: drawing
// anchors (a two-cell anchor spanning `row` grows, one that is "absolute" stays), comments and
// their shapes, table ranges (a table whose data rows receive the rows grows), form controls
// and embedded objects that move with the cells; and the references of every chart of the
// workbook to the sheet.
void shiftSheetPartsForInsertedRows(Worksheet& sheet, int row, int count);

}  // namespace spreadsheet
