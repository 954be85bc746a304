// Creation of the template model's records and lists.
#include "engine/template/model.h"

#include "automation/component.h"
#include "automation/error.h"
#include "engine/collection.h"

namespace plover {

Result<ComPtr<corvid::IFenCollection>> NewCollection(corvid::corvidOrderMethod order,
                                                     corvid::corvidCompareMethod compare) {
  ComPtr<corvid::IFenCollection> c;
  HRESULT hr = automation::CreateInstance(corvid::kClsidFenCollection, &c);
  if (automation::Succeeded(hr) &&
      (order != corvid::corvidUnsorted || compare != corvid::corvidBinaryCompare))
    hr = c->Initialize(order, compare);
  if (automation::Failed(hr)) return {nullptr, CorvidFailure(hr)};
  return {std::move(c), {}};
}

namespace {
// A list of a template record. One that cannot be made stays empty (nullptr): every call on it
// then fails with E_POINTER, which the scan and the matching report.
ComPtr<corvid::IFenCollection> RecordList(corvid::corvidOrderMethod order = corvid::corvidUnsorted,
                                          corvid::corvidCompareMethod compare = corvid::corvidBinaryCompare) {
  return NewCollection(order, compare).Ignore();
}
}  // namespace

clsTemplateCell::clsTemplateCell()
    : FieldsOnTemplate(RecordList(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      DFields(RecordList(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      HFields(RecordList(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      TotalsOnTemplate(RecordList(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      DTotals(RecordList(corvid::corvidSortedAsc, corvid::corvidTextCompare)),
      DefinedCounters(RecordList()),
      DefinedGlobalCounters(RecordList()) {}

// Made once: a list that could not be made is tried again on the next use.
Result<corvid::IFenCollection*> clsDataCell::EnsureTotalValues() {
  if (TotalValues) return {TotalValues.Get(), {}};
  Result<ComPtr<corvid::IFenCollection>> made = NewCollection();
  TotalValues = std::move(made.value);
  return {TotalValues.Get(), std::move(made.failure)};
}

Result<corvid::IFenCollection*> clsDataCell::EnsureChildLevel(corvid::corvidOrderMethod order,
                                                              corvid::corvidCompareMethod compare) {
  if (ChildLevel) return {ChildLevel.Get(), {}};
  Result<ComPtr<corvid::IFenCollection>> made = NewCollection(order, compare);
  ChildLevel = std::move(made.value);
  return {ChildLevel.Get(), std::move(made.failure)};
}

}  // namespace plover
