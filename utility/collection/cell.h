// FenCollectionCell: one item string and one data value, the elements a FenCollection's
// enumerator yields; also creatable on its own. A cell is independent of any collection:
// assigning to it never changes the collection it came from.
//
// Invariants: the item is never null (empty string initially); the data holds no reference
// (values are stored with references resolved); no member fails or reports an error.
#pragma once

#include "automation/unknown.h"
#include "utility/collection/fen_collection.h"
#include "utility/frame.h"

namespace corvid {

class FenCollectionCell : public CorvidObject<FenCollectionCell, IFenCollectionCell, &FenCollectionCellInfo> {
 public:
  /// A new cell holding copies of `item` and `data`:
  ///   ComPtr<IFenCollectionCell> cell = FenCollectionCell::Make(node.item, node.data);
  static automation::ComPtr<IFenCollectionCell> Make(const String& item, const Variant& data);

  HRESULT get_Item(String* result) override;
  HRESULT put_Item(const String& Value) override;
  HRESULT get_Data(Variant* result) override;
  HRESULT put_Data(const Variant& Value) override;

 private:
  String item_ = String::EmptyString();
  Variant data_;
};

}  // namespace corvid
