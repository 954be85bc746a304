// Find and Unrepeat: insertion positions in the array's own numbering, the direction a search
// needs, the ways OutColIndex is passed, and compaction with its shrink, on ranges, on 2-dim
// arrays, on fixed-size arrays and when a comparison fails.
#include <gtest/gtest.h>

#include "fen_array_fixture.h"
#include "utility/array/search.h"
#include "utility/compare.h"

namespace corvid::test {
namespace {

using FindTest = FenArrayTest;
using UnrepeatTest = FenArrayTest;

// Drives Find and Unrepeat through FindIn and UnrepeatIn, which supply the binary comparison and
// leave both range limits out unless a test gives them; kMissing stands for such an omitted
// argument. Positions are expected in the array's own numbering, and a failed search reports where
// the text would be inserted. The last two tests call the record functions directly, because only
// there can they pass a comparison that fails at a chosen call.
const Variant kMissing = Variant::Missing();

// position carries two markers besides real positions: -99 when Find left the argument alone, and
// -999 when the argument no longer holds an I4.
struct FindResult {
  HRESULT hr;
  bool found;
  int32_t position;
};

FindResult FindIn(IFenArray& fen, const Variant& array, const char16_t* what, bool hiToLo = false,
                  int32_t row = 0, const Variant& min = kMissing, const Variant& max = kMissing) {
  // Preset to a number that no search here can return, so an untouched argument can be told from a
  // written one.
  Variant position(-99);
  bool found = false;
  HRESULT hr = fen.Find(array, String(what), &position, row, hiToLo, corvidBinaryCompare, min, max, &found);
  return {hr, found, position.Type() == VarType::I4 ? position.I4() : -999};
}

TEST_F(FindTest, ReportsTheRecordOrWhereItWouldBeInserted) {
  const Variant ace(List({u"a", u"c", u"e"}));
  struct Case {
    const char16_t* what;
    bool found;
    // "b" and "c" both give 1, the first as an insertion point before "c" and the second as a
    // match, so the position means little without found. "z" gives 3, one past the last record.
    int32_t position;
  } cases[] = {
      {u"b", false, 1}, {u"z", false, 3}, {u"c", true, 1},  {u"a", true, 0},
      {u"e", true, 2},  {u"0", false, 0}, {u"d", false, 2}, {u"", false, 0},
  };
  for (const Case& c : cases) {
    FindResult r = FindIn(Fen(), ace, c.what);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.found, c.found) << Utf16ToUtf8(c.what);
    EXPECT_EQ(r.position, c.position) << Utf16ToUtf8(c.what);
  }
}

TEST_F(FindTest, NumbersPositionsAsTheArrayDoesAndSearchesOnlyTheRange) {
  // The records are numbered 5 to 8, so "z" belongs at 9.
  const Variant list(List({u"a", u"c", u"e", u"g"}, 5));
  FindResult r = FindIn(Fen(), list, u"z");
  EXPECT_EQ(r.position, 9);
  // The range 6 to 7 holds "c" and "e". "a" exists at 5 but lies outside, so it is not found and
  // its place is the start of the range, 6.
  r = FindIn(Fen(), list, u"a", false, 0, Variant(6), Variant(7));
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.position, 6);
  // "g" really is at 8, yet it is reported as not found with position 8, because that is also the
  // place just past the range.
  r = FindIn(Fen(), list, u"g", false, 0, Variant(6), Variant(7));
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.position, 8);
  // A minimum beyond the last record makes an empty range, which is not an error; the minimum
  // itself comes back as the position.
  r = FindIn(Fen(), list, u"a", false, 0, Variant(20), kMissing);  // empty range
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.position, 20);
}

TEST_F(FindTest, ADescendingArrayNeedsHiToLo) {
  const Variant eca(List({u"e", u"c", u"a"}));
  FindResult r = FindIn(Fen(), eca, u"a", true);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.position, 2);
  // The direction has to be given by the caller: searching a descending array as ascending misses
  // a record that is there.
  EXPECT_FALSE(FindIn(Fen(), eca, u"a", false).found);
  r = FindIn(Fen(), eca, u"d", true);
  EXPECT_FALSE(r.found);
  // In "e", "c", "a" the text "d" belongs before "c", at 1.
  EXPECT_EQ(r.position, 1);
}

TEST_F(FindTest, SearchesTheKeyRowOfA2DimArray) {
  // Elements are stored column by column, so the columns are ("z", "a"), ("y", "b") and ("x",
  // "c"), numbered from 1. With row 1 as the key row, "b" is found in column 2, while "y" is
  // missed because it stands in row 0.
  const Variant table(StringArray({{0, 2}, {1, 3}}, {u"z", u"a", u"y", u"b", u"x", u"c"}));
  FindResult r = FindIn(Fen(), table, u"b", false, 1);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.position, 2);
  EXPECT_FALSE(FindIn(Fen(), table, u"y", false, 1).found);
}

TEST_F(FindTest, TakesOutColIndexAsItComes) {
  const Variant list(List({u"a", u"c"}));
  bool found = false;
  // A null position argument is allowed for callers that only want to know whether the record
  // exists.
  EXPECT_EQ(
      Fen().Find(list, String(u"c"), nullptr, 0, false, corvidBinaryCompare, kMissing, kMissing, &found),
      S_OK);
  EXPECT_TRUE(found);

  int32_t number = -1;
  // With a by-reference variant the position goes through to the variable it points at, so number
  // is checked and not the variant.
  Variant byRef = Variant::Reference(VarType::I4, &number);
  EXPECT_EQ(Fen().Find(list, String(u"b"), &byRef, 0, false, corvidBinaryCompare, kMissing, kMissing, &found),
            S_OK);
  EXPECT_EQ(number, 1);

  // A reference to a double is refused with a type mismatch; the position is not converted to fit
  // it.
  double wrongType = 0;
  Variant doubleRef = Variant::Reference(VarType::R8, &wrongType);
  ExpectMethodError(
      Fen().Find(list, String(u"b"), &doubleRef, 0, false, corvidBinaryCompare, kMissing, kMissing, &found),
      DISP_E_TYPEMISMATCH, "Find'");
}

TEST_F(FindTest, AnArrayWithoutRecordsLeavesOutColIndexAlone) {
  // Without any records no position is written and the preset -99 survives, unlike an empty range
  // in a filled array, which does report a position.
  FindResult r = FindIn(Fen(), Variant(List({})), u"a");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.position, -99);
}

TEST_F(FindTest, BadArgumentsFail) {
  const Variant cases[] = {Variant(String(u"a")), Variant(SafeArray(VarType::Variant, {{0, 1}})),
                           Variant(StringArray({{0, 1}, {0, 1}, {0, 1}}, {u"a"}))};
  for (const Variant& array : cases)
    ExpectMethodError(FindIn(Fen(), array, u"a").hr, corvidErrInvalidArguments, "Find'");
  ExpectMethodError(FindIn(Fen(), Variant(List({u"a"})), u"a", false, 1).hr, corvidErrInvalidArguments,
                    "Find'");
}

// The array is passed by pointer because Unrepeat compacts and shrinks it in place.
HRESULT UnrepeatIn(IFenArray& fen, Variant* array, bool* removed, int32_t row = 0,
                   const Variant& min = kMissing, const Variant& max = kMissing) {
  return fen.Unrepeat(array, row, corvidBinaryCompare, min, max, removed);
}

TEST_F(UnrepeatTest, KeepsTheFirstOfEachRunAndShrinksKeepingTheLowerBound) {
  // In the range case the records are numbered from 1, so 2 to 4 covers "a", "b", "b". Only the
  // second "b" goes: the "a" at 1 is outside the range and is not compared with the one at 2, and
  // the two "c" behind the range move down without being compared.
  struct Case {
    const char* name;
    std::vector<std::u16string> before;
    Variant min, max;
    bool removed;
    std::vector<std::u16string> after;
  } cases[] = {
      {"runs", {u"a", u"a", u"b", u"b", u"b", u"c"}, kMissing, kMissing, true, {u"a", u"b", u"c"}},
      {"nothing repeated", {u"a", u"b"}, kMissing, kMissing, false, {u"a", u"b"}},
      {"only neighbours", {u"a", u"b", u"a"}, kMissing, kMissing, false, {u"a", u"b", u"a"}},
      {"all equal", {u"x", u"x", u"x"}, kMissing, kMissing, true, {u"x"}},
      {"a range",
       {u"a", u"a", u"b", u"b", u"c", u"c"},
       Variant(2),
       Variant(4),
       true,
       {u"a", u"a", u"b", u"c", u"c"}},
  };
  for (Case& c : cases) {
    auto list = std::make_unique<SafeArray>(
        VarType::String, std::initializer_list<ArrayBound>{{1, uint32_t(c.before.size())}});
    for (size_t i = 0; i < c.before.size(); ++i) list->Data<String>()[i] = String(c.before[i]);
    Variant array(std::move(list));
    // Starts as the opposite of the expected answer, so a call that never writes it fails the
    // check.
    bool removed = !c.removed;
    ASSERT_EQ(UnrepeatIn(Fen(), &array, &removed, 0, c.min, c.max), S_OK) << c.name;
    EXPECT_EQ(removed, c.removed) << c.name;
    EXPECT_EQ(Elements(array), c.after) << c.name;
    // Shrinking changes the count only; the numbering still starts at 1.
    EXPECT_EQ(array.ArrayValue()->LowerBound(1), 1) << c.name;
    EXPECT_EQ(array.ArrayValue()->LockCount(), 0u) << c.name;
  }
}

TEST_F(UnrepeatTest, DropsWholeColumnsOfA2DimArray) {
  // The columns are (1, k), (2, k), (3, m) and (4, m). With row 1 as the key, the first column of
  // each run stays whole, leaving (1, k) and (3, m).
  Variant table(StringArray({{0, 2}, {0, 4}}, {u"1", u"k", u"2", u"k", u"3", u"m", u"4", u"m"}));
  bool removed = false;
  ASSERT_EQ(UnrepeatIn(Fen(), &table, &removed, 1), S_OK);
  EXPECT_TRUE(removed);
  EXPECT_EQ(table.ArrayValue()->Count(1), 2u);
  EXPECT_EQ(table.ArrayValue()->Count(2), 2u);
  EXPECT_EQ(Elements(table), (std::vector<std::u16string>{u"1", u"k", u"3", u"m"}));
}

TEST_F(UnrepeatTest, AFixedSizeArrayIsCompactedButNotShrunk) {
  auto list = List({u"a", u"a", u"b"});
  list->SetFixedSize(true);
  Variant array(std::move(list));
  bool removed = false;
  // Compaction comes before shrinking, so the refused shrink leaves the kept records in front, an
  // empty string in the freed slot and the count still at 3. The error text spells the member
  // UnRepeat, unlike the method's own name.
  ExpectMethodError(UnrepeatIn(Fen(), &array, &removed), E_INVALIDARG, "UnRepeat'");
  EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"a", u"b", u""}));
  EXPECT_EQ(array.ArrayValue()->LockCount(), 0u);
}

TEST_F(UnrepeatTest, ALockedArrayFailsWithTheLockError) {
  auto list = List({u"a", u"a"});
  SafeArray* slot = list.get();
  Variant ref = Variant::Reference(VarType::Array | VarType::String, &slot);
  // This lock belongs to the test. The count must still be 1 after the failed call, so Unrepeat
  // neither releases a lock it did not take nor leaves one of its own.
  list->Lock();
  bool removed = false;
  ExpectMethodError(UnrepeatIn(Fen(), &ref, &removed), DISP_E_ARRAYISLOCKED, "UnRepeat'");
  EXPECT_EQ(list->LockCount(), 1u);
  ASSERT_EQ(list->Unlock(), S_OK);
}

TEST_F(UnrepeatTest, BadArgumentsFail) {
  Variant text(String(u"aa"));
  bool removed = false;
  ExpectMethodError(UnrepeatIn(Fen(), &text, &removed), corvidErrInvalidArguments, "UnRepeat'");
  Variant list(List({u"a", u"a"}, 1));
  // The array starts at 1, so a minimum of 0 is an error, whereas a minimum beyond the last record
  // would only make the range empty.
  ExpectMethodError(UnrepeatIn(Fen(), &list, &removed, 0, Variant(0)), corvidErrInvalidArguments,
                    "UnRepeat'");
}

// Has to be set before each use: the call that brings it to 0 fails, and a countdown starting at 0
// would go straight to -1 and not fail.
int gCallsLeft = 0;
int32_t FailingCompare(std::u16string_view a, std::u16string_view b, int32_t mode) {
  // -2 is the result that marks a pair as incomparable; the functions under test have to turn it
  // into an error and not read it as "less".
  return --gCallsLeft == 0 ? -2 : CompareStrings(a, b, mode);
}

TEST(UnrepeatRecords, AnIncomparablePairLeavesWhatWasComparedCompactedAndShrunk) {
  auto list = List({u"a", u"a", u"b", u"b", u"c", u"c"});
  RecordRange range;
  // Fills in the range that the record functions work on, so it has to succeed before they are
  // called.
  ASSERT_EQ(PrepareRecordRange(*list, 0, Variant::Missing(), Variant::Missing(), &range), S_OK);
  gCallsLeft = 3;  // a=a, b vs a, then b vs b fails
  bool removed = false;
  EXPECT_EQ(UnrepeatRecords(*list, range, &FailingCompare, corvidBinaryCompare, &removed), E_INVALIDARG);
  // The second "a" was dropped and the first "b" kept before the failure. The unexamined "b", "c",
  // "c" then close the gap, so 6 records become 5 and nothing uncompared is lost.
  EXPECT_EQ(Elements(*list), (std::vector<std::u16string>{u"a", u"b", u"b", u"c", u"c"}));
}

TEST(FindRecord, AnIncomparablePairFails) {
  auto list = List({u"a", u"b", u"c"});
  RecordRange range;
  ASSERT_EQ(PrepareRecordRange(*list, 0, Variant::Missing(), Variant::Missing(), &range), S_OK);
  // The very first comparison fails, and the search has to report that as E_FAIL instead of
  // answering that the record is not there.
  gCallsLeft = 1;
  bool found = false;
  size_t position = 0;
  EXPECT_EQ(FindRecord(range, u"b", KeyOrder{&FailingCompare, 0, -1}, &found, &position), E_FAIL);
}

}  // namespace
}  // namespace corvid::test
