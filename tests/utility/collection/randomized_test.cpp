// A long random sequence of Add, Remove and Item put on FenCollection in every order, compared
// with a plain vector model of the same rules. After every operation: its result, Count, Index
// and the current element's item and data. The O(n) checks run every few operations to keep
// the suite fast under the sanitizers: the tree's invariants (sequence sorted, balances in
// -1..1, sizes consistent, current element) every kInvariantsEvery operations, the whole
// element sequence every kFullCompareEvery.
#include <algorithm>
#include <random>

#include "tests/utility/collection/collection_fixture.h"

namespace corvid::test {
namespace {

constexpr int kOperationsPerConfiguration = 17000;  // six configurations: 102,000 in all
constexpr int kInvariantsEvery = 4;
constexpr int kFullCompareEvery = 50;
// Below this size half of the steps are Adds; from it on 30 percent are Adds and half are
// removals, so the collection hovers near it instead of growing throughout.
constexpr int kTargetSize = 100;

struct Element {
  std::u16string item;
  int32_t data;
};

// The collection's rules for binary compare, by linear scans over a vector of data numbers
// (each element's data is its own number, its item kept beside it).
class Model {
 public:
  // Takes plain find first or find last. A value combined with the move-index flag would not equal
  // corvidFindLast and would count as find first.
  Model(int32_t order, int32_t findMethod) : order_(order), findLast_(findMethod == corvidFindLast) {}

  int32_t Size() const { return static_cast<int32_t>(sequence_.size()); }
  Element At(int32_t pos) const { return {Item(pos), sequence_[pos]}; }
  int32_t Current() const { return current_; }

  // EqualRange supplies both the repeat check and the position: lo puts the item before its
  // equals, hi behind them. A refused item changes nothing, so its data number is used again by
  // the next Add.
  HRESULT Add(const std::u16string& item) {
    auto [lo, hi] = EqualRange(item);
    if (Unrepeat() && lo < hi) return corvidErrAmbiguousName;
    int32_t pos = !Sorted() ? Size() : findLast_ ? hi : lo;
    // The new number is the size of items_ before the push below, so the two lines must keep this
    // order.
    sequence_.insert(sequence_.begin() + pos, static_cast<int32_t>(items_.size()));
    items_.push_back(item);
    current_ = pos;
    return S_OK;
  }
  int32_t NextData() const { return static_cast<int32_t>(items_.size()); }

  HRESULT RemoveAt(int32_t pos) {
    if (pos < 0 || pos >= Size()) return corvidErrElementNotFound;
    sequence_.erase(sequence_.begin() + pos);
    // Size is already reduced here. Removing index 2 of three gives pos == Size() == 2, so the
    // current index becomes 1; removing index 1 leaves it at 1. The text in items_ stays, which
    // keeps data numbers from being reused.
    current_ = Size() == 0 ? -1 : pos == Size() ? pos - 1 : pos;
    return S_OK;
  }

  HRESULT RemoveKey(const std::u16string& key) {
    int32_t found = FindEqual(key);
    return found < 0 ? corvidErrElementNotFound : RemoveAt(found);
  }

  // The element keeps its data number and moves only if the collection is sorted. An empty
  // collection is reported before the index is looked at.
  HRESULT Rename(int32_t pos, const std::u16string& item) {
    if (sequence_.empty()) return corvidErrNotImplemented;
    if (pos < 0 || pos >= Size()) return corvidErrElementNotFound;
    int32_t target = pos;
    if (Sorted() || Unrepeat()) {
      int32_t found = FindEqual(item);
      // Finding the element itself is no repeat, so giving an item its own text succeeds.
      if (found >= 0 && found != pos && Unrepeat()) return corvidErrAmbiguousName;
      if (Sorted() && found != pos) {
        // An equal element found elsewhere gives the position, and the renamed one goes in front
        // of it even under find last, where Add would go behind. Without an equal the insertion
        // point is used.
        int32_t at = found >= 0 ? found : EqualRange(item).first;
        // Taking the element out shifts later positions down by one. In a b d, renaming a to c
        // finds insertion point 2, so the target is 1 and the result is b c d.
        target = at - (pos < at ? 1 : 0);
      }
    }
    int32_t data = sequence_[pos];
    items_[data] = item;
    sequence_.erase(sequence_.begin() + pos);
    sequence_.insert(sequence_.begin() + target, data);
    current_ = target;
    return S_OK;
  }

 private:
  bool Sorted() const { return (order_ & (corvidSortedAsc | corvidSortedDesc)) != 0; }
  bool Unrepeat() const { return (order_ & corvidUnrepeat) != 0; }
  const std::u16string& Item(int32_t pos) const { return items_[sequence_[pos]]; }
  int Cmp(const std::u16string& a, const std::u16string& b) const {
    int c = a < b ? -1 : a > b ? 1 : 0;
    // Negating the result lets the scans below treat both orders alike: negative means earlier in
    // the sequence.
    return (order_ & corvidSortedDesc) ? -c : c;
  }
  // Sorted: [first not before item, first after item). Unsorted: {0, count of equal items}.
  std::pair<int32_t, int32_t> EqualRange(const std::u16string& item) const {
    if (!Sorted()) return {0, FindEqual(item) >= 0 ? 1 : 0};
    int32_t lo = 0;
    while (lo < Size() && Cmp(Item(lo), item) < 0) ++lo;
    int32_t hi = lo;
    while (hi < Size() && Cmp(Item(hi), item) == 0) ++hi;
    return {lo, hi};
  }
  int32_t FindEqual(const std::u16string& item) const {
    for (int32_t k = 0; k < Size(); ++k) {
      // Find last counts k from the end, so with five elements k = 0 looks at index 4.
      int32_t i = findLast_ ? Size() - 1 - k : k;
      if (Item(i) == item) return i;
    }
    return -1;
  }

  int32_t order_;
  bool findLast_;
  std::vector<int32_t> sequence_;      // data numbers in element order
  std::vector<std::u16string> items_;  // item by data number
  int32_t current_ = -1;
};

class RandomizedTest : public CollectionTest {
 protected:
  // One or two letters out of twenty give 420 possible texts, few enough for repeats and
  // successful key removals to be common.
  std::u16string RandomItem() {
    std::u16string s(1 + random_() % 2, u'a');
    for (char16_t& unit : s) unit = static_cast<char16_t>(u'a' + random_() % 20);
    return s;
  }
  // Yields -1 to size inclusive, so both neighbouring invalid positions occur. The added 2 also
  // keeps the divisor above zero for an empty collection.
  int32_t Pick(int32_t size) { return static_cast<int32_t>(random_() % (size + 2)) - 1; }

  void Step(Model& model) {
    const int32_t size = model.Size();
    const int roll = static_cast<int>(random_() % 100);
    const int addShare = size < kTargetSize ? 50 : 30;
    if (roll < addShare) {
      std::u16string item = RandomItem();
      // Read before the model's Add raises it. Arguments of one call are evaluated in no fixed
      // order, so it cannot be fetched inside the Apply call.
      int32_t data = model.NextData();
      Apply(model.Add(item), c->Add(String(item), Variant(data), kMissing), "Add");
    } else if (roll < 80) {
      if (roll % 2) {
        int32_t pos = Pick(size);
        Apply(model.RemoveAt(pos), c->Remove(Variant(pos)), "Remove(number)");
      } else {
        std::u16string key = RandomItem();
        Apply(model.RemoveKey(key), c->Remove(Variant(String(key))), "Remove(key)");
      }
    } else {
      int32_t pos = Pick(size);
      std::u16string item = RandomItem();
      Apply(model.Rename(pos, item), c->put_Item(Variant(pos), String(item)), "Item put");
    }
    // Many operations fail on purpose; their error information must not linger into the next step.
    automation::ClearErrorInfo();
    ASSERT_EQ(Count(), model.Size());
    ASSERT_EQ(Index(), model.Current());
    if (model.Current() >= 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectCurrent(model.At(model.Current())));
    }
  }

  void ExpectCurrent(const Element& expected) {
    String item;
    Variant data;
    ASSERT_EQ(c->get_Item(kMissing, &item), S_OK);
    ASSERT_EQ(c->get_Data(kMissing, &data), S_OK);
    ASSERT_EQ(item.ToU16(), expected.item);
    ASSERT_EQ(data.I4(), expected.data);
  }

  static void Apply(HRESULT expected, HRESULT actual, const char* what) {
    // A fatal assertion returns only from this function. Step goes on, and the test stops at the
    // ASSERT_NO_FATAL_FAILURE around Step.
    ASSERT_EQ(actual, expected) << what;
  }

  void CompareAll(const Model& model) {
    // The walk moves the current element, so it is saved and put back. Otherwise the next refused
    // operation, which leaves the index alone, would disagree with the model. For an empty
    // collection putting back -1 fails and leaves -1.
    const int32_t current = Index();
    ASSERT_EQ(Count(), model.Size());
    for (int32_t i = 0; i < Count(); ++i) {
      ASSERT_EQ(c->put_Index(i), S_OK);
      ASSERT_NO_FATAL_FAILURE(ExpectCurrent(model.At(i))) << "element " << i;
    }
    c->put_Index(current);
  }

  // A fixed seed makes failures repeatable. The generator runs on through the configurations, so
  // each gets a different stretch of numbers.
  std::mt19937 random_{20261218};
};

TEST_F(RandomizedTest, MatchesTheModelAndKeepsTheInvariants) {
  const std::pair<int32_t, int32_t> configurations[] = {
      {corvidSortedAsc, corvidFindFirst}, {corvidSortedAsc, corvidFindLast},
      {corvidSortedDesc, corvidFindLast}, {corvidSortedAsc | corvidUnrepeat, corvidFindFirst},
      {corvidUnsorted, corvidFindLast},   {corvidUnsorted | corvidUnrepeat, corvidFindFirst},
  };
  for (auto [order, findMethod] : configurations) {
    SCOPED_TRACE(testing::Message() << "order " << order << " find method " << findMethod);
    c = automation::MakeObject<FenCollection>();
    Init(order);
    SetFindMethod(findMethod);
    Model model(order, findMethod);
    for (int op = 0; op < kOperationsPerConfiguration; ++op) {
      ASSERT_NO_FATAL_FAILURE(Step(model)) << "operation " << op;
      if (op % kInvariantsEvery == 0) {
        ASSERT_EQ(c->CheckInvariants(), "") << "operation " << op;
      }
      if (op % kFullCompareEvery == 0) {
        ASSERT_NO_FATAL_FAILURE(CompareAll(model));
      }
    }
    // The last operation is number 16999, a multiple of neither interval, so the final state needs
    // its own checks.
    ASSERT_EQ(c->CheckInvariants(), "");
    ASSERT_NO_FATAL_FAILURE(CompareAll(model));
  }
}

}  // namespace
}  // namespace corvid::test
