// Argument conversion of dispatched calls: an argument already of the parameter's type is
// taken directly, every other one goes through the general conversion. Both must give the
// same value and the same result code, on a table of values of every type and on random
// numbers; an omitted argument receives its default without the default changing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "automation/dispatch.h"
#include "automation/latebound.h"

namespace automation {
namespace {

using dispatch_detail::Arg;

// A scoped enum has int as its fixed underlying type, so the cast in EnumAsConverted may hold
// sample numbers other than 1 and 2 without undefined behaviour.
enum class Shade { Light = 1, Dark = 2 };

// The 27 fixed edge values come first, then 200 rounds of five random ones, 1027 samples in all.
std::vector<Variant> SampleValues() {
  std::vector<Variant> values = {Variant(),
                                 Variant::Null(),
                                 Variant(true),
                                 Variant(false),
                                 Variant(int8_t{-7}),
                                 Variant(uint8_t{200}),
                                 Variant(int16_t{-32768}),
                                 Variant(int16_t{32767}),
                                 Variant(int32_t{0}),
                                 Variant(INT32_MIN),
                                 Variant(INT32_MAX),
                                 Variant(int32_t{70000}),
                                 Variant(1.5f),
                                 Variant(2.5),
                                 Variant(-0.5),
                                 Variant(1e300),
                                 Variant(std::nan("")),
                                 Variant(-0.0),
                                 Variant::Currency(12345),
                                 Variant::Date(38777.75),
                                 Variant(String(u"12")),
                                 Variant(String(u" 3.5 ")),
                                 Variant(String(u"true")),
                                 Variant(String(u"abc")),
                                 Variant(String()),
                                 Variant::Error(5),
                                 Variant::Missing()};
  // The fixed seed repeats the same samples on every run with the same standard library, so a
  // failing value can be met again.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int32_t> ints(INT32_MIN, INT32_MAX);
  std::uniform_real_distribution<double> reals(-1e6, 1e6);
  for (int i = 0; i < 200; ++i) {
    values.emplace_back(ints(random));
    values.emplace_back(static_cast<int16_t>(ints(random)));
    values.emplace_back(reals(random));
    // A whole number plus 0.5 is an exact tie, such as 3.5, where the rounding rule of the integer
    // conversions decides the result.
    values.emplace_back(std::round(reals(random)) + 0.5);
    // The remainder keeps these texts between -99999 and 99999, so some fit an int16_t and others
    // overflow it.
    values.emplace_back(String::FromUtf8(std::to_string(ints(random) % 100000)));
  }
  return values;
}

// Every sample, also passed by reference.
std::vector<Variant> Arguments(std::vector<Variant>& samples) {
  std::vector<Variant> arguments = samples;
  // The references point into samples, not into the copies made above, so the caller must keep
  // that vector alive and unresized while it uses the result.
  for (Variant& v : samples) arguments.push_back(Variant::Reference(&v));
  return arguments;
}

// Runs the holder and the general conversion on the same argument. The result codes are compared
// first, and the values only where the conversion succeeded, since a failure need not leave a
// meaningful value. The caller names T, and Convert is deduced from the lambda.
template <class T, class Convert>
void ExpectSameAsConversion(Convert convert) {
  // This must be a named local that outlives the loop, because half of the arguments refer to its
  // elements.
  std::vector<Variant> samples = SampleValues();
  for (Variant& a : Arguments(samples)) {
    Arg<T> holder;
    HRESULT direct = holder.From(a);
    T expected{};
    HRESULT general = convert(a, &expected);
    ASSERT_EQ(direct, general) << VarTypeName(a.Type());
    if (Succeeded(general)) {
      // NaN is unequal even to itself, so plain equality would reject two matching NaN results.
      if constexpr (std::is_same_v<T, double>) {
        EXPECT_TRUE(std::isnan(expected) ? std::isnan(holder.Get()) : holder.Get() == expected);
        // Equality takes -0.0 and 0.0 for the same number; the sign bit tells them apart.
        EXPECT_EQ(std::signbit(holder.Get()), std::signbit(expected));
      } else {
        EXPECT_TRUE(holder.Get() == expected) << VarTypeName(a.Type());
      }
    }
  }
}

TEST(DispatchArgument, DoubleAsConverted) {
  ExpectSameAsConversion<double>([](const Variant& v, double* out) { return ToDouble(v, out); });
}

TEST(DispatchArgument, Int32AsConverted) {
  ExpectSameAsConversion<int32_t>([](const Variant& v, int32_t* out) { return ToInt32(v, out); });
}

TEST(DispatchArgument, EnumAsConverted) {
  // The expected value for an enum is the int32_t conversion followed by a cast, so Arg<Shade> has
  // to return the result codes of ToInt32.
  ExpectSameAsConversion<Shade>([](const Variant& v, Shade* out) {
    int32_t n = 0;
    HRESULT hr = ToInt32(v, &n);
    if (Succeeded(hr)) *out = static_cast<Shade>(n);
    return hr;
  });
}

TEST(DispatchArgument, Int16AsConverted) {
  ExpectSameAsConversion<int16_t>([](const Variant& v, int16_t* out) { return ToInt16(v, out); });
}

TEST(DispatchArgument, BoolAsConverted) {
  ExpectSameAsConversion<bool>([](const Variant& v, bool* out) { return ToBool(v, out); });
}

TEST(DispatchArgument, TextAsConverted) {
  ExpectSameAsConversion<String>([](const Variant& v, String* out) { return ToText(v, out); });
}

struct ICounter : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{0F5C2B7E-91A4-4D3B-8E26-5A7C1D9E3B42}");
  virtual HRESULT Bump(Variant* counter, Variant* result) = 0;
  virtual HRESULT Echo(const Variant& value, Variant* result) = 0;
};

// The table is built on the first call and shared by all later ones, so a default changed by one
// dispatched call would show up in the next.
const TypeInfo& CounterInfo() {
  static const TypeInfo info =
      TypeInfoBuilder<ICounter>("ICounter", ICounter::kIID)
          .Method<&ICounter::Bump>("Bump", 1, {Optional("Counter", Variant(int32_t{5}))})
          .Method<&ICounter::Echo>("Echo", 2, {Optional("Value", Variant(String(u"none")))})
          .Build();
  return info;
}

class Counter : public Object<Counter, DispatchImpl<ICounter, &CounterInfo>> {
 public:
  // Changes the Variant in place and reads it as I4 without converting it. With the default 5,
  // both the argument and the result become 6.
  HRESULT Bump(Variant* counter, Variant* result) override {
    *counter = Variant(counter->I4() + 1);
    *result = *counter;
    return S_OK;
  }
  // Hands the argument back with its type unchanged, so the test can see which Variant arrived.
  HRESULT Echo(const Variant& value, Variant* result) override {
    *result = value;
    return S_OK;
  }
};

// Each call starts from 5 and gives 6. If Bump received the stored default itself, the second call
// would give 7. An explicit Missing argument has to act like one left out.
TEST(DispatchArgument, AnOmittedInOutArgumentChangesACopyOfItsDefault) {
  LateBound counter(MakeObject<Counter>());
  EXPECT_EQ(counter.Call(u"Bump").I4(), 6);
  EXPECT_EQ(counter.Call(u"Bump").I4(), 6);
  EXPECT_EQ(counter.Call(u"Bump", Variant::Missing()).I4(), 6);
}

TEST(DispatchArgument, AnOmittedArgumentReadsItsDefault) {
  LateBound counter(MakeObject<Counter>());
  EXPECT_EQ(counter.Call(u"Echo").Str(), String(u"none"));
  EXPECT_EQ(counter.Call(u"Echo", Variant::Missing()).Str(), String(u"none"));
  EXPECT_EQ(counter.Call(u"Echo", 3).I4(), 3);
}

}  // namespace
}  // namespace automation
