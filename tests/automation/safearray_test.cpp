// SafeArray: handing an array to a Variant moves its elements (the texts stay the same
// buffers, nothing is copied), for element blocks kept inside the object and on the heap; an
// element's storage offset (the first index runs fastest) and the refusal of indices outside the
// bounds or of another rank.
#include "automation/safearray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace automation {
namespace {

TEST(SafeArrayMove, VariantTakesTheElementsWithoutCopying) {
  struct Case {
    const char* what;
    ArrayBound rows;
    ArrayBound columns;
  };
  const Case cases[] = {
      {"inside the object", {1, 2}, {1, 1}},
      {"on the heap", {1, 1000}, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SafeArray array(VarType::Variant, {c.rows, c.columns});
    size_t count = array.ElementCount();
    for (size_t i = 0; i < count; ++i) array.Data<Variant>()[i] = Variant(String(u"text"));
    const char16_t* first = array.Data<Variant>()[0].Str().Data();
    const char16_t* last = array.Data<Variant>()[count - 1].Str().Data();

    Variant v(std::move(array));
    ASSERT_EQ(v.Type(), VarType::Array | VarType::Variant);
    const SafeArray& moved = *v.ArrayValue();
    EXPECT_EQ(moved.ElementCount(), count);
    EXPECT_EQ(moved.LowerBound(1), c.rows.lower);
    EXPECT_EQ(moved.Count(2), c.columns.count);
    EXPECT_EQ(moved.Data<Variant>()[0].Str().Data(), first);
    EXPECT_EQ(moved.Data<Variant>()[count - 1].Str().Data(), last);
  }
}

TEST(SafeArrayOffset, FirstIndexRunsFastestAndOutsideIsRefused) {
  SafeArray array(VarType::Variant, {{-2, 3}, {5, 4}});  // rows -2..0, columns 5..8
  struct Case {
    std::vector<int32_t> indices;
    HRESULT result;
    size_t offset;
  };
  const Case cases[] = {
      {{-2, 5}, S_OK, 0},
      {{0, 5}, S_OK, 2},
      {{-2, 6}, S_OK, 3},
      {{0, 8}, S_OK, 11},
      {{-3, 5}, DISP_E_BADINDEX, 99},
      {{1, 5}, DISP_E_BADINDEX, 99},
      {{-2, 9}, DISP_E_BADINDEX, 99},
      {{INT32_MIN, 5}, DISP_E_BADINDEX, 99},
      {{-2, INT32_MAX}, DISP_E_BADINDEX, 99},
      {{-2}, DISP_E_BADINDEX, 99},
      {{-2, 5, 1}, DISP_E_BADINDEX, 99},
  };
  for (const Case& c : cases) {
    size_t offset = 99;
    EXPECT_EQ(array.OffsetOf(c.indices, &offset), c.result) << ::testing::PrintToString(c.indices);
    EXPECT_EQ(offset, c.offset) << ::testing::PrintToString(c.indices);
  }
}

}  // namespace
}  // namespace automation
