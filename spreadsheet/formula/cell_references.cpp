// Listing the areas behind the references of a formula.
#include "spreadsheet/formula/cell_references.h"

#include "spreadsheet/formula/reference.h"
#include "spreadsheet/formula/sheet_name.h"
#include "spreadsheet/formula/tokenizer.h"

#include <algorithm>

namespace spreadsheet::formula {

namespace {

// Orders the corners, so "B2:A1" gives rows 1 to 2 and columns 1 to 2. The sheet stays empty for
// the caller to fill in.
CellArea AreaOf(const Reference& reference) {
  const ReferencePart& a = reference.first;
  const ReferencePart& b = reference.last;
  CellArea area{{},
                std::min(a.row, b.row),
                std::min(a.column, b.column),
                std::max(a.row, b.row),
                std::max(a.column, b.column)};
  // Whole rows or columns name only one dimension; the other is overwritten with the sheet's full
  // extent, so "C:C" covers column 3 from row 1 to kMaxRows.
  if (reference.shape == ReferenceShape::Rows) {
    area.firstColumn = 1;
    area.lastColumn = kMaxColumns;
  } else if (reference.shape == ReferenceShape::Columns) {
    area.firstRow = 1;
    area.lastRow = kMaxRows;
  }
  return area;
}

}  // namespace

std::vector<CellArea> CellReferences(std::string_view a1Formula) {
  std::vector<CellArea> areas;
  Lexer lexer(a1Formula, Notation::A1);
  Token token;
  while (lexer.Next(token)) {
    // A prefix starting with '#' is the error left by a deleted sheet; its cell part may still
    // read as a valid reference, so the shape test alone would let it through.
    const bool deletedSheet = token.sheetPrefix.starts_with('#');
    if (token.kind != TokenKind::Reference || token.reference.shape == ReferenceShape::Invalid ||
        deletedSheet)
      continue;
    CellArea area = AreaOf(token.reference);
    area.sheet = SheetNameOfPrefix(token.sheetPrefix);
    areas.push_back(std::move(area));
  }
  return areas;
}

}  // namespace spreadsheet::formula
