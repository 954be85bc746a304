// FenCollection storage, order and search: Add in the three orders with and without repeats,
// Before, Remove and the element that follows, Find with bounds, Initialize, FindMethod, the
// small properties and the failure convention (descriptions, Err, the current element).
// Text compare collates in the system locale, which the suite fixes to en_US (LC_ALL).
#include "tests/utility/collection/collection_fixture.h"

namespace corvid::test {
namespace {

using u16list = std::vector<std::u16string>;

// The items tie in pairs under text compare, so only the find method decides the order within a
// pair. With find first, adding b, A, a, B gives b, then A b, then a A b, then a A B b. With find
// last each newcomer goes behind its equal, which gives A a b B. The move-index flag concerns a
// Find that fails, so it must not change where Add puts an item.
TEST_F(CollectionTest, EqualItemsGoBeforeOrAfterTheirEqualsByFindMethod) {
  struct Case {
    int32_t findMethod;
    u16list expected;
  } cases[] = {
      {corvidFindFirst, {u"a", u"A", u"B", u"b"}},
      {corvidFindLast, {u"A", u"a", u"b", u"B"}},
      {corvidFindFirst | corvidMoveIndexIfNotFound, {u"a", u"A", u"B", u"b"}},
      {corvidFindLast | corvidMoveIndexIfNotFound, {u"A", u"a", u"b", u"B"}},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    Init(corvidSortedAsc, corvidTextCompare);
    // Set after Init because a new collection is unsorted, and an unsorted one refuses a find
    // method that contains corvidMoveIndexIfNotFound.
    SetFindMethod(t.findMethod);
    AddAll({u"b", u"A", u"a", u"B"});
    EXPECT_EQ(Items(), t.expected) << "find method " << t.findMethod;
    ExpectSound();
  }
}

// Items that arrive in the collection's order go to the end after one comparison with the
// last element; one equal to the last (here under text compare) still takes its place by the
// find method, and one that sorts before it its place inside.
TEST_F(CollectionTest, ItemsArrivingInOrderAndItemsEqualToTheLast) {
  // In the first case B equals the last element b and goes before it, c is appended, and bb then
  // lands between b and c. Find last differs only in that B follows b. In descending order bb
  // comes before the b pair, since a longer text sorts after its own prefix when ascending.
  struct Case {
    int32_t order;
    int32_t findMethod;
    u16list added;
    u16list expected;
  } cases[] = {
      {corvidSortedAsc, corvidFindFirst, {u"a", u"b", u"B", u"c", u"bb"}, {u"a", u"B", u"b", u"bb", u"c"}},
      {corvidSortedAsc, corvidFindLast, {u"a", u"b", u"B", u"c", u"bb"}, {u"a", u"b", u"B", u"bb", u"c"}},
      {corvidSortedDesc, corvidFindFirst, {u"c", u"b", u"B", u"a", u"bb"}, {u"c", u"bb", u"B", u"b", u"a"}},
      {corvidSortedDesc, corvidFindLast, {u"c", u"b", u"B", u"a", u"bb"}, {u"c", u"bb", u"b", u"B", u"a"}},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    Init(t.order, corvidTextCompare);
    SetFindMethod(t.findMethod);
    for (const std::u16string& item : t.added) {
      // The data is the count before the insertion, so it numbers the elements by arrival and not
      // by position.
      ASSERT_EQ(c->Add(String(item), Variant(Count()), Variant::Missing()), S_OK);
      // Checked after each Add, so that appending at the end and inserting inside are both held to
      // making the new element current.
      EXPECT_EQ(ItemAt(Index()).View(), item);
    }
    EXPECT_EQ(Items(), t.expected) << "order " << t.order << ", find method " << t.findMethod;
    ExpectSound();
  }
}

// Repeats are kept in all three orders because corvidUnrepeat is not set. The unsorted collection
// appends, so its two c's stay at the ends, where they arrived.
TEST_F(CollectionTest, OrdersAscendingDescendingAndUnsorted) {
  struct Case {
    int32_t order;
    u16list expected;
  } cases[] = {
      {corvidSortedAsc, {u"a", u"b", u"c", u"c"}},
      {corvidSortedDesc, {u"c", u"c", u"b", u"a"}},
      {corvidUnsorted, {u"c", u"a", u"b", u"c"}},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    Init(t.order);
    AddAll({u"c", u"a", u"b", u"c"});
    EXPECT_EQ(Items(), t.expected) << "order " << t.order;
    ExpectSound();
  }
}

TEST_F(CollectionTest, AddMakesTheNewElementCurrentAndSetsChanged) {
  Init(corvidSortedAsc);
  AddAll({u"m", u"x"});
  // The Adds before this have already set the flag. It is cleared here so that the check below can
  // only be met by the next Add.
  ASSERT_EQ(c->put_Changed(false), S_OK);
  // c sorts before m and x, so the current index moves from 1, where x was added, to 0.
  ASSERT_EQ(c->Add(String(u"c"), Variant(7), kMissing), S_OK);
  EXPECT_EQ(Index(), 0);
  bool changed = false;
  c->get_Changed(&changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Err(), S_OK);
}

// A null item is stored as an empty string that is not null, while omitted data keeps its missing
// marker and does not become an empty value.
TEST_F(CollectionTest, AddStoresOmittedDataAndNullItemAsGiven) {
  ASSERT_EQ(c->Add(String(), kMissing, kMissing), S_OK);
  String item;
  // An omitted index reads the current element, which is the one just added.
  ASSERT_EQ(c->get_Item(kMissing, &item), S_OK);
  EXPECT_FALSE(item.IsNull());
  EXPECT_TRUE(item.IsEmpty());
  Variant data;
  ASSERT_EQ(c->get_Data(kMissing, &data), S_OK);
  EXPECT_TRUE(data.IsMissing());
}

TEST_F(CollectionTest, AddCopiesDataAndResolvesReferences) {
  Variant original(String(u"v1"));
  ASSERT_EQ(c->Add(String(u"k"), Variant::Reference(&original), kMissing), S_OK);
  // Changing the referenced variant after Add must not reach the stored data. The element still
  // holds v1, typed as a plain string and not as a reference.
  original = Variant(String(u"v2"));
  Variant data;
  ASSERT_EQ(c->get_Data(Variant(0), &data), S_OK);
  EXPECT_EQ(data.Type(), VarType::String);
  EXPECT_EQ(data.Str(), String(u"v1"));
}

TEST_F(CollectionTest, RepeatUnderUnrepeatIsRefusedAndKeepsTheCurrentElement) {
  Init(corvidSortedAsc | corvidUnrepeat);
  AddAll({u"x", u"y"});
  EXPECT_EQ(c->Add(String(u"x"), kMissing, kMissing), corvidErrAmbiguousName);
  EXPECT_EQ(TakeDescription(), Prefixed("Add'\n\n- Ambiguous name detected."));
  EXPECT_EQ(Count(), 2);
  // y, the last item added, stays current. The search that finds the equal x at 0 must not leave
  // the index there.
  EXPECT_EQ(Index(), 1);
  EXPECT_EQ(Err(), corvidErrAmbiguousName);
}

TEST_F(CollectionTest, UnrepeatAppliesToUnsortedCollectionsAndToTextCompare) {
  Init(corvidUnsorted | corvidUnrepeat, corvidTextCompare);
  AddAll({u"x"});
  EXPECT_EQ(c->Add(String(u"X"), kMissing, kMissing), corvidErrAmbiguousName);
  // Naming a position with Before does not get round the repeat check, even where no order is
  // kept. X equals x because text compare ignores case.
  EXPECT_EQ(c->Add(String(u"X"), kMissing, Variant(0)), corvidErrAmbiguousName);
  EXPECT_EQ(Count(), 1);
}

// The list grows from a b c to a k b c, then n a k b c, then n a k b r c. Before is a key when it
// holds a string and a position when it holds a number, and the new element takes the index of the
// one it names.
TEST_F(CollectionTest, BeforeInsertsAtTheElementItNames) {
  AddAll({u"a", u"b", u"c"});
  ASSERT_EQ(c->Add(String(u"k"), kMissing, Variant(String(u"b"))), S_OK);
  EXPECT_EQ(Index(), 1);
  ASSERT_EQ(c->Add(String(u"n"), kMissing, Variant(0)), S_OK);
  EXPECT_EQ(Index(), 0);
  // A key passed by reference must be resolved to its string before the lookup.
  String key(u"c");
  ASSERT_EQ(c->Add(String(u"r"), kMissing, Variant::Reference(VarType::String, &key)), S_OK);
  EXPECT_EQ(Items(), (u16list{u"n", u"a", u"k", u"b", u"r", u"c"}));
}

// A failed Before clears the current element, unlike a refused repeat, which keeps it. In the
// cases with two elements the index therefore drops from 1 to -1. A sorted collection refuses
// Before even for a valid position, because its order alone decides where an item goes.
TEST_F(CollectionTest, BeforeFailures) {
  struct Case {
    const char* what;
    int32_t order;
    int initialCount;
    Variant before;
    HRESULT expected;
  } cases[] = {
      {"number 0 in an empty collection", corvidUnsorted, 0, Variant(0), corvidErrElementNotFound},
      {"number at Count", corvidUnsorted, 2, Variant(2), corvidErrElementNotFound},
      {"negative number", corvidUnsorted, 2, Variant(-1), corvidErrElementNotFound},
      {"key not found", corvidUnsorted, 2, Variant(String(u"zz")), corvidErrElementNotFound},
      {"not a number", corvidUnsorted, 2, Variant::Null(), corvidErrElementNotFound},
      {"sorted collection", corvidSortedAsc, 2, Variant(0), corvidErrInvalidArguments},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    Init(t.order);
    for (int i = 0; i < t.initialCount; ++i) c->Add(String(i ? u"b" : u"a"), kMissing, kMissing);
    EXPECT_EQ(c->Add(String(u"new"), kMissing, t.before), t.expected) << t.what;
    EXPECT_EQ(TakeDescription(), Prefixed("Add'")) << t.what;  // no suffix for these
    EXPECT_EQ(Index(), -1) << t.what;
    EXPECT_EQ(Count(), t.initialCount) << t.what;
  }
}

// The element that moves into the freed position becomes current: removing a at 0 leaves b at 0.
// Removing the last has no follower, so the new last element is taken, index 2 giving 1. Removing
// the only element leaves -1.
TEST_F(CollectionTest, RemoveMakesTheFollowerCurrent) {
  struct Case {
    int count;
    Variant index;
    int32_t expectedIndex;
    std::u16string expectedCurrent;
  } cases[] = {
      {3, Variant(0), 0, u"b"}, {3, Variant(1), 1, u"c"},
      {3, Variant(2), 1, u"b"}, {3, Variant(String(u"a")), 0, u"b"},
      {1, Variant(0), -1, u""},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    const char16_t* items[] = {u"a", u"b", u"c"};
    for (int i = 0; i < t.count; ++i) c->Add(String(items[i]), kMissing, kMissing);
    ASSERT_EQ(c->Remove(t.index), S_OK);
    EXPECT_EQ(Count(), t.count - 1);
    EXPECT_EQ(Index(), t.expectedIndex);
    String current;
    // The result is not checked because the case that empties the collection has no current
    // element to read; the expected text is then empty.
    c->get_Item(kMissing, &current);
    EXPECT_EQ(current.ToU16(), t.expectedCurrent);
    ExpectSound();
  }
}

TEST_F(CollectionTest, RemoveWithoutIndexRemovesTheCurrentElement) {
  AddAll({u"a", u"b", u"c"});
  // Without this c would be current, as the last item added, and Remove would take it instead of
  // b.
  ASSERT_EQ(c->put_Index(1), S_OK);
  ASSERT_EQ(c->Remove(kMissing), S_OK);
  EXPECT_EQ(Items(), (u16list{u"a", u"c"}));
  EXPECT_EQ(Index(), 1);
}

// An index or key that is not found leaves the current element where it was, whereas a failed
// Before in Add clears it.
TEST_F(CollectionTest, RemoveFailures) {
  AddAll({u"a", u"b", u"c"});
  struct Case {
    Variant index;
    HRESULT expected;
    std::string description;
    int32_t indexAfter;  // before the call the current element is 1
  } cases[] = {
      {Variant(String(u"zz")), corvidErrElementNotFound, Prefixed("Remove'\n\n- Element not found."), 1},
      {Variant(3), corvidErrElementNotFound, Prefixed("Remove'\n\n- Element not found."), 1},
      {Variant(-1), corvidErrElementNotFound, Prefixed("Remove'\n\n- Element not found."), 1},
  };
  for (const Case& t : cases) {
    // Each case starts again from 1, so an index changed by one case cannot affect the next.
    ASSERT_EQ(c->put_Index(1), S_OK);
    EXPECT_EQ(c->Remove(t.index), t.expected);
    EXPECT_EQ(TakeDescription(), t.description);
    EXPECT_EQ(Index(), t.indexAfter);
    EXPECT_EQ(Err(), t.expected);
  }
  // An index outside the collection clears the current element. Remove without an index then has
  // nothing to act on and reports corvidErrFail, without the suffix that a failed lookup carries.
  c->put_Index(7);  // no current element
  EXPECT_EQ(c->Remove(kMissing), corvidErrFail);
  EXPECT_EQ(TakeDescription(), Prefixed("Remove'"));
  EXPECT_EQ(Count(), 3);
}

TEST_F(CollectionTest, NumericIndexesAreCoercedAsAutomationClientsDo) {
  AddAll({u"a", u"b", u"c", u"d"});
  struct Case {
    Variant index;
    int32_t expected;  // -1: element not found
  } cases[] = {
      {Variant(2.5), 2},  {Variant(1.5), 2},     {Variant(int16_t{3}), 3},
      {Variant(0.49), 0}, {Variant(true), -1},   {Variant(4), -1},
      {Variant(), 0},     {Variant::Null(), -1}, {Variant(String(u"1")), -1},  // a key
  };
  for (const Case& t : cases) {
    String item;
    HRESULT hr = c->get_Item(t.index, &item);
    if (t.expected < 0) {
      EXPECT_EQ(hr, corvidErrElementNotFound) << automation::VarTypeName(t.index.Type());
    } else {
      EXPECT_EQ(hr, S_OK);
      // Reading an item by index also makes that element current, so Index shows which position
      // the value was converted to.
      EXPECT_EQ(Index(), t.expected) << automation::VarTypeName(t.index.Type());
    }
  }
}

// The three b's lie at 1 to 3. Both bounds are inclusive and -1 leaves that side open. Find first
// with a minimum of 2 gives 2, and find last with a maximum of 2 also gives 2, although b occurs
// on the other side of each bound.
TEST_F(CollectionTest, FindInSortedCollectionHonoursBoundsAndFindMethod) {
  Init(corvidSortedAsc);
  AddAll({u"a", u"b", u"b", u"b", u"c"});
  struct Case {
    int32_t findMethod;
    int32_t min, max;
    bool found;
    int32_t index;  // after the call; the current element before it is 0
  } cases[] = {
      {corvidFindFirst, -1, -1, true, 1}, {corvidFindLast, -1, -1, true, 3},
      {corvidFindFirst, 2, -1, true, 2},  {corvidFindLast, -1, 2, true, 2},
      {corvidFindFirst, 4, -1, false, 0}, {corvidFindLast, 2, 2, true, 2},
      {corvidFindFirst, -1, 0, false, 0}, {corvidFindLast, 3, -1, true, 3},
  };
  for (const Case& t : cases) {
    SetFindMethod(t.findMethod);
    // Position 0 holds a, so an index of 0 afterwards can only mean that Find did not move it.
    ASSERT_EQ(c->put_Index(0), S_OK);
    EXPECT_EQ(Find(u"b", t.min, t.max), t.found) << t.findMethod << " " << t.min << " " << t.max;
    EXPECT_EQ(Index(), t.index) << t.findMethod << " " << t.min << " " << t.max;
  }
}

// The b's lie at 0, 2 and 4. Find last with a maximum of 3 starts below the one at 4 and gives 2.
// The range 3 to 3 holds only c, so nothing is found and the index stays at 1.
TEST_F(CollectionTest, FindInUnsortedCollectionWalksFromEitherEnd) {
  AddAll({u"b", u"a", u"b", u"c", u"b"});
  struct Case {
    int32_t findMethod;
    int32_t min, max;
    bool found;
    int32_t index;
  } cases[] = {
      {corvidFindFirst, -1, -1, true, 0}, {corvidFindLast, -1, -1, true, 4},
      {corvidFindFirst, 1, -1, true, 2},  {corvidFindLast, -1, 3, true, 2},
      {corvidFindFirst, 3, 3, false, 1},
  };
  for (const Case& t : cases) {
    SetFindMethod(t.findMethod);
    ASSERT_EQ(c->put_Index(1), S_OK);
    EXPECT_EQ(Find(u"b", t.min, t.max), t.found);
    EXPECT_EQ(Index(), t.index);
  }
}

TEST_F(CollectionTest, FindNotFoundMovesToTheInsertionPointOnlyWhenAsked) {
  Init(corvidSortedAsc);
  AddAll({u"a", u"b"});
  EXPECT_FALSE(Find(u"zz"));
  // Without the flag a failed Find leaves the index alone, here on b, the last item added.
  EXPECT_EQ(Index(), 1);
  SetFindMethod(corvidFindFirst | corvidMoveIndexIfNotFound);
  EXPECT_FALSE(Find(u"zz"));
  // zz would go after b, so the insertion point equals Count. It is a valid result of Find but
  // names no element, which is why reading the current item fails next.
  EXPECT_EQ(Index(), 2);
  String item;
  EXPECT_EQ(c->get_Item(kMissing, &item), corvidErrFail);
  // With the index omitted, the failure is reported under the name get_CurItem and not under
  // get_Item.
  EXPECT_EQ(TakeDescription(), Prefixed("get_CurItem'"));
  EXPECT_FALSE(Find(u"ab"));
  EXPECT_EQ(Index(), 1);
  // An insertion point inside the collection is the index of the element that the new item would
  // precede.
  EXPECT_EQ(ItemAt(Index()), String(u"b"));
}

TEST_F(CollectionTest, InsertionPointWithEqualItemsOutsideTheBoundsKeepsTheOrder) {
  Init(corvidSortedAsc);
  AddAll({u"a", u"b", u"b", u"c", u"d", u"e", u"f"});
  SetFindMethod(corvidFindFirst | corvidMoveIndexIfNotFound);
  // c lies at 3, beyond both upper bounds, so Find must fail although the item exists. The checks
  // accept each position that keeps the order: 3, before c, or 4, after it. A point clipped to the
  // bounds, such as 2, fails because b at 2 is less than c.
  for (int32_t max : {0, 1}) {
    EXPECT_FALSE(Find(u"c", -1, max));
    int32_t at = Index();
    ASSERT_GE(at, 0);
    // Item could be inserted at `at` without breaking the order.
    if (at > 0) {
      EXPECT_LE(ItemAt(at - 1).ToU16(), u"c");
    }
    if (at < Count()) {
      EXPECT_GE(ItemAt(at).ToU16(), u"c");
    }
  }
}

// The elements stand as e, c, a. d belongs between e and c, so its insertion point is 1, the index
// of c.
TEST_F(CollectionTest, FindInDescendingCollection) {
  Init(corvidSortedDesc);
  AddAll({u"a", u"c", u"e"});
  EXPECT_TRUE(Find(u"c"));
  EXPECT_EQ(Index(), 1);
  SetFindMethod(corvidFindFirst | corvidMoveIndexIfNotFound);
  EXPECT_FALSE(Find(u"d"));
  EXPECT_EQ(Index(), 1);
}

TEST_F(CollectionTest, PutIndexOutOfRangeFailsSilentlyAndClearsTheCurrentElement) {
  AddAll({u"a", u"b", u"c"});
  ASSERT_EQ(c->put_Err(corvidErrOK), S_OK);
  // 3 equals Count and is the first index past the end. Unlike the insertion point that Find may
  // leave there, a position set by the caller must name an element.
  for (int32_t bad : {5, 3, -1, -7}) {
    // Makes an element current again, so that each failing call has something to clear.
    c->put_Index(1);
    EXPECT_EQ(c->put_Index(bad), corvidErrElementNotFound);
    EXPECT_EQ(Index(), -1);
    EXPECT_EQ(TakeDescription(), "");
    EXPECT_EQ(Err(), S_OK);
  }
}

// Settings adds up the order, the compare method and the find method times 65536; a new collection
// has 4 + 65536. With two elements a different order is refused, but repeating the present
// settings succeeds. A bad compare method still leaves the new order in place, giving 8, while a
// bad order changes nothing.
TEST_F(CollectionTest, InitializeRules) {
  struct Case {
    const char* what;
    int elements;
    int32_t order, compare;
    HRESULT expected;
    int32_t settingsAfter;
  } cases[] = {
      {"two elements", 2, corvidSortedDesc, corvidBinaryCompare, corvidErrNotImplemented, 4},
      {"one element", 1, corvidSortedDesc, corvidBinaryCompare, S_OK, 16 + 65536},
      {"same settings", 2, corvidUnsorted, corvidBinaryCompare, S_OK, 4 + 65536},
      {"bad compare", 0, corvidSortedAsc, 3, corvidErrNotImplemented, 8 + 65536},
      {"bad order", 0, corvidSortedAsc | corvidSortedDesc, 0, corvidErrNotImplemented, 4 + 65536},
      {"unrepeat text", 0, corvidSortedAsc | corvidUnrepeat, 1, S_OK, 41 + 65536},
      {"database", 0, corvidUnsorted | corvidUnrepeat, 2, S_OK, 38 + 65536},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    for (int i = 0; i < t.elements; ++i) c->Add(String(u"e"), kMissing, kMissing);
    c->put_Index(0);
    EXPECT_EQ(
        c->Initialize(static_cast<corvidOrderMethod>(t.order), static_cast<corvidCompareMethod>(t.compare)),
        t.expected)
        << t.what;
    int32_t settings = 0;
    c->get_Settings(&settings);
    // A refused call on a collection with elements must leave the settings of a new collection,
    // which the branch below checks.
    if (t.expected == S_OK || t.elements == 0) {
      EXPECT_EQ(settings, t.settingsAfter) << t.what;
    } else {
      EXPECT_EQ(settings, 4 + 65536) << t.what;
    }
    EXPECT_EQ(Index(), t.elements ? 0 : -1) << t.what;  // never moved
    EXPECT_EQ(Err(), t.expected) << t.what;
    if (t.expected != S_OK) {
      EXPECT_EQ(TakeDescription(), Prefixed("Initialize'")) << t.what;
    }
  }
}

// The insertion point that the flag asks for has a meaning only in a sorted sequence. The
// collection is empty here, so the refusals cannot come from its element count. Switching between
// sorted orders stays allowed.
TEST_F(CollectionTest, UnsortedOrderIsRefusedWhileMoveIndexIsSet) {
  Init(corvidSortedAsc);
  SetFindMethod(corvidFindLast | corvidMoveIndexIfNotFound);
  EXPECT_EQ(c->Initialize(corvidUnsorted, corvidBinaryCompare), corvidErrNotImplemented);
  EXPECT_EQ(
      c->Initialize(static_cast<corvidOrderMethod>(corvidUnsorted | corvidUnrepeat), corvidBinaryCompare),
      corvidErrNotImplemented);
  EXPECT_EQ(c->Initialize(corvidSortedDesc, corvidBinaryCompare), S_OK);
}

TEST_F(CollectionTest, SettingsCombineOrderCompareAndFindMethod) {
  Init(corvidSortedAsc | corvidUnrepeat, corvidTextCompare);
  SetFindMethod(corvidFindLast | corvidMoveIndexIfNotFound);
  int32_t settings = 0;
  ASSERT_EQ(c->get_Settings(&settings), S_OK);
  // The find method is 2 + 4 = 6, and 6 * 65536 = 393216. Ascending 8, unrepeat 32 and text
  // compare 1 add 41.
  EXPECT_EQ(settings, 393257);
}

TEST_F(CollectionTest, FindMethodAcceptsMoveIndexOnlyWhenSorted) {
  for (int32_t order : {corvidUnsorted, corvidSortedAsc}) {
    c = automation::MakeObject<FenCollection>();
    Init(order);
    for (int32_t value = -1; value <= 8; ++value) {
      // 1 and 2 are find first and find last; 5 and 6 are the same with the move-index flag 4,
      // which needs an order other than 4, unsorted. The flag alone, and 3 or 7 with both
      // directions, are refused.
      bool allowed = value == 1 || value == 2 || ((value == 5 || value == 6) && order != 4);
      HRESULT hr = c->put_FindMethod(static_cast<corvidFindMethod>(value));
      EXPECT_EQ(hr, allowed ? S_OK : corvidErrInvalidArguments) << order << " " << value;
      if (!allowed) {
        EXPECT_EQ(TakeDescription(), Prefixed("put_FindMethod'"));
      }
    }
  }
}

TEST_F(CollectionTest, ClearKeepsTheOrderSettings) {
  Init(corvidSortedDesc | corvidUnrepeat, corvidTextCompare);
  AddAll({u"a", u"b"});
  // Cleared first, so that the flag checked below can only come from Clear.
  c->put_Changed(false);
  ASSERT_EQ(c->Clear(), S_OK);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Index(), -1);
  bool changed = false;
  c->get_Changed(&changed);
  EXPECT_TRUE(changed);
  int32_t settings = 0;
  c->get_Settings(&settings);
  // 48 is descending 16 plus unrepeat 32, 1 is text compare, and 65536 is find first.
  EXPECT_EQ(settings, 48 + 1 + 65536);
  // Adding again shows that the order is still applied and not merely reported.
  AddAll({u"a", u"c", u"b"});
  EXPECT_EQ(Items(), (u16list{u"c", u"b", u"a"}));
}

TEST_F(CollectionTest, FailuresCarryTheSourceAndErrKeepsTheNumber) {
  Init(corvidSortedAsc | corvidUnrepeat);
  AddAll({u"a"});
  EXPECT_EQ(c->Add(String(u"a"), kMissing, kMissing), corvidErrAmbiguousName);
  // Taking the error information does not reset Err; the number is kept separately in the
  // collection.
  auto info = automation::TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, String(u"Corvid.FenCollection.1"));
  EXPECT_EQ(Err(), corvidErrAmbiguousName);
  // Members that do not record leave Err alone; one that succeeds clears it.
  int32_t n = 0;
  c->get_Count(&n);
  EXPECT_EQ(Err(), corvidErrAmbiguousName);
  EXPECT_TRUE(Find(u"a"));
  EXPECT_EQ(Err(), S_OK);
  EXPECT_EQ(TakeDescription(), "");
  // Automation clients ask an object this before they rely on its error information.
  EXPECT_TRUE(automation::SupportsErrorInfo(c.Get()->NonDelegatingUnknown(), IFenCollection::kIID));
}

// The pointer is checked ahead of the state: with no current element, get_Item would otherwise
// report corvidErrFail.
TEST_F(CollectionTest, NullResultPointersAreRefused) {
  EXPECT_EQ(c->get_Count(nullptr), automation::E_POINTER);
  EXPECT_EQ(c->Find(String(u"a"), -1, -1, nullptr), automation::E_POINTER);
  EXPECT_EQ(c->get_Item(kMissing, nullptr), automation::E_POINTER);
  EXPECT_EQ(c->get__NewEnum(nullptr), automation::E_POINTER);
}

}  // namespace
}  // namespace corvid::test
