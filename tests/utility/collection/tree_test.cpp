// CollectionTree: insertion and removal at positions against a vector, the follower that a
// removal reports, node identity across rebalancing, Select's walks across changes, and
// Validate catching broken trees.
#include "utility/collection/tree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvid {
namespace {

using automation::String;
using automation::Variant;

std::vector<int32_t> Sequence(const CollectionTree& tree) {
  std::vector<int32_t> out;
  // The comma expression returns true after storing the number, which keeps the walk going to the
  // end.
  tree.ForEach([&](const CollectionNode& n, int32_t) { return out.push_back(n.data.I4()), true; });
  return out;
}

// Each node has the same item, because the tree places nodes by position alone; the number in the
// data tells them apart.
CollectionNode* InsertNumber(CollectionTree& tree, int32_t value, int32_t pos) {
  return tree.InsertAt(CollectionNode::Make(String(u"x"), Variant(value)), pos);
}

TEST(CollectionTree, InsertAndRemoveAtPositionsMatchAVector) {
  CollectionTree tree;
  std::vector<int32_t> model;
  std::mt19937 random(7);
  for (int32_t step = 0; step < 4000; ++step) {
    int32_t size = static_cast<int32_t>(model.size());
    // Grows to 200 nodes first, then inserts about twice as often as it removes. Removal therefore
    // runs only with a size of at least 200, which keeps the modulo below from dividing by zero.
    if (size < 200 || random() % 3) {
      // size + 1 choices, so that the end is also a possible insertion position.
      int32_t pos = static_cast<int32_t>(random() % (size + 1));
      InsertNumber(tree, step, pos);
      model.insert(model.begin() + pos, step);
    } else {
      int32_t pos = static_cast<int32_t>(random() % size);
      CollectionNode* follower = nullptr;
      auto cut = tree.RemoveAt(pos, &follower);
      ASSERT_TRUE(cut);
      EXPECT_EQ(cut->data.I4(), model[pos]);
      // The removed node must come out detached, with no links or counts left from its old place
      // in the tree.
      EXPECT_TRUE(!cut->left && !cut->right && cut->leftSize == 0 && cut->balance == 0);
      model.erase(model.begin() + pos);
      // size is the count before the removal. The follower is the node that now stands at pos;
      // only removing the last position has none.
      if (pos < size - 1)
        EXPECT_EQ(follower->data.I4(), model[pos]);
      else
        EXPECT_EQ(follower, nullptr);
    }
    ASSERT_EQ(tree.Validate(), "") << "step " << step;
  }
  EXPECT_EQ(Sequence(tree), model);
  for (int32_t i = 0; i < tree.Count(); ++i) EXPECT_EQ(tree.Select(i)->data.I4(), model[i]);
}

// Insertions at the end climb the remembered right spine; any other change makes the tree
// forget it. Runs of appends mixed with insertions elsewhere, removals and clearing.
TEST(CollectionTree, AppendsBetweenOtherChangesKeepTheShape) {
  CollectionTree tree;
  std::vector<int32_t> model;
  std::mt19937 random(3);
  for (int32_t step = 0; step < 3000; ++step) {
    const int32_t size = static_cast<int32_t>(model.size());
    const auto dice = random() % 10;
    // An empty tree must take this branch, since the others compute a position modulo size.
    if (dice < 6 || size == 0) {
      InsertNumber(tree, step, size);
      model.push_back(step);
    } else if (dice < 8) {
      // Less than size, so the new node goes in front of an existing one and is not an append.
      int32_t pos = static_cast<int32_t>(random() % size);
      InsertNumber(tree, step, pos);
      model.insert(model.begin() + pos, step);
    } else if (dice < 9 || step % 1000 != 999) {
      // Clearing needs a dice of 9 on step 999, 1999 or 2999; the other removals come here.
      int32_t pos = static_cast<int32_t>(random() % size);
      CollectionNode* follower = nullptr;
      tree.RemoveAt(pos, &follower);
      model.erase(model.begin() + pos);
    } else {
      tree.Clear();
      model.clear();
    }
    ASSERT_EQ(tree.Validate(), "") << "step " << step;
    ASSERT_EQ(tree.Count(), static_cast<int32_t>(model.size()));
    // -1 can stand for an empty tree because the steps stored as data are not negative.
    ASSERT_EQ(tree.Last() ? tree.Last()->data.I4() : -1, model.empty() ? -1 : model.back())
        << "step " << step;
  }
  EXPECT_EQ(Sequence(tree), model);
}

// Rebalancing must relink nodes and not move their contents, so a pointer obtained at insertion
// stays good while its node is in the tree. Number 0 remains at position 0 through the appends and
// the fifty removals at position 1.
TEST(CollectionTree, NodesKeepTheirIdentityThroughRebalancing) {
  CollectionTree tree;
  CollectionNode* first = InsertNumber(tree, 0, 0);
  for (int32_t i = 1; i < 100; ++i) InsertNumber(tree, i, i);  // ascending runs rotate a lot
  for (int32_t i = 0; i < 50; ++i) {
    CollectionNode* follower = nullptr;
    tree.RemoveAt(1, &follower);
  }
  EXPECT_EQ(tree.Select(0), first);
  EXPECT_EQ(tree.Validate(), "");
}

// Select steps from the node it returned last: walks in index order, repeated and skipped
// indices, and walks across insertions and removals (which reshape the tree under the finger).
TEST(CollectionTree, SelectInAnyOrderAcrossChanges) {
  CollectionTree tree;
  std::vector<int32_t> model;
  std::mt19937 random(11);
  for (int32_t i = 0; i < 300; ++i) {
    int32_t pos = static_cast<int32_t>(random() % (model.size() + 1));
    InsertNumber(tree, i, pos);
    model.insert(model.begin() + pos, i);
  }
  for (int32_t round = 0; round < 40; ++round) {
    int32_t start = static_cast<int32_t>(random() % model.size());
    // Consecutive indices make each call after the first continue from the node returned before.
    for (int32_t i = start; i < tree.Count(); ++i) ASSERT_EQ(tree.Select(i)->data.I4(), model[i]) << i;
    ASSERT_EQ(tree.Select(tree.Count() - 1), tree.Last());
    ASSERT_EQ(tree.Select(start)->data.I4(), model[start]);
    ASSERT_EQ(tree.Select(start)->data.I4(), model[start]);  // the same index twice
    // start can be the last index, which has no next one.
    if (start + 1 < tree.Count()) {
      ASSERT_EQ(tree.Select(start + 1)->data.I4(), model[start + 1]);
    }
    ASSERT_EQ(tree.Select(0)->data.I4(), model[0]);  // backwards: a new descent
    int32_t pos = static_cast<int32_t>(random() % model.size());
    // Even rounds remove and odd ones insert, so the size alternates between 299 and 300 and the
    // modulo stays valid. The numbers from 1000 on differ from the first 300.
    if (round % 2) {
      InsertNumber(tree, 1000 + round, pos);
      model.insert(model.begin() + pos, 1000 + round);
    } else {
      CollectionNode* follower = nullptr;
      tree.RemoveAt(pos, &follower);
      model.erase(model.begin() + pos);
    }
    ASSERT_EQ(tree.Validate(), "");
    // Reads at and just behind the change, where a remembered node that was not updated would give
    // a shifted element. After removing the last position the loop has nothing to read.
    for (int32_t i = pos; i < tree.Count() && i < pos + 3; ++i)
      ASSERT_EQ(tree.Select(i)->data.I4(), model[i]);
  }
  tree.Clear();
  // Clear must also drop the remembered nodes, or Select and Last would return pointers to nodes
  // no longer in the tree.
  EXPECT_EQ(tree.Select(0), nullptr);
  EXPECT_EQ(tree.Last(), nullptr);
}

TEST(CollectionTree, OutOfRangePositions) {
  CollectionTree tree;
  // A value other than null, never dereferenced, shows that a failed removal resets the pointer
  // itself.
  CollectionNode* follower = reinterpret_cast<CollectionNode*>(1);
  EXPECT_EQ(tree.RemoveAt(0, &follower), nullptr);
  EXPECT_EQ(follower, nullptr);
  InsertNumber(tree, 1, 0);
  EXPECT_EQ(tree.Select(-1), nullptr);
  EXPECT_EQ(tree.Select(1), nullptr);
  EXPECT_EQ(tree.RemoveAt(1, &follower), nullptr);
  EXPECT_EQ(tree.Count(), 1);
}

TEST(CollectionTree, ValidateReportsBrokenSizesBalancesAndOrder) {
  CollectionTree tree;
  for (int32_t i = 0; i < 7; ++i) InsertNumber(tree, i, i);
  auto ascending = [](const CollectionNode& a, const CollectionNode& b) { return a.data.I4() < b.data.I4(); };
  EXPECT_EQ(tree.Validate(ascending), "");
  // A predicate that is false for each pair makes the order check fail while the structure is
  // sound.
  EXPECT_NE(tree.Validate([](const CollectionNode&, const CollectionNode&) { return false; }), "");
  // The root is damaged in one field at a time and restored before the next, so that each report
  // has a single cause.
  CollectionNode* root = tree.Root();
  ++root->leftSize;
  EXPECT_NE(tree.Validate(), "");
  --root->leftSize;
  // 1 is within the permitted range, so Validate has to compare the balance with the real heights.
  // The seven appended nodes leave the root at 0.
  root->balance = 1;
  EXPECT_NE(tree.Validate(), "");
  root->balance = 0;
  EXPECT_EQ(tree.Validate(), "");
}

}  // namespace
}  // namespace corvid
