// Creation of the template model's records and lists.
#include "engine/template/model.h"

#include "automation/component.h"
#include "automation/error.h"

namespace plover {

ComPtr<corvid::IFenCollection> NewCollection(corvid::corvidOrderMethod order,
                                             corvid::corvidCompareMethod compare) {
  ComPtr<corvid::IFenCollection> c;
  HRESULT hr = automation::CreateInstance(corvid::kClsidFenCollection, &c);
  if (automation::Succeeded(hr) &&
      (order != corvid::corvidUnsorted || compare != corvid::corvidBinaryCompare))
    hr = c->Initialize(order, compare);
  if (automation::Failed(hr)) {
    std::optional<automation::ErrorInfo> info = automation::TakeErrorInfo();
    SetPending(automation::ErrorNumberOf(hr), info ? info->description : automation::DescribeHResult(hr));
    return nullptr;
  }
  return c;
}

clsTemplateCell::clsTemplateCell()
    : FieldsOnTemplate(NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      DFields(NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      HFields(NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      TotalsOnTemplate(NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      DTotals(NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      DefinedCounters(NewCollection()),
      DefinedGlobalCounters(NewCollection()) {}

corvid::IFenCollection* clsDataCell::EnsureTotalValues() {
  if (!TotalValues) TotalValues = NewCollection();
  return TotalValues.Get();
}

corvid::IFenCollection* clsDataCell::EnsureChildLevel(corvid::corvidOrderMethod order,
                                                      corvid::corvidCompareMethod compare) {
  if (!ChildLevel) ChildLevel = NewCollection(order, compare);
  return ChildLevel.Get();
}

}  // namespace plover
