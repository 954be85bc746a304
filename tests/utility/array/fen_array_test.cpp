// The FenArray class as clients meet it: GetDim, creation through the class table (aggregation
// refused), the error-information support query, and late-bound calls by member name with
// omitted optional arguments.
#include <gtest/gtest.h>

#include "automation/component.h"
#include "automation/latebound.h"
#include "fen_array_fixture.h"

// Exercises a FenArray object directly through its interface, through its class factory, and by
// member name through LateBound. The fixture makes a new object for each test and expects no error
// information to be left at the end, so a test that provokes a failure must also have it consumed,
// as ExpectMethodError does. DllGetClassObject is declared here because the aggregation test asks
// for the factory itself instead of going through the class table.
extern "C" automation::HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                                 void** out);

namespace corvid::test {
namespace {

using GetDimTest = FenArrayTest;
using FenArrayClassTest = FenArrayTest;

TEST_F(GetDimTest, CountsTheDimensionsOfAnyArray) {
  auto strings = List({u"a"});
  // A by-reference variant holds the address of a SafeArray pointer, so slot and none must outlive
  // the cases, and strings keeps ownership of its array. The null pointer in none counts as 0
  // dimensions, not as an error.
  SafeArray* slot = strings.get();
  SafeArray* none = nullptr;
  struct Case {
    const char* name;
    Variant value;
    int32_t dims;
  } cases[] = {
      {"3-dim variants", Variant(SafeArray(VarType::Variant, {{0, 2}, {1, 3}, {0, 1}})), 3},
      {"1-dim strings", Variant(List({u"a", u"b"})), 1},
      {"2-dim numbers", Variant(SafeArray(VarType::R8, {{1, 2}, {1, 2}})), 2},
      {"by reference", Variant::Reference(VarType::Array | VarType::String, &slot), 1},
      {"without storage", Variant::Reference(VarType::Array | VarType::Variant, &none), 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so a call that succeeds without writing is noticed,
    // even where 0 is the right answer.
    int32_t dims = -1;
    ASSERT_EQ(Fen().GetDim(c.value, &dims), S_OK) << c.name;
    EXPECT_EQ(dims, c.dims) << c.name;
  }
}

TEST_F(GetDimTest, RefusesWhatIsNotAnArray) {
  // ExpectMethodError consumes the error information in each round, so the next value is judged on
  // its own error.
  for (const Variant& value : {Variant(String(u"abc")), Variant(), Variant(3)}) {
    int32_t dims = -1;
    ExpectMethodError(Fen().GetDim(value, &dims), corvidErrInvalidArguments, "GetDim'");
  }
}

TEST_F(FenArrayClassTest, RefusesAggregationAndAnswersTheSupportQuery) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(kClsidFenArray, IClassFactory::kIID, factory.PutVoid()), S_OK);
  ComPtr<IUnknown> inner;
  // A non-null outer object is what asks for aggregation; the fixture's object merely serves as
  // one.
  EXPECT_EQ(factory->CreateInstance(static_cast<IUnknown*>(&Fen()), IUnknown::kIID, inner.PutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(inner);

  ComPtr<ISupportErrorInfo> support = ComPtr<IFenArray>(&Fen()).As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IFenArray::kIID), S_OK);
  // The object can be used as IDispatch, yet the support query answers S_OK for IFenArray and
  // S_FALSE for IDispatch.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::kIID), S_FALSE);
}

TEST_F(FenArrayClassTest, MembersAnswerByNameWithTheirDefaults) {
  LateBound fen(static_cast<IDispatch*>(&Fen()));
  // The text reads as width 1, 1 dimension, 3 elements, then 2 "ab", 0, and 3 "xyz".
  Variant joined = fen.Call(u"JoinEx", Variant(List({u"ab", u"", u"xyz"})));
  EXPECT_EQ(joined.Str().ToU16(), u"1132ab03xyz");

  Variant split = fen.Call(u"SplitEx", joined);
  ASSERT_EQ(split.Type(), VarType::Array | VarType::String);
  EXPECT_EQ(Elements(split), (std::vector<std::u16string>{u"ab", u"", u"xyz"}));

  auto list = List({u"b", u"c", u"a"});
  SafeArray* slot = list.get();
  // The array is passed by reference so that the sort shows in list itself; a temporary array
  // would take the result with it.
  fen.Call(u"Sort", Variant::Reference(VarType::Array | VarType::String, &slot));
  EXPECT_EQ(Elements(*list), (std::vector<std::u16string>{u"a", u"b", u"c"}));

  int32_t position = -1;
  // "bb" falls between "b" at 1 and "c" at 2, so it is not found and its insertion position 2 is
  // written through the reference into position.
  Variant found = fen.Call(u"Find", Variant::Reference(VarType::Array | VarType::String, &slot),
                           Variant(String(u"bb")), Variant::Reference(VarType::I4, &position));
  EXPECT_FALSE(found.BoolValue());
  EXPECT_EQ(position, 2);

  EXPECT_EQ(fen.Call(u"GetDim", Variant(List({u"a"}))).I4(), 1);
}

TEST_F(FenArrayClassTest, LateBoundFailuresCarryTheMembersText) {
  LateBound fen(static_cast<IDispatch*>(&Fen()));
  try {
    // The 1 is the row argument, which a 1-dim array refuses. The method is omitted, so the name
    // HeapSort in the error text also shows which algorithm is the default.
    fen.Call(u"Sort", Variant(List({u"b", u"a"})), Variant(1));
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), corvidErrInvalidArguments);
    EXPECT_EQ(e.Description().ToUtf8(), "Method failed:\n\t'CorvidLib.FenArray.HeapSort'");
    EXPECT_EQ(e.Source().ToUtf8(), "Corvid.FenArray.1");
  }
}

}  // namespace
}  // namespace corvid::test
