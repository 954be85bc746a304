// JoinEx and SplitEx: the joined text of known arrays, its width rule, the zero-based read-back,
// every malformed text with its error, and round trips of awkward contents.
#include <gtest/gtest.h>

#include "fen_array_fixture.h"
#include "utility/array/joined_text.h"

namespace corvid::test {
namespace {

using JoinExTest = FenArrayTest;
using SplitExTest = FenArrayTest;

// Checks the text that JoinEx writes and SplitEx reads. It starts with one digit for the width and
// one for the number of dimensions; then come the element counts, last dimension first, and each
// element as its length followed by its characters. Counts and lengths are uppercase hexadecimal,
// each padded to the width. Lower bounds are not part of the text, so a round trip keeps shape and
// contents but numbers every dimension from 0. Most tests go through the FenArray object; the last
// calls JoinArray directly.
std::u16string Repeat(const std::u16string& part, size_t times) {
  std::u16string out;
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST_F(JoinExTest, WritesWidthCountSizesLastDimensionFirstAndElementsInStorageOrder) {
  struct Case {
    const char* name;
    std::unique_ptr<SafeArray> array;
    std::u16string expected;
  };
  // The width is the smallest number of hexadecimal digits that holds the largest count or length.
  // A length of 15 is F and fits width 1; 16 is 10 and needs width 2, which then widens every
  // number: "2", "1", count "01", length "10". Two rows of three columns give "1232", with the 3
  // columns before the 2 rows. A dimension of 0 elements gives an empty text without any header.
  Case cases[] = {
      {"1-dim", List({u"ab", u"", u"xyz"}), u"1132ab03xyz"},
      {"2 rows, 3 columns", StringArray({{0, 2}, {0, 3}}, {u"a", u"b", u"c", u"d", u"e", u"f"}),
       u"1232"
       u"1a1b1c1d1e1f"},
      {"3-dim 1x2x1", StringArray({{0, 1}, {0, 2}, {0, 1}}, {u"p", u"q"}), u"131211p1q"},
      {"lower bounds are not written", StringArray({{1, 2}, {-4, 1}}, {u"x", u"y"}), u"12121x1y"},
      {"15 characters fit one digit", List({Repeat(u"z", 15)}), u"111F" + Repeat(u"z", 15)},
      {"16 characters take two", List({u"0123456789abcdef"}),
       u"210110"
       u"0123456789abcdef"},
      {"16 elements take two",
       List({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"a"}),
       u"2110" + Repeat(u"00", 15) + u"01a"},
      {"a dimension of 0 elements", StringArray({{0, 2}, {0, 0}}, {}), u""},
  };
  for (Case& c : cases) {
    String text;
    // Moving the array into the variant empties c.array, which is why the loop takes its cases by
    // non-const reference.
    ASSERT_EQ(Fen().JoinEx(Variant(std::move(c.array)), &text), S_OK) << c.name;
    EXPECT_EQ(text.ToU16(), c.expected) << c.name;
  }
}

TEST_F(JoinExTest, NullElementsCountAsEmpty) {
  auto array = List({u"", u"a"});
  // Puts a null string where List stored one built from an empty literal; both have to be written
  // as length 0.
  array->Data<String>()[0] = String();
  String text;
  ASSERT_EQ(Fen().JoinEx(Variant(std::move(array)), &text), S_OK);
  EXPECT_EQ(text.ToU16(),
            u"112"
            u"0"
            u"1a");
}

TEST_F(JoinExTest, ReadsAnArrayByReferenceAndLeavesItUnlocked) {
  auto array = List({u"ab", u"", u"xyz"});
  SafeArray* slot = array.get();
  String text;
  ASSERT_EQ(Fen().JoinEx(Variant::Reference(VarType::Array | VarType::String, &slot), &text), S_OK);
  EXPECT_EQ(text.ToU16(), u"1132ab03xyz");
  // A lock left behind would make a later resize of the caller's array fail.
  EXPECT_EQ(array->LockCount(), 0u);

  SafeArray* none = nullptr;
  // text still holds the previous result here, so finding it empty shows that this call wrote it.
  // A string array reference without storage is joined as empty and is not an error.
  ASSERT_EQ(Fen().JoinEx(Variant::Reference(VarType::Array | VarType::String, &none), &text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(JoinExTest, RefusesAnythingButStringArraysOfAtMost15Dimensions) {
  // The number of dimensions has a single hexadecimal digit, so 15, written F, is the most the
  // text can express.
  std::vector<ArrayBound> sixteen(16, ArrayBound{0, 1});
  std::vector<ArrayBound> fifteen(15, ArrayBound{0, 1});
  // Missing storage does not excuse the wrong element type: a null reference to a variant array is
  // refused, while a null reference to a string array is accepted.
  SafeArray* none = nullptr;
  struct Case {
    const char* name;
    Variant value;
  } cases[] = {
      {"variants", Variant(SafeArray(VarType::Variant, {{0, 2}}))},
      {"a string", Variant(String(u"abc"))},
      {"empty", Variant()},
      {"16 dimensions", Variant(SafeArray(VarType::String, sixteen))},
      {"variants without storage", Variant::Reference(VarType::Array | VarType::Variant, &none)},
  };
  for (Case& c : cases) {
    String text;
    SCOPED_TRACE(c.name);
    ExpectMethodError(Fen().JoinEx(c.value, &text), corvidErrInvalidArguments, "JoinEx'");
  }
  String text;
  ASSERT_EQ(Fen().JoinEx(Variant(SafeArray(VarType::String, fifteen)), &text), S_OK);
  // Fifteen dimensions of 1 element make one element in all, a null string, so the text is "1F",
  // fifteen counts of 1 and a single length 0.
  EXPECT_EQ(text.ToU16(), u"1F" + Repeat(u"1", 15) + u"0");
}

TEST_F(SplitExTest, RebuildsZeroBasedArraysOfTheWrittenShape) {
  struct Case {
    std::u16string text;
    std::vector<uint32_t> counts;  // first dimension first
    std::vector<std::u16string> elements;
  } cases[] = {
      {u"1132ab03xyz", {3}, {u"ab", u"", u"xyz"}},
      {u"1232"
       u"1a1b1c1d1e1f",
       {2, 3},
       {u"a", u"b", u"c", u"d", u"e", u"f"}},
      {u"131211p1q", {1, 2, 1}, {u"p", u"q"}},
      {u"1111a", {1}, {u"a"}},
      {u"210110"
       u"0123456789abcdef",
       {1},
       {u"0123456789abcdef"}},
      {u"210100", {1}, {u""}},  // wider than needed is still well-formed
      {u"", {0}, {}},
  };
  for (const Case& c : cases) {
    SafeArray* raw = nullptr;
    ASSERT_EQ(Fen().SplitEx(String(c.text), &raw), S_OK) << Utf16ToUtf8(c.text);
    // SplitEx hands over ownership through a raw pointer. It is wrapped before the next ASSERT,
    // which returns from the test on failure and would otherwise leak the array.
    std::unique_ptr<SafeArray> array(raw);
    ASSERT_EQ(array->ElementType(), VarType::String);
    ASSERT_EQ(array->Dims(), c.counts.size());
    // SafeArray numbers its dimensions from 1 and the vector from 0, hence d - 1 below.
    for (uint32_t d = 1; d <= array->Dims(); ++d) {
      EXPECT_EQ(array->LowerBound(d), 0);
      EXPECT_EQ(array->Count(d), c.counts[d - 1]);
    }
    EXPECT_EQ(Elements(*array), c.elements);
  }
}

TEST_F(SplitExTest, EmptyElementsAreEmptyStringsNotNull) {
  SafeArray* raw = nullptr;
  ASSERT_EQ(Fen().SplitEx(String(u"1132ab03xyz"), &raw), S_OK);
  std::unique_ptr<SafeArray> array(raw);
  // Element 1 is the one with length 0. Joining treats null and empty alike, but splitting has to
  // produce an empty string that is not null.
  EXPECT_FALSE(array->Data<String>()[1].IsNull());
}

TEST_F(SplitExTest, MalformedTextsFailWithTheirErrors) {
  // The two errors separate two stages. Unreadable numbers, or counts that the remaining
  // characters could not hold even if every element were empty, give corvidErrInvalidArguments:
  // "1131a" claims 3 elements but leaves 2 characters for their lengths. A header that could be
  // true but does not match what follows gives corvidErrFail: "1121a" leaves 2 characters for 2
  // elements, and "1a" uses both of them for the first.
  struct Case {
    std::u16string text;
    HRESULT error;
  } cases[] = {
      {u"1", corvidErrInvalidArguments},                        // one character
      {u"11", corvidErrInvalidArguments},                       // no sizes
      {u"112", corvidErrInvalidArguments},                      // sizes but no room for a length
      {u"0111a", corvidErrInvalidArguments},                    // width 0
      {u"9111a", corvidErrInvalidArguments},                    // width 9
      {u"a111a", corvidErrInvalidArguments},                    // lowercase width
      {u"1011a", corvidErrInvalidArguments},                    // no dimensions
      {u"11G1a", corvidErrInvalidArguments},                    // bad size digit
      {u"1131a", corvidErrInvalidArguments},                    // 3 elements cannot fit in 2 characters
      {u"111a" + Repeat(u"x", 10), corvidErrInvalidArguments},  // lowercase length
      {u"81FFFFFFFF00000000", corvidErrInvalidArguments},       // 4 billion elements claimed
      {u"1111ab", corvidErrFail},                               // one character left over
      {u"1112a", corvidErrFail},                                // element cut short
      {u"1121a", corvidErrFail},                                // second element missing
      {u"1100", corvidErrFail},                                 // no elements, but characters follow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    SafeArray* raw = nullptr;
    ExpectMethodError(Fen().SplitEx(String(c.text), &raw), c.error, "SplitEx'");
    // On failure the out pointer stays null, so the caller has nothing to free.
    EXPECT_EQ(raw, nullptr);
  }
}

TEST_F(SplitExTest, AnyContentSurvivesTheRoundTrip) {
  // The explicit length is needed because the text contains null characters; without it the string
  // would end after the "a".
  const std::u16string nul(u"a\0b\0", 4);
  auto array = StringArray({{1, 2}, {1, 3}}, {u"line 1\r\nline 2", u"\t\"quoted\" 'single'", nul,
                                              u"\u00FC\u20AC\U0001F600", u"", Repeat(u"|", 300)});
  // The expected contents are copied out first, because the array is moved into the call below.
  const std::vector<std::u16string> original = Elements(*array);
  String text;
  ASSERT_EQ(Fen().JoinEx(Variant(std::move(array)), &text), S_OK);
  // 300 is 12C in hexadecimal, so the one long element sets the width for the short ones too.
  EXPECT_EQ(text[0], u'3');  // 300 characters need three digits
  SafeArray* raw = nullptr;
  ASSERT_EQ(Fen().SplitEx(text, &raw), S_OK);
  std::unique_ptr<SafeArray> back(raw);
  ASSERT_EQ(back->Dims(), 2u);
  // Both dimensions were created counting from 1; they come back as 0 to 1 and 0 to 2.
  EXPECT_EQ(back->LowerBound(1), 0);
  EXPECT_EQ(back->UpperBound(1), 1);
  EXPECT_EQ(back->LowerBound(2), 0);
  EXPECT_EQ(back->UpperBound(2), 2);
  EXPECT_EQ(Elements(*back), original);
}

TEST(JoinedText, JoinAllocatesTheResultAtItsExactLength) {
  auto array = List({u"ab", u"", u"xyz"});
  String text;
  ASSERT_EQ(JoinArray(*array, &text), S_OK);
  // Two header digits, one count and three lengths of one digit each, and 5 characters make 11.
  EXPECT_EQ(text.Length(), 2 + (1 + 3) * 1 + 5u);
  // The terminator lies just after the counted length and is not included in it.
  EXPECT_EQ(text.Data()[text.Length()], u'\0');
}

}  // namespace
}  // namespace corvid::test
