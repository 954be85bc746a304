// CollectionTree: AVL insertion and removal by position, with subtree sizes kept on the way.
// Balance factors are height(right) - height(left); the recursive helpers report whether the
// height of the subtree they worked on changed, which is all the parent needs to update its
// own factor.
#include "utility/collection/tree.h"

#include <algorithm>
#include <utility>

namespace corvid {

namespace {

using Node = CollectionNode;

void Resize(Node* n) { n->size = SizeOf(n->left) + SizeOf(n->right) + 1; }

// The general rotation formulas keep the factors right for insertion and removal alike.
Node* RotateLeft(Node* a) {
  Node* b = a->right;
  a->right = b->left;
  b->left = a;
  a->balance = a->balance - 1 - std::max(b->balance, 0);
  b->balance = b->balance - 1 + std::min(a->balance, 0);
  Resize(a);
  Resize(b);
  return b;
}

Node* RotateRight(Node* a) {
  Node* b = a->left;
  a->left = b->right;
  b->right = a;
  a->balance = a->balance + 1 - std::min(b->balance, 0);
  b->balance = b->balance + 1 + std::max(a->balance, 0);
  Resize(a);
  Resize(b);
  return b;
}

// Restores a node whose factor reached -2 or +2; returns the new subtree root.
Node* Rebalance(Node* n) {
  if (n->balance < 0) {
    if (n->left->balance > 0) n->left = RotateLeft(n->left);
    return RotateRight(n);
  }
  if (n->right->balance < 0) n->right = RotateRight(n->right);
  return RotateLeft(n);
}

// Returns true when the subtree at `link` grew in height.
bool Insert(Node*& link, Node* fresh, int32_t pos) {
  if (!link) {
    link = fresh;
    return true;
  }
  Node* t = link;
  ++t->size;
  int32_t k = SizeOf(t->left);
  if (k < pos) {
    if (!Insert(t->right, fresh, pos - k - 1)) return false;
    ++t->balance;
  } else {
    if (!Insert(t->left, fresh, pos)) return false;
    --t->balance;
  }
  if (t->balance == 0) return false;
  if (t->balance == 1 || t->balance == -1) return true;
  link = Rebalance(t);
  return false;
}

// After one child of `link` lost a level and the factor was adjusted: repairs the balance and
// returns true when the subtree at `link` became lower.
bool AfterShrink(Node*& link) {
  Node* t = link;
  if (t->balance == 0) return true;
  if (t->balance == 1 || t->balance == -1) return false;
  link = Rebalance(t);
  return link->balance == 0;
}

// Cuts the leftmost node out of the subtree at `link`; returns true when it became lower.
bool RemoveLeftmost(Node*& link, Node** leftmost) {
  Node* t = link;
  if (!t->left) {
    *leftmost = t;
    link = t->right;
    return true;
  }
  bool shrank = RemoveLeftmost(t->left, leftmost);
  --t->size;
  if (!shrank) return false;
  ++t->balance;
  return AfterShrink(link);
}

Node* Leftmost(Node* n) {
  while (n->left) n = n->left;
  return n;
}

// Cuts the node with index `pos` (which exists) out of the subtree at `link`. `follower` is
// the nearest ancestor at which the descent turned left, until a right subtree supplies it.
bool Remove(Node*& link, int32_t pos, Node** removed, Node** follower) {
  Node* t = link;
  int32_t k = SizeOf(t->left);
  if (pos < k) {
    *follower = t;
    bool shrank = Remove(t->left, pos, removed, follower);
    --t->size;
    if (!shrank) return false;
    ++t->balance;
    return AfterShrink(link);
  }
  if (pos > k) {
    bool shrank = Remove(t->right, pos - k - 1, removed, follower);
    --t->size;
    if (!shrank) return false;
    --t->balance;
    return AfterShrink(link);
  }
  *removed = t;
  if (!t->left || !t->right) {
    if (t->right) *follower = Leftmost(t->right);
    link = t->left ? t->left : t->right;
    return true;
  }
  // Two children: the in-order successor takes over the removed node's place.
  Node* successor = nullptr;
  bool shrank = RemoveLeftmost(t->right, &successor);
  successor->left = t->left;
  successor->right = t->right;
  successor->balance = t->balance;
  successor->size = t->size - 1;
  link = successor;
  *follower = successor;
  if (!shrank) return false;
  --successor->balance;
  return AfterShrink(link);
}

// Height of a subtree, checking it on the way; -1 marks a fault described in `fault`.
int CheckShape(const Node* n, std::string& fault) {
  if (!n) return 0;
  int l = CheckShape(n->left, fault);
  int r = CheckShape(n->right, fault);
  if (l < 0 || r < 0) return -1;
  if (n->size != SizeOf(n->left) + SizeOf(n->right) + 1) {
    fault = "size " + std::to_string(n->size) + " does not match the children";
    return -1;
  }
  if (n->balance != r - l || n->balance < -1 || n->balance > 1) {
    fault = "balance " + std::to_string(n->balance) + " with heights " + std::to_string(l) + " and " +
            std::to_string(r);
    return -1;
  }
  return std::max(l, r) + 1;
}

}  // namespace

std::unique_ptr<CollectionNode> CollectionNode::Make(automation::String item, automation::Variant data) {
  auto node = std::make_unique<CollectionNode>();
  node->item = std::move(item);
  node->data = std::move(data);
  return node;
}

void CollectionNode::ResetToLeaf() {
  left = right = nullptr;
  balance = 0;
  size = 1;
}

CollectionNode* CollectionTree::Select(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  Node* n = root_;
  for (;;) {
    int32_t k = SizeOf(n->left);
    if (index == k) return n;
    if (index < k) {
      n = n->left;
    } else {
      index -= k + 1;
      n = n->right;
    }
  }
}

CollectionNode* CollectionTree::InsertAt(std::unique_ptr<CollectionNode> node, int32_t pos) {
  Node* fresh = node.release();
  fresh->ResetToLeaf();
  Insert(root_, fresh, std::clamp(pos, 0, Count()));
  return fresh;
}

std::unique_ptr<CollectionNode> CollectionTree::RemoveAt(int32_t pos, CollectionNode** follower) {
  *follower = nullptr;
  if (pos < 0 || pos >= Count()) return nullptr;
  Node* removed = nullptr;
  Remove(root_, pos, &removed, follower);
  removed->ResetToLeaf();
  return std::unique_ptr<CollectionNode>(removed);
}

void CollectionTree::Clear() {
  // Detach first: releasing an element's data may run foreign code that looks at the tree.
  // Rotating left children up flattens the tree as it goes, so no stack is needed.
  Node* n = std::exchange(root_, nullptr);
  while (n) {
    if (Node* l = n->left) {
      n->left = l->right;
      l->right = n;
      n = l;
    } else {
      Node* next = n->right;
      delete n;
      n = next;
    }
  }
}

std::string CollectionTree::Validate(
    const std::function<bool(const CollectionNode&, const CollectionNode&)>& inOrder) const {
  std::string fault;
  if (CheckShape(root_, fault) < 0) return fault;
  if (!inOrder) return "";
  const CollectionNode* previous = nullptr;
  ForEach([&](const CollectionNode& node, int32_t index) {
    if (previous && !inOrder(*previous, node)) {
      fault = "elements " + std::to_string(index - 1) + " and " + std::to_string(index) + " are out of order";
      return false;
    }
    previous = &node;
    return true;
  });
  return fault;
}

}  // namespace corvid
