// _NewEnum snapshots, the enumerator protocol (Next, Skip, Reset, Clone, shared snapshot
// lifetime) and FenCollectionCell, also as a class of its own.
#include "tests/utility/collection/collection_fixture.h"
#include "utility/collection/cell.h"

namespace corvid::test {
namespace {

using automation::E_POINTER;
using automation::IEnumVARIANT;
using automation::S_FALSE;

// Reads the collection through enumerators and the cells they hand out. Enumerate() takes a
// snapshot, Next yields its elements as objects, and CellOf and ItemOf turn those into cells and
// item text. Snapshot and cells are copies, so neither side sees later changes to the other, and a
// clone can outlive both the collection and the first enumerator. The last tests need no
// collection from the fixture: they use a cell on its own and create both classes through the
// class table, once as part of an outer object.
class EnumerationTest : public CollectionTest {
 protected:
  ComPtr<IEnumVARIANT> Enumerate() {
    ComPtr<automation::IUnknown> unknown;
    EXPECT_EQ(c->get__NewEnum(unknown.Put()), S_OK);
    return unknown.As<IEnumVARIANT>();
  }
  static ComPtr<IFenCollectionCell> CellOf(const Variant& v) {
    EXPECT_EQ(v.Type(), VarType::Object);
    return ComPtr<automation::IDispatch>(v.ObjectValue()).As<IFenCollectionCell>();
  }
  static std::u16string ItemOf(const Variant& v) {
    String s;
    CellOf(v)->get_Item(&s);
    return s.ToU16();
  }
  // Any result other than S_OK reads as "<end>", so a failing Next looks the same as an exhausted
  // one.
  static std::u16string NextItem(IEnumVARIANT* e) {
    Variant v;
    return e->Next(1, &v, nullptr) == S_OK ? ItemOf(v) : u"<end>";
  }
};

TEST_F(EnumerationTest, EmptyCollectionYieldsNothing) {
  auto e = Enumerate();
  ASSERT_TRUE(e);
  Variant v;
  // Starts at a nonzero value to prove that Next writes the count even when it delivers nothing.
  uint32_t fetched = 7;
  EXPECT_EQ(e->Next(1, &v, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(Err(), S_OK);
}

TEST_F(EnumerationTest, YieldsCellsInIndexOrderWithItemAndData) {
  Init(corvidSortedDesc);
  AddAll({u"b", u"c", u"a"});
  auto e = Enumerate();
  Variant v[4];
  uint32_t fetched = 0;
  // Asking for four of three elements returns S_FALSE but still delivers the three, so the count
  // and not the result tells how many are valid. Descending order turns b(0), c(1), a(2) into c,
  // b, a with the data 1, 0, 2.
  EXPECT_EQ(e->Next(4, v, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  const std::u16string items[] = {u"c", u"b", u"a"};
  const int32_t data[] = {1, 0, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ItemOf(v[i]), items[i]);
    Variant d;
    CellOf(v[i])->get_Data(&d);
    EXPECT_EQ(d.I4(), data[i]);
  }
}

TEST_F(EnumerationTest, SnapshotIsIndependentOfTheCollection) {
  AddAll({u"a", u"b"});
  auto e = Enumerate();
  Variant first;
  ASSERT_EQ(e->Next(1, &first, nullptr), S_OK);
  ASSERT_EQ(c->Add(String(u"c"), kMissing, kMissing), S_OK);
  ASSERT_EQ(c->Remove(Variant(1)), S_OK);
  // The collection now holds a and c, but the snapshot still holds a and b: the removed element
  // appears and the added one does not.
  EXPECT_EQ(NextItem(e.Get()), u"b");
  EXPECT_EQ(NextItem(e.Get()), u"<end>");

  ASSERT_EQ(CellOf(first)->put_Data(Variant(99)), S_OK);
  ASSERT_EQ(CellOf(first)->put_Item(String(u"z")), S_OK);
  Variant data;
  ASSERT_EQ(c->get_Data(Variant(0), &data), S_OK);
  EXPECT_EQ(data.I4(), 0);
  EXPECT_EQ(ItemAt(0), String(u"a"));
}

TEST_F(EnumerationTest, CloneContinuesIndependentlyAndOutlivesTheOriginal) {
  AddAll({u"a", u"b", u"c"});
  auto e = Enumerate();
  EXPECT_EQ(NextItem(e.Get()), u"a");
  ComPtr<IEnumVARIANT> clone;
  // The clone starts at the current position, after a, and advances on its own from there.
  ASSERT_EQ(e->Clone(clone.Put()), S_OK);
  EXPECT_EQ(NextItem(e.Get()), u"b");
  EXPECT_EQ(NextItem(e.Get()), u"c");
  // This releases the enumerator; e->Reset() would rewind it. With the collection released as
  // well, only the clone keeps the snapshot alive.
  e.Reset();
  c.Reset();
  EXPECT_EQ(NextItem(clone.Get()), u"b");
  EXPECT_EQ(NextItem(clone.Get()), u"c");
  EXPECT_EQ(NextItem(clone.Get()), u"<end>");
}

TEST_F(EnumerationTest, SkipResetAndArgumentChecks) {
  AddAll({u"a", u"b", u"c"});
  auto e = Enumerate();
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(NextItem(e.Get()), u"b");
  // Two of three elements are behind, so this skips c as asked and still returns S_FALSE. The
  // result therefore does not mean that fewer elements were skipped.
  EXPECT_EQ(e->Skip(1), S_FALSE);  // reaches the end
  EXPECT_EQ(NextItem(e.Get()), u"<end>");
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(10), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  Variant v[2];
  // The count may be omitted only when one element is requested. These failing calls must not
  // advance, or the last Next could not return two elements with S_OK.
  EXPECT_EQ(e->Next(2, v, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  uint32_t fetched = 0;
  EXPECT_EQ(e->Next(2, v, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
}

TEST_F(EnumerationTest, EnumeratorsAndCellsHoldTheModule) {
  AddAll({u"a"});
  const int32_t before = ModuleLockCount();
  {
    auto e = Enumerate();
    // The cell is counted before any Next, so cells are made with the snapshot and not on demand.
    EXPECT_EQ(ModuleLockCount(), before + 2);  // the enumerator and one cell
  }
  EXPECT_EQ(ModuleLockCount(), before);
}

TEST(FenCollectionCell, StartsEmptyAndStoresCopies) {
  auto cell = FenCollectionCell::Make(String(), Variant());
  String item;
  // A null String is stored as an empty one, so readers never get null back; put_Item below
  // follows the same rule.
  ASSERT_EQ(cell->get_Item(&item), S_OK);
  EXPECT_FALSE(item.IsNull());
  EXPECT_TRUE(item.IsEmpty());
  Variant source(7);
  // The cell stores the value behind the reference, so the later change of source to 8 does not
  // reach it.
  ASSERT_EQ(cell->put_Data(Variant::Reference(&source)), S_OK);
  source = Variant(8);
  Variant data;
  ASSERT_EQ(cell->get_Data(&data), S_OK);
  EXPECT_EQ(data.Type(), VarType::I4);
  EXPECT_EQ(data.I4(), 7);
  ASSERT_EQ(cell->put_Item(String()), S_OK);
  cell->get_Item(&item);
  EXPECT_FALSE(item.IsNull());
  EXPECT_TRUE(automation::SupportsErrorInfo(cell.Get(), IFenCollectionCell::kIID));
}

TEST(ClassTable, BothClassesAreCreatableAndAggregatable) {
  for (const Guid& clsid : {kClsidFenCollection, kClsidFenCollectionCell}) {
    auto slot = FindClassSlot(clsid);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->aggregatable);
    ComPtr<automation::IDispatch> object;
    ASSERT_EQ(slot->create(nullptr, automation::IDispatch::kIID, object.PutVoid()), S_OK);
    const automation::TypeInfo* info = nullptr;
    ASSERT_EQ(object->GetTypeInfo(&info), S_OK);
    // Compares addresses: the object and its class slot must share one TypeInfo, not hold equal
    // ones.
    EXPECT_EQ(info, &slot->typeInfo());
  }
  EXPECT_EQ(FindClassSlot(CorvidClass::FenCollection)->clsid, kClsidFenCollection);
  EXPECT_EQ(FindClassSlot(CorvidClass::FenCollectionCell)->clsid, kClsidFenCollectionCell);
}

TEST(ClassTable, AnAggregatedCollectionCountsOnItsOuterObject) {
  // Declared first and so destroyed last, which the aggregated collection needs because its
  // interface references count on this object.
  ComPtr<IFenCollectionCell> outer = FenCollectionCell::Make(String(u"outer"), Variant());
  ComPtr<automation::IUnknown> inner;
  auto slot = FindClassSlot(kClsidFenCollection);
  // COM requires an aggregated object to be requested as IUnknown. That pointer controls the inner
  // object itself, while interfaces obtained from it pass their queries to the outer one.
  ASSERT_EQ(slot->create(outer.Get(), automation::IUnknown::kIID, inner.PutVoid()), S_OK);
  ComPtr<IFenCollection> collection;
  ASSERT_EQ(inner->QueryInterface(IFenCollection::kIID, collection.PutVoid()), S_OK);
  EXPECT_EQ(collection->Add(String(u"k"), Variant(1), kMissing), S_OK);
  // Queries through the collection reach the outer object's interfaces.
  EXPECT_TRUE(collection.As<IFenCollectionCell>());
}

}  // namespace
}  // namespace corvid::test
