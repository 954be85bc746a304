// CollectionTree: AVL insertion and removal by position, with left subtree sizes kept on the
// way (a node's own count tells where a position lies, no child is read for it). Balance
// factors are height(right) - height(left); the recursive helpers report whether the height
// of the subtree they worked on changed, which is all the parent needs to update its own
// factor. An insertion at the end climbs the remembered right spine instead. The finger of
// Select is the path of its last node.
#include "utility/collection/tree.h"

#include <algorithm>
#include <utility>

namespace corvid {

namespace {

using Node = CollectionNode;

// The general rotation formulas keep the factors right for insertion and removal alike. Only
// the node that gains or loses a left subtree changes its count: b gains a and a's left
// subtree (left rotation), a loses b and b's left subtree (right rotation).
Node* RotateLeft(Node* a) {
  Node* b = a->right;
  a->right = b->left;
  b->left = a;
  a->balance = a->balance - 1 - std::max(b->balance, 0);
  b->balance = b->balance - 1 + std::min(a->balance, 0);
  b->leftSize += a->leftSize + 1;
  return b;
}

Node* RotateRight(Node* a) {
  Node* b = a->left;
  a->left = b->right;
  b->right = a;
  a->balance = a->balance + 1 - std::min(b->balance, 0);
  b->balance = b->balance + 1 + std::max(a->balance, 0);
  a->leftSize -= b->leftSize + 1;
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
  int32_t k = t->leftSize;
  if (k < pos) {
    if (!Insert(t->right, fresh, pos - k - 1)) return false;
    ++t->balance;
  } else {
    ++t->leftSize;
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
  --t->leftSize;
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
  int32_t k = t->leftSize;
  if (pos < k) {
    *follower = t;
    bool shrank = Remove(t->left, pos, removed, follower);
    --t->leftSize;
    if (!shrank) return false;
    ++t->balance;
    return AfterShrink(link);
  }
  if (pos > k) {
    bool shrank = Remove(t->right, pos - k - 1, removed, follower);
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
  successor->leftSize = t->leftSize;
  link = successor;
  *follower = successor;
  if (!shrank) return false;
  --successor->balance;
  return AfterShrink(link);
}

// Height of a subtree, checking it on the way and adding its size to `size`; -1 marks a fault
// described in `fault`.
int CheckShape(const Node* n, int32_t& size, std::string& fault) {
  if (!n) return 0;
  int32_t leftSize = 0;
  int l = CheckShape(n->left, leftSize, fault);
  int r = CheckShape(n->right, size, fault);
  if (l < 0 || r < 0) return -1;
  size += leftSize + 1;
  if (n->leftSize != leftSize) {
    fault = "left size " + std::to_string(n->leftSize) + " where the left subtree holds " +
            std::to_string(leftSize);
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
  leftSize = 0;
}

// The path to the node Select returned last: the nodes at which the way down turned left, the
// node itself on top. Its successor is the leftmost node of its right subtree, else the
// nearest of those ancestors.
struct CollectionTree::Finger {
  std::array<CollectionNode*, kMaxHeight> path;
  int depth = 0;
  int32_t index = -1;  // -1: no path
};

CollectionTree::CollectionTree() = default;

CollectionTree::~CollectionTree() { Clear(); }

void CollectionTree::ForgetFinger() const {
  if (finger_) finger_->index = -1;
}

void CollectionTree::ForgetPaths() {
  ForgetFinger();
  spine_.clear();
  spineKnown_ = false;
}

CollectionNode* CollectionTree::Descend(int32_t index) const {
  Finger& f = *finger_;
  f.depth = 0;
  f.index = index;
  Node* n = root_;
  for (;;) {
    int32_t k = n->leftSize;
    if (index <= k) f.path[f.depth++] = n;
    if (index == k) return n;
    if (index < k) {
      n = n->left;
    } else {
      index -= k + 1;
      n = n->right;
    }
  }
}

CollectionNode* CollectionTree::Select(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  if (!finger_) finger_ = std::make_unique<Finger>();
  Finger& f = *finger_;
  if (f.index >= 0 && index == f.index) return f.path[f.depth - 1];
  if (f.index < 0 || index != f.index + 1) return Descend(index);
  Node* n = f.path[--f.depth]->right;
  for (; n; n = n->left) f.path[f.depth++] = n;
  f.index = index;
  Node* found = f.path[f.depth - 1];
  // The walk goes on into this node's right subtree, then to the ancestor below it on the path
  // and that one's right subtree: their first nodes are fetched while the caller works.
  if (found->right) __builtin_prefetch(found->right);
  if (f.depth >= 2 && f.path[f.depth - 2]->right) __builtin_prefetch(f.path[f.depth - 2]->right);
  return found;
}

CollectionNode* CollectionTree::Last() const {
  Node* n = root_;
  while (n && n->right) n = n->right;
  return n;
}

// The fresh node becomes the right child of the last one; the spine's nodes from the bottom up
// lean further right until one that leaned left is balanced (the height stays) or one
// that leaned right is rotated (the height is restored; that node leaves the spine).
void CollectionTree::Append(Node* fresh) {
  if (!spineKnown_) {
    for (Node* n = root_; n; n = n->right) spine_.push_back(n);
    spineKnown_ = true;
  }
  if (spine_.empty()) {
    root_ = fresh;
  } else {
    spine_.back()->right = fresh;
  }
  spine_.push_back(fresh);
  for (size_t k = spine_.size() - 1; k-- > 0;) {
    Node* a = spine_[k];
    if (++a->balance == 0) return;
    if (a->balance == 1) continue;
    Node*& link = k == 0 ? root_ : spine_[k - 1]->right;
    link = RotateLeft(a);
    spine_.erase(spine_.begin() + static_cast<std::ptrdiff_t>(k));
    return;
  }
}

CollectionNode* CollectionTree::InsertAt(std::unique_ptr<CollectionNode> node, int32_t pos) {
  ForgetFinger();
  Node* fresh = node.release();
  fresh->ResetToLeaf();
  pos = std::clamp(pos, 0, Count());
  ++count_;
  if (pos == count_ - 1) {
    Append(fresh);
  } else {
    ForgetPaths();
    Insert(root_, fresh, pos);
  }
  return fresh;
}

std::unique_ptr<CollectionNode> CollectionTree::RemoveAt(int32_t pos, CollectionNode** follower) {
  *follower = nullptr;
  if (pos < 0 || pos >= Count()) return nullptr;
  ForgetPaths();
  Node* removed = nullptr;
  Remove(root_, pos, &removed, follower);
  --count_;
  removed->ResetToLeaf();
  return std::unique_ptr<CollectionNode>(removed);
}

void CollectionTree::Clear() {
  // Detach first: releasing an element's data may run foreign code that looks at the tree.
  // Rotating left children up flattens the tree as it goes, so no stack is needed.
  ForgetPaths();
  count_ = 0;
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
  int32_t size = 0;
  if (CheckShape(root_, size, fault) < 0) return fault;
  if (size != count_)
    return "count " + std::to_string(count_) + " where the tree holds " + std::to_string(size);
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
