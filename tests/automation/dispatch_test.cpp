// Dispatch by name: a small interface declared once through TypeInfoBuilder and called
// late-bound in any case, with omitted optionals, results and errors.
#include "automation/dispatch.h"

#include <gtest/gtest.h>

#include "automation/latebound.h"

namespace automation {
namespace {

// The signatures cover the parameter forms under test: plain values that need conversion, a const
// Variant that may be missing, a Variant pointer written in place, and a trailing result pointer.
struct ICalc : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{6B1F0D52-3C1E-4C55-9E7A-2B0A0B7C1D01}");
  virtual HRESULT Scale(double value, int32_t factor, double* result) = 0;
  virtual HRESULT Describe(const String& name, const Variant& suffix, String* result) = 0;
  virtual HRESULT get_Total(double* result) = 0;
  virtual HRESULT put_Total(double value) = 0;
  virtual HRESULT Bump(Variant* counter) = 0;
};

// Declared ahead because Calc takes the address of this function as a template argument, while the
// table itself can be defined later.
const TypeInfo& CalcInfo();

class Calc : public Object<Calc, DispatchImpl<ICalc, &CalcInfo>> {
 public:
  HRESULT Scale(double value, int32_t factor, double* result) override {
    *result = value * factor;
    return S_OK;
  }
  // Suffix is declared optional without a default, so an omitted one arrives as a missing Variant
  // and must be tested before Str() is called on it.
  HRESULT Describe(const String& name, const Variant& suffix, String* result) override {
    if (name.IsEmpty()) return ReportError(E_INVALIDARG, u"Test.Calc", u"Name is empty.");
    *result = suffix.IsMissing() ? name : name + suffix.Str();
    return S_OK;
  }
  // The assignment binds tighter than the comma, so the value is stored first and S_OK is what
  // gets returned.
  HRESULT get_Total(double* result) override { return *result = total_, S_OK; }
  HRESULT put_Total(double value) override { return total_ = value, S_OK; }
  HRESULT Bump(Variant* counter) override {
    int32_t v = 0;
    ToInt32(*counter, &v);
    *counter = Variant(v + 1);
    return S_OK;
  }

 private:
  double total_ = 0;
};

// The getter and the putter of Total share the name and the id 3; the kind of invocation selects
// between them. Factor carries the default 2.
const TypeInfo& CalcInfo() {
  static const TypeInfo info =
      TypeInfoBuilder<ICalc>("ICalc", ICalc::kIID)
          .Method<&ICalc::Scale>("Scale", 1, {Required("Value"), Optional("Factor", 2)})
          .Method<&ICalc::Describe>("Describe", 2, {Required("Name"), Optional("Suffix")})
          .Get<&ICalc::get_Total>("Total", 3)
          .Put<&ICalc::put_Total>("Total", 3)
          .Method<&ICalc::Bump>("Bump", 4, {Required("Counter")})
          .Build();
  return info;
}

// With Factor omitted or passed as Missing the default applies, so 1.5 * 2 gives 3.0. In the last
// case both texts are converted to the parameter types first, and 2.5 * 3 gives 7.5.
TEST(Dispatch, CallsByNameInAnyCaseWithOmittedOptionals) {
  LateBound calc(MakeObject<Calc>());
  struct Case {
    const char16_t* name;
    std::vector<Variant> args;
    double expected;
  } cases[] = {
      {u"Scale", {Variant(1.5), Variant(4)}, 6.0},
      {u"scale", {Variant(1.5)}, 3.0},
      {u"SCALE", {Variant(1.5), Variant::Missing()}, 3.0},
      {u"Scale", {Variant(String(u"2.5")), Variant(String(u"3"))}, 7.5},
  };
  for (Case& c : cases) {
    Variant result;
    ErrorInfo error;
    ASSERT_EQ(calc.TryInvoke(c.name, InvokeKind::Method, c.args, &result, &error), S_OK);
    // The result pointer of Scale is a double, so the Variant must hold R8 even where the value is
    // a whole number such as 6.0.
    EXPECT_EQ(result.Type(), VarType::R8);
    EXPECT_DOUBLE_EQ(result.R8(), c.expected);
  }
}

TEST(Dispatch, PropertiesAndVariantParameters) {
  LateBound calc(MakeObject<Calc>());
  calc.Put(u"Total", 12.5);
  EXPECT_DOUBLE_EQ(calc.Get(u"total").R8(), 12.5);
  EXPECT_EQ(calc.Call(u"Describe", String(u"a")).Str(), String(u"a"));
  EXPECT_EQ(calc.Call(u"Describe", String(u"a"), String(u"b")).Str(), String(u"ab"));
}

TEST(Dispatch, InOutArgumentWritesThroughReference) {
  LateBound calc(MakeObject<Calc>());
  Variant counter(41);
  // The argument list holds a reference to the local counter, so the new value 42 lands there
  // although no result is requested.
  std::vector<Variant> args{Variant::Reference(&counter)};
  ErrorInfo error;
  ASSERT_EQ(calc.TryInvoke(u"Bump", InvokeKind::Method, args, nullptr, &error), S_OK);
  EXPECT_EQ(counter.I4(), 42);
}

// The first four cases must fail in dispatch itself: an unknown name, a missing required argument,
// three arguments for two parameters, and text that is no number. The last code comes from
// Describe.
TEST(Dispatch, FailuresCarryNumberAndText) {
  LateBound calc(MakeObject<Calc>());
  struct Case {
    const char16_t* name;
    std::vector<Variant> args;
    HRESULT expected;
  } cases[] = {
      {u"Nope", {}, DISP_E_UNKNOWNNAME},
      {u"Scale", {}, DISP_E_PARAMNOTOPTIONAL},
      {u"Scale", {Variant(1.0), Variant(2), Variant(3)}, DISP_E_BADPARAMCOUNT},
      {u"Scale", {Variant(String(u"x"))}, DISP_E_TYPEMISMATCH},
      {u"Describe", {Variant(String(u""))}, E_INVALIDARG},
  };
  for (Case& c : cases) {
    ErrorInfo error;
    EXPECT_EQ(calc.TryInvoke(c.name, InvokeKind::Method, c.args, nullptr, &error), c.expected)
        << Utf16ToUtf8(c.name);
  }
  // Call throws where TryInvoke returns a code, and the exception must carry the number, source
  // and text that Describe passed to ReportError.
  try {
    calc.Call(u"Describe", String(u""));
    FAIL() << "no error raised";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), E_INVALIDARG);
    EXPECT_EQ(e.Source(), String(u"Test.Calc"));
    EXPECT_EQ(e.Description(), String(u"Name is empty."));
  }
}

TEST(Objects, QueryInterfaceAndReferenceCounts) {
  ComPtr<Calc> calc = MakeObject<Calc>();
  ComPtr<IDispatch> asDispatch = calc.As<IDispatch>();
  ComPtr<ICalc> asCalc = calc.As<ICalc>();
  ComPtr<IUnknown> asUnknown = calc.As<IUnknown>();
  EXPECT_TRUE(asDispatch && asCalc && asUnknown);
  EXPECT_FALSE(calc.As<ISupportErrorInfo>());
  // Four pointers hold the object here: calc, asDispatch, asCalc and asUnknown. The extra AddRef
  // therefore returns 5, and the Release must follow to balance it, or the object would never be
  // destroyed.
  EXPECT_EQ(calc->AddRef(), 5u);
  EXPECT_EQ(calc->Release(), 4u);
}

}  // namespace
}  // namespace automation
