// Operations on blocks of cells of the workbook model, as the Range members perform them. They
// work on the model directly (no automation objects), each once per call for the whole block:
// a block of a million cells is converted and written in one pass.
//
// Example:
//   CellWriter writer(entry, sheet, Notation::ValueInput, automation::Locale::User());
//   writer.PutBlock(RangeRef::cell(5, 1), values);      // a 2-D array of texts and numbers
//   Variant texts = ReadBlock(sheet, r, ReadKind::FormulaR1C1Local, automation::Locale::User());
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "automation/locale.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "spreadsheet/app/app_state.h"
#include "spreadsheet/app/typed_input.h"
#include "spreadsheet/text/text_measurer.h"

namespace spreadsheet::app {

/// The most cells one member creates or reads: a whole sheet is refused, not allocated.
inline constexpr int64_t kMaxCellsPerCall = int64_t(1) << 25;

/// How formula texts put into cells are read.
enum class FormulaNotation : uint8_t {
  ValueInput,  // Value: R1C1 relative to the cell; a text that R1C1 cannot read is tried as A1
  R1C1,        // FormulaR1C1, FormulaR1C1Local
  A1,          // Formula
};

/// Writes values into cells as typed input (see typed_input.h), one block per call.
class CellWriter {
 public:
  CellWriter(BookEntry& entry, Worksheet& sheet, FormulaNotation notation, const automation::Locale& locale);

  /// `value` into every cell of `cells` (an array: element (i, j) into the i-th row and j-th
  /// column of the block from the block's top-left cell; cells beyond the array get #N/A).
  void Put(const RangeRef& cells, const automation::Variant& value);

 private:
  void PutArray(const RangeRef& cells, const automation::SafeArray& array);
  void PutOne(int row, int col, const automation::Variant& value);
  void PutText(int row, int col, std::u16string_view text);
  void PutFormula(int row, int col, std::u16string_view text);
  void ClearContent(int row, int col);
  void ApplyNumberFormat(int row, int col, uint32_t numFmtId);
  uint32_t NumberFormatOf(int row, int col) const;
  /// The cell to write a plain value into, its content cleared: a new one at the end of its
  /// row (the common case of a block written into empty rows) with the row's or column's
  /// format, or the existing cell at `col` (keeping its format) unless it holds a formula;
  /// nullptr otherwise (the sheet's own setters then do the work).
  Cell* CellForValue(int row, int col);

  BookEntry& entry_;
  Worksheet& sheet_;
  FormulaNotation notation_;
  TypedInputReader reader_;
  std::string utf8_;
  std::string formula_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> formatted_;  // (xf, numFmt) -> xf
  bool textFormats_ = false;  // the style table has a Text (@) format: texts must check it
  /// The texts last interned that the pool held already (the texts that repeat: region names,
  /// products, labels), by a hash of their UTF-16 form: a hit skips the conversion and the
  /// pool's lookup. A text met for the first time (a note, a number) is not kept, so that it
  /// evicts none of them.
  StringId InternCached(std::u16string_view text);
  /// Makes the table of recent texts on first use: larger for a large block.
  void MakeRecentTexts(int64_t cells);
  static constexpr size_t kRecentUnits = 25;  // longer texts are not kept
  struct RecentText {
    uint32_t hash = 0;
    StringId id = 0;
    uint16_t length = 0;
    bool used = false;
    char16_t units[kRecentUnits];
  };
  std::vector<RecentText> recent_;  // a power-of-two size once made
};

enum class ReadKind : uint8_t { Value, Formula, FormulaR1C1, FormulaR1C1Local };

/// The cells' values or formula texts: one cell gives its value, a block a 2-D array counted
/// from 1 (rows first). AppError for blocks over kMaxCellsPerCall.
automation::Variant ReadBlock(const Worksheet& sheet, const RangeRef& cells, ReadKind kind,
                              const automation::Locale& locale);

/// The row End(xlUp) reaches from (row, col): the top of the filled run the cell is in when
/// the cell and the one above are filled, else the next filled cell above, else row 1.
int EndUp(const Worksheet& sheet, int row, int col);

/// The detail rows that summary row `row` summarises under the sheet's summary position:
/// the run of rows next to it with a deeper outline level; nullopt when there are none.
std::optional<std::pair<int, int>> DetailRows(const Worksheet& sheet, int row);
/// ShowDetail of a row: false when it summarises a group whose detail is hidden.
bool RowShowsDetail(const Worksheet& sheet, int row);
/// Collapses (hides the detail, marks the summary collapsed) or expands (shows the detail,
/// keeping collapsed inner groups collapsed) the group row `row` summarises; a row that
/// summarises nothing is left as it is.
void SetRowShowsDetail(Worksheet& sheet, int row, bool show);

/// Inserts `count` rows above row `row` (EntireRow.Insert): everything below moves down,
/// formulas of the workbook follow, and the new rows take the format of the row above them
/// (cell styles, row style, height and outline level).
void InsertRows(BookEntry& entry, Worksheet& sheet, int row, int count);

/// Range.Copy: values, formulas (relative references moved), styles and merged ranges of
/// `from` to the block at `to` of `dest` (any sheet of any open workbook); entire rows carry
/// their row properties along.
void CopyBlock(const Worksheet& source, const RangeRef& from, BookEntry& destEntry, Worksheet& dest,
               CellRef to);

/// AutoFill with xlFillFormats: the formats (cell styles and merged ranges) of `source`
/// repeated over `destination`, which extends it down or to the right.
void FillFormats(Worksheet& sheet, const RangeRef& source, const RangeRef& destination);

/// Fits the heights of rows [first, last] to their cells' texts, fonts, wrapping and column
/// widths.
void AutoFitRows(Worksheet& sheet, int first, int last, text::TextMeasurer& measurer);

/// Font size of every cell of the block (whole rows, columns or the sheet through row and
/// column formats, without creating a million cells).
void SetFontSize(Worksheet& sheet, const RangeRef& cells, double size);

}  // namespace spreadsheet::app
