// Data grouping.
#include "engine/grouping/grouping.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/conversion.h"
#include "automation/error.h"
#include "engine/array_values.h"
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

// A group cell as the grouping keeps it while it files records: its running totals (written
// into the cell's TotalValues when the grouping ends, instead of a collection read and write
// per record and total) and its child groups by the value texts that led to them, so that a
// record whose texts were seen before at a place finds its group without a collection search.
// A text seen before finds the same group as the search would: groups are created only for
// texts equal to no other group's text, and equality of texts is an equivalence.
struct GroupEntry;
// The hash of a texts key, as std::hash gives it, under a hasher type of its own: a map keyed
// by strings under std::hash itself is searched, while it holds up to 20 elements, by comparing
// the key with each element in turn; a level's groups are searched once per record.
struct TextsKeyHash {
  size_t operator()(const std::u16string& key) const noexcept { return std::hash<std::u16string>{}(key); }
};
using GroupsByTexts = std::unordered_map<std::u16string, GroupEntry*, TextsKeyHash>;
struct GroupEntry {
  clsDataCell* cell = nullptr;
  std::vector<Variant> totals;
  GroupsByTexts children;
};

// Per-level facts read once per run, so that filing a record does no collection look-ups for
// the level's own fields.
struct LevelPlan {
  clsTemplateCell* record = nullptr;
  std::vector<int32_t> dataIndexes;                             // DataArrayIndex of each DFields entry
  std::vector<int32_t> headerIndexes;                           // DataArrayIndex of each HFields entry
  std::shared_ptr<const FieldPlaces> dataPlaces, headerPlaces;  // the same, as the cells keep them
  std::vector<clsTemplateFieldCell*> totals;                    // DTotals entries
  corvid::corvidOrderMethod childOrder = corvid::corvidSortedAsc;
  std::unique_ptr<SafeArray> texts;  // scratch array for the group text
  std::u16string textsKey;           // scratch key of the texts (see FillTextsKey)
};

class Grouper {
 public:
  Grouper(Gannet& component, const SafeArray& data, const SafeArray* noTable, bool columns)
      : component_(component), data_(data), noTable_(noTable), columns_(columns) {}

  /// The per-level facts; false (with the failure, if any) when a level cannot be read.
  Result<bool> Plan();
  Failure AddRecord(corvid::IFenCollection* coll, int32_t record) {
    return AddRecord(topGroups_, coll, 0, record);
  }
  /// Writes the running totals into the group cells' TotalValues; the latest failure.
  Failure WriteTotals();
  /// Fetches into the cache the values (or, `texts`, the texts they hold) that filing `record`
  /// reads, a few records ahead of it.
  void Prefetch(int32_t record, bool texts) const;
  int32_t FieldTotal() const { return fieldTotal_; }
  int32_t Deepest() const { return deepest_; }

 private:
  void NoteReadFields(const LevelPlan& plan, bool deepest);
  Failure AddRecord(GroupsByTexts& groups, corvid::IFenCollection* coll, int32_t level, int32_t record);
  Failure AddRecordCell(corvid::IFenCollection* coll, int32_t record);
  Result<GroupEntry*> GroupFor(GroupsByTexts& groups, corvid::IFenCollection* coll, int32_t level,
                               int32_t record);
  Result<GroupEntry*> FindOrFileGroup(corvid::IFenCollection* coll, int32_t level, int32_t record);
  Result<GroupEntry*> EntryOf(clsDataCell* cell);
  const Variant& DataValue(int32_t record, int32_t field, Variant& holder) const;
  const Variant& HeaderValue(int32_t field, Variant& holder) const;
  void SetPlaces(clsDataCell& cell, const LevelPlan& plan, int32_t record) const;
  Failure FillTexts(LevelPlan& plan, int32_t record);
  static void FillTextsKey(LevelPlan& plan);
  Result<String> GroupText(LevelPlan& plan);
  Result<String> KeyFor(const LevelPlan& plan, corvid::IFenCollection* coll, int32_t record);
  Result<clsDataCell*> NewDataCell(corvid::IFenCollection* coll, int32_t level, int32_t record,
                                   const String& groupText, const String& key);
  Failure AddTotals(GroupEntry& group, const LevelPlan& plan, int32_t record);
  const Variant* Addend(int32_t record, int32_t field, const automation::Locale& locale);

  Gannet& component_;
  const SafeArray& data_;
  const SafeArray* noTable_;
  bool columns_;
  int32_t deepest_ = 0;
  int32_t fieldTotal_ = 0;
  std::vector<LevelPlan> levels_;
  std::vector<int32_t> readFields_;  // the data fields whose values filing a record reads
  std::vector<bool> levelHasNewCell_;
  GroupsByTexts topGroups_;
  std::unordered_map<clsDataCell*, std::unique_ptr<GroupEntry>> entries_;
  std::vector<GroupEntry*> entryOrder_;  // the entries in the order they were made
  // The current record's total values by field, each read and parsed once for all levels.
  struct RecordAddend {
    int32_t record = kNoRecord;
    bool numeric = false;
    Variant holder;  // a copy from an array of another element type
    Variant parsed;  // a numeric text as its number
    const Variant* value = nullptr;
  };
  std::vector<RecordAddend> addends_;
};

Result<bool> Grouper::Plan() {
  GannetState& st = component_.State();
  Failure latest;
  deepest_ = latest.Keep(CCount(st.TemplateLevels.Get())) - 1;
  levels_.resize(deepest_ + 1);
  levelHasNewCell_.assign(deepest_ + 1, false);
  for (int32_t n = 0; n <= deepest_; ++n) {
    LevelPlan& plan = levels_[n];
    plan.record = latest.Keep(LevelRecord(component_, n));
    if (!plan.record) return {false, std::move(latest)};
    for (int32_t k = 0, count = latest.Keep(CCount(plan.record->DFields.Get())); k < count; ++k)
      plan.dataIndexes.push_back(
          clsTemplateFieldCell::From(latest.Keep(CData(plan.record->DFields.Get(), k)))->DataArrayIndex);
    for (int32_t k = 0, count = latest.Keep(CCount(plan.record->HFields.Get())); k < count; ++k)
      plan.headerIndexes.push_back(
          clsTemplateFieldCell::From(latest.Keep(CData(plan.record->HFields.Get(), k)))->DataArrayIndex);
    for (int32_t k = 0, count = latest.Keep(CCount(plan.record->DTotals.Get())); k < count; ++k)
      plan.totals.push_back(clsTemplateFieldCell::From(latest.Keep(CData(plan.record->DTotals.Get(), k))));
    plan.dataPlaces = std::make_shared<const FieldPlaces>(FieldPlaces{plan.dataIndexes, columns_});
    plan.headerPlaces = std::make_shared<const FieldPlaces>(FieldPlaces{plan.headerIndexes, columns_});
    size_t width = plan.dataIndexes.size() + plan.headerIndexes.size();
    plan.texts = std::make_unique<SafeArray>(
        VarType::String, std::initializer_list<automation::ArrayBound>{{0, static_cast<uint32_t>(width)}});
    fieldTotal_ += static_cast<int32_t>(plan.dataIndexes.size());
    NoteReadFields(plan, n == deepest_);
  }
  for (int32_t n = 0; n < deepest_; ++n)
    levels_[n].childOrder = n + 1 == deepest_
                                ? static_cast<corvid::corvidOrderMethod>(levels_[deepest_].record->Ordered)
                                : corvid::corvidSortedAsc;
  return {latest.Ok(), std::move(latest)};
}

// The fields a level reads of each record: the deepest level only its key; an upper level its
// fields for the group text, its key and the fields its totals sum.
void Grouper::NoteReadFields(const LevelPlan& plan, bool deepest) {
  auto note = [&](int32_t field) {
    if (std::find(readFields_.begin(), readFields_.end(), field) == readFields_.end())
      readFields_.push_back(field);
  };
  const clsTemplateCell& r = *plan.record;
  if (deepest) {
    if (r.DKeyIndex >= 0 && r.DKeyIndex < static_cast<int32_t>(plan.dataIndexes.size()))
      note(plan.dataIndexes[static_cast<size_t>(r.DKeyIndex)]);
    return;
  }
  for (int32_t field : plan.dataIndexes) note(field);
  for (const clsTemplateFieldCell* total : plan.totals) note(total->ChildIndex);
}

void Grouper::Prefetch(int32_t record, bool texts) const {
  if (data_.ElementType() != VarType::Variant) return;
  const Variant* elements = data_.Data<Variant>();
  for (int32_t field : readFields_) {
    size_t offset = 0;
    HRESULT hr =
        columns_ ? data_.OffsetOf({field, record}, &offset) : data_.OffsetOf({record, field}, &offset);
    if (automation::Failed(hr)) continue;
    if (!texts)
      __builtin_prefetch(&elements[offset]);
    else if (elements[offset].Type() == VarType::String)
      __builtin_prefetch(elements[offset].Str().Data());
  }
}

// The value of `field` in `record`; Empty outside the data array.
const Variant& Grouper::DataValue(int32_t record, int32_t field, Variant& holder) const {
  size_t offset = 0;
  HRESULT hr = columns_ ? data_.OffsetOf({field, record}, &offset) : data_.OffsetOf({record, field}, &offset);
  return automation::Succeeded(hr) ? ElementRef(data_, offset, holder) : NoValue();
}

const Variant& Grouper::HeaderValue(int32_t field, Variant& holder) const {
  if (!noTable_) return NoValue();
  const GannetState& st = component_.State();
  size_t offset = 0;
  HRESULT hr = columns_ ? noTable_->OffsetOf({field, st.HeaderValuesIndex}, &offset)
                        : noTable_->OffsetOf({st.HeaderValuesIndex, field}, &offset);
  return automation::Succeeded(hr) ? ElementRef(*noTable_, offset, holder) : NoValue();
}

// The places of the cell's field values: the level's fields, read at `record` in the data and
// at the header record in the no-table array.
void Grouper::SetPlaces(clsDataCell& cell, const LevelPlan& plan, int32_t record) const {
  cell.Record = record;
  cell.HeaderRecord = component_.State().HeaderValuesIndex;
  cell.DData = plan.dataPlaces;
  cell.HData = plan.headerPlaces;
}

// The decimal text of a positive whole number.
String ArrivalKey(int64_t number) {
  char16_t digits[20];
  char16_t* first = std::end(digits);
  do {
    *--first = static_cast<char16_t>(u'0' + number % 10);
    number /= 10;
  } while (number > 0);
  return String(std::u16string_view(first, static_cast<size_t>(std::end(digits) - first)));
}

Result<String> ValueText(const Variant& value) {
  const Variant& v = value.Resolved();
  if (v.IsNull()) return {String::EmptyString(), {}};
  if (v.Type() == VarType::String) return {v.Str(), {}};  // what ToText gives, without the locale
  String text;
  HRESULT hr = automation::ToText(v, &text);
  if (automation::Failed(hr))
    return {std::move(text), {automation::ErrorNumberOf(hr), automation::DescribeHResult(hr)}};
  return {std::move(text), {}};
}

// The texts of the level's matched values into the level's text array; the latest failure.
Failure Grouper::FillTexts(LevelPlan& plan, int32_t record) {
  String* texts = plan.texts->Data<String>();
  size_t k = 0;
  Variant holder;  // each value's text is taken before the next value is read
  Failure latest;
  for (int32_t field : plan.dataIndexes)
    texts[k++] = latest.Keep(ValueText(DataValue(record, field, holder)));
  for (int32_t field : plan.headerIndexes) texts[k++] = latest.Keep(ValueText(HeaderValue(field, holder)));
  return latest;
}

// The filled texts as one key (into the level's buffer, which keeps its storage from record
// to record): each text after its length, so that no two lists of texts give the same key.
void Grouper::FillTextsKey(LevelPlan& plan) {
  const String* texts = plan.texts->Data<String>();
  std::u16string& key = plan.textsKey;
  key.clear();
  for (size_t k = 0, n = plan.texts->ElementCount(); k < n; ++k) {
    size_t length = texts[k].Length();
    key += static_cast<char16_t>(length >> 16);
    key += static_cast<char16_t>(length & 0xFFFF);
    key += texts[k].View();
  }
}

// The group text of the filled texts.
Result<String> Grouper::GroupText(LevelPlan& plan) {
  if (plan.texts->ElementCount() == 0) return {String::EmptyString(), {}};
  SafeArray* array = plan.texts.get();
  Variant ref = Variant::Reference(VarType::Array | VarType::String, &array);
  String joined;
  HRESULT hr = Shared().SharedArray->JoinEx(ref, &joined);
  if (automation::Failed(hr)) return {std::move(joined), CorvidFailure(hr)};
  return {std::move(joined), {}};
}

Result<String> Grouper::KeyFor(const LevelPlan& plan, corvid::IFenCollection* coll, int32_t record) {
  const clsTemplateCell& r = *plan.record;
  if (r.DKeyIndex >= 0 && !r.IsKeyInTotal && r.DKeyIndex < static_cast<int32_t>(plan.dataIndexes.size())) {
    Variant holder;
    return KeyText(DataValue(record, plan.dataIndexes[r.DKeyIndex], holder));
  }
  // The arrival number: a whole number of at most 13 digits, so its text needs no double
  // formatting.
  Result<int32_t> count = CCount(coll);
  return {ArrivalKey(static_cast<int64_t>(count.value) + static_cast<int64_t>(KeyNumberOffset)),
          std::move(count.failure)};
}

Result<clsDataCell*> Grouper::NewDataCell(corvid::IFenCollection* coll, int32_t level, int32_t record,
                                          const String& groupText, const String& key) {
  ComPtr<clsDataCell> g = automation::MakeObject<clsDataCell>();
  Failure latest;
  latest.Keep(g->EnsureChildLevel(levels_[level].childOrder, corvid::corvidTextCompare));
  corvid::IFenCollection* totals = latest.Keep(g->EnsureTotalValues());
  for (size_t t = 0; t < levels_[level].totals.size(); ++t)
    latest.Keep(CAdd(totals, String::EmptyString(), Variant(static_cast<int16_t>(0))));
  SetPlaces(*g, levels_[level], record);
  g->KeyValue = key;
  latest.Keep(CAdd(coll, groupText, g->AsData()));
  return {g.Get(), std::move(latest)};  // the collection holds it
}

// The value of `field` in `record` as a total adds it, or nullptr when it is not numeric. Read
// once per record for every level's totals: a numeric text becomes the number it reads as,
// which Add treats as it treats the text (a running total is never Empty or a text).
const Variant* Grouper::Addend(int32_t record, int32_t field, const automation::Locale& locale) {
  if (field < 0) field = -1;
  size_t slot = static_cast<size_t>(field) + 1;
  if (slot >= addends_.size()) {
    addends_.resize(slot + 1);
    for (RecordAddend& moved : addends_) moved.record = kNoRecord;  // their pointers moved away
  }
  RecordAddend& a = addends_[slot];
  if (a.record == record && record != kNoRecord) return a.numeric ? a.value : nullptr;
  a.record = record;
  a.value = &DataValue(record, field, a.holder);
  if (a.value->Type() == VarType::String) {
    double number = 0;
    a.numeric = automation::Succeeded(automation::TextToNumber(a.value->Str().View(), &number, locale));
    a.parsed = Variant(number);
    a.value = &a.parsed;
  } else {
    a.numeric = automation::IsNumeric(*a.value, locale);
  }
  return a.numeric ? a.value : nullptr;
}

// Adds the record's values to the group's running totals. A total counts a record only when
// its level filed a new cell for it; the sum is normalised by adding 0 (Integer). Stops at the
// first failure.
Failure Grouper::AddTotals(GroupEntry& group, const LevelPlan& plan, int32_t record) {
  const automation::Locale& locale = automation::Locale::User();
  for (size_t t = 0; t < plan.totals.size(); ++t) {
    const clsTemplateFieldCell* total = plan.totals[t];
    int32_t level = total->TotalMostChildLevelIndex;
    if (level < 0 || level > deepest_ || !levelHasNewCell_[level]) continue;
    const Variant* v = Addend(record, total->ChildIndex, locale);
    if (!v) continue;
    static const Variant kZero(static_cast<int16_t>(0));
    Variant added;
    HRESULT hr = automation::Add(group.totals[t], *v, &added, locale);
    if (automation::Succeeded(hr))
      hr = automation::Add(added, kZero, &group.totals[t], locale);  // written on success only
    if (automation::Failed(hr)) return {automation::ErrorNumberOf(hr), automation::DescribeHResult(hr)};
  }
  return {};
}

Failure Grouper::WriteTotals() {
  Failure latest;
  for (GroupEntry* entry : entryOrder_)
    for (size_t t = 0; t < entry->totals.size(); ++t)
      latest.Keep(CPutData(entry->cell->TotalValues.Get(), static_cast<int32_t>(t), entry->totals[t]));
  return latest;
}

// The entry of a group cell, made on first use with the cell's totals.
Result<GroupEntry*> Grouper::EntryOf(clsDataCell* cell) {
  std::unique_ptr<GroupEntry>& entry = entries_[cell];
  if (entry) return {entry.get(), {}};
  entry = std::make_unique<GroupEntry>();
  entry->cell = cell;
  Failure latest;
  corvid::IFenCollection* totals = latest.Keep(cell->EnsureTotalValues());
  for (int32_t t = 0, count = latest.Keep(CCount(totals)); t < count; ++t)
    entry->totals.push_back(latest.Keep(CData(totals, t)));
  entryOrder_.push_back(entry.get());
  return {entry.get(), std::move(latest)};
}

// A record cell at the deepest level, under its key text.
Failure Grouper::AddRecordCell(corvid::IFenCollection* coll, int32_t record) {
  const LevelPlan& plan = levels_[deepest_];
  levelHasNewCell_[deepest_] = true;
  Result<String> key = KeyFor(plan, coll, record);
  ComPtr<clsDataCell> cell = automation::MakeObject<clsDataCell>();
  SetPlaces(*cell, plan, record);
  if (key.Failed()) return std::move(key.failure);
  return CAdd(coll, key.value, cell->AsData());
}

// The group of the record's group text in `coll`: the first equal one, or a new one.
Result<GroupEntry*> Grouper::FindOrFileGroup(corvid::IFenCollection* coll, int32_t level, int32_t record) {
  LevelPlan& plan = levels_[level];
  Result<String> groupText = GroupText(plan);
  if (groupText.Failed()) return {nullptr, std::move(groupText.failure)};
  Result<bool> found = CFind(coll, groupText.value);
  if (found.value) {
    levelHasNewCell_[level] = false;
    Failure latest;
    clsDataCell* cell = clsDataCell::From(latest.Keep(CData(coll)));
    if (!cell) return {nullptr, std::move(latest)};
    GroupEntry* entry = latest.Keep(EntryOf(cell));
    return {entry, std::move(latest)};
  }
  if (found.Failed()) return {nullptr, std::move(found.failure)};
  Result<String> key = KeyFor(plan, coll, record);
  if (key.Failed()) return {nullptr, std::move(key.failure)};
  Result<clsDataCell*> cell = NewDataCell(coll, level, record, groupText.value, key.value);
  levelHasNewCell_[level] = true;
  if (cell.Failed()) return {nullptr, std::move(cell.failure)};
  return EntryOf(cell.value);
}

// The record's group at `level`: found by its value texts when they were seen before here.
Result<GroupEntry*> Grouper::GroupFor(GroupsByTexts& groups, corvid::IFenCollection* coll, int32_t level,
                                      int32_t record) {
  LevelPlan& plan = levels_[level];
  Failure filled = FillTexts(plan, record);
  if (filled.Failed()) return {nullptr, std::move(filled)};
  FillTextsKey(plan);
  auto seen = groups.find(plan.textsKey);
  if (seen != groups.end()) {
    levelHasNewCell_[level] = false;
    return {seen->second, {}};
  }
  Result<GroupEntry*> group = FindOrFileGroup(coll, level, record);
  if (group.value) groups.emplace(plan.textsKey, group.value);
  return group;
}

Failure Grouper::AddRecord(GroupsByTexts& groups, corvid::IFenCollection* coll, int32_t level,
                           int32_t record) {
  if (level == deepest_) return AddRecordCell(coll, record);
  Result<GroupEntry*> group = GroupFor(groups, coll, level, record);
  if (!group.value || group.Failed()) return std::move(group.failure);
  Failure below = AddRecord(group.value->children, group.value->cell->ChildLevel.Get(), level + 1, record);
  if (below.Failed()) return below;
  return AddTotals(*group.value, levels_[level], record);
}

// Files every record of the run (or one pass with no record); stops at the first failure,
// returned, or after the record during which cancellation was asked for.
Failure FileRecords(Gannet& component, Grouper& grouper) {
  GannetState& st = component.State();
  if (st.FirstRecord > st.LastRecord || grouper.FieldTotal() == 0) {
    // One pass with no record: it files one cell per level and reads no value.
    Failure filed = grouper.AddRecord(st.DataCells.Get(), kNoRecord);
    if (filed.Ok()) component.GroupingProgressStep();
    return filed;
  }
  // Records between the fetch of a record's values, of their texts, and its filing.
  constexpr int32_t kValuesAhead = 32, kTextsAhead = 16;
  for (int32_t i = st.FirstRecord; i <= st.LastRecord; ++i) {
    if (i <= st.LastRecord - kValuesAhead) grouper.Prefetch(i + kValuesAhead, false);
    if (i <= st.LastRecord - kTextsAhead) grouper.Prefetch(i + kTextsAhead, true);
    Failure filed = grouper.AddRecord(st.DataCells.Get(), i);
    if (filed.Failed()) return filed;
    component.GroupingProgressStep();
    if (Shared().CancelRequested) return {};
  }
  return {};
}

}  // namespace

Status GroupData(Gannet& component, const SafeArray& data, const SafeArray* noTable) {
  GannetState& st = component.State();
  bool columns = (st.RunFlags & (ploverFlagNamesInFirstColumn | ploverFlagNamesInLastColumn)) != 0;
  if (Status matched = MatchFields(component, columns, data, noTable); matched.Failed()) return matched;
  Grouper grouper(component, data, noTable, columns);
  Result<bool> planned = grouper.Plan();
  if (!planned.value) return RecordFailure(planned.failure);
  bool oneLevel = grouper.Deepest() == 0;
  Failure latest;
  clsTemplateCell* top = latest.Keep(LevelRecord(component, 0));
  corvid::corvidOrderMethod order =
      oneLevel && top ? static_cast<corvid::corvidOrderMethod>(top->Ordered) : corvid::corvidSortedAsc;
  st.DataCells = latest.Keep(NewCollection(order, corvid::corvidTextCompare));
  if (latest.Failed()) return RecordFailure(latest);
  if (!Shared().SharedArray) {
    HRESULT hr = automation::CreateInstance(corvid::kClsidFenArray, &Shared().SharedArray);
    if (automation::Failed(hr)) return RecordFailure(CorvidFailure(hr));
  }
  st.RecordCount = std::max(1, st.LastRecord - st.FirstRecord + 1);
  Failure filed = FileRecords(component, grouper);
  filed.Keep(grouper.WriteTotals());  // also after a failure, as far as the grouping came
  if (filed.Failed()) return RecordFailure(filed);
  if (Shared().CancelRequested) SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
  return Status::OfLastError();
}

}  // namespace plover
