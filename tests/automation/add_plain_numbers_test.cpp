// Add of two plain numbers (Integer, Long, Double) takes a direct path; the same operands
// passed by reference take the general one. Both must agree on the result code, the result's
// type and its value, on a table of edge values and on random pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "automation/conversion.h"

namespace automation {
namespace {

// The table sits on the borders where the result type may change: 32768 and -32769 are the first
// values outside a 16-bit Integer. Both zeros, the infinities and NaN cover the special doubles.
// With the 300 random values it makes 321.
std::vector<Variant> PlainNumbers() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<Variant> values = {Variant(int16_t{0}),
                                 Variant(int16_t{1}),
                                 Variant(int16_t{-1}),
                                 Variant(int16_t{INT16_MAX}),
                                 Variant(int16_t{INT16_MIN}),
                                 Variant(int32_t{0}),
                                 Variant(INT32_MAX),
                                 Variant(INT32_MIN),
                                 Variant(int32_t{32768}),
                                 Variant(int32_t{-32769}),
                                 Variant(0.0),
                                 Variant(-0.0),
                                 Variant(0.5),
                                 Variant(-2.5),
                                 Variant(1e308),
                                 Variant(-1e308),
                                 Variant(kInf),
                                 Variant(-kInf),
                                 Variant(std::nan("")),
                                 Variant(4503599627370496.5),
                                 Variant(2147483647.0)};
  // The fixed seed gives the same values on every run of a build, so a failing pair can be
  // reproduced.
  std::mt19937 random(77031);
  std::uniform_int_distribution<int32_t> ints(INT32_MIN, INT32_MAX);
  std::uniform_real_distribution<double> reals(-1e9, 1e9);
  for (int i = 0; i < 100; ++i) {
    values.emplace_back(ints(random));
    // The cast keeps the low 16 bits, so 65537 becomes 1 and the values spread over the whole
    // Integer range.
    values.emplace_back(static_cast<int16_t>(ints(random)));
    values.emplace_back(reals(random));
  }
  return values;
}

void ExpectSame(const Variant& a, const Variant& b) {
  Variant direct, general;
  // References need variables that can be changed, so the general path gets copies and the shared
  // table stays untouched.
  Variant x = a, y = b;
  HRESULT hrDirect = Add(a, b, &direct);
  HRESULT hrGeneral = Add(Variant::Reference(&x), Variant::Reference(&y), &general);
  // A failed ASSERT leaves only this helper; the test goes on with the next pair.
  ASSERT_EQ(hrDirect, hrGeneral);
  // When both fail with the same code there is no result to compare.
  if (Failed(hrGeneral)) return;
  ASSERT_EQ(direct.Type(), general.Type());
  switch (general.Type()) {
    case VarType::I2:
      EXPECT_EQ(direct.I2(), general.I2());
      break;
    case VarType::I4:
      EXPECT_EQ(direct.I4(), general.I4());
      break;
    case VarType::R8:
      // NaN is unequal even to itself, so it needs its own test.
      EXPECT_TRUE(std::isnan(general.R8()) ? std::isnan(direct.R8()) : direct.R8() == general.R8());
      // 0.0 == -0.0 holds, so only the sign bit tells them apart: -0.0 + -0.0 must stay negative
      // on both paths.
      EXPECT_EQ(std::signbit(direct.R8()), std::signbit(general.R8()));
      break;
    default:
      FAIL() << VarTypeName(general.Type());
  }
}

TEST(AddPlainNumbers, AgreesWithTheGeneralPath) {
  std::vector<Variant> values = PlainNumbers();
  for (const Variant& a : values)
    for (const Variant& b : values) ExpectSame(a, b);
}

TEST(AddPlainNumbers, AResultMayReplaceAnOperand) {
  Variant total(int16_t{30000});
  // 60000 exceeds the Integer maximum of 32767, so the sum becomes a Long. The output is also the
  // left operand, which must be read before it is overwritten.
  ASSERT_EQ(Add(total, Variant(int16_t{30000}), &total), S_OK);
  EXPECT_EQ(total.Type(), VarType::I4);
  EXPECT_EQ(total.I4(), 60000);
  ASSERT_EQ(Add(total, Variant(0.5), &total), S_OK);
  EXPECT_EQ(total.R8(), 60000.5);
}

}  // namespace
}  // namespace automation
