// FenCollectionCell: members, type information and class slot.
#include "utility/collection/cell.h"

#include <new>

namespace corvid {

using automation::E_POINTER;
using automation::S_OK;

// The fields are set directly rather than through put_Item and put_Data, so a std::bad_alloc from
// copying goes on to the caller instead of becoming corvidErrOutOfMemory.
automation::ComPtr<IFenCollectionCell> FenCollectionCell::Make(const String& item, const Variant& data) {
  auto cell = automation::MakeObject<FenCollectionCell>();
  cell->item_ = item.IsNull() ? String::EmptyString() : item;
  cell->data_ = data.CopyResolved();
  return automation::ComPtr<IFenCollectionCell>(cell.Get());
}

HRESULT FenCollectionCell::get_Item(String* result) {
  if (!result) return E_POINTER;
  *result = item_;
  return S_OK;
}

HRESULT FenCollectionCell::put_Item(const String& Value) {
  try {
    // A null string is accepted and stored as the empty one, which keeps item_ non-null for
    // get_Item.
    item_ = Value.IsNull() ? String::EmptyString() : Value;
  } catch (const std::bad_alloc&) {
    return corvidErrOutOfMemory;
  }
  return S_OK;
}

HRESULT FenCollectionCell::get_Data(Variant* result) {
  if (!result) return E_POINTER;
  // Copying a variant can allocate; the exception is turned into an HRESULT here so that it does
  // not cross the interface.
  try {
    *result = data_;
  } catch (const std::bad_alloc&) {
    return corvidErrOutOfMemory;
  }
  return S_OK;
}

HRESULT FenCollectionCell::put_Data(const Variant& Value) {
  try {
    // The resolved copy is complete before the assignment starts, so running out of memory while
    // making it leaves the previous data in place.
    data_ = Value.CopyResolved();
  } catch (const std::bad_alloc&) {
    return corvidErrOutOfMemory;
  }
  return S_OK;
}

const automation::TypeInfo& FenCollectionCellInfo() {
  using I = IFenCollectionCell;
  // Built on the first call and shared afterwards; the getter and setter of a property carry the
  // same dispatch id.
  static const automation::TypeInfo info =
      automation::TypeInfoBuilder<I>("IFenCollectionCell", I::kIID, "IFenCollectionCell Interface")
          .Get<&I::get_Item>("Item", 1, {}, "Returns string item")
          .Put<&I::put_Item>("Item", 1, {}, "Sets string item")
          .Get<&I::get_Data>("Data", 2, {}, "Returns variant data")
          .Put<&I::put_Data>("Data", 2, {}, "Sets variant data")
          .Build();
  return info;
}

CORVID_CLASS_SLOT(FenCollectionCell, kClsidFenCollectionCell, FenCollectionCellInfo,
                  /*aggregatable=*/true, &CreateInstanceOf<FenCollectionCell>);

}  // namespace corvid
