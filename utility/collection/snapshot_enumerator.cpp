// SnapshotEnumerator: Next, Skip, Reset and Clone over the shared snapshot.
#include "utility/collection/snapshot_enumerator.h"

#include <algorithm>
#include <new>

namespace corvid {

using automation::E_OUTOFMEMORY;
using automation::E_POINTER;
using automation::S_FALSE;
using automation::S_OK;

// Hands out copies of a shared, constant array of variants in order. Next and Skip advance
// position_, Reset returns it to 0, and Clone passes the same array and current position to Make,
// so no entry is copied.
automation::ComPtr<automation::IEnumVARIANT> SnapshotEnumerator::Make(std::shared_ptr<const Entries> entries,
                                                                      size_t position) {
  return automation::ComPtr<automation::IEnumVARIANT>(new SnapshotEnumerator(std::move(entries), position));
}

HRESULT SnapshotEnumerator::Next(uint32_t count, automation::Variant* out, uint32_t* fetched) {
  if (!out || (count != 1 && !fetched)) return E_POINTER;
  // Needs position_ <= size, as the subtraction is unsigned. With 5 entries, position_ 3 and count
  // 4, n is 2 and the result S_FALSE.
  const size_t n = std::min<size_t>(count, entries_->size() - position_);
  size_t copied = 0;
  try {
    for (; copied < n; ++copied) out[copied] = (*entries_)[position_ + copied];
  } catch (const std::bad_alloc&) {
    // Undoes the partial copy; position_ has not moved yet, so a retry starts at the same entry.
    for (size_t i = 0; i < copied; ++i) out[i].Clear();
    if (fetched) *fetched = 0;
    return E_OUTOFMEMORY;
  }
  position_ += n;
  if (fetched) *fetched = static_cast<uint32_t>(n);
  return n < count ? S_FALSE : S_OK;
}

HRESULT SnapshotEnumerator::Skip(uint32_t count) {
  const size_t left = entries_->size() - position_;
  if (count >= left) {
    position_ = entries_->size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT SnapshotEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT SnapshotEnumerator::Clone(automation::IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  // Detach passes the new enumerator's reference to the caller, who must release it.
  try {
    *out = Make(entries_, position_).Detach();
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace corvid
