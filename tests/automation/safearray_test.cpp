// SafeArray: handing an array to a Variant moves its elements (the texts stay the same
// buffers, nothing is copied), for element blocks kept inside the object and on the heap.
#include "automation/safearray.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace automation
