// FenCollection element access: Item, Data and Data_ByRef with or without an Index, over the
// current-element steps (get_CurItem, put_CurItem, get_CurData, put_CurData,
// get_CurData_ByRef, whose names the error descriptions carry), and the re-keying of an
// element in a sorted collection.
#include <new>
#include <utility>

#include "utility/collection/collection.h"

namespace corvid {

using automation::E_POINTER;
using automation::Failed;
using automation::S_OK;
using automation::VarType;

namespace {

using Member = FenCollection::Member;
constexpr Member kGetItem{"get_Item'", true, false, false};
constexpr Member kPutItem{"put_Item'", true, true, false};
constexpr Member kGetData{"get_Data'", true, false, false};
constexpr Member kPutData{"put_Data'", true, false, false};
constexpr Member kGetDataByRef{"get_Data_ByRef'", true, false, false};
constexpr Member kGetCurItem{"get_CurItem'", false, false, true};
constexpr Member kPutCurItem{"put_CurItem'", false, true, false};
constexpr Member kGetCurData{"get_CurData'", false, false, true};
constexpr Member kPutCurData{"put_CurData'", false, false, true};
constexpr Member kGetCurDataByRef{"get_CurData_ByRef'", false, false, true};

// Runs a step that may copy a string, a variant or an array.
template <class Step>
HRESULT Guarded(Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return corvidErrOutOfMemory;
  }
}

// The storage of a variant's value. Every member of the value union starts at the same
// address; Str() names that storage without reading it.
void* ValueStorage(Variant& v) { return &v.Str(); }

// Types whose low byte has bit 1, 4 or 8 set come back by reference: null, 4-byte integers,
// floats, currency, dates, strings, objects, errors, Booleans, bytes and arrays of variants or
// strings; empty values, 2-byte and 1-byte signed integers (and arrays of them) do not.
bool ViewedByReference(VarType type) { return (static_cast<uint16_t>(type) & 0x0D) != 0; }

}  // namespace

template <class Step>
HRESULT FenCollection::Access(const Variant& index, const Member& indexed, const Member& current, Step step) {
  const Current saved = Remember();
  if (index.IsMissing()) {
    HRESULT hr = Guarded(step);
    return Failed(hr) ? Fail(current, hr, saved) : Succeed();
  }
  if (tree_.Count() == 0) return Fail(indexed, corvidErrNotImplemented, saved);
  if (Failed(ResolveIndex(index))) return Fail(indexed, corvidErrElementNotFound, saved);
  HRESULT hr = Guarded(step);
  return Failed(hr) ? Fail(indexed, hr, saved) : Succeed();
}

// ---- current-element steps ------------------------------------------------------------------

HRESULT FenCollection::CurItem(String* result) const {
  if (!currentNode_) return corvidErrFail;
  *result = currentNode_->item;
  return S_OK;
}

// Re-keying. Unsorted: the item changes in place. Sorted: the element is cut out and inserted
// again, with its node and data, immediately before the equal element the search reports (or
// at the insertion point), so that the order holds.
HRESULT FenCollection::PutCurItem(const String& value) {
  if (!currentNode_) return corvidErrFail;
  const String item = value.IsNull() ? String::EmptyString() : value;
  const Current old = Remember();
  if (IsSorted() || IsUnrepeat()) {
    bool found = false;
    HRESULT hr = Search(item, -1, -1, findMethod_ | corvidMoveIndexIfNotFound, &found);
    if (Failed(hr)) return hr;
    if (found && currentIndex_ == old.index) {
      currentNode_->item = item;
      changed_ = true;
      return S_OK;
    }
    if (found && IsUnrepeat()) return corvidErrAmbiguousName;
  }
  if (!IsSorted()) {
    Restore(old);
    currentNode_->item = item;
    changed_ = true;
    return S_OK;
  }
  const int32_t target = currentIndex_ - (old.index < currentIndex_ ? 1 : 0);
  moving_ = true;
  HRESULT hr = Remove(Variant(old.index));
  moving_ = false;
  if (Failed(hr)) return corvidErrFail;
  std::unique_ptr<CollectionNode> node = std::move(detachedNode_);
  node->item = item;
  MakeCurrent(target, tree_.InsertAt(std::move(node), target));
  changed_ = true;
  return S_OK;
}

HRESULT FenCollection::CurData(Variant* result) const {
  if (!currentNode_) return corvidErrFail;
  *result = currentNode_->data;
  return S_OK;
}

HRESULT FenCollection::PutCurData(const Variant& value) {
  if (!currentNode_) return corvidErrFail;
  // Copied before the old value goes: `value` may be a view into it (Data_ByRef).
  Variant old = std::exchange(currentNode_->data, value.CopyResolved());
  changed_ = true;
  return S_OK;
}

HRESULT FenCollection::CurDataByRef(Variant* result) {
  if (!currentNode_) return corvidErrFail;
  Variant& stored = currentNode_->data;
  *result =
      ViewedByReference(stored.Type()) ? Variant::Reference(stored.Type(), ValueStorage(stored)) : stored;
  return S_OK;
}

// ---- the interface members ----------------------------------------------------------------------

HRESULT FenCollection::get_Item(const Variant& Index, String* result) {
  if (!result) return E_POINTER;
  return Access(Index, kGetItem, kGetCurItem, [&] { return CurItem(result); });
}

HRESULT FenCollection::put_Item(const Variant& Index, const String& Value) {
  return Access(Index, kPutItem, kPutCurItem, [&] { return PutCurItem(Value); });
}

HRESULT FenCollection::get_Data(const Variant& Index, Variant* result) {
  if (!result) return E_POINTER;
  return Access(Index, kGetData, kGetCurData, [&] { return CurData(result); });
}

HRESULT FenCollection::put_Data(const Variant& Index, const Variant& Value) {
  return Access(Index, kPutData, kPutCurData, [&] { return PutCurData(Value); });
}

HRESULT FenCollection::get_Data_ByRef(const Variant& Index, Variant* result) {
  if (!result) return E_POINTER;
  return Access(Index, kGetDataByRef, kGetCurDataByRef, [&] { return CurDataByRef(result); });
}

}  // namespace corvid
