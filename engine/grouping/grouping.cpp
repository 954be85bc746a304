// Data grouping.
#include "engine/grouping/grouping.h"

#include <climits>
#include <vector>

#include "automation/conversion.h"
#include "automation/error.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/grouping/key_text.h"
#include "engine/template/fields.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"

namespace plover {

using automation::SafeArray;
using automation::VarType;

namespace {

// The record index of the single pass over no record: outside every array, so its cells'
// values read as empty.
constexpr int32_t kNoRecord = INT32_MIN;

// Per-level facts read once per run, so that filing a record does no collection look-ups for
// the level's own fields.
struct LevelPlan {
  clsTemplateCell* record = nullptr;
  std::vector<int32_t> dataIndexes;      // DataArrayIndex of each DFields entry
  std::vector<int32_t> headerIndexes;    // DataArrayIndex of each HFields entry
  std::vector<clsTemplateFieldCell*> totals;  // DTotals entries
  corvid::corvidOrderMethod childOrder = corvid::corvidSortedAsc;
  std::unique_ptr<SafeArray> texts;      // scratch array for the group text
};

class Grouper {
 public:
  Grouper(Gannet& component, const SafeArray& data, const SafeArray* noTable, bool columns)
      : component_(component), data_(data), noTable_(noTable), columns_(columns) {}

  bool Plan();
  void AddRecord(corvid::IFenCollection* coll, int32_t level, int32_t record);
  int32_t FieldTotal() const { return fieldTotal_; }
  int32_t Deepest() const { return deepest_; }

 private:
  Variant DataValue(int32_t record, int32_t field) const;
  Variant HeaderValue(int32_t field) const;
  Variant Indexes(const std::vector<int32_t>& fieldIndexes, int32_t record, bool header) const;
  String GroupText(LevelPlan& plan, int32_t record);
  String KeyFor(const LevelPlan& plan, corvid::IFenCollection* coll, int32_t record);
  clsDataCell* NewDataCell(corvid::IFenCollection* coll, int32_t level, Variant dIndexes,
                           Variant hIndexes, const String& groupText, const String& key);
  void AddTotals(clsDataCell& group, const LevelPlan& plan, int32_t record);

  Gannet& component_;
  const SafeArray& data_;
  const SafeArray* noTable_;
  bool columns_;
  int32_t deepest_ = 0;
  int32_t fieldTotal_ = 0;
  std::vector<LevelPlan> levels_;
  std::vector<bool> levelHasNewCell_;
};

bool Grouper::Plan() {
  GannetState& st = component_.State();
  deepest_ = CCount(st.TemplateLevels.Get()) - 1;
  levels_.resize(deepest_ + 1);
  levelHasNewCell_.assign(deepest_ + 1, false);
  for (int32_t n = 0; n <= deepest_; ++n) {
    LevelPlan& plan = levels_[n];
    plan.record = LevelRecord(component_, n);
    if (!plan.record) return false;
    for (int32_t k = 0, count = CCount(plan.record->DFields.Get()); k < count; ++k)
      plan.dataIndexes.push_back(clsTemplateFieldCell::From(CData(plan.record->DFields.Get(), k))->DataArrayIndex);
    for (int32_t k = 0, count = CCount(plan.record->HFields.Get()); k < count; ++k)
      plan.headerIndexes.push_back(clsTemplateFieldCell::From(CData(plan.record->HFields.Get(), k))->DataArrayIndex);
    for (int32_t k = 0, count = CCount(plan.record->DTotals.Get()); k < count; ++k)
      plan.totals.push_back(clsTemplateFieldCell::From(CData(plan.record->DTotals.Get(), k)));
    size_t width = plan.dataIndexes.size() + plan.headerIndexes.size();
    plan.texts = std::make_unique<SafeArray>(
        VarType::String, std::initializer_list<automation::ArrayBound>{{0, static_cast<uint32_t>(width)}});
    fieldTotal_ += static_cast<int32_t>(plan.dataIndexes.size());
  }
  for (int32_t n = 0; n < deepest_; ++n)
    levels_[n].childOrder = n + 1 == deepest_
                                ? static_cast<corvid::corvidOrderMethod>(levels_[deepest_].record->Ordered)
                                : corvid::corvidSortedAsc;
  return !HasPending();
}

Variant Grouper::DataValue(int32_t record, int32_t field) const {
  size_t offset = 0;
  HRESULT hr = columns_ ? data_.OffsetOf({field, record}, &offset) : data_.OffsetOf({record, field}, &offset);
  return automation::Succeeded(hr) ? data_.ElementAt(offset) : Variant();
}

Variant Grouper::HeaderValue(int32_t field) const {
  if (!noTable_) return Variant();
  const GannetState& st = component_.State();
  size_t offset = 0;
  HRESULT hr = columns_ ? noTable_->OffsetOf({field, st.HeaderValuesIndex}, &offset)
                        : noTable_->OffsetOf({st.HeaderValuesIndex, field}, &offset);
  return automation::Succeeded(hr) ? noTable_->ElementAt(offset) : Variant();
}

// A (0 to 1, -1 to n - 1) array of the two array indexes of each field's value.
Variant Grouper::Indexes(const std::vector<int32_t>& fieldIndexes, int32_t record, bool header) const {
  auto a = std::make_unique<SafeArray>(
      VarType::I4, std::initializer_list<automation::ArrayBound>{
                       {0, 2}, {-1, static_cast<uint32_t>(fieldIndexes.size() + 1)}});
  int32_t* cells = a->Data<int32_t>();
  int32_t recordIndex = header ? component_.State().HeaderValuesIndex : record;
  for (size_t k = 0; k < fieldIndexes.size(); ++k) {
    int32_t* pair = cells + 2 * (k + 1);
    pair[0] = columns_ ? fieldIndexes[k] : recordIndex;
    pair[1] = columns_ ? recordIndex : fieldIndexes[k];
  }
  return Variant(std::move(a));
}

String ValueText(const Variant& value) {
  const Variant& v = value.Resolved();
  if (v.IsNull()) return String::EmptyString();
  String text;
  HRESULT hr = automation::ToText(v, &text);
  if (automation::Failed(hr)) SetPending(automation::ErrorNumberOf(hr), automation::DescribeHResult(hr));
  return text;
}

String Grouper::GroupText(LevelPlan& plan, int32_t record) {
  String* texts = plan.texts->Data<String>();
  size_t k = 0;
  for (int32_t field : plan.dataIndexes) texts[k++] = ValueText(DataValue(record, field));
  for (int32_t field : plan.headerIndexes) texts[k++] = ValueText(HeaderValue(field));
  if (k == 0) return String::EmptyString();
  SafeArray* array = plan.texts.get();
  Variant ref = Variant::Reference(VarType::Array | VarType::String, &array);
  String joined;
  HRESULT hr = Shared().SharedArray->JoinEx(ref, &joined);
  if (automation::Failed(hr)) PendCorvidFailure(hr);
  return joined;
}

String Grouper::KeyFor(const LevelPlan& plan, corvid::IFenCollection* coll, int32_t record) {
  const clsTemplateCell& r = *plan.record;
  if (r.DKeyIndex >= 0 && !r.IsKeyInTotal && r.DKeyIndex < static_cast<int32_t>(plan.dataIndexes.size()))
    return KeyText(DataValue(record, plan.dataIndexes[r.DKeyIndex]));
  // The arrival number: a whole number of at most 13 digits, so its text needs no double
  // formatting.
  return String::FromUtf8(std::to_string(static_cast<int64_t>(CCount(coll)) + static_cast<int64_t>(KeyNumberOffset)));
}

clsDataCell* Grouper::NewDataCell(corvid::IFenCollection* coll, int32_t level, Variant dIndexes,
                                  Variant hIndexes, const String& groupText, const String& key) {
  ComPtr<clsDataCell> g = automation::MakeObject<clsDataCell>();
  g->EnsureChildLevel(levels_[level].childOrder, corvid::corvidTextCompare);
  corvid::IFenCollection* totals = g->EnsureTotalValues();
  for (size_t t = 0; t < levels_[level].totals.size(); ++t)
    CAdd(totals, String::EmptyString(), Variant(static_cast<int16_t>(0)));
  g->DIndexes = std::move(dIndexes);
  g->HIndexes = std::move(hIndexes);
  g->KeyValue = key;
  CAdd(coll, groupText, g->AsData());
  return g.Get();  // the collection holds it
}

void Grouper::AddTotals(clsDataCell& group, const LevelPlan& plan, int32_t record) {
  for (size_t t = 0; t < plan.totals.size(); ++t) {
    const clsTemplateFieldCell* total = plan.totals[t];
    Variant v = DataValue(record, total->ChildIndex);
    int32_t level = total->TotalMostChildLevelIndex;
    if (level < 0 || level > deepest_ || !levelHasNewCell_[level] || !automation::IsNumeric(v)) continue;
    Variant sum = CData(group.TotalValues.Get(), static_cast<int32_t>(t));
    Variant added, result;
    HRESULT hr = automation::Add(sum, v, &added);
    if (automation::Succeeded(hr)) hr = automation::Add(added, Variant(static_cast<int16_t>(0)), &result);
    if (automation::Failed(hr)) {
      SetPending(automation::ErrorNumberOf(hr), automation::DescribeHResult(hr));
      return;
    }
    CPutData(group.TotalValues.Get(), static_cast<int32_t>(t), result);
  }
}

void Grouper::AddRecord(corvid::IFenCollection* coll, int32_t level, int32_t record) {
  LevelPlan& plan = levels_[level];
  if (level == deepest_) {
    levelHasNewCell_[level] = true;
    String key = KeyFor(plan, coll, record);
    ComPtr<clsDataCell> cell = automation::MakeObject<clsDataCell>();
    cell->DIndexes = Indexes(plan.dataIndexes, record, false);
    cell->HIndexes = Indexes(plan.headerIndexes, record, true);
    if (!HasPending()) CAdd(coll, key, cell->AsData());
    return;
  }
  String groupText = GroupText(plan, record);
  if (HasPending()) return;
  clsDataCell* group = nullptr;
  if (CFind(coll, groupText)) {
    group = clsDataCell::From(CData(coll));
    levelHasNewCell_[level] = false;
  } else if (!HasPending()) {
    String key = KeyFor(plan, coll, record);
    if (HasPending()) return;
    group = NewDataCell(coll, level, Indexes(plan.dataIndexes, record, false),
                        Indexes(plan.headerIndexes, record, true), groupText, key);
    levelHasNewCell_[level] = true;
  }
  if (!group || HasPending()) return;
  AddRecord(group->ChildLevel.Get(), level + 1, record);
  if (!HasPending()) AddTotals(*group, plan, record);
}

}  // namespace

void GroupData(Gannet& component, const SafeArray& data, const SafeArray* noTable) {
  GannetState& st = component.State();
  bool columns = (st.RunFlags & (ploverFlagNamesInFirstColumn | ploverFlagNamesInLastColumn)) != 0;
  MatchFields(component, columns, data, noTable);
  if (LastFailed()) return;
  Grouper grouper(component, data, noTable, columns);
  if (!grouper.Plan()) return CommitPending();
  bool oneLevel = grouper.Deepest() == 0;
  clsTemplateCell* top = LevelRecord(component, 0);
  corvid::corvidOrderMethod order =
      oneLevel && top ? static_cast<corvid::corvidOrderMethod>(top->Ordered) : corvid::corvidSortedAsc;
  st.DataCells = NewCollection(order, corvid::corvidTextCompare);
  if (HasPending()) return CommitPending();
  if (!Shared().SharedArray) {
    HRESULT hr = automation::CreateInstance(corvid::kClsidFenArray, &Shared().SharedArray);
    if (automation::Failed(hr)) {
      PendCorvidFailure(hr);
      return CommitPending();
    }
  }
  st.RecordCount = std::max(1, st.LastRecord - st.FirstRecord + 1);
  if (st.FirstRecord <= st.LastRecord && grouper.FieldTotal() > 0) {
    for (int32_t i = st.FirstRecord; i <= st.LastRecord; ++i) {
      grouper.AddRecord(st.DataCells.Get(), 0, i);
      if (HasPending()) return CommitPending();
      component.GroupingProgressStep();
      if (Shared().CancelRequested) break;
    }
  } else {
    // One pass with no record: it files one cell per level and reads no value.
    grouper.AddRecord(st.DataCells.Get(), 0, kNoRecord);
    if (HasPending()) return CommitPending();
    component.GroupingProgressStep();
  }
  if (Shared().CancelRequested) SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
}

}  // namespace plover
