// CollectionTree: the storage of FenCollection, a height-balanced (AVL) binary tree whose
// nodes carry the size of their left subtree, so that the element at a position can be found,
// and an element inserted or removed at any position, in logarithmic time.
//
// Invariants:
//  - The in-order sequence of the nodes is the element sequence; an element's index is the
//    number of elements before it (counted from 0).
//  - node.leftSize = size(left): a descent by position reads only the nodes on its path, and
//    an element added at the end changes no count in the tree. Count() = size of the tree.
//  - node.balance = height(right) - height(left), always -1, 0 or +1.
//  - The tree owns its nodes. Nodes are relinked, never copied or swapped, so a pointer to a
//    node (and to its item or data) stays valid while the node stays in the tree.
//  - The tree never compares items: ordering is the caller's business (it chooses positions).
//  - Select remembers the path of the node it returned (the finger) until the next insertion,
//    removal or clearing, so that a walk in index order steps from node to node. The tree
//    remembers its right spine (root to last node) from one insertion at the end to the next,
//    until any other change: such an insertion touches only the last few nodes of the spine.
//    A tree is used from one thread at a time, const members included.
//
// Example:
//   CollectionTree tree;
//   tree.InsertAt(CollectionNode::Make(String(u"b")), 0);
//   tree.InsertAt(CollectionNode::Make(String(u"a")), 0);   // sequence a, b
//   assert(tree.Select(1)->item == String(u"b"));
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/string.h"
#include "automation/variant.h"

namespace corvid {

/// One element: its item and data and its links in the tree.
struct CollectionNode {
  CollectionNode* left = nullptr;
  CollectionNode* right = nullptr;
  int32_t balance = 0;
  int32_t leftSize = 0;
  automation::String item;
  automation::Variant data;

  static std::unique_ptr<CollectionNode> Make(automation::String item, automation::Variant data = {});
  /// Unlinks the node: no children, balance 0, leftSize 0 (item and data stay).
  void ResetToLeaf();
};

class CollectionTree {
 public:
  /// Deeper than any AVL tree of 2^31 nodes can grow (about 1.44 log2 n).
  static constexpr int kMaxHeight = 64;

  CollectionTree();
  ~CollectionTree();
  CollectionTree(const CollectionTree&) = delete;
  CollectionTree& operator=(const CollectionTree&) = delete;

  int32_t Count() const { return count_; }
  CollectionNode* Root() const { return root_; }

  /// The node with index `index`; nullptr outside 0..Count()-1. The index after the one the
  /// previous Select returned costs a step, not a descent.
  CollectionNode* Select(int32_t index) const;
  /// The last node; nullptr when empty.
  CollectionNode* Last() const;

  /// Inserts `node` (a leaf) so that it gets index `pos`, 0..Count(); the element that had
  /// that index moves to pos + 1. Returns the node.
  CollectionNode* InsertAt(std::unique_ptr<CollectionNode> node, int32_t pos);

  /// Cuts out the node with index `pos` and hands it over as a leaf; nullptr (and no change)
  /// when pos is outside 0..Count()-1. `*follower` receives the node that followed it (now at
  /// index pos), nullptr when it was the last.
  std::unique_ptr<CollectionNode> RemoveAt(int32_t pos, CollectionNode** follower);

  /// Destroys every node.
  void Clear();

  /// Visits the nodes in sequence order (or backwards) as visit(CollectionNode&, index); a
  /// visit that returns false stops the walk. Returns false when stopped.
  template <class Visit>
  bool ForEach(Visit&& visit, bool backwards = false) const;

  /// For tests: checks the count, left sizes and balances, and that `inOrder(a, b)` holds for each pair of
  /// consecutive elements when given. Returns a description of the first fault, or "".
  std::string Validate(
      const std::function<bool(const CollectionNode&, const CollectionNode&)>& inOrder = {}) const;

 private:
  struct Finger;
  // Descends to `index` (in range), recording the path in the finger.
  CollectionNode* Descend(int32_t index) const;
  // The shape is about to change: the finger, and but for an insertion at the end the spine,
  // are forgotten.
  void ForgetFinger() const;
  void ForgetPaths();
  void Append(CollectionNode* fresh);

  CollectionNode* root_ = nullptr;
  int32_t count_ = 0;
  std::vector<CollectionNode*> spine_;  // root first; empty when not known
  bool spineKnown_ = false;
  // Made by the first Select: most trees (a group's totals, a short list) are never walked.
  mutable std::unique_ptr<Finger> finger_;
};

template <class Visit>
bool CollectionTree::ForEach(Visit&& visit, bool backwards) const {
  std::array<CollectionNode*, kMaxHeight> stack;
  int depth = 0;
  int32_t index = backwards ? Count() - 1 : 0;
  CollectionNode* node = root_;
  auto near = [backwards](CollectionNode* n) { return backwards ? n->right : n->left; };
  auto far = [backwards](CollectionNode* n) { return backwards ? n->left : n->right; };
  while (node || depth > 0) {
    for (; node; node = near(node)) stack[depth++] = node;
    node = stack[--depth];
    if (!visit(*node, index)) return false;
    index += backwards ? -1 : 1;
    node = far(node);
  }
  return true;
}

}  // namespace corvid
