// FenCollection late-bound: member names, dispatch ids and help strings of the type
// information, omitted optional arguments and their defaults, the put forms with an Index.
#include "automation/latebound.h"
#include "tests/utility/collection/collection_fixture.h"

namespace corvid::test {
namespace {

using automation::DispId;
using automation::InvokeKind;
using automation::LateBound;

// Drives one FenCollection by member name through lb, the way a late-bound client would. lb is
// built from the fixture's own c, so both act on the same collection. The first test compares the
// type information entry by entry. The others follow calls through dispatch: omitted arguments,
// puts with a leading index, failures raised as exceptions, and by-reference keys. Most calls
// depend on the current element left by the one before, so their order within a test matters.
class LateBoundTest : public CollectionTest {
 protected:
  // Base class members are initialised first, so c already holds its object here. This happens
  // once per test: assigning a new object to c later would not redirect lb.
  LateBound lb{static_cast<automation::IDispatch*>(static_cast<IFenCollection*>(c.Get()))};
};

// Entries are compared by position, so the table fixes the member order as well as the ids. A
// readable and writable property has two entries under one id, the get before the put.
TEST_F(LateBoundTest, MembersInSlotOrderWithTheirIdsAndHelp) {
  struct Expected {
    const char* name;
    DispId id;
    InvokeKind kind;
    const char* help;
  } expected[] = {
      {"_NewEnum", -4, InvokeKind::PropertyGet, ""},
      {"Add", 1, InvokeKind::Method, "Adds string item and variant data to collection"},
      {"Remove", 2, InvokeKind::Method, "Removes string item and variant data from collection"},
      {"Clear", 3, InvokeKind::Method, "Removes all from collection"},
      {"Find", 4, InvokeKind::Method, "Finds an item in collection"},
      {"Item", 5, InvokeKind::PropertyGet, "Returns string item from collection"},
      {"Item", 5, InvokeKind::PropertyPut, "Sets string item of collection"},
      {"Data", 6, InvokeKind::PropertyGet, "Returns data from collection"},
      {"Data", 6, InvokeKind::PropertyPut, "Sets data of collection"},
      {"Index", 7, InvokeKind::PropertyGet, "Returns current index from collection"},
      {"Index", 7, InvokeKind::PropertyPut, "Sets current index of collection"},
      {"Count", 8, InvokeKind::PropertyGet, "Returns count of elements from collection"},
      {"Changed", 9, InvokeKind::PropertyGet, "Returns collection`s changed flag"},
      {"Changed", 9, InvokeKind::PropertyPut, "Sets collection`s changed flag"},
      {"FindMethod", 10, InvokeKind::PropertyGet, "Returns find method from collection"},
      {"FindMethod", 10, InvokeKind::PropertyPut, "Sets find method of collection"},
      {"Initialize", 11, InvokeKind::Method, "Collection initialize, may be omitted"},
      {"Data_ByRef", 12, InvokeKind::PropertyGet, "Returns byref data array from collection"},
      {"Err", 13, InvokeKind::PropertyGet, "Returns error number"},
      {"Err", 13, InvokeKind::PropertyPut, "Sets error number"},
      {"Settings", 14, InvokeKind::PropertyGet, "Returns settings from collection"},
  };
  const auto& members = FenCollectionInfo().Members();
  // Fatal on purpose: with more members than table rows, the loop would read past the end of
  // expected.
  ASSERT_EQ(members.size(), std::size(expected));
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].name, expected[i].name) << i;
    EXPECT_EQ(members[i].id, expected[i].id) << i;
    EXPECT_EQ(members[i].kind, expected[i].kind) << i;
    EXPECT_EQ(members[i].help, expected[i].help) << i;
  }
  EXPECT_EQ(FenCollectionInfo().Help(), "IFenCollection Interface");
  EXPECT_EQ(FenCollectionCellInfo().Help(), "IFenCollectionCell Interface");
}

TEST_F(LateBoundTest, OmittedArgumentsTakeTheirDefaults) {
  lb.Call(u"Initialize");
  EXPECT_EQ(lb.Get(u"Settings").I4(), 4 + 65536);
  lb.Call(u"Add");  // Item "" and Data omitted
  lb.Call(u"Add", String(u"b"), 2);
  // The sequence grows from "" to "", b and then to a, "", b. So position 1 holds the element
  // whose omitted Data is stored as a missing Variant, and b ends up at 2.
  lb.Call(u"Add", String(u"a"), 1, 0);  // before position 0
  EXPECT_EQ(lb.Get(u"Count").I4(), 3);
  EXPECT_EQ(lb.Get(u"Item", 0).Str(), String(u"a"));
  EXPECT_TRUE(lb.Get(u"Data", 1).IsMissing());
  EXPECT_TRUE(lb.Call(u"Find", String(u"b")).BoolValue());
  EXPECT_EQ(lb.Get(u"Index").I4(), 2);
  // The search covers only positions 0 to 1 while b is at 2, so nothing is found. The Remove after
  // it names no element and still has to take one out.
  EXPECT_FALSE(lb.Call(u"Find", String(u"b"), 0, 1).BoolValue());
  lb.Call(u"Remove");
  EXPECT_EQ(lb.Get(u"Count").I4(), 2);
}

TEST_F(LateBoundTest, PutFormsWithAndWithoutIndex) {
  lb.Call(u"Initialize", int32_t{corvidSortedAsc});
  lb.Call(u"Add", String(u"a"), 1);
  lb.Call(u"Add", String(u"c"), 3);
  // In a put the new value comes last, after any index. Renaming a to d turns a, c into c, d and
  // leaves d current at 1, so the Data read without an index gives 1.
  lb.Put(u"Item", 0, String(u"d"));
  EXPECT_EQ(lb.Get(u"Item", 1).Str(), String(u"d"));
  EXPECT_EQ(lb.Get(u"Data").I4(), 1);
  lb.Put(u"Data", String(u"c"), 30);
  lb.Put(u"Data", 31);  // the current element, "c"
  EXPECT_EQ(lb.Get(u"Data", 0).I4(), 31);
  lb.Put(u"Index", 1);
  lb.Put(u"FindMethod", int32_t{corvidFindLast});
  EXPECT_EQ(lb.Get(u"FindMethod").I4(), corvidFindLast);
  lb.Put(u"Changed", false);
  EXPECT_FALSE(lb.Get(u"Changed").BoolValue());
  lb.Put(u"Err", 5);
  EXPECT_EQ(lb.Get(u"Err").I4(), 5);
}

TEST_F(LateBoundTest, FailuresRaiseWithTheDescription) {
  lb.Call(u"Add", String(u"a"));
  try {
    // A failing call through lb throws instead of returning its HRESULT. The exception carries the
    // number, source and description.
    lb.Call(u"Remove", String(u"zz"));
    FAIL() << "no error raised";
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.Number(), corvidErrElementNotFound);
    EXPECT_EQ(e.Source(), String(u"Corvid.FenCollection.1"));
    EXPECT_EQ(e.Description().ToUtf8(), Prefixed("Remove'\n\n- Element not found."));
  }
}

TEST_F(LateBoundTest, ByReferenceKeyAndEnumeratorThroughDispatch) {
  lb.Call(u"Add", String(u"k"), 5);
  String key(u"k");
  // The key arrives as a reference to a String, and the lookup has to use the text behind it.
  EXPECT_EQ(lb.Get(u"Data", Variant::Reference(VarType::String, &key)).I4(), 5);
  Variant e = lb.Get(u"_NewEnum");
  ASSERT_EQ(e.Type(), VarType::Unknown);
  ComPtr<automation::IEnumVARIANT> en;
  // The enumerator comes back as a plain Unknown value, so the enumeration interface has to be
  // queried before Next can be called.
  ASSERT_EQ(e.UnknownValue()->QueryInterface(automation::IEnumVARIANT::kIID, en.PutVoid()), S_OK);
  Variant cell;
  ASSERT_EQ(en->Next(1, &cell, nullptr), S_OK);
  EXPECT_EQ(LateBound(cell).Get(u"Item").Str(), String(u"k"));
  EXPECT_EQ(LateBound(cell).Get(u"Data").I4(), 5);
}

}  // namespace
}  // namespace corvid::test
