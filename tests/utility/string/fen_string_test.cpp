// FenString's six members through its interface, as tables of the cases that tell the rules
// apart: trimming sides and the caret, cutting at first or last delimiter, the restart rule of
// Repl, filtering in and out, once per pool character, from either side.
#include "utility/string/fen_string.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/latebound.h"
#include "automation/locale.h"
#include "utility/frame.h"

namespace corvid {
namespace {

namespace ah = automation;

class FenStringTest : public testing::Test {
 protected:
  FenStringTest() {
    std::optional<ClassSlot> slot = FindClassSlot(CorvidClass::FenString);
    // The slot is tested before it is used. The constructor throws because GoogleTest's ASSERT
    // macros return from the function and cannot be used in a constructor; the exception fails the
    // test.
    if (!slot || ah::Failed(slot->create(nullptr, IFenString::kIID, fen_.PutVoid())))
      throw std::runtime_error("FenString cannot be created");
  }
  // Set up before the constructor body runs, so the object is created and used under a fixed
  // locale, not the machine's. Members are destroyed in reverse order, so the object is released
  // before the locale scope ends.
  ah::ScopedUserLocale english_{"en_US"};
  ah::ComPtr<IFenString> fen_;
};

// ---- Trim -------------------------------------------------------------------------------

struct TrimCase {
  std::u16string expression, wchars;
  corvidTrimType type;
  // Without a value the caret argument is passed as a missing Variant.
  std::optional<int32_t> selStart;
  std::u16string expected;
  // Without a value the caret is not checked after the call.
  std::optional<int32_t> expectedSelStart;
};

// FenStringTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class Trim : public FenStringTest, public testing::WithParamInterface<TrimCase> {};

TEST_P(Trim, RemovesSetCharactersAndMovesTheCaret) {
  const TrimCase& c = GetParam();
  // The caret goes in and comes out through the same Variant, so it must be a fresh variable for
  // each case.
  Variant caret = c.selStart ? Variant(*c.selStart) : Variant::Missing();
  String result;
  ASSERT_EQ(fen_->Trim(String(c.expression), String(c.wchars), c.type, &caret, &result), ah::S_OK);
  EXPECT_EQ(result.ToU16(), c.expected);
  if (c.expectedSelStart) {
    EXPECT_EQ(caret.I4(), *c.expectedSelStart);
  }
}

// Characters removed before the caret pull it left, and the new length limits it. In "xxabxx" a
// caret of 6 becomes 4 and then 2, while a caret of 1 lies in the removed lead and becomes 0.
// Trimming the right side alone takes 5 to 4, the new end. Carets outside the text are clamped: -4
// gives 0, and 99 gives 2 for "ab". An empty set removes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    testing::Values(TrimCase{u"  ab  ", u" ", corvidTrim, {}, u"ab", {}},
                    TrimCase{u"  ab  ", u" ", corvidTrimL, {}, u"ab  ", {}},
                    TrimCase{u"  ab  ", u" ", corvidTrimR, {}, u"  ab", {}},
                    TrimCase{u"  ab  ", u"", corvidTrim, {}, u"  ab  ", {}},
                    TrimCase{u"-+ab+-", u"+-", corvidTrim, {}, u"ab", {}},
                    TrimCase{u"xxxx", u"x", corvidTrim, 3, u"", 0},
                    TrimCase{u"xxabxx", u"x", corvidTrim, 6, u"ab", 2},
                    TrimCase{u"xxabxx", u"x", corvidTrim, 1, u"ab", 0},
                    TrimCase{u"xxabxx", u"x", corvidTrimR, 5, u"xxab", 4},
                    TrimCase{u"xxab", u"x", corvidTrim, -4, u"ab", 0},  // clamped to the text
                    TrimCase{u"ab", u"x", corvidTrim, 99, u"ab", 2},
                    TrimCase{u"xab", u"x", static_cast<corvidTrimType>(5), {}, u"ab", {}}));

// ---- Left and Right -----------------------------------------------------------------------

struct CutCase {
  bool right;  // Right (else Left)
  std::u16string expression, delimiter;
  // Left cuts at the first delimiter and Right at the last; otherSide swaps that. With include the
  // delimiter stays in the result. With returnIfNotFound a text without the delimiter comes back
  // whole, otherwise the result is empty.
  bool otherSide, include, returnIfNotFound;
  corvidCompareMethod compare;
  std::u16string expected;
};

class Cut : public FenStringTest, public testing::WithParamInterface<CutCase> {};

TEST_P(Cut, ReturnsThePartBesideTheDelimiter) {
  const CutCase& c = GetParam();
  String result;
  // Left and Right have the same signature, so one member pointer lets a single test body serve
  // both.
  auto member = c.right ? &IFenString::Right : &IFenString::Left;
  ASSERT_EQ((fen_.Get()->*member)(String(c.expression), String(c.delimiter), c.otherSide, c.include,
                                  c.returnIfNotFound, c.compare, &result),
            ah::S_OK);
  EXPECT_EQ(result.ToU16(), c.expected);
}

// With include, "a.b.c" gives "a." at the first delimiter and "a.b." at the last. An empty
// delimiter counts as not found. The "xAbx" rows separate the compare methods: text and database
// comparison find "ab" in "Ab", binary comparison does not.
INSTANTIATE_TEST_SUITE_P(
    Left, Cut,
    testing::Values(CutCase{false, u"a.b.c", u".", false, false, false, corvidBinaryCompare, u"a"},
                    CutCase{false, u"a.b.c", u".", true, false, false, corvidBinaryCompare, u"a.b"},
                    CutCase{false, u"a.b.c", u".", false, true, false, corvidBinaryCompare, u"a."},
                    CutCase{false, u"a.b.c", u".", true, true, false, corvidBinaryCompare, u"a.b."},
                    CutCase{false, u"abc", u".", false, false, false, corvidBinaryCompare, u""},
                    CutCase{false, u"abc", u".", false, false, true, corvidBinaryCompare, u"abc"},
                    CutCase{false, u"abc", u"", false, false, true, corvidBinaryCompare, u"abc"},
                    CutCase{false, u"xAbx", u"ab", false, false, false, corvidTextCompare, u"x"},
                    CutCase{false, u"xAbx", u"ab", false, false, false, corvidDatabaseCompare, u"x"},
                    CutCase{false, u"xAbx", u"ab", false, false, false, corvidBinaryCompare, u""}));

// Mirror image of the Left cases: "a.b.c" gives "c" at the last delimiter and "b.c" at the first,
// and an included delimiter leads the result. "a::b" checks that a delimiter of two characters is
// kept whole, and "a.b." that one longer than the text is simply not found.
INSTANTIATE_TEST_SUITE_P(
    Right, Cut,
    testing::Values(CutCase{true, u"a.b.c", u".", false, false, false, corvidBinaryCompare, u"c"},
                    CutCase{true, u"a.b.c", u".", true, false, false, corvidBinaryCompare, u"b.c"},
                    CutCase{true, u"a.b.c", u".", false, true, false, corvidBinaryCompare, u".c"},
                    CutCase{true, u"a::b", u"::", true, true, false, corvidBinaryCompare, u"::b"},
                    CutCase{true, u"a.b", u"a.b.", false, false, true, corvidBinaryCompare, u"a.b"},
                    CutCase{true, u"keyXvalue", u"x", false, false, false, corvidTextCompare, u"value"}));

// ---- Repl ---------------------------------------------------------------------------------

struct ReplCase {
  std::u16string expression, search, with;
  corvidCompareMethod compare;
  std::u16string expected;
};

class Repl : public FenStringTest, public testing::WithParamInterface<ReplCase> {};

TEST_P(Repl, ReplacesWithTheRestartRule) {
  const ReplCase& c = GetParam();
  String result;
  ASSERT_EQ(fen_->Repl(String(c.expression), String(c.search), String(c.with), c.compare, &result), ah::S_OK);
  EXPECT_EQ(result.ToU16(), c.expected);
}

// After a replacement the search resumes at the start of the inserted text. So "abb" turns into
// "ab" and then "a", but "aab" stops at "ab", because the match there would begin before the
// insertion. If the replacement contains the search text, the search resumes behind it; otherwise
// "a" to "aa" would never end. The last row shows that this containment test follows the compare
// method.
INSTANTIATE_TEST_SUITE_P(
    Cases, Repl,
    testing::Values(ReplCase{u"abb", u"ab", u"a", corvidBinaryCompare, u"a"},   // inserted text matches again
                    ReplCase{u"aab", u"ab", u"b", corvidBinaryCompare, u"ab"},  // but never what precedes it
                    ReplCase{u"abab", u"ab", u"ba", corvidBinaryCompare, u"baba"},
                    ReplCase{u"aaa", u"a", u"aa", corvidBinaryCompare, u"aaaaaa"},  // restart behind
                    ReplCase{u"abc", u"b", u"", corvidBinaryCompare, u"ac"},
                    ReplCase{u"abc", u"", u"x", corvidBinaryCompare, u"abc"},
                    ReplCase{u"", u"a", u"x", corvidBinaryCompare, u""},
                    ReplCase{u"AbAB", u"ab", u"-", corvidTextCompare, u"--"},
                    ReplCase{u"AbAB", u"ab", u"-", corvidBinaryCompare, u"AbAB"},
                    ReplCase{u"xAx", u"a", u"[a]", corvidTextCompare, u"x[a]x"}));

TEST_F(FenStringTest, ReplGrowsAcrossManySteps) {
  std::u16string text, expected;
  // The comma operator puts both appends in the loop body. The text grows from 190 to 380
  // characters over 95 replacements, and since "<a>" contains "a", the search has to resume behind
  // each insertion.
  for (int i = 0; i < 95; ++i) text += u"a.", expected += u"<a>.";
  String result;
  ASSERT_EQ(fen_->Repl(String(text), String(u"a"), String(u"<a>"), corvidBinaryCompare, &result), ah::S_OK);
  EXPECT_EQ(result.ToU16(), expected);
}

TEST_F(FenStringTest, ReplOmittedReplacementDeletesLateBound) {
  ah::LateBound late(fen_.As<ah::IDispatch>());
  // The third argument is left out, and the late-bound call then replaces with an empty string.
  EXPECT_EQ(late.Call(u"Repl", String(u"a-b-c"), String(u"-")).Str(), String(u"abc"));
}

// ---- Filter and Filter1 ---------------------------------------------------------------------

struct FilterCase {
  bool once;  // Filter1 (else Filter)
  std::u16string expression, wchars;
  // For Filter, include keeps the set characters and drops the rest. For Filter1 it keeps one
  // occurrence per pool character and drops the repeats, while characters outside the pool stay.
  // fromRight matters to Filter1 alone.
  bool include, fromRight;
  corvidCompareMethod compare;
  std::optional<int32_t> selStart;
  std::u16string expected;
  std::optional<int32_t> expectedSelStart;
};

class Filter : public FenStringTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(Filter, KeepsOrDropsTheSetCharacters) {
  const FilterCase& c = GetParam();
  Variant caret = c.selStart ? Variant(*c.selStart) : Variant::Missing();
  String result;
  // Filter takes neither a direction nor a compare method, so those two columns are ignored in
  // rows where once is false.
  HRESULT hr = c.once ? fen_->Filter1(String(c.expression), String(c.wchars), c.include, c.fromRight,
                                      c.compare, &caret, &result)
                      : fen_->Filter(String(c.expression), String(c.wchars), c.include, &caret, &result);
  ASSERT_EQ(hr, ah::S_OK);
  EXPECT_EQ(result.ToU16(), c.expected);
  if (c.expectedSelStart) {
    EXPECT_EQ(caret.I4(), *c.expectedSelStart);
  }
}

// The new caret is the number of surviving characters that stood before it. In "a1b2" with caret
// 3, dropping the digits leaves 'a' and 'b' before it, so 2; keeping just the digits leaves '1',
// so 1. The last row shows that Filter distinguishes case.
INSTANTIATE_TEST_SUITE_P(
    Filter, Filter,
    testing::Values(FilterCase{false, u"a1b2", u"12", false, false, corvidBinaryCompare, 3, u"ab", 2},
                    FilterCase{false, u"a1b2", u"12", true, false, corvidBinaryCompare, 3, u"12", 1},
                    FilterCase{false, u"a1b2", u"", false, false, corvidBinaryCompare, 4, u"a1b2", 4},
                    FilterCase{false, u"aA", u"a", false, false, corvidBinaryCompare, {}, u"A", {}}));

// A pool character is used up by its first match. Dropping "ab" from "aabba" removes the first 'a'
// and the first 'b' and gives "aba"; from the right it removes the last of each and gives "aab". A
// character listed twice matches twice, so "aa" leaves "bba" and moves the caret from 5 to 3. In
// "xaax" the second 'a' is dropped and both 'x' stay.
INSTANTIATE_TEST_SUITE_P(
    Filter1, Filter,
    testing::Values(FilterCase{true, u"aabba", u"ab", false, false, corvidBinaryCompare, {}, u"aba", {}},
                    FilterCase{true, u"aabba", u"ab", false, true, corvidBinaryCompare, {}, u"aab", {}},
                    FilterCase{true, u"aabba", u"ab", true, false, corvidBinaryCompare, {}, u"ab", {}},
                    FilterCase{true, u"aabba", u"ab", true, true, corvidBinaryCompare, {}, u"ba", {}},
                    FilterCase{true, u"aabba", u"aa", false, false, corvidBinaryCompare, 5, u"bba", 3},
                    FilterCase{true, u"xaax", u"a", true, false, corvidBinaryCompare, 4, u"xax", 3},
                    FilterCase{true, u"AaB", u"ab", false, false, corvidTextCompare, {}, u"a", {}},
                    FilterCase{true, u"AaB", u"ab", false, false, corvidBinaryCompare, {}, u"AB", {}}));

TEST_F(FenStringTest, CaretComesBackThroughAReferenceLateBound) {
  ah::LateBound late(fen_.As<ah::IDispatch>());
  Variant caret(int32_t{3});
  EXPECT_EQ(late.Call(u"Filter", String(u"a1b2"), String(u"12"), false, Variant::Reference(&caret)).Str(),
            String(u"ab"));
  EXPECT_EQ(caret.I4(), 2);
  // A reference may also point at a plain integer instead of a Variant. Its type has to be named,
  // since the bare pointer does not carry it to the callee.
  int32_t plain = 5;
  late.Call(u"Filter1", String(u"aabba"), String(u"aa"), false, false, int32_t{0},
            Variant::Reference(ah::VarType::I4, &plain));
  EXPECT_EQ(plain, 3);
  EXPECT_THROW(late.Call(u"Trim", String(u"  x ")), ah::AutomationError) << "Wchars is required";
}

}  // namespace
}  // namespace corvid
