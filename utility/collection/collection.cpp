// FenCollection: storage, order and search (Add, Remove, Clear, Find, Initialize and the small
// properties), its type information and its class slot. Element access is in
// collection_access.cpp, _NewEnum in collection_enum.cpp.
#include "utility/collection/collection.h"

#include <new>
#include <optional>
#include <utility>

#include "automation/conversion.h"
#include "utility/compare.h"

namespace corvid {

using automation::E_POINTER;
using automation::Failed;
using automation::Optional;
using automation::Required;
using automation::S_OK;
using automation::VarType;

namespace {

// Fail reads the flags of these records to decide which errors get a suffix of their own and what
// becomes of the current element.
constexpr FenCollection::Member kAdd{"Add'", false, true, false};
constexpr FenCollection::Member kRemove{"Remove'", true, false, false};
constexpr FenCollection::Member kFind{"Find'", false, false, false};
constexpr FenCollection::Member kInitialize{"Initialize'", false, false, true};
constexpr FenCollection::Member kPutFindMethod{"put_FindMethod'", false, false, true};

// A max of -1 means no upper limit, and a min of -1 admits all positions since k starts at 0.
// Position 3 passes (2, -1) but not (0, 2).
bool Qualifies(int32_t k, int32_t min, int32_t max) { return k >= min && (max == -1 || k <= max); }

// The key an Index or Before argument holds: a String, by value or by reference.
std::optional<String> KeyOf(const Variant& v) {
  // Without a string here the argument is a position, which PositionOf coerces to a number.
  if (v.IsArray() || automation::BaseType(v.Type()) != VarType::String) return std::nullopt;
  if (!v.IsByRef()) return v.Str();
  const auto* target = static_cast<const String*>(v.RefTarget());
  return target ? *target : String();
}

// Exactly one of the three orders is accepted, with or without corvidUnrepeat; ascending and
// descending together are refused, as is corvidUnrepeat alone.
bool IsValidOrder(int32_t order) {
  switch (order) {
    case corvidUnsorted:
    case corvidSortedAsc:
    case corvidSortedDesc:
    case corvidUnsorted | corvidUnrepeat:
    case corvidSortedAsc | corvidUnrepeat:
    case corvidSortedDesc | corvidUnrepeat:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Common exit of failing members. An error that the member names with a suffix puts the current
// element back to `saved`, undoing what a search moved on the way; other errors clear it unless
// the member keeps it. The code is stored for get_Err before it is reported.
HRESULT FenCollection::Fail(const Member& member, HRESULT hr, Current saved) {
  const char* suffix = "";
  if (hr == corvidErrElementNotFound && member.namesNotFound) suffix = kSuffixElementNotFound;
  if (hr == corvidErrAmbiguousName && member.namesAmbiguous) suffix = kSuffixAmbiguousName;
  if (*suffix)
    Restore(saved);
  else if (!member.keepsCurrent)
    ClearCurrent();
  lastError_ = hr;
  return ReportMethodError(CorvidClass::FenCollection, member.name, hr, suffix);
}

// ---- search ---------------------------------------------------------------------------------

HRESULT FenCollection::Search(const String& item, int32_t min, int32_t max, int32_t method, bool* found) {
  *found = false;
  // Both searches make a match current, so callers read the position from currentIndex_
  // afterwards.
  return IsSorted() ? SearchSorted(item, min, max, method, found)
                    : SearchUnsorted(item, min, max, method, found);
}

// One descent, one comparison per level. Every left turn remembers its node as the insertion
// point: the first element that sorts after Item, or an equal one outside [Min, Max] (placing
// Item before an equal element keeps the order too).
HRESULT FenCollection::SearchSorted(const String& item, int32_t min, int32_t max, int32_t method,
                                    bool* found) {
  const Current saved = Remember();
  const bool findFirst = (method & corvidFindFirst) != 0;
  // Holds if the descent never turns left: Item sorts after all elements and belongs at the end,
  // where there is no node.
  Current insertion{tree_.Count(), nullptr};
  int32_t base = 0;
  for (CollectionNode* node = tree_.Root(); node;) {
    // `base` counts the elements before this node's subtree, so adding the size of the left
    // subtree gives the node's own position.
    int32_t k = base + node->leftSize;
    int32_t c = CompareStrings(item.View(), node->item.View(), compare_);
    if (c == -2) {
      ClearCurrent();
      return corvidErrFail;
    }
    // Turns the comparison into the collection's direction, so that negative means "before this
    // node" in descending order too. The -2 test has to come first, as the product would hide it.
    c *= direction_;
    bool left = c < 0;
    if (c == 0 && Qualifies(k, min, max)) {
      // A match does not end the descent: a later one deeper down replaces it. Going on to the
      // left ends at the first qualifying equal element, going on to the right at the last.
      MakeCurrent(k, node);
      *found = true;
      left = findFirst;
    } else if (c == 0) {
      // An equal element outside the limits only tells which way the limits lie. With Min 2 and
      // Max 3, an equal element at 5 sends the search left and one at 1 sends it right.
      left = k >= min;  // not below Min, so beyond Max
    }
    if (left) {
      // Searching "b" in "a", "c", "e" turns left at "c" and right at "a", so the insertion point
      // ends as position 1, whatever the shape of the tree.
      insertion = {k, node};
      node = node->left;
    } else {
      // Skips this node and its whole left subtree in the count.
      base = k + 1;
      node = node->right;
    }
  }
  // With the move flag a miss leaves the insertion point as the current index, which
  // InsertionPoint relies on; without it the current element stays as it was.
  if (!*found) Restore((method & corvidMoveIndexIfNotFound) ? insertion : saved);
  return S_OK;
}

// Linear walk, from the end unless corvidFindFirst is set, so the first match met is the one
// wanted. A miss leaves the current element alone; the move flag is not looked at, since
// put_FindMethod and Initialize refuse it for unsorted collections.
HRESULT FenCollection::SearchUnsorted(const String& item, int32_t min, int32_t max, int32_t method,
                                      bool* found) {
  bool incomparable = false;
  tree_.ForEach(
      [&](CollectionNode& node, int32_t k) {
        // Returning true continues the walk, returning false ends it.
        if (!Qualifies(k, min, max)) return true;
        int32_t c = CompareStrings(item.View(), node.item.View(), compare_);
        if (c == -2) {
          // The callback can only stop the walk, so the reason is carried out in this flag.
          incomparable = true;
          return false;
        }
        if (c != 0) return true;
        MakeCurrent(k, &node);
        *found = true;
        return false;
      },
      /*backwards=*/(method & corvidFindFirst) == 0);
  if (!incomparable) return S_OK;
  ClearCurrent();
  return corvidErrFail;
}

HRESULT FenCollection::Find(const String& Item, int32_t Min, int32_t Max, bool* result) {
  if (!result) return E_POINTER;
  bool found = false;
  HRESULT hr = Search(Item, Min, Max, findMethod_, &found);
  // A miss is not a failure: it succeeds with false. Only an incomparable pair gets here, and
  // `result` is then left unwritten.
  if (Failed(hr)) return Fail(kFind, hr, Remember());
  *result = found;
  return Succeed();
}

// ---- positions ------------------------------------------------------------------------------

HRESULT FenCollection::PositionOf(const Variant& index, int32_t* pos) {
  // A string is looked up as an item even when it looks like a number: "3" means the element whose
  // item is "3", not position 3. This route moves the current element as a side effect, while a
  // numeric position does not, so callers that may fail remember it beforehand.
  if (std::optional<String> key = KeyOf(index)) {
    bool found = false;
    HRESULT hr = Search(*key, -1, -1, findMethod_, &found);
    if (Failed(hr)) return hr;
    if (!found) return corvidErrElementNotFound;
    *pos = currentIndex_;
    return S_OK;
  }
  int32_t n = 0;
  if (index.Type() == VarType::I4)  // the usual position, which needs no coercion
    n = index.I4();
  else if (Failed(automation::ToInt32(index, &n)))
    return corvidErrElementNotFound;
  // Valid positions run from 0 to Count - 1, so an empty collection refuses them all.
  if (n < 0 || n >= tree_.Count()) return corvidErrElementNotFound;
  *pos = n;
  return S_OK;
}

HRESULT FenCollection::SelectIndex(int32_t index) {
  CollectionNode* node = tree_.Select(index);
  if (!node) {
    // A failed selection also drops the previous current element, so later calls do not act on it
    // by mistake.
    ClearCurrent();
    return corvidErrElementNotFound;
  }
  MakeCurrent(index, node);
  return S_OK;
}

HRESULT FenCollection::ResolveIndex(const Variant& index) {
  int32_t pos = 0;
  // All failures, an incomparable key included, come out as "not found" here; Add and Remove call
  // PositionOf directly and keep the distinction.
  if (Failed(PositionOf(index, &pos))) return corvidErrElementNotFound;
  return SelectIndex(pos);
}

// ---- insertion and removal --------------------------------------------------------------------

HRESULT FenCollection::RefuseRepeat(const String& item) {
  // A repeat becomes the current element during this search; Add restores the earlier one through
  // Fail.
  bool found = false;
  HRESULT hr = Search(item, -1, -1, findMethod_, &found);
  if (Failed(hr)) return hr;
  return found ? corvidErrAmbiguousName : S_OK;
}

// Items that arrive in order (arrival numbers, sorted input) go to the end: one comparison
// with the last element says so, as the order is total. False also when that comparison fails
// (the search then reports it).
bool FenCollection::SortsAfterLast(const String& item) const {
  const CollectionNode* last = tree_.Last();
  // An empty tree has nothing to compare with; the search that follows then yields position 0.
  if (!last) return false;
  int32_t c = CompareStrings(item.View(), last->item.View(), compare_);
  // An equal item does not count as after the last, so the full search still catches repeats and
  // honours corvidFindFirst.
  return c != -2 && c * direction_ > 0;
}

HRESULT FenCollection::InsertionPoint(const String& item, const Variant& before, int32_t* pos) {
  if (!before.IsMissing()) {
    // In a sorted collection the order alone fixes the place, so Before is refused.
    if (IsSorted()) return corvidErrInvalidArguments;
    // The position is taken into `pos` before RefuseRepeat searches, because that search may move
    // the current index.
    HRESULT hr = PositionOf(before, pos);
    if (Failed(hr)) return hr;
    return IsUnrepeat() ? RefuseRepeat(item) : S_OK;
  }
  if (!IsSorted()) {
    *pos = tree_.Count();
    return IsUnrepeat() ? RefuseRepeat(item) : S_OK;
  }
  if (SortsAfterLast(item)) {
    *pos = tree_.Count();
    return S_OK;
  }
  bool found = false;
  // The move flag is forced for this one search so that a miss, too, leaves the wanted position in
  // currentIndex_.
  HRESULT hr = Search(item, -1, -1, findMethod_ | corvidMoveIndexIfNotFound, &found);
  if (Failed(hr)) return hr;
  // Without corvidUnrepeat, an equal item goes before the first match or behind the last, as the
  // find method says. Adding "b" to "a", "b", "b", "c" gives position 1 with corvidFindFirst and 2
  // + 1 = 3 with corvidFindLast.
  if (found && IsUnrepeat()) return corvidErrAmbiguousName;
  *pos = currentIndex_ + (found && (findMethod_ & corvidFindLast) ? 1 : 0);
  return S_OK;
}

HRESULT FenCollection::Add(const String& Item, const Variant& Data, const Variant& Before) {
  // Taken before InsertionPoint, whose searches move the current element.
  const Current saved = Remember();
  std::unique_ptr<CollectionNode> node;
  try {
    // The node is complete before the tree is touched, so running out of memory here leaves the
    // elements unchanged. References in Data are resolved and a null item becomes the empty
    // string.
    node = CollectionNode::Make(Item.IsNull() ? String::EmptyString() : Item, Data.CopyResolved());
  } catch (const std::bad_alloc&) {
    return Fail(kAdd, corvidErrOutOfMemory, saved);
  }
  int32_t pos = 0;
  HRESULT hr = InsertionPoint(node->item, Before, &pos);
  // The node is still owned here and is freed on return.
  if (Failed(hr)) return Fail(kAdd, hr, saved);
  MakeCurrent(pos, tree_.InsertAt(std::move(node), pos));
  changed_ = true;
  return Succeed();
}

// Cuts the element out and parks its node in detachedNode_ for the caller to release or reuse. The
// current index stays at `pos`, now held by the follower: removing 1 of four elements leaves 1
// current, removing 3 leaves 2, and removing the sole element leaves none.
HRESULT FenCollection::RemoveAtPosition(int32_t pos) {
  CollectionNode* follower = nullptr;
  std::unique_ptr<CollectionNode> cut = tree_.RemoveAt(pos, &follower);
  if (!cut) return corvidErrFail;
  detachedNode_ = std::move(cut);
  int32_t count = tree_.Count();
  if (count == 0)
    ClearCurrent();
  else if (pos == count)
    MakeCurrent(count - 1, tree_.Select(count - 1));
  else
    MakeCurrent(pos, follower);
  return S_OK;
}

HRESULT FenCollection::Remove(const Variant& Index) {
  const Current saved = Remember();
  // Without an Index the current element goes; if there is none, RemoveAtPosition fails.
  int32_t pos = currentIndex_;
  HRESULT hr = Index.IsMissing() ? S_OK : PositionOf(Index, &pos);
  if (!Failed(hr)) hr = RemoveAtPosition(pos);
  if (Failed(hr)) return Fail(kRemove, hr, saved);
  // The node stays in detachedNode_ for whoever set moving_, and changed_ is not touched.
  if (moving_) return Succeed();  // the element is being re-keyed: keep its node
  changed_ = true;
  Succeed();
  // Released last: the data may hold an object whose release runs foreign code.
  std::unique_ptr<CollectionNode> dead = std::move(detachedNode_);
  return S_OK;
}

HRESULT FenCollection::Clear() {
  std::unique_ptr<CollectionNode> dead = std::move(detachedNode_);
  // The current element is dropped before the tree frees its nodes, so currentNode_ does not
  // dangle while they are released. Order, comparison and find method survive.
  ClearCurrent();
  moving_ = false;
  changed_ = true;
  tree_.Clear();
  return Succeed();
}

// ---- order settings and small properties -------------------------------------------------------

HRESULT FenCollection::Initialize(corvidOrderMethod Order, corvidCompareMethod Compare) {
  const int32_t count = tree_.Count();
  // Repeating the settings in force succeeds however many elements there are.
  if (count > 0 && Order == order_ && Compare == compare_) return Succeed();
  // With two or more elements, new settings could contradict the order they already have; none or
  // one fits any order. The last condition mirrors the check in put_FindMethod.
  const bool refused = count > 1 || !IsValidOrder(Order) ||
                       ((Order & corvidUnsorted) && (findMethod_ & corvidMoveIndexIfNotFound));
  if (refused) return Fail(kInitialize, corvidErrNotImplemented, Remember());
  // An unsorted order leaves direction_ alone, as only sorted searches and checks use it.
  if (Order & corvidSortedAsc) direction_ = 1;
  if (Order & corvidSortedDesc) direction_ = -1;
  order_ = Order;
  if (Compare < corvidBinaryCompare || Compare > corvidDatabaseCompare)
    return Fail(kInitialize, corvidErrNotImplemented, Remember());
  compare_ = Compare;
  return Succeed();
}

HRESULT FenCollection::get_FindMethod(corvidFindMethod* result) {
  if (!result) return E_POINTER;
  *result = static_cast<corvidFindMethod>(findMethod_);
  return S_OK;
}

HRESULT FenCollection::put_FindMethod(corvidFindMethod Value) {
  const bool plain = Value == corvidFindFirst || Value == corvidFindLast;
  // Moving to an insertion point has a meaning only where the order defines one, so these two
  // values need a sorted collection.
  const bool moving = Value == (corvidFindFirst | corvidMoveIndexIfNotFound) ||
                      Value == (corvidFindLast | corvidMoveIndexIfNotFound);
  if (!plain && !(moving && !(order_ & corvidUnsorted)))
    return Fail(kPutFindMethod, corvidErrInvalidArguments, Remember());
  findMethod_ = Value;
  return Succeed();
}

HRESULT FenCollection::get_Index(int32_t* result) {
  if (!result) return E_POINTER;
  *result = currentIndex_;
  return S_OK;
}

// The result of SelectIndex is returned as it is: a bad index clears the current element but does
// not pass through Fail, so get_Err keeps its earlier value.
HRESULT FenCollection::put_Index(int32_t Value) { return SelectIndex(Value); }

HRESULT FenCollection::get_Count(int32_t* result) {
  if (!result) return E_POINTER;
  *result = tree_.Count();
  return S_OK;
}

HRESULT FenCollection::get_Changed(bool* result) {
  if (!result) return E_POINTER;
  *result = changed_;
  return S_OK;
}

HRESULT FenCollection::put_Changed(bool Value) {
  changed_ = Value;
  return S_OK;
}

HRESULT FenCollection::get_Err(corvidErrNumber* result) {
  if (!result) return E_POINTER;
  *result = static_cast<corvidErrNumber>(lastError_);
  return S_OK;
}

HRESULT FenCollection::put_Err(corvidErrNumber Value) {
  lastError_ = Value;
  return S_OK;
}

// Packs the settings into one number, with the find method above the low 16 bits: a find method of
// 2 contributes 131072.
HRESULT FenCollection::get_Settings(int32_t* result) {
  if (!result) return E_POINTER;
  *result = order_ + compare_ + findMethod_ * 65536;
  return S_OK;
}

// ---- test support -------------------------------------------------------------------------------

std::string FenCollection::CheckInvariants() const {
  std::string fault;
  if (IsSorted()) {
    fault = tree_.Validate([this](const CollectionNode& a, const CollectionNode& b) {
      int32_t c = CompareStrings(a.item.View(), b.item.View(), compare_);
      // Neighbours must ascend in the collection's direction; equal ones are allowed only without
      // corvidUnrepeat.
      return c != -2 && (c * direction_ == -1 || (c == 0 && !IsUnrepeat()));
    });
  } else {
    fault = tree_.Validate();
  }
  if (!fault.empty()) return fault;
  if (currentNode_ && tree_.Select(currentIndex_) != currentNode_)
    return "current node is not the element at Index " + std::to_string(currentIndex_);
  // Count is legal without a node: a search with the move flag leaves it when the item sorts after
  // all elements.
  if (!currentNode_ && currentIndex_ != -1 && currentIndex_ != tree_.Count())
    return "Index " + std::to_string(currentIndex_) + " without a current node";
  if (detachedNode_ || moving_) return "a detached node outlived its removal";
  // ForEach gives false when its callback stopped it, here at the first null item, hence the
  // negation.
  bool nullItem = !tree_.ForEach([](const CollectionNode& n, int32_t) { return !n.item.IsNull(); });
  return nullItem ? "a null item is stored" : "";
}

// ---- type information -----------------------------------------------------------------------------

const automation::TypeInfo& FenCollectionInfo() {
  using I = IFenCollection;
  // Min and Max of Find default to -1, which Qualifies takes as no limit, so a plain Find covers
  // the whole collection. The getter and setter of a property share one dispatch id.
  static const automation::TypeInfo info =
      automation::TypeInfoBuilder<I>("IFenCollection", I::kIID, "IFenCollection Interface")
          .Get<&I::get__NewEnum>("_NewEnum", automation::DISPID_NEWENUM)
          .Method<&I::Add>("Add", 1,
                           {Optional("Item", Variant(String())), Optional("Data"), Optional("Before")},
                           "Adds string item and variant data to collection")
          .Method<&I::Remove>("Remove", 2, {Optional("Index")},
                              "Removes string item and variant data from collection")
          .Method<&I::Clear>("Clear", 3, {}, "Removes all from collection")
          .Method<&I::Find>("Find", 4,
                            {Required("Item"), Optional("Min", Variant(-1)), Optional("Max", Variant(-1))},
                            "Finds an item in collection")
          .Get<&I::get_Item>("Item", 5, {Optional("Index")}, "Returns string item from collection")
          .Put<&I::put_Item>("Item", 5, {Optional("Index"), Required("Value")},
                             "Sets string item of collection")
          .Get<&I::get_Data>("Data", 6, {Optional("Index")}, "Returns data from collection")
          .Put<&I::put_Data>("Data", 6, {Optional("Index"), Required("Value")}, "Sets data of collection")
          .Get<&I::get_Index>("Index", 7, {}, "Returns current index from collection")
          .Put<&I::put_Index>("Index", 7, {}, "Sets current index of collection")
          .Get<&I::get_Count>("Count", 8, {}, "Returns count of elements from collection")
          .Get<&I::get_Changed>("Changed", 9, {}, "Returns collection`s changed flag")
          .Put<&I::put_Changed>("Changed", 9, {}, "Sets collection`s changed flag")
          .Get<&I::get_FindMethod>("FindMethod", 10, {}, "Returns find method from collection")
          .Put<&I::put_FindMethod>("FindMethod", 10, {}, "Sets find method of collection")
          .Method<&I::Initialize>("Initialize", 11,
                                  {Optional("Order", Variant(int32_t{corvidUnsorted})),
                                   Optional("Compare", Variant(int32_t{corvidBinaryCompare}))},
                                  "Collection initialize, may be omitted")
          .Get<&I::get_Data_ByRef>("Data_ByRef", 12, {Optional("Index")},
                                   "Returns byref data array from collection")
          .Get<&I::get_Err>("Err", 13, {}, "Returns error number")
          .Put<&I::put_Err>("Err", 13, {}, "Sets error number")
          .Get<&I::get_Settings>("Settings", 14, {}, "Returns settings from collection")
          .Build();
  return info;
}

CORVID_CLASS_SLOT(FenCollection, kClsidFenCollection, FenCollectionInfo, /*aggregatable=*/true,
                  &CreateInstanceOf<FenCollection>);

}  // namespace corvid
