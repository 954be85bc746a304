// Row insertion: every corner at or below the insertion row moves down independently, which
// makes ranges across the insertion grow and ranges below it move as a whole.
#include "spreadsheet/formula/insert_rows.h"

#include "spreadsheet/formula/detail/reference_syntax.h"
#include "spreadsheet/formula/detail/rewrite.h"
#include "spreadsheet/formula/sheet_name.h"

#include <algorithm>
#include <stdexcept>

namespace spreadsheet::formula {

namespace {

// Walks a formula token by token and copies everything as written except references into the
// target sheet. Those get their corner rows shifted and are printed again behind their original
// sheet prefix. An unqualified reference counts for the formula's own sheet, and the arguments are
// checked before any text is read.
bool IsSingleLocalSheet(std::string_view name) {
  return !name.empty() && name.front() != '[' && name.find(':') == std::string_view::npos;
}

bool RefersToTarget(const Token& token, std::string_view formulaSheet, std::string_view targetSheet) {
  if (token.sheetPrefix.empty()) return SameSheetName(formulaSheet, targetSheet);
  // Covers the unquoted forms only; '[1]My Sheet'! begins with a quote and is refused by
  // IsSingleLocalSheet once the quotes are removed.
  if (token.sheetPrefix.front() == '[' || token.sheetPrefix.front() == '#') return false;
  const std::string name = SheetNameOfPrefix(token.sheetPrefix);
  return IsSingleLocalSheet(name) && SameSheetName(name, targetSheet);
}

// The reference after the insertion; Invalid when nothing of it is left on the sheet.
Reference Shifted(Reference reference, std::int32_t firstRow, std::int32_t count) {
  if (reference.shape == ReferenceShape::Columns || reference.shape == ReferenceShape::Invalid)
    return reference;
  // A Cell holds its corner twice, so both copies must move to stay equal.
  for (ReferencePart* part : {&reference.first, &reference.last})
    if (part->row >= firstRow) part->row += count;
  const bool firstOff = reference.first.row > kMaxRows;
  const bool lastOff = reference.last.row > kMaxRows;
  // A range is lost only when both corners leave the sheet. Otherwise the far corner is cut at the
  // last row: with 3 rows inserted above it, A1048570:A1048575 becomes A1048573:A1048576.
  if (reference.shape == ReferenceShape::Cell ? firstOff : (firstOff && lastOff)) {
    reference.shape = ReferenceShape::Invalid;
    return reference;
  }
  reference.first.row = std::min(reference.first.row, kMaxRows);
  reference.last.row = std::min(reference.last.row, kMaxRows);
  return reference;
}

}  // namespace

std::string ShiftForInsertedRows(std::string_view a1Formula, std::string_view formulaSheet,
                                 std::string_view targetSheet, std::int32_t firstRow, std::int32_t count) {
  if (firstRow < 1 || firstRow > kMaxRows) throw std::invalid_argument("insertion row outside the sheet");
  if (count < 0 || count > kMaxRows) throw std::invalid_argument("row count outside 0 to 1048576");
  std::string out;
  detail::Rewrite(a1Formula, Notation::A1, {}, out, [&](const Token& token, std::string& text) {
    if (token.kind != TokenKind::Reference || !RefersToTarget(token, formulaSheet, targetSheet)) {
      text.append(token.text);
      return;
    }
    const Reference shifted = Shifted(token.reference, firstRow, count);
    // Copying an unmoved reference keeps its spelling, such as lower-case letters, which AppendA1
    // would change.
    if (shifted.first == token.reference.first && shifted.last == token.reference.last &&
        shifted.shape == token.reference.shape) {
      text.append(token.text);
      return;
    }
    text.append(token.sheetPrefix);
    detail::AppendA1(text, shifted);
  });
  return out;
}

}  // namespace spreadsheet::formula
