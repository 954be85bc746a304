// The placeholder scanner (what counts as :NAME and what is skipped), error positions mapped
// back to the text the user wrote, and the typed values made from the databases' texts.
#include <gtest/gtest.h>

#include "cli/sql_text.h"
#include "cli/sql_values.h"

namespace tarpan::cli {
namespace {

using automation::VarType;

// Numbers follow the first appearance of a name and a repeated name reuses its number: ":a, :b,
// :a" becomes "$1, $2, $1" with the names a, b. The cases also fix that a doubled quote stays
// inside its literal, a backslash escapes only in E'' strings, block comments nest, a dollar quote
// ends only at its own tag, and an unclosed literal swallows the rest.
TEST(NumberPlaceholders, SkipsLiteralsIdentifiersCommentsAndCasts) {
  struct Case {
    const char* sql;
    const char* numbered;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT :a, :b, :a", "SELECT $1, $2, $1", {"a", "b"}},
      {"WHERE x = ':a' AND y = 'it''s :b' AND z = :c", "WHERE x = ':a' AND y = 'it''s :b' AND z = $1", {"c"}},
      {"SELECT E'\\' :a', :b", "SELECT E'\\' :a', $1", {"b"}},
      {"SELECT e'x\\\\', :b", "SELECT e'x\\\\', $1", {"b"}},
      {"SELECT \"col :a\", \"q\"\":b\" FROM t", "SELECT \"col :a\", \"q\"\":b\" FROM t", {}},
      {"SELECT 1 -- :a\n, :b", "SELECT 1 -- :a\n, $1", {"b"}},
      {"SELECT /* :a /* :b */ :c */ :d", "SELECT /* :a /* :b */ :c */ $1", {"d"}},
      {"SELECT $$ :a $$, $tag$ :b $x$ $tag$, :c", "SELECT $$ :a $$, $tag$ :b $x$ $tag$, $1", {"c"}},
      {"SELECT :n::int, x::text, a[1:2]", "SELECT $1::int, x::text, a[1:2]", {"n"}},
      {"SELECT :région_1", "SELECT $1", {"région_1"}},
      {"SELECT $1, :a", "SELECT $1, $1", {"a"}},  // a written $1 is left to the server
      {"SELECTE'x', :a", "SELECTE'x', $1", {"a"}},
      {"SELECT 'open :a", "SELECT 'open :a", {}},
  };
  for (const Case& c : cases) {
    NumberedSql n = NumberPlaceholders(c.sql);
    EXPECT_EQ(n.text, c.numbered) << c.sql;
    EXPECT_EQ(n.names, c.names) << c.sql;
  }
}

TEST(NumberPlaceholders, MapsOffsetsBackToTheOriginalText) {
  std::string sql = "SELECT :region, :a FORM t";
  NumberedSql n = NumberPlaceholders(sql);
  ASSERT_EQ(n.text, "SELECT $1, $2 FORM t");
  // ":region" is five bytes longer than "$1", while ":a" and "$2" are equally long, so FORM at
  // offset 14 maps back to 19.
  EXPECT_EQ(n.OriginalOffset(n.text.find("FORM")), sql.find("FORM"));
  EXPECT_EQ(n.OriginalOffset(n.text.find("$2")), sql.find(":a"));
  // An offset inside a placeholder has no exact counterpart and maps to the colon that starts the
  // name: 12 gives 16, as 11 does.
  EXPECT_EQ(n.OriginalOffset(n.text.find("$2") + 1), sql.find(":a"));
  // Text before the first placeholder is not shifted.
  EXPECT_EQ(n.OriginalOffset(3), 3u);
}

TEST(DescribeOffset, GivesLineColumnAndCaret) {
  EXPECT_EQ(DescribeOffset("SELECT x\nFORM t", 9), "line 2, column 1:\n    FORM t\n    ^");
  // The offset is in bytes but the column in characters: é takes two bytes, so byte 12 is the
  // twelfth character, and the caret lines up under the F.
  EXPECT_EQ(DescribeOffset("SELECT 'é' FORM", 12),
            "line 1, column 12:\n    SELECT 'é' FORM\n               ^");
  // Takes a character position counted from 1 and gives a byte offset counted from 0: the fifth
  // character, x, sits at byte 5 because of the two-byte é. A position past the end is clamped to
  // the length, as the next check shows.
  EXPECT_EQ(ByteOffsetOfCharacter("'é' x", 5), 5u);
  EXPECT_EQ(ByteOffsetOfCharacter("ab", 9), 2u);
}

// Currency is a 64-bit integer in units of 1/10000, so 12.50 is 125000 and 922337203685477.5807 is
// the largest value. Trailing zeros do not count as extra places, but a real fifth decimal, a
// larger number or an exponent gives R8. Text that is no finite number stays a String.
TEST(SqlValues, DecimalsAreExactCurrencyWhenTheyFit) {
  struct Case {
    const char* text;
    VarType type;
    int64_t scaled;  // Currency
    double number;   // R8
  } cases[] = {
      {"12.50", VarType::Currency, 125000, 0},
      {"-0.0001", VarType::Currency, -1, 0},
      {"922337203685477.5807", VarType::Currency, 9223372036854775807, 0},
      {"12.345000000", VarType::Currency, 123450, 0},
      {"0.00001", VarType::R8, 0, 0.00001},
      {"1234567890123456.5", VarType::R8, 0, 1234567890123456.5},
      {"1e3", VarType::R8, 0, 1000},
      {"NaN", VarType::String, 0, 0},
      {"12a", VarType::String, 0, 0},
  };
  for (const Case& c : cases) {
    automation::Variant v = DecimalValue(c.text);
    ASSERT_EQ(v.Type(), c.type) << c.text;
    if (c.type == VarType::Currency) {
      EXPECT_EQ(v.CurrencyValue(), c.scaled) << c.text;
    } else if (c.type == VarType::R8) {
      EXPECT_DOUBLE_EQ(v.R8(), c.number) << c.text;
    }
  }
  EXPECT_EQ(IntegerValue(7).Type(), VarType::I4);
  // 2^40 is too large for I4 but exact as a double; 2^60 is expected as text with all its digits.
  EXPECT_EQ(IntegerValue(int64_t{1} << 40).Type(), VarType::R8);
  EXPECT_EQ(IntegerValue(int64_t{1} << 60).Str().ToUtf8(), "1152921504606846976");
  EXPECT_EQ(DoubleValueOfText("Infinity").Type(), VarType::String);
}

// A serial counts days from 1899-12-30 with the time as a fraction, so noon on day 45352 is
// 45352.5. A zone suffix is dropped without shifting the time: 18:00 stays .75 with +01, -05:30 or
// Z. Before day 0 the fraction is subtracted, so 06:00 on day -1 is -1.25. Impossible dates or
// times, the year 0044, BC and infinity give no serial.
TEST(SqlValues, IsoDatesTimesAndTimestamps) {
  struct Case {
    const char* text;
    std::optional<double> serial;
  } cases[] = {
      {"1899-12-30", 0.0},
      {"2024-03-01", 45352.0},
      {"2024-03-01 12:00:00", 45352.5},
      {"2024-03-01T06:00", 45352.25},
      {"2024-03-01 18:00:00.5+01", 45352.75 + 0.5 / 86400},
      {"2024-03-01 18:00:00-05:30", 45352.75},
      {"2024-03-01 18:00:00Z", 45352.75},
      {"1899-12-29 06:00:00", -1.25},
      {"06:00:00", 0.25},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"0044-03-15", std::nullopt},
      {"2024-03-01 25:00", std::nullopt},
      {"2024-03-01 BC", std::nullopt},
      {"infinity", std::nullopt},
  };
  for (const Case& c : cases) {
    auto serial = DateSerialOfText(c.text);
    ASSERT_EQ(serial.has_value(), c.serial.has_value()) << c.text;
    if (serial) {
      // The tolerance of 1e-9 day is below 0.1 ms, fine enough to notice a lost half second (about
      // 5.8e-6 day).
      EXPECT_NEAR(*serial, *c.serial, 1e-9) << c.text;
    }
  }
}

}  // namespace
}  // namespace tarpan::cli
