// Grouping of random records whose group texts come in several spellings (case variants, and
// a number as Integer, Double and text): a text met again finds its group directly, a new
// spelling finds it through the sorted search. The report must show what a plain model of the
// grouping gives: one group per text ignoring case, in text order, headed by its first
// record's value, with its records in arrival order and the totals of their amounts.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "automation/conversion.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::InvokeKind;
using automation::LateBound;
using automation::SafeArray;
using automation::VarType;
using Grid = std::vector<std::vector<std::string>>;

struct Spelling {
  Variant value;
  std::string group;  // the group's sort text: the spelling in lower case
  std::string shown;  // the text the report shows for it
};

std::vector<Spelling> Spellings() {
  return {{Variant(String(u"alpha")), "alpha", "alpha"},
          {Variant(String(u"Alpha")), "alpha", "Alpha"},
          {Variant(String(u"ALPHA")), "alpha", "ALPHA"},
          {Variant(String(u"beta")), "beta", "beta"},
          {Variant(String(u"Beta")), "beta", "Beta"},
          {Variant(String(u"gamma")), "gamma", "gamma"},
          {Variant(2), "2", "2"},
          {Variant(2.0), "2", "2"},
          {Variant(String(u"2")), "2", "2"}};
}

struct Group {
  std::string head;
  std::vector<std::string> products;
  std::vector<int32_t> amounts;
  int32_t total = 0;
};

class GroupingRandomTest : public HandedApplicationTest {
 protected:
  automation::ScopedUserLocale english_{"en_US"};
};

TEST_F(GroupingRandomTest, ReportMatchesThePlainModel) {
  const std::vector<Spelling> spellings = Spellings();
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, spellings.size() - 1);
    std::uniform_int_distribution<int32_t> amount(0, 99);
    const int32_t count = 40;
    SafeArray data(VarType::Variant, {{1, static_cast<uint32_t>(count + 1)}, {1, 3}});
    data.Put({1, 1}, Variant(String(u"Region")));
    data.Put({1, 2}, Variant(String(u"Product")));
    data.Put({1, 3}, Variant(String(u"Amount")));
    std::map<std::string, Group> model;  // in group text order: digits before letters
    int32_t grand = 0;
    for (int32_t r = 2; r <= count + 1; ++r) {
      const Spelling& s = spellings[pick(random)];
      std::string product = "P" + std::to_string(r);
      int32_t a = amount(random);
      data.Put({r, 1}, s.value);
      data.Put({r, 2}, Variant(String::FromUtf8(product)));
      data.Put({r, 3}, Variant(a));
      Group& g = model[s.group];
      if (g.products.empty()) g.head = s.shown;
      g.products.push_back(product);
      g.amounts.push_back(a);
      g.total += a;
      grand += a;
    }
    Grid expected = {{"Sales report", ""}};
    for (const auto& [text, g] : model) {
      expected.push_back({g.head, ""});
      for (size_t k = 0; k < g.products.size(); ++k)
        expected.push_back({g.products[k], std::to_string(g.amounts[k])});
      expected.push_back({"Region total", std::to_string(g.total)});
    }
    expected.push_back({"Grand total", std::to_string(grand)});
    Run("sales.xlsx", Variant(std::move(data)));
    EXPECT_EQ(Cells(static_cast<int32_t>(expected.size()), 2), expected) << "seed " << seed;
  }
}

}  // namespace
}  // namespace plover::test
