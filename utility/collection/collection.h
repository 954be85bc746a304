// FenCollection: the object behind IFenCollection, over a CollectionTree.
//
// Invariants (besides those of the tree and of the interface):
//  - Sorted (order has corvidSortedAsc or corvidSortedDesc): for consecutive elements a, b,
//    direction * CompareStrings(a.item, b.item, compare) is -1 or 0; with corvidUnrepeat no two
//    items compare equal.
//  - currentIndex and currentNode name the same element whenever both are set; after a search
//    with corvidMoveIndexIfNotFound that found nothing, currentIndex may equal Count while
//    currentNode is null.
//  - detachedNode holds the node cut out by the last removal only while `moving` is set (an
//    element being re-keyed); otherwise removed nodes are destroyed at once.
//  - On failure: an error the member's description names (element not found / ambiguous name,
//    per member) restores the current element of before the call; any other error of Add,
//    Remove, Find and the indexed accessors leaves no current element. Initialize, put
//    FindMethod and the plain current-element reads never move it.
#pragma once

#include <memory>
#include <string>

#include "utility/collection/fen_collection.h"
#include "utility/collection/tree.h"
#include "utility/frame.h"

namespace corvid {

class FenCollection : public CorvidObject<FenCollection, IFenCollection, &FenCollectionInfo> {
 public:
  HRESULT get__NewEnum(automation::IUnknown** result) override;
  HRESULT Add(const String& Item, const Variant& Data, const Variant& Before) override;
  HRESULT Remove(const Variant& Index) override;
  HRESULT Clear() override;
  HRESULT Find(const String& Item, int32_t Min, int32_t Max, bool* result) override;
  HRESULT get_Item(const Variant& Index, String* result) override;
  HRESULT put_Item(const Variant& Index, const String& Value) override;
  HRESULT get_Data(const Variant& Index, Variant* result) override;
  HRESULT put_Data(const Variant& Index, const Variant& Value) override;
  HRESULT get_Index(int32_t* result) override;
  HRESULT put_Index(int32_t Value) override;
  HRESULT get_Count(int32_t* result) override;
  HRESULT get_Changed(bool* result) override;
  HRESULT put_Changed(bool Value) override;
  HRESULT get_FindMethod(corvidFindMethod* result) override;
  HRESULT put_FindMethod(corvidFindMethod Value) override;
  HRESULT Initialize(corvidOrderMethod Order, corvidCompareMethod Compare) override;
  HRESULT get_Data_ByRef(const Variant& Index, Variant* result) override;
  HRESULT get_Err(corvidErrNumber* result) override;
  HRESULT put_Err(corvidErrNumber Value) override;
  HRESULT get_Settings(int32_t* result) override;

  /// For tests: the tree's shape and sizes, the order of a sorted collection, the absence of
  /// repeats under corvidUnrepeat (sorted), and the current element. "" when all hold.
  std::string CheckInvariants() const;

  /// A member as its failures are reported: the name in the description, which errors the
  /// description names (and so restore the current element of before the call), and whether
  /// its other errors leave the current element alone instead of clearing it.
  struct Member {
    const char* name;
    bool namesNotFound;
    bool namesAmbiguous;
    bool keepsCurrent;
  };

 private:
  struct Current {
    int32_t index;
    CollectionNode* node;
  };

  bool IsSorted() const { return (order_ & (corvidSortedAsc | corvidSortedDesc)) != 0; }
  bool IsUnrepeat() const { return (order_ & corvidUnrepeat) != 0; }
  Current Remember() const { return {currentIndex_, currentNode_}; }
  void Restore(Current c) { currentIndex_ = c.index, currentNode_ = c.node; }
  void ClearCurrent() { Restore({-1, nullptr}); }
  void MakeCurrent(int32_t index, CollectionNode* node) { Restore({index, node}); }

  // Records and reports a failure of `member` by the rule above (`saved`: the current element
  // before the call); returns hr.
  HRESULT Fail(const Member& member, HRESULT hr, Current saved);
  // Records success (lastError 0).
  HRESULT Succeed() { return lastError_ = automation::S_OK; }

  // The search of Find under `method`; corvidErrFail (current cleared) when a comparison fails.
  HRESULT Search(const String& item, int32_t min, int32_t max, int32_t method, bool* found);
  HRESULT SearchSorted(const String& item, int32_t min, int32_t max, int32_t method, bool* found);
  HRESULT SearchUnsorted(const String& item, int32_t min, int32_t max, int32_t method, bool* found);
  // Index/Before as a position: a key's search or a coerced, range-checked number.
  // corvidErrElementNotFound when it names no element; a failing search passes through.
  HRESULT PositionOf(const Variant& index, int32_t* pos);
  HRESULT SelectIndex(int32_t index);
  // ResolveIndex: makes the element Index names current; corvidErrElementNotFound otherwise.
  HRESULT ResolveIndex(const Variant& index);
  HRESULT InsertionPoint(const String& item, const Variant& before, int32_t* pos);
  bool SortsAfterLast(const String& item) const;
  HRESULT RefuseRepeat(const String& item);
  HRESULT RemoveAtPosition(int32_t pos);

  // The current-element steps (no reporting; the callers report under their own name).
  HRESULT CurItem(String* result) const;
  HRESULT PutCurItem(const String& value);
  HRESULT CurData(Variant* result) const;
  HRESULT PutCurData(const Variant& value);
  HRESULT CurDataByRef(Variant* result);

  // An element accessor: the current-element step `step` without Index (reported under
  // `current`), else resolve Index first (reported under `indexed`).
  template <class Step>
  HRESULT Access(const Variant& index, const Member& indexed, const Member& current, Step step);

  bool changed_ = false;
  bool moving_ = false;
  int32_t direction_ = 1;
  int32_t currentIndex_ = -1;
  int32_t order_ = corvidUnsorted;
  int32_t compare_ = corvidBinaryCompare;
  int32_t findMethod_ = corvidFindFirst;
  HRESULT lastError_ = automation::S_OK;
  CollectionTree tree_;
  CollectionNode* currentNode_ = nullptr;
  std::unique_ptr<CollectionNode> detachedNode_;
};

}  // namespace corvid
