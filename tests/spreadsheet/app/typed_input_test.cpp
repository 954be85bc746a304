// Value put reads texts as typed input in the user's locale; FormulaR1C1Local hands out texts
// that read back to the same cell.
#include <cmath>

#include "automation/locale.h"
#include "tests/spreadsheet/app/app_fixture.h"

namespace tarpan::test {
namespace {

using automation::ScopedUserLocale;
using automation::VarType;

// Follows texts into cells and out again, to pin down which type, value and number format a typed
// text produces. Put hands a text to Value, which interprets it by the current user locale; the
// tests then read Value, NumberFormat, Formula or FormulaR1C1Local. Where the outcome depends on
// the locale, a ScopedUserLocale is set up before the first Put and lives to the end of the test,
// so writing and reading agree. Two tables of cases drive the parameterised tests, and the later
// tests cover whole blocks passed as arrays.
struct TypedCase {
  const char* locale;
  const char16_t* input;
  VarType type;          // of Value afterwards
  double number;         // Number and Date
  const char16_t* text;  // String: the text; others: the cell's NumberFormat
};

class TypedInputTest : public AppTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedInputTest, ValueReadsTheTextAsTyped) {
  const TypedCase& c = GetParam();
  ScopedUserLocale locale(c.locale);
  Put(2, 2, String(c.input));
  Variant v = Cell(2, 2).Get(u"Value");
  // A wrong type ends the test here, before the value is read with an accessor meant for another
  // type.
  ASSERT_EQ(v.Type(), c.type) << automation::VarTypeName(v.Type());
  if (c.type == VarType::R8) {
    EXPECT_DOUBLE_EQ(v.R8(), c.number);
  }
  if (c.type == VarType::Date) {
    // A time is a fraction of a day, such as 845/1440, which has no exact binary form; 1e-9 of a
    // day is less than a tenth of a millisecond.
    EXPECT_NEAR(v.DateValue(), c.number, 1e-9);
  }
  if (c.type == VarType::String) {
    EXPECT_EQ(Text(v), c.text);
  }
  if (c.type == VarType::R8 || c.type == VarType::Date) {
    // For numbers and dates the text column holds the expected format: "50%" must store 0.5 and
    // also set 0%.
    EXPECT_EQ(Text(Cell(2, 2).Get(u"NumberFormat")), c.text);
  }
}

// 38777 is 1 March 2006; 14:05 is 845 minutes. Format 14 is the short date ("mm-dd-yy" in the
// file, shown in the reader's locale).
INSTANTIATE_TEST_SUITE_P(
    Locales, TypedInputTest,
    ::testing::Values(
        TypedCase{"en_US", u"12.5", VarType::R8, 12.5, u"General"},
        TypedCase{"en_US", u" -1.5E3 ", VarType::R8, -1500, u"0.00E+00"},
        TypedCase{"en_US", u"1,234,567", VarType::R8, 1234567, u"#,##0"},
        TypedCase{"en_US", u"1,234.5", VarType::R8, 1234.5, u"#,##0.00"},
        TypedCase{"en_US", u"12,34", VarType::String, 0, u"12,34"},
        TypedCase{"en_US", u"50%", VarType::R8, 0.5, u"0%"},
        TypedCase{"en_US", u"12.5%", VarType::R8, 0.125, u"0.00%"},
        TypedCase{"en_US", u"3/1/2006", VarType::Date, 38777, u"mm-dd-yy"},
        TypedCase{"en_US", u"2006-03-01", VarType::Date, 38777, u"mm-dd-yy"},
        TypedCase{"en_US", u"3/1/2006 14:05", VarType::Date, 38777 + 845.0 / 1440, u"m/d/yy h:mm"},
        TypedCase{"en_US", u"2:05 PM", VarType::Date, 845.0 / 1440, u"h:mm"},
        TypedCase{"en_US", u"2/30/2006", VarType::String, 0, u"2/30/2006"},
        TypedCase{"en_US", u"'007", VarType::String, 0, u"007"},
        TypedCase{"en_US", u"''x", VarType::String, 0, u"'x"},
        TypedCase{"en_US", u"North", VarType::String, 0, u"North"},
        TypedCase{"en_US", u" 12 apples", VarType::String, 0, u" 12 apples"},
        TypedCase{"de_DE", u"12,5", VarType::R8, 12.5, u"General"},
        TypedCase{"de_DE", u"1.234,5", VarType::R8, 1234.5, u"#,##0.00"},
        TypedCase{"de_DE", u"-7", VarType::R8, -7, u"General"},
        TypedCase{"de_DE", u"01.03.2006", VarType::Date, 38777, u"mm-dd-yy"},
        TypedCase{"de_DE", u"1.3.06 14:05:00", VarType::Date, 38777 + 845.0 / 1440, u"m/d/yy h:mm"},
        TypedCase{"de_DE", u"1.2.3.4", VarType::String, 0, u"1.2.3.4"}));

TEST_F(AppTest, ValueReadsBooleansErrorsAndFormulas) {
  Put(1, 1, String(u"true"));
  Put(1, 2, String(u"#N/A"));
  // From C1, two columns to the left is A1.
  Put(1, 3, String(u"=RC[-2]"));
  Put(2, 3, String(u"=SUM(A1:B1)"));  // R1C1 cannot read it: read as A1
  EXPECT_EQ(Cell(1, 1).Get(u"Value").Type(), VarType::Bool);
  EXPECT_EQ(Cell(1, 2).Get(u"Value").Type(), VarType::Error);
  EXPECT_EQ(Formula(1, 3), u"=A1");
  EXPECT_EQ(Formula(2, 3), u"=SUM(A1:B1)");
  // The text starts like a formula but cannot be read as one, so the put fails instead of storing
  // it as plain text.
  EXPECT_THROW(Put(1, 4, String(u"=SUM(")), automation::AutomationError);
}

TEST_F(AppTest, EmptyTextClearsTheCell) {
  Put(1, 1, 5.0);
  Put(1, 1, String(u""));
  // The cell becomes truly empty; it does not hold a text of length zero.
  EXPECT_TRUE(Cell(1, 1).Get(u"Value").IsEmpty());
}

TEST_F(AppTest, TextFormattedCellKeepsNumbersAsText) {
  // The format has to be in place before the put, since it decides that 007 is not turned into the
  // number 7.
  Cell(1, 1).Put(u"NumberFormat", String(u"@"));
  Put(1, 1, String(u"007"));
  EXPECT_EQ(Text(Cell(1, 1).Get(u"Value")), u"007");
}

// Each input is put, read back through FormulaR1C1Local, and that text put into another cell:
// both cells must hold the same value and format.
class RoundTripTest
    : public AppTest,
      public ::testing::WithParamInterface<std::tuple<const char*, const char16_t*, const char16_t*>> {};

TEST_P(RoundTripTest, FormulaR1C1LocalReadsBackToTheSameCell) {
  auto [name, input, expected] = GetParam();
  ScopedUserLocale locale(name);
  Put(3, 2, String(input));
  Variant local = Cell(3, 2).Get(u"FormulaR1C1Local");
  EXPECT_EQ(Text(local), expected);
  // The second cell is in the same column with empty rows above it, as the first is. The relative
  // formula therefore sums empty cells in both places and the results can be compared.
  Put(7, 2, local);
  Variant a = Cell(3, 2).Get(u"Value"), b = Cell(7, 2).Get(u"Value");
  ASSERT_EQ(a.Type(), b.Type());
  if (a.Type() == VarType::String) {
    EXPECT_EQ(Text(a), Text(b));
  }
  if (a.Type() == VarType::R8 || a.Type() == VarType::Date) {
    // Compared exactly, not within a tolerance: the text handed out must carry enough digits to
    // give the same number again.
    EXPECT_EQ(a.R8(), b.R8());
  }
  EXPECT_EQ(Text(Cell(3, 2).Get(u"NumberFormat")), Text(Cell(7, 2).Get(u"NumberFormat")));
}

// Each case is locale, typed text and text handed out. The last two differ only for the en_US
// dates, which come back with two-digit day and month, and with seconds if there is a time. The
// apostrophe stays where the bare text would read as something else.
INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTripTest,
    ::testing::Values(std::make_tuple("en_US", u"12.5", u"12.5"), std::make_tuple("en_US", u"0.1", u"0.1"),
                      std::make_tuple("en_US", u"'007", u"'007"),
                      std::make_tuple("en_US", u"'=1+2", u"'=1+2"),
                      std::make_tuple("en_US", u"'TRUE", u"'TRUE"),
                      std::make_tuple("en_US", u"''quoted", u"''quoted"),
                      std::make_tuple("en_US", u"plain text", u"plain text"),
                      std::make_tuple("en_US", u"3/1/2006", u"03/01/2006"),
                      std::make_tuple("en_US", u"3/1/2006 14:05", u"03/01/2006 14:05:00"),
                      std::make_tuple("en_US", u"FALSE", u"FALSE"),
                      std::make_tuple("en_US", u"=SUM(R[-2]C:R[-1]C)", u"=SUM(R[-2]C:R[-1]C)"),
                      std::make_tuple("de_DE", u"12,5", u"12,5"), std::make_tuple("de_DE", u"'1.3", u"'1.3"),
                      std::make_tuple("de_DE", u"01.03.2006", u"01.03.2006")));

TEST_F(AppTest, FormulaR1C1LocalOfABlockIsA2DArray) {
  Put(1, 1, String(u"a"));
  Put(2, 2, 3.0);
  // Six cells are read but only two are filled; a number arrives as its text "3" and an empty cell
  // as an empty text.
  Variant block = Block(1, 1, 2, 3).Get(u"FormulaR1C1Local");
  ASSERT_TRUE(block.IsArray());
  automation::SafeArray* a = block.ArrayValue();
  ASSERT_EQ(a->Dims(), 2u);
  EXPECT_EQ(a->LowerBound(1), 1);
  EXPECT_EQ(a->UpperBound(1), 2);
  EXPECT_EQ(a->UpperBound(2), 3);
  Variant v;
  a->Get({2, 2}, &v);
  EXPECT_EQ(Text(v), u"3");
  a->Get({1, 3}, &v);
  EXPECT_EQ(Text(v), u"");
}

TEST_F(AppTest, ValuePutOfABlockWithOtherBounds) {
  // Each pair is lower bound and length, so rows count 0 to 1 and columns 5 to 6. Elements are
  // placed by their position from the lower bounds: (0, 5) goes to B2 and (1, 6) to C3.
  automation::SafeArray a(VarType::Variant, {{0, 2}, {5, 2}});
  a.Put({0, 5}, Variant(1.0));
  a.Put({1, 6}, Variant(String(u"x")));
  Block(2, 2, 3, 3).Put(u"Value", Variant(std::move(a)));
  EXPECT_EQ(Cell(2, 2).Get(u"Value").R8(), 1.0);
  EXPECT_EQ(Text(Cell(3, 3).Get(u"Value")), u"x");
  // C2 belongs to element (0, 6), which was never set.
  EXPECT_TRUE(Cell(2, 3).Get(u"Value").IsEmpty());
  Variant back = Block(2, 2, 3, 3).Get(u"Value");
  // An array read from a range counts from 1, whatever bounds the array put into it had.
  EXPECT_EQ(back.ArrayValue()->LowerBound(1), 1);
  EXPECT_EQ(back.ArrayValue()->UpperBound(2), 2);
}

// A large block keeps the texts that repeat for the rows below: short ones that repeat, long
// ones (beyond what is kept), texts met once, and texts that differ only at the end.
TEST_F(AppTest, ValuePutOfALargeBlockOfRepeatedAndNewTexts) {
  constexpr int kRows = 5000;
  // Used both to fill the block and to check it. Row 4 gives "City-E", and so does row 32, while
  // row 6 gives "note 6", which no other row has.
  auto textOf = [](int r) {
    switch (r % 4) {
      case 0:
        return u"City-" + std::u16string(1, char16_t(u'A' + r % 7));
      case 1:
        return u"a text longer than the ones kept " + std::u16string(1, char16_t(u'a' + r % 5));
      case 2:
        return u"note " + automation::String::FromUtf8(std::to_string(r)).ToU16();
      default:
        return std::u16string(u"P0000-Panel", r % 8 ? 10 : 11) + char16_t(u'0' + r % 3);
    }
  };
  automation::SafeArray a(VarType::Variant, {{1, kRows}, {1, 1}});
  for (int r = 1; r <= kRows; ++r) a.Put({r, 1}, Variant(String(textOf(r))));
  // Everything goes in with one put, so texts met in earlier rows can be reused for later ones.
  Block(1, 1, kRows, 1).Put(u"Value", Variant(std::move(a)));
  // ASSERT stops at the first wrong row, so one mistake does not produce thousands of messages.
  for (int r = 1; r <= kRows; ++r) ASSERT_EQ(Text(Cell(r, 1).Get(u"Value")), textOf(r)) << r;
}

}  // namespace
}  // namespace tarpan::test
