// FenCollection._NewEnum: a snapshot of the elements, in index order, as FenCollectionCell
// objects behind a SnapshotEnumerator. Later changes to the collection do not reach it.
#include <new>

#include "utility/collection/cell.h"
#include "utility/collection/collection.h"
#include "utility/collection/snapshot_enumerator.h"

namespace corvid {

namespace {
constexpr FenCollection::Member kNewEnum{"get__NewEnum'", false, false, false};
}  // namespace

HRESULT FenCollection::get__NewEnum(automation::IUnknown** result) {
  if (!result) return automation::E_POINTER;
  *result = nullptr;
  try {
    auto entries = std::make_shared<SnapshotEnumerator::Entries>();
    entries->reserve(static_cast<size_t>(tree_.Count()));
    tree_.ForEach([&](const CollectionNode& node, int32_t) {
      entries->emplace_back(FenCollectionCell::Make(node.item, node.data).Get());
      return true;
    });
    *result = SnapshotEnumerator::Make(std::move(entries)).Detach();
  } catch (const std::bad_alloc&) {
    return Fail(kNewEnum, corvidErrOutOfMemory, Remember());
  }
  return Succeed();
}

}  // namespace corvid
