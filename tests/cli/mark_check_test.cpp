// MarkLikeTexts: which texts of a level column are taken for mistyped level marks.
#include "cli/mark_check.h"

#include <gtest/gtest.h>

namespace tarpan::cli {
namespace {

using automation::String;
using automation::Variant;

// Makes a table one column wide with a row for each cell, the shape in which MarkLikeTexts takes a
// level column.
Table Column(const std::vector<Variant>& cells) {
  Table t(cells.size(), 1);
  for (size_t r = 0; r < cells.size(); ++r) t.At(r, 0) = cells[r];
  return t;
}

Variant Text(const char* s) { return Variant(String::FromUtf8(s)); }

TEST(MarkLikeTexts, NamesEveryMarkLikeTextThatIsNoMarkOfTheTemplate) {
  // Letter case, outer spaces and one leading slash or backslash do not matter. A level above 2, a
  // leading zero, an inner space or a second backslash makes the text suspicious, while texts that
  // do not begin with "level" are left alone.
  struct Case {
    const char* text;
    bool warned;
  } cases[] = {
      {"level0", false}, {"LEVEL1", false},    {"\\level2", false}, {"/level2", false}, {" level1 ", false},
      {"level3", true},  {"level99", true},    {"levelX", true},    {"level-1", true},  {"level 1", true},
      {"level01", true}, {"\\\\level1", true}, {"/levelA", true},   {"Levels", true},   {"total", false},
      {"#level", false}, {"my level1", false},
  };
  for (const Case& c : cases) {
    // The candidate is the second text of row 2, after a valid mark, so the texts of a cell must
    // be examined one by one and the warning must name D2.
    Table column = Column({Text("level0"), Text((std::string("level1, ") + c.text).c_str()), Text("level2"),
                           Text("\\level2, \\level1"), Text("\\level0")});
    std::vector<std::string> warnings = MarkLikeTexts(column, "D", 2);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.text;
    if (c.warned) {
      EXPECT_TRUE(warnings[0].starts_with("D2: '" + std::string(c.text) + "' looks like a level mark"))
          << warnings[0];
      EXPECT_NE(warnings[0].find("levels are 0 to 2"), std::string::npos) << warnings[0];
    }
  }
}

// Level 0 opens and closes in row 1, so "level5" in row 2 counts as a key and gives no warning,
// although the highest level is 0. The number and the empty cell below must not disturb the check.
TEST(MarkLikeTexts, StopsAtTheBottomOfLevelZeroWhereTheKeysBegin) {
  Table column = Column({Text("level0, \\level0"), Text("level5"), Variant(7), Variant()});
  EXPECT_TRUE(MarkLikeTexts(column, "C", 0).empty());
}

}  // namespace
}  // namespace tarpan::cli
