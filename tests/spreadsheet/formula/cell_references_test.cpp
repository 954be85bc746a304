// Listing the cell areas of a formula.
#include "spreadsheet/formula/cell_references.h"
#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/reference.h"

#include <gtest/gtest.h>

namespace spreadsheet::formula {
namespace {

// Checks that CellReferences returns the areas a formula refers to, in text order, and throws
// FormulaError for an unclosed call.
TEST(CellReferences, ListsAreasInTextOrder) {
  const std::vector<CellArea> expected = {
      {"", 1, 1, 2, 2},
      {"Data", 1, 3, kMaxRows, 3},
      {"My 'S'", 4, 1, 5, kMaxColumns},
      {"", 7, 2, 7, 2},
  };
  // B2:A1 comes back with its corners sorted, C:C spans every row, and Rate, the quoted A9 and
  // Sheet1!#REF! add nothing.
  EXPECT_EQ(CellReferences("SUM(B2:A1)*Data!C:C+SUM('My ''S'''!4:5)+$B$7+Rate+\"A9\"+Sheet1!#REF!"),
            expected);
}

TEST(CellReferences, FormulaWithoutReferences) {
  EXPECT_TRUE(CellReferences("=1+PI()").empty());
  EXPECT_THROW(CellReferences("SUM(A1"), FormulaError);
}

}  // namespace
}  // namespace spreadsheet::formula
