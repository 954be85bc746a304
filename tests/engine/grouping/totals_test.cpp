// Running totals over values of mixed kinds: numeric texts add as their numbers at every
// level, texts that are no number and errors are left out, and numbers and texts mix, with
// each record's value read once for all the levels that total it.
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::SafeArray;
using automation::VarType;
using Grid = std::vector<std::vector<std::string>>;

class GroupingTotalsTest : public HandedApplicationTest {
 protected:
  automation::ScopedUserLocale english_{"en_US"};
};

TEST_F(GroupingTotalsTest, NumericTextsAddAtEveryLevelAndOtherTextsAreLeftOut) {
  struct Record {
    const char16_t* region;
    const char16_t* product;
    Variant amount;
  };
  const Record records[] = {
      {u"North", u"A", Variant(String(u"10"))},  {u"South", u"B", Variant(String(u"2.5"))},
      {u"North", u"C", Variant(String(u"abc"))}, {u"North", u"D", Variant(5)},
      {u"South", u"E", Variant(String(u"1e2"))}, {u"South", u"F", Variant(0.25)},
  };
  SafeArray data(VarType::Variant, {{1, 7}, {1, 3}});
  data.Put({1, 1}, Variant(String(u"Region")));
  data.Put({1, 2}, Variant(String(u"Product")));
  data.Put({1, 3}, Variant(String(u"Amount")));
  for (int32_t r = 0; r < 6; ++r) {
    data.Put({r + 2, 1}, Variant(String(records[r].region)));
    data.Put({r + 2, 2}, Variant(String(records[r].product)));
    data.Put({r + 2, 3}, records[r].amount);
  }
  Run("sales.xlsx", Variant(std::move(data)));
  const Grid expected = {{"Sales report", ""},
                         {"North", ""},
                         {"A", "10"},
                         {"C", "abc"},
                         {"D", "5"},
                         {"Region total", "15"},
                         {"South", ""},
                         {"B", "2.5"},
                         {"E", "100"},
                         {"F", "0.25"},
                         {"Region total", "102.75"},
                         {"Grand total", "117.75"}};
  EXPECT_EQ(Cells(static_cast<int32_t>(expected.size()), 2), expected);
}

}  // namespace
}  // namespace plover::test
