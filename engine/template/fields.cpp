// Field cells, level keys, matching, and the Fields property.
#include "engine/template/fields.h"

#include "automation/conversion.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/spreadsheet/session.h"
#include "engine/spreadsheet/xl.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"
#include "engine/text.h"

namespace plover {

using automation::SafeArray;
using automation::VarType;

namespace {

const String kBlank(u" ");
const String kComma(u",");

bool SameWord(const String& a, const char16_t* word) {
  std::u16string_view x = a.View(), y = word;
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char16_t c = x[i] >= u'A' && x[i] <= u'Z' ? static_cast<char16_t>(x[i] + 32) : x[i];
    if (c != y[i]) return false;
  }
  return true;
}

String OptionOf(const String& field) { return Trim(RightOf(field, kComma), kBlank); }
String BeforeLastComma(const String& field) { return LeftOf(field, kComma, true); }

String CellText(const SafeArray& block, int32_t r, int32_t c) {
  Variant v;
  block.Get({r, c}, &v);
  String text;
  automation::ToText(v, &text);
  return text;
}

struct FieldCell {
  String field;
  int32_t order = corvid::corvidUnsorted;
  String child;
  bool totalOfTotal = false;
  int32_t mostChildLevel = -1;
};

// Reads the options of a "#" cell's field text; `next` is the record of the level below.
FieldCell ParseDataField(String field, clsTemplateCell* next, int32_t level) {
  FieldCell f;
  String option = OptionOf(field);
  if (SameWord(option, u"asc") || SameWord(option, u"desc")) {
    f.order = SameWord(option, u"asc") ? corvid::corvidSortedAsc : corvid::corvidSortedDesc;
    field = BeforeLastComma(field);
    option = OptionOf(field);
  }
  f.field = field;
  if (!next || !SameWord(option, u"sum")) return f;
  String name = BeforeLastComma(field);
  if (CFind(next->FieldsOnTemplate.Get(), name)) {
    f.child = name;
    f.mostChildLevel = level + 1;
  } else if (CFind(next->TotalsOnTemplate.Get(), name)) {
    f.totalOfTotal = true;
    f.child = name;
    if (auto* total = clsTemplateFieldCell::From(CData(next->TotalsOnTemplate.Get())))
      f.mostChildLevel = total->TotalMostChildLevelIndex;
  }
  return f;
}

void RecordBand(clsTemplateCell& record, clsTemplateCell* next, int32_t level, const Variant& blockValue,
                bool isDown) {
  int32_t rows = BandRows(blockValue);
  if (rows == 0) return;
  const SafeArray& block = *blockValue.Resolved().ArrayValue();
  int32_t columns = block.UpperBound(2);
  for (int32_t r = 1; r <= rows; ++r) {
    for (int32_t c = 1; c <= columns; ++c) {
      String text = Trim(CellText(block, r, c), kBlank);
      if (text.IsEmpty() || (text[0] != u'#' && text[0] != u'$')) continue;
      bool data = text[0] == u'#';
      String field = Trim(text.Substr(1), kBlank);
      FieldCell f;
      if (data)
        f = ParseDataField(field, next, level);
      else
        f.field = field;
      ComPtr<clsTemplateFieldCell> cell = automation::MakeObject<clsTemplateFieldCell>();
      cell->IsDown = isDown;
      cell->TemplateArrayRow = r;
      cell->TemplateArrayCol = c;
      if (!f.child.IsEmpty()) {
        cell->Child = f.child;
        cell->IsTotalOfTotal = f.totalOfTotal;
        cell->TotalMostChildLevelIndex = f.mostChildLevel;
        CAdd(record.TotalsOnTemplate.Get(), f.field, cell->AsData());
      } else if (data) {
        CAdd(record.FieldsOnTemplate.Get(), f.field, cell->AsData());
      } else if (SameWord(field, u"counter")) {
        CAdd(record.DefinedCounters.Get(), String::EmptyString(), cell->AsData());
      } else if (SameWord(field, u"globalcounter")) {
        CAdd(record.DefinedGlobalCounters.Get(), String::EmptyString(), cell->AsData());
      }
      if (HasPending()) return;
      if (f.order != corvid::corvidUnsorted && record.DKeyIndex < 0) {
        record.DKeyName = f.field;
        record.DKeyIndex = 0;
        record.IsKeyInTotal = !f.child.IsEmpty();
        record.Ordered = f.order;
      }
    }
  }
}

// Names of one dimension of an array, with the index where each stands.
ComPtr<corvid::IFenCollection> NamesOf(const SafeArray& a, bool recordsAsColumns, int32_t namesIndex) {
  ComPtr<corvid::IFenCollection> names = NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare);
  if (!names) return names;
  uint32_t otherDim = recordsAsColumns ? 1 : 2;
  for (int32_t j = a.LowerBound(otherDim); j <= a.UpperBound(otherDim); ++j) {
    Variant cell;
    if (recordsAsColumns)
      a.Get({j, namesIndex}, &cell);
    else
      a.Get({namesIndex, j}, &cell);
    if (!CAdd(names.Get(), CleanDataName(cell), Variant(j))) break;
  }
  return names;
}

int32_t FoundIndex(corvid::IFenCollection* names) { return XlInt(CData(names), -1); }

void MatchLevel(clsTemplateCell& r, clsTemplateCell* next, corvid::IFenCollection* dataNames,
                corvid::IFenCollection* noTableNames) {
  CClear(r.DFields.Get());
  CClear(r.HFields.Get());
  CClear(r.DTotals.Get());
  int32_t fields = CCount(r.FieldsOnTemplate.Get());
  for (int32_t i = 0; i < fields && !HasPending(); ++i) {
    String item = CItem(r.FieldsOnTemplate.Get(), i);
    Variant data = CData(r.FieldsOnTemplate.Get(), i);
    clsTemplateFieldCell* cell = clsTemplateFieldCell::From(data);
    if (!cell) continue;
    if (dataNames && CFind(dataNames, item)) {
      cell->DataArrayIndex = FoundIndex(dataNames);
      CAdd(r.DFields.Get(), item, data);
    } else if (noTableNames && CFind(noTableNames, item)) {
      cell->DataArrayIndex = FoundIndex(noTableNames);
      CAdd(r.HFields.Get(), item, data);
    }
  }
  if (next) {
    int32_t totals = CCount(r.TotalsOnTemplate.Get());
    for (int32_t i = 0; i < totals && !HasPending(); ++i) {
      String item = CItem(r.TotalsOnTemplate.Get(), i);
      Variant data = CData(r.TotalsOnTemplate.Get(), i);
      clsTemplateFieldCell* t = clsTemplateFieldCell::From(data);
      if (!t) continue;
      corvid::IFenCollection* below = t->IsTotalOfTotal ? next->DTotals.Get() : next->DFields.Get();
      if (!CFind(below, t->Child)) continue;
      clsTemplateFieldCell* found = clsTemplateFieldCell::From(CData(below));
      if (!found) continue;
      t->ChildIndex = t->IsTotalOfTotal ? found->ChildIndex : found->DataArrayIndex;
      CAdd(r.DTotals.Get(), item, data);
    }
  }
  corvid::IFenCollection* keyList = r.IsKeyInTotal ? r.DTotals.Get() : r.DFields.Get();
  r.DKeyIndex = !r.DKeyName.IsEmpty() && CFind(keyList, r.DKeyName) ? CIndex(keyList) : -1;
}

}  // namespace

String CleanDataName(const Variant& cell) {
  String text;
  automation::ToText(cell, &text);
  return Trim(Trim(text, kBlank, corvid::corvidTrimR), String(u" #"), corvid::corvidTrimL);
}

Status ReadFieldCells(Gannet& component, int32_t level, int32_t scanFlags) {
  GannetState& st = component.State();
  int32_t deepest = CCount(st.TemplateLevels.Get()) - 1;
  clsTemplateCell* record = LevelRecord(component, level);
  clsTemplateCell* next = level < deepest ? LevelRecord(component, level + 1) : nullptr;
  if (!record) return CommittedStatus();
  record->UpCopyRowsCount = BandRows(record->UpFormula) + (next ? next->UpCopyRowsCount : 0);
  if (level == deepest - 1 && (scanFlags & ploverFlagInsertRows))
    record->UpCopyRowsCount += BandRows(record->DownFormula);
  RecordBand(*record, next, level, record->UpFormula, false);
  if (!HasPending()) RecordBand(*record, next, level, record->DownFormula, true);
  return CommittedStatus();
}

void MatchFields(Gannet& component, bool recordsAsColumns, const SafeArray& data, const SafeArray* noTable) {
  GannetState& st = component.State();
  ComPtr<corvid::IFenCollection> dataNames, noTableNames;
  if (st.FirstRecord <= st.LastRecord) dataNames = NamesOf(data, recordsAsColumns, st.NamesIndex);
  if (noTable && st.HeaderLast != -1) noTableNames = NamesOf(*noTable, recordsAsColumns, st.HeaderNamesIndex);
  int32_t deepest = CCount(st.TemplateLevels.Get()) - 1;
  for (int32_t n = deepest; n >= 0 && !HasPending(); --n) {
    clsTemplateCell* r = LevelRecord(component, n);
    if (!r) continue;
    MatchLevel(*r, n < deepest ? LevelRecord(component, n + 1) : nullptr, dataNames.Get(),
               noTableNames.Get());
  }
  CommitPending();
}

HRESULT ReadFields(Gannet& component, const ploverFilesStruct& files, IDispatch** fields) {
  *fields = nullptr;
  GannetState& st = component.State();
  ploverFilesStruct copy = files;
  SharedState& s = Shared();
  ComPtr<corvid::IFenCollection> names;
  if (!((st.Flags & ploverFlagTemplateScanOnce) && st.TemplateScanned)) {
    String list;
    TemplateScan(component, copy, list).GoOn();  // tested below with the names' failures
  }
  if (!LastFailed()) {
    names = NewCollection(
        static_cast<corvid::corvidOrderMethod>(corvid::corvidSortedAsc | corvid::corvidUnrepeat),
        corvid::corvidTextCompare);
    int32_t levels = CCount(st.TemplateLevels.Get());
    for (int32_t n = 0; n < levels && names && !HasPending(); ++n) {
      clsTemplateCell* r = LevelRecord(component, n);
      int32_t count = r ? CCount(r->FieldsOnTemplate.Get()) : 0;
      for (int32_t i = 0; i < count && !HasPending(); ++i) {
        String item = CItem(r->FieldsOnTemplate.Get(), i);
        if (!CAdd(names.Get(), item, Variant(n))) ClearPending();  // a repeated name is skipped
      }
    }
    CommitPending();
  }
  if (!LastFailed() && names) {
    s.SessionActive = false;
    return names->QueryInterface(IDispatch::kIID, reinterpret_cast<void**>(fields));
  }
  CommitPending();
  s.LastErrSource = String(u"Fields");
  if (s.SessionApplication) ShowApplication(s.SessionApplication);
  s.SessionApplication.Reset();
  s.SessionActive = false;
  return RaiseLastError();
}

}  // namespace plover
