// FenCollection element access: Item, Data and Data_ByRef with and without Index, their
// failures and current-element rules, and the re-keying of elements in sorted collections.
#include "automation/safearray.h"
#include "tests/utility/collection/collection_fixture.h"

namespace corvid::test {
namespace {

using automation::SafeArray;
using u16list = std::vector<std::u16string>;

// Exercises reading and writing elements addressed by position, by item text, or by kMissing for
// the current element. A successful indexed access makes its element current, and later kMissing
// calls and Index() build on that; a failed one leaves the current element where it was. Writing
// an item in a sorted collection also moves the element, while an unsorted one changes it in
// place. Failures are checked through the returned code, the description taken from the thread's
// error information, and Err(). Tests that need several setups assign a new object to c and
// initialise it again.
TEST_F(CollectionTest, IndexedAccessOnAnEmptyCollectionIsNotImplemented) {
  String item;
  Variant data;
  // With no elements, an index gives corvidErrNotImplemented rather than corvidErrElementNotFound,
  // whether it is a position or a text, and the description carries no reason after the member
  // name.
  EXPECT_EQ(c->get_Item(Variant(0), &item), corvidErrNotImplemented);
  EXPECT_EQ(TakeDescription(), Prefixed("get_Item'"));
  EXPECT_EQ(c->put_Data(Variant(String(u"k")), Variant(1)), corvidErrNotImplemented);
  EXPECT_EQ(c->get_Data_ByRef(Variant(0), &data), corvidErrNotImplemented);
  EXPECT_EQ(Err(), corvidErrNotImplemented);
}

TEST_F(CollectionTest, IndexedAccessMovesTheCurrentElement) {
  AddAll({u"a", u"b", u"c"});
  Variant data;
  ASSERT_EQ(c->get_Data(Variant(String(u"b")), &data), S_OK);
  EXPECT_EQ(data.I4(), 1);
  EXPECT_EQ(Index(), 1);
  ASSERT_EQ(c->put_Data(Variant(0), Variant(String(u"new"))), S_OK);
  EXPECT_EQ(Index(), 0);
  // The put at position 0 moved the current element there from b at 1, so this read without an
  // index sees the new value.
  ASSERT_EQ(c->get_Data(kMissing, &data), S_OK);
  EXPECT_EQ(data.Str(), String(u"new"));
}

TEST_F(CollectionTest, ElementNotFoundRestoresTheCurrentElement) {
  AddAll({u"a", u"b", u"c"});
  struct Case {
    // Ends with the quote that Prefixed opens before the library name, so the two strings must be
    // joined to balance.
    const char* member;
    std::function<HRESULT()> call;
  } cases[] = {
      {"get_Item'",
       [&] {
         String s;
         return c->get_Item(Variant(String(u"k")), &s);
       }},
      {"put_Item'", [&] { return c->put_Item(Variant(9), String(u"z")); }},
      {"get_Data'",
       [&] {
         Variant v;
         return c->get_Data(Variant(String(u"k")), &v);
       }},
      {"put_Data'", [&] { return c->put_Data(Variant(-1), Variant(1)); }},
      {"get_Data_ByRef'",
       [&] {
         Variant v;
         return c->get_Data_ByRef(Variant(3), &v);
       }},
  };
  for (const Case& t : cases) {
    // Starts each case from the middle element, so a lookup that moved the current element and did
    // not put it back would show in Index(). The failing positions 9, -1 and 3 lie outside 0 to 2,
    // and k is not in the collection.
    c->put_Index(1);
    EXPECT_EQ(t.call(), corvidErrElementNotFound) << t.member;
    EXPECT_EQ(TakeDescription(), Prefixed(t.member) + "\n\n- Element not found.");
    EXPECT_EQ(Index(), 1) << t.member;
    EXPECT_EQ(Err(), corvidErrElementNotFound);
  }
}

TEST_F(CollectionTest, CurrentElementMethodsFailWithoutACurrentElement) {
  AddAll({u"a"});
  // Position 5 does not exist in a collection of one, and setting it leaves no current element.
  // The calls below then fail with corvidErrFail, and their descriptions use the CurItem and
  // CurData names instead of the indexed ones.
  c->put_Index(5);
  struct Case {
    const char* member;
    std::function<HRESULT()> call;
  } cases[] = {
      {"get_CurItem'",
       [&] {
         String s;
         return c->get_Item(kMissing, &s);
       }},
      {"put_CurItem'", [&] { return c->put_Item(kMissing, String(u"z")); }},
      {"get_CurData'",
       [&] {
         Variant v;
         return c->get_Data(kMissing, &v);
       }},
      {"put_CurData'", [&] { return c->put_Data(kMissing, Variant(1)); }},
      {"get_CurData_ByRef'",
       [&] {
         Variant v;
         return c->get_Data_ByRef(kMissing, &v);
       }},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(t.call(), corvidErrFail) << t.member;
    EXPECT_EQ(TakeDescription(), Prefixed(t.member));
    EXPECT_EQ(Err(), corvidErrFail);
  }
  // Neither put may have touched the element. Items() reads through a snapshot, so it works
  // without a current element.
  EXPECT_EQ(Items(), u16list{u"a"});
}

TEST_F(CollectionTest, ReKeyingMovesTheElementWithItsData) {
  Init(corvidSortedAsc);
  AddAll({u"a", u"c", u"e"});
  // Taking a(0) out of a, c, e shifts c to 0, and d then belongs at 1. The element keeps its data
  // 0 and becomes current at its new place.
  ASSERT_EQ(c->put_Item(Variant(0), String(u"d")), S_OK);
  EXPECT_EQ(Items(), (u16list{u"c", u"d", u"e"}));
  EXPECT_EQ(Index(), 1);
  Variant data;
  ASSERT_EQ(c->get_Data(kMissing, &data), S_OK);
  EXPECT_EQ(data.I4(), 0);
  ExpectSound();
}

TEST_F(CollectionTest, ReKeyedElementLandsBeforeTheEqualElementTheSearchReports) {
  // a(0) b(1) b(2) c(3): renaming to "b" lands before the first b under FindFirst and before
  // the last b under FindLast (unlike Add, which goes after the last one).
  struct Case {
    int32_t findMethod;
    int32_t from;
    int32_t at;
    std::vector<int32_t> data;
  } cases[] = {
      {corvidFindFirst, 3, 1, {0, 3, 1, 2}},
      {corvidFindLast, 3, 2, {0, 1, 3, 2}},
      {corvidFindFirst, 0, 0, {0, 1, 2, 3}},
      {corvidFindLast, 0, 1, {1, 0, 2, 3}},
  };
  for (const Case& t : cases) {
    // Each case needs its own collection, because the rename reorders the elements and the find
    // method stays set.
    c = automation::MakeObject<FenCollection>();
    Init(corvidSortedAsc);
    SetFindMethod(corvidFindLast);  // the two b's stay in the order they were added
    AddAll({u"a", u"b", u"b", u"c"});
    SetFindMethod(t.findMethod);
    // Positions count without the renamed element. Moving c(3) leaves a, b(1), b(2): the first b
    // is at 1, the last at 2. Moving a(0) leaves b(1), b(2), c: the first b is at 0, the last at
    // 1, so FindLast gives the data 1, 0, 2, 3.
    ASSERT_EQ(c->put_Item(Variant(t.from), String(u"b")), S_OK);
    EXPECT_EQ(Index(), t.at);
    EXPECT_EQ(Data(), t.data) << t.findMethod << " from " << t.from;
    ExpectSound();
  }
}

TEST_F(CollectionTest, ReKeyingToARepeatUnderUnrepeatMovesNothing) {
  Init(corvidSortedAsc | corvidUnrepeat);
  AddAll({u"a", u"c", u"e"});
  c->put_Index(2);
  // e already exists at 2, so the rename is refused before anything moves: the order stays a, c,
  // e, and the current element stays at 2 although position 0 was addressed.
  EXPECT_EQ(c->put_Item(Variant(0), String(u"e")), corvidErrAmbiguousName);
  EXPECT_EQ(TakeDescription(), Prefixed("put_Item'\n\n- Ambiguous name detected."));
  EXPECT_EQ(Items(), (u16list{u"a", u"c", u"e"}));
  EXPECT_EQ(Index(), 2);
  // The same refusal through the current element: c at 1 may not become a, and the description
  // names put_CurItem.
  c->put_Index(1);
  EXPECT_EQ(c->put_Item(kMissing, String(u"a")), corvidErrAmbiguousName);
  EXPECT_EQ(TakeDescription(), Prefixed("put_CurItem'\n\n- Ambiguous name detected."));
  EXPECT_EQ(Index(), 1);
}

TEST_F(CollectionTest, ReKeyingToAnEqualTextKeepsThePosition) {
  // The braces around the first value give both entries the type int32_t. A bare enumerator beside
  // the result of the | would leave the list without a single type.
  for (int32_t order : {int32_t{corvidSortedAsc}, corvidSortedAsc | corvidUnrepeat}) {
    c = automation::MakeObject<FenCollection>();
    Init(order, corvidTextCompare);
    AddAll({u"a", u"b", u"c"});
    // Under text comparison b and B are equal, so the element itself matches its new name. That
    // match must not count as a repeat under corvidUnrepeat, and the new spelling must still be
    // stored.
    ASSERT_EQ(c->put_Item(Variant(1), String(u"B")), S_OK);
    EXPECT_EQ(Items(), (u16list{u"a", u"B", u"c"}));
    EXPECT_EQ(Index(), 1);
  }
}

TEST_F(CollectionTest, ReKeyingInUnsortedCollectionsChangesTheItemInPlace) {
  AddAll({u"x", u"y", u"z"});
  // The element is found by its old text z at 2 and stays there as a, since no order has to be
  // kept.
  ASSERT_EQ(c->put_Item(Variant(String(u"z")), String(u"a")), S_OK);
  EXPECT_EQ(Items(), (u16list{u"x", u"y", u"a"}));
  EXPECT_EQ(Index(), 2);
  ASSERT_EQ(c->put_Item(Variant(0), String()), S_OK);  // null: stored as ""
  EXPECT_EQ(ItemAt(0), String(u""));
  ExpectSound();

  c = automation::MakeObject<FenCollection>();
  Init(corvidUnsorted | corvidUnrepeat);
  AddAll({u"x", u"y"});
  // Only another element with the same text is a repeat: x at 0 blocks the first rename, while
  // writing y over itself is accepted.
  EXPECT_EQ(c->put_Item(Variant(1), String(u"x")), corvidErrAmbiguousName);
  ASSERT_EQ(c->put_Item(Variant(1), String(u"y")), S_OK);
  ASSERT_EQ(c->put_Item(Variant(1), String(u"w")), S_OK);
  EXPECT_EQ(Items(), (u16list{u"x", u"w"}));
  EXPECT_EQ(Index(), 1);
}

TEST_F(CollectionTest, PutSetsChangedAndGetDoesNot) {
  AddAll({u"a"});
  // Cleared before each step, so a true reading can only come from the put under test.
  c->put_Changed(false);
  bool changed = true;
  String s;
  c->get_Item(Variant(0), &s);
  c->get_Changed(&changed);
  EXPECT_FALSE(changed);
  ASSERT_EQ(c->put_Data(Variant(0), Variant(3)), S_OK);
  c->get_Changed(&changed);
  EXPECT_TRUE(changed);
  c->put_Changed(false);
  ASSERT_EQ(c->put_Item(kMissing, String(u"b")), S_OK);
  c->get_Changed(&changed);
  EXPECT_TRUE(changed);
}

// Both dimensions start at 1, with cells from {1, 1} to {2, 3}. The text at {1, 1} is a marker for
// telling the stored array from a changed copy. Ownership passes to the Variant built from the
// result.
std::unique_ptr<SafeArray> Grid() {
  auto grid = std::make_unique<SafeArray>(VarType::Variant,
                                          std::initializer_list<automation::ArrayBound>{{1, 2}, {1, 3}});
  grid->Put({1, 1}, Variant(String(u"old")));
  return grid;
}

TEST_F(CollectionTest, DataByRefOfAnArrayChangesTheStoredArrayInPlace) {
  ASSERT_EQ(c->Add(String(u"k"), Variant(Grid()), kMissing), S_OK);
  Variant view;
  ASSERT_EQ(c->get_Data_ByRef(Variant(0), &view), S_OK);
  ASSERT_EQ(view.Type(), VarType::Array | VarType::Variant | VarType::ByRef);
  // For an array, the view refers to the place where the collection keeps its array pointer, hence
  // the two levels. The array remains the collection's own and must not be freed through this
  // pointer.
  SafeArray* stored = *static_cast<SafeArray**>(view.RefTarget());
  ASSERT_EQ(stored->Put({2, 3}, Variant(42)), S_OK);
  Variant copy;
  ASSERT_EQ(c->get_Data(Variant(0), &copy), S_OK);
  ASSERT_TRUE(copy.IsArray() && !copy.IsByRef());
  Variant cell;
  copy.ArrayValue()->Get({2, 3}, &cell);
  EXPECT_EQ(cell.I4(), 42);
  // get_Data hands out a copy: changing it leaves the stored array alone.
  copy.ArrayValue()->Put({1, 1}, Variant(String(u"copy")));
  stored->Get({1, 1}, &cell);
  EXPECT_EQ(cell.Str(), String(u"old"));
}

TEST_F(CollectionTest, DataByRefGivesViewsForMostTypesAndCopiesForTheRest) {
  struct Case {
    Variant data;
    bool byReference;
  } cases[] = {
      {Variant(int16_t{7}), false},
      {Variant(int8_t{7}), false},
      {Variant(), false},
      {Variant(7), true},
      {Variant(1.5f), true},
      {Variant(1.5), true},
      {Variant::Currency(15000), true},
      {Variant::Date(45000.5), true},
      {Variant(String(u"s")), true},
      {Variant(true), true},
      {Variant::Null(), true},
      {Variant(Grid()), true},
      {Variant(SafeArray::Strings(std::vector<String>{String(u"a")})), true},
  };
  for (const Case& t : cases) {
    c = automation::MakeObject<FenCollection>();
    ASSERT_EQ(c->Add(String(u"k"), t.data, kMissing), S_OK);
    Variant view;
    // Add leaves the new element current, which is why kMissing reaches it here.
    ASSERT_EQ(c->get_Data_ByRef(kMissing, &view), S_OK);
    const char* name = automation::VarTypeName(t.data.Type());
    EXPECT_EQ(view.IsByRef(), t.byReference) << name;
    // A view has the type of the stored value plus the ByRef flag; a copy has the plain type.
    // Callers therefore have to test IsByRef() before using RefTarget().
    EXPECT_EQ(view.Type(), t.byReference ? t.data.Type() | VarType::ByRef : t.data.Type()) << name;
  }
}

TEST_F(CollectionTest, WritingThroughAScalarViewChangesTheStoredValueWithoutChanged) {
  ASSERT_EQ(c->Add(String(u"k"), Variant(5), kMissing), S_OK);
  c->put_Changed(false);
  Variant view;
  // The view refers to the stored 32-bit number itself, so the write below bypasses put_Data and
  // its setting of the Changed flag. A caller that wants such a write to count as a change has to
  // set the flag itself.
  ASSERT_EQ(c->get_Data_ByRef(kMissing, &view), S_OK);
  *static_cast<int32_t*>(view.RefTarget()) = 6;
  Variant data;
  c->get_Data(kMissing, &data);
  EXPECT_EQ(data.I4(), 6);
  bool changed = true;
  c->get_Changed(&changed);
  EXPECT_FALSE(changed);
}

TEST_F(CollectionTest, PutDataFromAViewOfItsOwnValueIsSafe) {
  ASSERT_EQ(c->Add(String(u"k"), Variant(String(u"self")), kMissing), S_OK);
  Variant view;
  ASSERT_EQ(c->get_Data_ByRef(kMissing, &view), S_OK);
  // The source refers to the very value being replaced. Releasing the old string before copying it
  // would lose the text, and storing the reference as it is would make the element refer to
  // itself; the stored type must be String again.
  ASSERT_EQ(c->put_Data(kMissing, view), S_OK);
  Variant data;
  c->get_Data(kMissing, &data);
  EXPECT_EQ(data.Type(), VarType::String);
  EXPECT_EQ(data.Str(), String(u"self"));
}

}  // namespace
}  // namespace corvid::test
