// Sort: every algorithm in both directions, records of 2-dim arrays moving whole, ranges in the
// array's own numbering, stability of the bubble sort, argument errors named after the
// algorithm, and a comparison failure that leaves every record in place exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "fen_array_fixture.h"
#include "utility/array/sort.h"
#include "utility/compare.h"

namespace corvid::test {
namespace {

using SortTest = FenArrayTest;

// Runs each sort algorithm over arrays whose records are single elements in one dimension and
// whole columns in two, ordered by the key in a chosen row. SortBy fills in the binary comparison
// and calls Sort on the FenArray object, which sorts in place, so most tests build a new array for
// each run. The last two tests go below the object: one gives SortRecords a comparison that fails
// partway, the other pins the number sequence of SortRandom.
constexpr corvidSortMethod kMethods[] = {corvidBubbleSort, corvidHeapSort, corvidQuickSort,
                                         corvidSelectionSort};
// Indexed by the enum value itself, so the names must stay in the order of those values. They are
// also part of the expected error texts, not just of the failure messages.
const char* const kMethodNames[] = {"BubbleSort", "HeapSort", "QuickSort", "SelectionSort"};

const Variant kMissing = Variant::Missing();

HRESULT SortBy(IFenArray& fen, Variant* array, corvidSortMethod method, bool hiToLo = false, int32_t row = 0,
               const Variant& min = kMissing, const Variant& max = kMissing) {
  return fen.Sort(array, row, hiToLo, corvidBinaryCompare, method, min, max);
}

TEST_F(SortTest, EveryAlgorithmSortsBothWays) {
  for (corvidSortMethod method : kMethods) {
    for (bool hiToLo : {false, true}) {
      // Built anew for each run, because an array sorted by the previous algorithm would hide one
      // that does nothing.
      Variant array(List({u"b", u"a", u"c"}));
      ASSERT_EQ(SortBy(Fen(), &array, method, hiToLo), S_OK) << method;
      const std::vector<std::u16string> expected = hiToLo ? std::vector<std::u16string>{u"c", u"b", u"a"}
                                                          : std::vector<std::u16string>{u"a", u"b", u"c"};
      EXPECT_EQ(Elements(array), expected) << kMethodNames[method] << (hiToLo ? " descending" : " ascending");
    }
  }
}

// Keys drawn from a small alphabet (many repeats) in records of 1, 3 and 12 rows: the last
// makes even two records too wide for the quick sort's hand-off to the selection sort.
TEST_F(SortTest, EveryAlgorithmOrdersManyRecordsAndKeepsThemWhole) {
  // The fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (uint32_t rows : {1u, 3u, 12u}) {
    for (uint32_t records : {2u, 9u, 10u, 11u, 257u}) {
      for (corvidSortMethod method : kMethods) {
        SafeArray table(VarType::String, {{0, rows}, {0, records}});
        for (uint32_t r = 0; r < records; ++r) {
          // With only 8 possible letters, 257 records must have at least 33 that share a key.
          String key(std::u16string(1, static_cast<char16_t>(u'a' + random() % 8)));
          // The key goes into the last row and each other row holds the key plus "#". A record can
          // then be checked on its own after sorting: any row that does not match its key came
          // from another record.
          for (uint32_t row = 0; row < rows; ++row)
            table.Data<String>()[r * rows + row] = row == rows - 1 ? key : key + String(u"#");
        }
        const size_t keyRow = rows - 1;
        // Sorts a copy of the table. The braces matter: with parentheses this line would declare a
        // function named array.
        Variant array{SafeArray(table)};
        ASSERT_EQ(SortBy(Fen(), &array, method, false, int32_t(keyRow)), S_OK);
        const String* sorted = array.ArrayValue()->Data<String>();
        for (uint32_t r = 0; r < records; ++r) {
          const String& key = sorted[r * rows + keyRow];
          // Record r starts at r * rows, since the first dimension varies fastest; with 3 rows,
          // record 2 occupies elements 6 to 8. With a single row there is nothing besides the key
          // and the loop does not run.
          for (uint32_t row = 0; row + 1 < rows; ++row)
            ASSERT_EQ(sorted[r * rows + row], key + String(u"#")) << "record torn apart";
          if (r > 0) {
            // Equal neighbours are allowed, and their relative order is not checked here; the
            // bubble sort has its own test for that.
            ASSERT_LE(sorted[(r - 1) * rows + keyRow], key) << kMethodNames[method];
          }
        }
      }
    }
  }
}

TEST_F(SortTest, ColumnsTravelWithTheirKeysInTheArraysOwnRowNumbering) {
  // a(first row, c) is a name, a(second row, c) its key
  for (int32_t firstRow : {0, 1}) {
    // The key row is given in the array's numbering, so the second row is 1 when rows start at 0
    // and 2 when they start at 1. The keys 2, 3, 1 bring the columns into the order z, x, y in
    // both cases.
    Variant array(StringArray({{firstRow, 2}, {0, 3}}, {u"x", u"2", u"y", u"3", u"z", u"1"}));
    ASSERT_EQ(SortBy(Fen(), &array, corvidHeapSort, false, firstRow + 1), S_OK);
    EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"z", u"1", u"x", u"2", u"y", u"3"}))
        << "rows from " << firstRow;
  }
}

TEST_F(SortTest, BubbleSortKeepsEqualRecordsInTheirOrder) {
  // Row 0 is the key and row 1 the record's original place, which makes the order of equal keys
  // visible. The "a" records are 2, 4, 6 and the "b" records 1, 3, 5.
  auto records = [] {
    return Variant(StringArray({{0, 2}, {0, 6}},
                               {u"b", u"1", u"a", u"2", u"b", u"3", u"a", u"4", u"b", u"5", u"a", u"6"}));
  };
  Variant up = records();
  ASSERT_EQ(SortBy(Fen(), &up, corvidBubbleSort, false), S_OK);
  EXPECT_EQ(Elements(up), (std::vector<std::u16string>{u"a", u"2", u"a", u"4", u"a", u"6", u"b", u"1", u"b",
                                                       u"3", u"b", u"5"}));
  Variant down = records();
  // Descending order must not be an ascending sort read backwards, as that would turn 1, 3, 5 into
  // 5, 3, 1.
  ASSERT_EQ(SortBy(Fen(), &down, corvidBubbleSort, true), S_OK);
  EXPECT_EQ(Elements(down), (std::vector<std::u16string>{u"b", u"1", u"b", u"3", u"b", u"5", u"a", u"2", u"a",
                                                         u"4", u"a", u"6"}));
}

TEST_F(SortTest, MovesStringReferencesNotCharacters) {
  Variant array(List({u"delta", u"alpha", u"charlie", u"bravo"}));
  // Collects the addresses of the character buffers. The same set after a sort shows that the
  // strings were moved and none was copied into a new buffer.
  std::set<const char16_t*> before;
  for (size_t i = 0; i < 4; ++i) before.insert(array.ArrayValue()->Data<String>()[i].Data());
  for (corvidSortMethod method : kMethods) {
    // The same array is sorted by every method in turn, and the direction changes from one to the
    // next so that each has records to move.
    ASSERT_EQ(SortBy(Fen(), &array, method, method % 2 == 0), S_OK);
    std::set<const char16_t*> after;
    for (size_t i = 0; i < 4; ++i) after.insert(array.ArrayValue()->Data<String>()[i].Data());
    EXPECT_EQ(after, before) << kMethodNames[method];
  }
}

TEST_F(SortTest, SortsOnlyTheRangeInTheArraysOwnNumbering) {
  // The array is "e", "d", "c", "b", "a", numbered from 1. The range 2 to 4 covers "d", "c", "b"
  // and leaves both ends alone. A maximum of 99 is cut to 5, so 4 to 99 sorts just "b" and "a"; a
  // minimum of 9 leaves nothing to sort and still succeeds. Limits given as text are read as
  // numbers.
  struct Case {
    const char* name;
    Variant min, max;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"2 to 4", Variant(2), Variant(4), {u"e", u"b", u"c", u"d", u"a"}},
      {"from 3", Variant(3), kMissing, {u"e", u"d", u"a", u"b", u"c"}},
      {"up to 2", kMissing, Variant(2), {u"d", u"e", u"c", u"b", u"a"}},
      {"maximum cut to the last", Variant(4), Variant(99), {u"e", u"d", u"c", u"a", u"b"}},
      {"as text", Variant(String(u"2")), Variant(String(u"4")), {u"e", u"b", u"c", u"d", u"a"}},
      {"minimum beyond the last", Variant(9), kMissing, {u"e", u"d", u"c", u"b", u"a"}},
  };
  for (Case& c : cases) {
    Variant array(List({u"e", u"d", u"c", u"b", u"a"}, 1));
    ASSERT_EQ(SortBy(Fen(), &array, corvidQuickSort, false, 0, c.min, c.max), S_OK) << c.name;
    EXPECT_EQ(Elements(array), c.expected) << c.name;
  }
}

TEST_F(SortTest, ArraysWithoutRecordsAndUnknownMethodsChangeNothing) {
  Variant empty(List({}));
  EXPECT_EQ(SortBy(Fen(), &empty, corvidHeapSort), S_OK);
  // Two rows but no columns: row 1 is a valid key row, and there are simply no records to order.
  Variant noColumns(StringArray({{0, 2}, {0, 0}}, {}));
  EXPECT_EQ(SortBy(Fen(), &noColumns, corvidHeapSort, false, 1), S_OK);
  Variant array(List({u"b", u"a"}));
  // 7 names no algorithm. With good arguments that is a success that leaves the array as it was.
  EXPECT_EQ(SortBy(Fen(), &array, static_cast<corvidSortMethod>(7)), S_OK);
  EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"b", u"a"}));
}

TEST_F(SortTest, SortsAnArrayHeldByReferenceAndUnlocksIt) {
  auto list = List({u"b", u"c", u"a"});
  SafeArray* slot = list.get();
  Variant ref = Variant::Reference(VarType::Array | VarType::String, &slot);
  // The reference leads to list itself, so the sorted order shows up there, and the lock count
  // must be back at 0 once the call returns.
  ASSERT_EQ(SortBy(Fen(), &ref, corvidSelectionSort), S_OK);
  EXPECT_EQ(Elements(*list), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(list->LockCount(), 0u);
}

TEST_F(SortTest, BadArgumentsFailNamedAfterTheAlgorithm) {
  // For the 2-dim cases the rows are 1 and 2, so 0 and 3 miss on either side. A maximum below the
  // minimum is an error, although a minimum past the last record is not. Null is refused as a
  // limit and does not count as an omitted one.
  struct Case {
    const char* name;
    Variant array;
    int32_t row;
    Variant min, max;
  } cases[] = {
      {"row 1 of a 1-dim array", Variant(List({u"b", u"a"})), 1, kMissing, kMissing},
      {"row below a 2-dim array", Variant(StringArray({{1, 2}, {0, 1}}, {u"a", u"b"})), 0, kMissing,
       kMissing},
      {"row above a 2-dim array", Variant(StringArray({{1, 2}, {0, 1}}, {u"a", u"b"})), 3, kMissing,
       kMissing},
      {"3 dimensions", Variant(StringArray({{0, 1}, {0, 1}, {0, 1}}, {u"a"})), 0, kMissing, kMissing},
      {"variants", Variant(SafeArray(VarType::Variant, {{0, 2}})), 0, kMissing, kMissing},
      {"not an array", Variant(String(u"ba")), 0, kMissing, kMissing},
      {"minimum below the lower bound", Variant(List({u"b", u"a"}, 1)), 0, Variant(0), kMissing},
      {"maximum before the start", Variant(List({u"b", u"a", u"c"})), 0, Variant(2), Variant(1)},
      {"minimum not a number", Variant(List({u"b", u"a"})), 0, Variant(String(u"x")), kMissing},
      {"maximum not a number", Variant(List({u"b", u"a"})), 0, kMissing, Variant::Null()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same array serves every method, because each call is expected to be refused. The error
    // must carry the name of the algorithm asked for, not that of the member Sort.
    for (corvidSortMethod method : kMethods)
      ExpectMethodError(Fen().Sort(&c.array, c.row, false, corvidBinaryCompare, method, c.min, c.max),
                        corvidErrInvalidArguments, std::string(kMethodNames[method]) + "'");
    // Bad arguments are reported even when the method is unknown. There is no name to insert then,
    // so the text ends in "FenArray.'".
    ExpectMethodError(Fen().Sort(&c.array, c.row, false, corvidBinaryCompare,
                                 static_cast<corvidSortMethod>(-1), c.min, c.max),
                      corvidErrInvalidArguments, "'");
  }
  // A null array pointer is reported like any other bad argument.
  ExpectMethodError(SortBy(Fen(), nullptr, corvidHeapSort), corvidErrInvalidArguments, "HeapSort'");
}

// A comparison that fails on its n-th call, as a locale comparison can.
int gCallsLeft = 0;
// With gCallsLeft at 2, the first call leaves 1 and compares normally, and the second reaches 0
// and returns -2. Later calls go below 0 and compare normally again, so a sort that ignored the
// failure would run to its end and not return E_FAIL.
int32_t FailingCompare(std::u16string_view a, std::u16string_view b, int32_t mode) {
  return --gCallsLeft == 0 ? -2 : CompareStrings(a, b, mode);
}

TEST(SortRecords, StopsAtAnIncomparablePairWithEveryRecordStillThere) {
  std::mt19937 random(11);
  std::vector<std::u16string> keys;
  for (int i = 0; i < 60; ++i) keys.push_back(std::u16string(1, char16_t(u'a' + random() % 26)));
  // A multiset, because 60 keys drawn from 26 letters must repeat; a plain set would not notice a
  // lost or doubled record whose key occurs elsewhere.
  std::multiset<std::u16string> all(keys.begin(), keys.end());
  for (corvidSortMethod method : kMethods) {
    // Each count must be one that all four methods reach with 60 records; a method that finished
    // in fewer comparisons would return success.
    for (int failAt : {1, 2, 17, 90, 200}) {
      SafeArray array(VarType::String, {{0, uint32_t(keys.size())}});
      for (size_t i = 0; i < keys.size(); ++i) array.Data<String>()[i] = String(keys[i]);
      // Prepared again for each array: SortRecords gets no array, so the range is its only way to
      // the records.
      RecordRange range;
      ASSERT_EQ(PrepareRecordRange(array, 0, Variant::Missing(), Variant::Missing(), &range), S_OK);
      gCallsLeft = failAt;
      // The sort has to stop with an error, but the order it leaves behind is not fixed. The check
      // below only asks that no record was lost or doubled, for instance one set aside during a
      // move.
      EXPECT_EQ(SortRecords(range, method, KeyOrder{&FailingCompare, 0, 1}), E_FAIL)
          << kMethodNames[method] << " failing at comparison " << failAt;
      std::vector<std::u16string> after = Elements(array);
      EXPECT_EQ(std::multiset<std::u16string>(after.begin(), after.end()), all);
    }
  }
}

TEST(SortRandom, IsTheClassicLinearCongruentialGenerator) {
  // Five draws from one object seeded with 1, each depending on the state left by the one before.
  // Any change to the generator's arithmetic shows up in these exact values.
  SortRandom random(1);
  std::vector<int32_t> first;
  for (int i = 0; i < 5; ++i) first.push_back(random.Next());
  EXPECT_EQ(first, (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
}

}  // namespace
}  // namespace corvid::test
