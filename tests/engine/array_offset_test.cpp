// OffsetOf2 against SafeArray::OffsetOf: the same offset for every index pair in and around the
// bounds of arrays counted from 0, 1 and below 0, and the same refusal outside them.
#include "engine/array_offset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "automation/safearray.h"

namespace plover::test {
namespace {

using automation::ArrayBound;
using automation::SafeArray;
using automation::VarType;

TEST(ArrayOffset, TwoDimensionsGiveWhatOffsetOfGives) {
  // Each pair is a lower bound and a count: {-2, 3} covers -2 to 0. The last shape has an empty
  // first dimension, so every index pair must be refused.
  const std::vector<std::vector<ArrayBound>> shapes = {
      {{0, 3}, {0, 5}}, {{1, 4}, {1, 2}}, {{-2, 3}, {5, 4}}, {{1, 1}, {1, 1}}, {{1, 0}, {1, 3}}};
  for (const std::vector<ArrayBound>& shape : shapes) {
    SafeArray array(VarType::Variant, shape);
    // Runs from two below the lower bound to two past the last index, so -2 to 0 is tried from -4
    // to 2. The cast keeps the sum signed for negative bounds.
    for (int32_t first = shape[0].lower - 2; first <= shape[0].lower + int32_t(shape[0].count) + 1; ++first)
      for (int32_t second = shape[1].lower - 2; second <= shape[1].lower + int32_t(shape[1].count) + 1;
           ++second) {
        // Both start from the same value, so the comparison also covers what a refused call leaves
        // in its output.
        size_t expected = 7, got = 7;
        automation::HRESULT want = array.OffsetOf({first, second}, &expected);
        EXPECT_EQ(OffsetOf2(array, first, second, &got), want) << first << "," << second;
        EXPECT_EQ(got, expected) << first << "," << second;
      }
  }
}

TEST(ArrayOffset, ExtremeIndicesAreRefused) {
  SafeArray array(VarType::Variant, {{1, 3}, {1, 3}});
  size_t offset = 0;
  // INT32_MIN less the lower bound 1 does not fit in 32 bits; a wrapped difference must not pass
  // for a valid index.
  for (int32_t extreme : {INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(OffsetOf2(array, extreme, 1, &offset), automation::DISP_E_BADINDEX);
    EXPECT_EQ(OffsetOf2(array, 1, extreme, &offset), automation::DISP_E_BADINDEX);
  }
}

// With a rank other than two, the two indices do not match the dimensions, so even in-range values
// are refused.
TEST(ArrayOffset, OtherRanksAreHandedToOffsetOf) {
  SafeArray one(VarType::Variant, {{0, 4}});
  SafeArray three(VarType::Variant, {{0, 2}, {0, 2}, {0, 2}});
  size_t offset = 0;
  EXPECT_EQ(OffsetOf2(one, 1, 1, &offset), automation::DISP_E_BADINDEX);  // two indices for one dimension
  EXPECT_EQ(OffsetOf2(three, 1, 1, &offset), automation::DISP_E_BADINDEX);
}

}  // namespace
}  // namespace plover::test
