// Sheet prefixes: quoting when needed, reading back, case-insensitive comparison.
#include "spreadsheet/formula/sheet_name.h"

#include <gtest/gtest.h>

namespace spreadsheet::formula {
namespace {

// Checks that SheetPrefix and SheetNameOfPrefix undo each other, quotes included, and that
// SameSheetName ignores case for ASCII letters only.
TEST(SheetName, PrefixQuotesOnlyWhenNeeded) {
  struct Case {
    const char* name;
    const char* prefix;
  };
  // Quotes are expected where the bare name would read as something else: a number, a reference in
  // either notation, a boolean, or an expression such as a-b.
  for (const Case& c :
       {Case{"Sheet1", "Sheet1!"}, Case{"Données", "Données!"}, Case{"My Sheet", "'My Sheet'!"},
        Case{"It's", "'It''s'!"}, Case{"2019", "'2019'!"}, Case{"A1", "'A1'!"}, Case{"RC", "'RC'!"},
        Case{"R", "'R'!"}, Case{"true", "'true'!"}, Case{"a-b", "'a-b'!"}, Case{"", "''!"}})
    EXPECT_EQ(SheetPrefix(c.name), c.prefix) << c.name;
}

TEST(SheetName, PrefixReadsBackToTheName) {
  for (const char* name : {"Sheet1", "My 'Sheet'", "''", "A1", "x!y"})
    EXPECT_EQ(SheetNameOfPrefix(SheetPrefix(name)), name) << name;
  // The bracketed [1] stays part of the returned name.
  EXPECT_EQ(SheetNameOfPrefix("[1]Data!"), "[1]Data");
  EXPECT_EQ(SheetNameOfPrefix(""), "");
}

TEST(SheetName, ComparesAsciiWithoutCase) {
  EXPECT_TRUE(SameSheetName("Data", "dATA"));
  EXPECT_FALSE(SameSheetName("Data", "Data2"));
  EXPECT_FALSE(SameSheetName("Été", "éTÉ"));  // only ASCII letters fold
}

}  // namespace
}  // namespace spreadsheet::formula
