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

// Turns the marked cells of a template's bands into field records and ties those records to
// positions in the data. ReadFieldCells parses one level and looks up its totals in the level
// below, so deeper levels must be read first. MatchFields later links the recorded names to the
// data, also from the deepest level up, and ReadFields gathers the field names into one sorted
// list. The lists keep a current item: CData or CIndex without an index reads what the last
// successful CFind on that list found.
const String kBlank(u" ");
const String kComma(u",");

// Only the letters A to Z of `a` are folded, so `word` must be given in lower case: "Asc" equals
// u"asc", but no text equals u"Asc".
bool SameWord(const String& a, const char16_t* word) {
  std::u16string_view x = a.View(), y = word;
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char16_t c = x[i] >= u'A' && x[i] <= u'Z' ? static_cast<char16_t>(x[i] + 32) : x[i];
    if (c != y[i]) return false;
  }
  return true;
}

String OptionOf(const String& field, Failure& latest) {
  return latest.Keep(Trim(latest.Keep(RightOf(field, kComma)), kBlank));
}
String BeforeLastComma(const String& field, Failure& latest) {
  return latest.Keep(LeftOf(field, kComma, true));
}

String CellText(const SafeArray& block, int32_t r, int32_t c) {
  Variant v;
  block.Get({r, c}, &v);
  String text;
  automation::ToText(v, &text);
  return text;
}

// What one cell's text says before it is filed. An empty `child` marks a plain field, a filled one
// a total, and RecordBand chooses the list by that.
struct FieldCell {
  String field;
  int32_t order = corvid::corvidUnsorted;
  String child;
  bool totalOfTotal = false;
  // The level of the plain field at the bottom of a chain of totals; -1 for a cell that is no
  // total.
  int32_t mostChildLevel = -1;
};

// Reads the options of a "#" cell's field text; `next` is the record of the level below.
FieldCell ParseDataField(String field, clsTemplateCell* next, int32_t level, Failure& latest) {
  FieldCell f;
  String option = OptionOf(field, latest);
  // The sort option stands last, so it is taken off before "sum" is looked for: "Amount, sum,
  // desc" gives descending order, then field "Amount, sum" and option "sum".
  if (SameWord(option, u"asc") || SameWord(option, u"desc")) {
    f.order = SameWord(option, u"asc") ? corvid::corvidSortedAsc : corvid::corvidSortedDesc;
    field = BeforeLastComma(field, latest);
    option = OptionOf(field, latest);
  }
  // The name keeps its ", sum", and a total one level up refers to it in that form: "Amount, sum,
  // sum" looks for a child called "Amount, sum" and so becomes a total of a total.
  f.field = field;
  // The deepest level has no level below to add up, so there a "sum" stays part of a plain field's
  // name.
  if (!next || !SameWord(option, u"sum")) return f;
  String name = BeforeLastComma(field, latest);
  // Plain fields are tried before totals. A name found in neither leaves `child` empty, and the
  // cell is filed as a plain field under its full text.
  if (latest.Keep(CFind(next->FieldsOnTemplate.Get(), name))) {
    f.child = name;
    f.mostChildLevel = level + 1;
  } else if (latest.Keep(CFind(next->TotalsOnTemplate.Get(), name))) {
    f.totalOfTotal = true;
    f.child = name;
    // The level is handed up unchanged: for a field on level 3, its total on level 2 holds 3, and
    // the total of that total on level 1 holds 3 too.
    if (auto* total = clsTemplateFieldCell::From(latest.Keep(CData(next->TotalsOnTemplate.Get()))))
      f.mostChildLevel = total->TotalMostChildLevelIndex;
  }
  return f;
}

// The field cells of one band into the level's lists; the latest failure, at which it stops.
Failure RecordBand(clsTemplateCell& record, clsTemplateCell* next, int32_t level, const Variant& blockValue,
                   bool isDown) {
  int32_t rows = BandRows(blockValue);
  // The array is touched only after BandRows has reported rows; a band without rows is a success
  // with nothing to file.
  if (rows == 0) return {};
  Failure latest;
  const SafeArray& block = *blockValue.Resolved().ArrayValue();
  int32_t columns = block.UpperBound(2);
  for (int32_t r = 1; r <= rows; ++r) {
    for (int32_t c = 1; c <= columns; ++c) {
      String text = latest.Keep(Trim(CellText(block, r, c), kBlank));
      // Cells that start with neither mark are ordinary template content. A "$" word other than
      // the two counters is parsed but filed in no list.
      if (text.IsEmpty() || (text[0] != u'#' && text[0] != u'$')) continue;
      bool data = text[0] == u'#';
      String field = latest.Keep(Trim(text.Substr(1), kBlank));
      FieldCell f;
      if (data)
        f = ParseDataField(field, next, level, latest);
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
        latest.Keep(CAdd(record.TotalsOnTemplate.Get(), f.field, cell->AsData()));
      } else if (data) {
        latest.Keep(CAdd(record.FieldsOnTemplate.Get(), f.field, cell->AsData()));
      } else if (SameWord(field, u"counter")) {
        latest.Keep(CAdd(record.DefinedCounters.Get(), String::EmptyString(), cell->AsData()));
      } else if (SameWord(field, u"globalcounter")) {
        latest.Keep(CAdd(record.DefinedGlobalCounters.Get(), String::EmptyString(), cell->AsData()));
      }
      // Leaves before a cell whose parsing or filing failed can become the level's key.
      if (latest.Failed()) return latest;
      // The first cell with a sort option, row by row, becomes the key, and later ones do not
      // replace it. The 0 only marks the key as taken; MatchLevel puts the real index in its
      // place.
      if (f.order != corvid::corvidUnsorted && record.DKeyIndex < 0) {
        record.DKeyName = f.field;
        record.DKeyIndex = 0;
        record.IsKeyInTotal = !f.child.IsEmpty();
        record.Ordered = f.order;
      }
    }
  }
  return latest;
}

// Names of one dimension of an array, with the index where each stands.
// Stops at a name that cannot be filed, with its failure.
ComPtr<corvid::IFenCollection> NamesOf(const SafeArray& a, bool recordsAsColumns, int32_t namesIndex,
                                       Failure& latest) {
  ComPtr<corvid::IFenCollection> names =
      latest.Keep(NewCollection(corvid::corvidSortedAsc, corvid::corvidTextCompare));
  if (!names) return names;
  // Dimensions count from 1. With records as columns the names run along dimension 1 at column
  // namesIndex, otherwise along dimension 2 at row namesIndex.
  uint32_t otherDim = recordsAsColumns ? 1 : 2;
  for (int32_t j = a.LowerBound(otherDim); j <= a.UpperBound(otherDim); ++j) {
    Variant cell;
    if (recordsAsColumns)
      a.Get({j, namesIndex}, &cell);
    else
      a.Get({namesIndex, j}, &cell);
    String name = latest.Keep(CleanDataName(cell));
    Failure filed = CAdd(names.Get(), name, Variant(j));
    if (filed.Failed()) {
      latest.Keep(std::move(filed));
      break;
    }
  }
  return names;
}

// Reads the current item, so it must follow a successful CFind on the same list. Gives -1 when the
// stored index cannot be read.
int32_t FoundIndex(corvid::IFenCollection* names, Failure& latest) {
  return XlInt(latest.Keep(CData(names)), -1);
}

// The level's matched lists; the latest failure goes to `latest`, and a failure ends each walk.
void MatchLevel(clsTemplateCell& r, clsTemplateCell* next, corvid::IFenCollection* dataNames,
                corvid::IFenCollection* noTableNames, Failure& latest) {
  // The matched lists are rebuilt from nothing, so matching the same template records again does
  // not add to the earlier result.
  latest.Keep(CClear(r.DFields.Get()));
  latest.Keep(CClear(r.HFields.Get()));
  latest.Keep(CClear(r.DTotals.Get()));
  int32_t fields = latest.Keep(CCount(r.FieldsOnTemplate.Get()));
  for (int32_t i = 0; i < fields && latest.Ok(); ++i) {
    String item = latest.Keep(CItem(r.FieldsOnTemplate.Get(), i));
    Variant data = latest.Keep(CData(r.FieldsOnTemplate.Get(), i));
    clsTemplateFieldCell* cell = clsTemplateFieldCell::From(data);
    if (!cell) continue;
    // The data's names win over the header's when both have the field. A field in neither stays
    // out of both matched lists.
    if (dataNames && latest.Keep(CFind(dataNames, item))) {
      cell->DataArrayIndex = FoundIndex(dataNames, latest);
      latest.Keep(CAdd(r.DFields.Get(), item, data));
    } else if (noTableNames && latest.Keep(CFind(noTableNames, item))) {
      cell->DataArrayIndex = FoundIndex(noTableNames, latest);
      latest.Keep(CAdd(r.HFields.Get(), item, data));
    }
  }
  // Totals are looked up in the matched lists of the level below, which must therefore have been
  // through this function already.
  if (next) {
    int32_t totals = latest.Keep(CCount(r.TotalsOnTemplate.Get()));
    for (int32_t i = 0; i < totals && latest.Ok(); ++i) {
      String item = latest.Keep(CItem(r.TotalsOnTemplate.Get(), i));
      Variant data = latest.Keep(CData(r.TotalsOnTemplate.Get(), i));
      clsTemplateFieldCell* t = clsTemplateFieldCell::From(data);
      if (!t) continue;
      corvid::IFenCollection* below = t->IsTotalOfTotal ? next->DTotals.Get() : next->DFields.Get();
      // A total whose child was not matched is left out as well, and with it the totals built on
      // it further up.
      if (!latest.Keep(CFind(below, t->Child))) continue;
      clsTemplateFieldCell* found = clsTemplateFieldCell::From(latest.Keep(CData(below)));
      if (!found) continue;
      // A total of a total takes over its child's index, so the chain always ends at the plain
      // field: with that field at data index 4, its total and the total of that total both hold 4.
      t->ChildIndex = t->IsTotalOfTotal ? found->ChildIndex : found->DataArrayIndex;
      latest.Keep(CAdd(r.DTotals.Get(), item, data));
    }
  }
  corvid::IFenCollection* keyList = r.IsKeyInTotal ? r.DTotals.Get() : r.DFields.Get();
  // From here DKeyIndex is the key's position in the matched list, not in the data; -1 means no
  // key or a key the data lacks. It has to come after both lists are filled.
  r.DKeyIndex =
      !r.DKeyName.IsEmpty() && latest.Keep(CFind(keyList, r.DKeyName)) ? latest.Keep(CIndex(keyList)) : -1;
}

}  // namespace

// The left end loses the "#" mark so that the name compares equal to a template field, which is
// stored without it. The right end loses blanks only, so a "#" that ends a name stays.
Result<String> CleanDataName(const Variant& cell) {
  String text;
  automation::ToText(cell, &text);
  Failure latest;
  String right = latest.Keep(Trim(text, kBlank, corvid::corvidTrimR));
  String name = latest.Keep(Trim(right, String(u" #"), corvid::corvidTrimL));
  return {std::move(name), std::move(latest)};
}

Status ReadFieldCells(Gannet& component, int32_t level, int32_t scanFlags) {
  GannetState& st = component.State();
  Failure latest;
  int32_t deepest = latest.Keep(CCount(st.TemplateLevels.Get())) - 1;
  clsTemplateCell* record = latest.Keep(LevelRecord(component, level));
  clsTemplateCell* next = level < deepest ? latest.Keep(LevelRecord(component, level + 1)) : nullptr;
  if (!record) return RecordFailure(latest);
  // Adds up the up bands from this level down, so the level below must have its count already: up
  // bands of 1, 2 and 3 rows on levels 0 to 2 give 6, 5 and 3.
  record->UpCopyRowsCount = BandRows(record->UpFormula) + (next ? next->UpCopyRowsCount : 0);
  // With inserted rows, the down band of the level just above the deepest counts too, and reaches
  // the levels above through their sums.
  if (level == deepest - 1 && (scanFlags & ploverFlagInsertRows))
    record->UpCopyRowsCount += BandRows(record->DownFormula);
  latest.Keep(RecordBand(*record, next, level, record->UpFormula, false));
  if (latest.Ok()) latest.Keep(RecordBand(*record, next, level, record->DownFormula, true));
  return RecordFailure(latest);
}

Status MatchFields(Gannet& component, bool recordsAsColumns, const SafeArray& data,
                   const SafeArray* noTable) {
  GannetState& st = component.State();
  Failure latest;
  ComPtr<corvid::IFenCollection> dataNames, noTableNames;
  // Without records the names stay null, and MatchLevel then matches nothing against the data.
  if (st.FirstRecord <= st.LastRecord) dataNames = NamesOf(data, recordsAsColumns, st.NamesIndex, latest);
  if (noTable && st.HeaderLast != -1)
    noTableNames = NamesOf(*noTable, recordsAsColumns, st.HeaderNamesIndex, latest);
  int32_t deepest = latest.Keep(CCount(st.TemplateLevels.Get())) - 1;
  // Deepest level first, because each level's totals need the finished matches of the level below.
  // An empty template gives deepest = -1 and no pass.
  for (int32_t n = deepest; n >= 0 && latest.Ok(); --n) {
    clsTemplateCell* r = latest.Keep(LevelRecord(component, n));
    if (!r) continue;
    clsTemplateCell* next = n < deepest ? latest.Keep(LevelRecord(component, n + 1)) : nullptr;
    MatchLevel(*r, next, dataNames.Get(), noTableNames.Get(), latest);
  }
  return RecordFailure(latest);
}

HRESULT ReadFields(Gannet& component, const ploverFilesStruct& files, IDispatch** fields) {
  *fields = nullptr;
  GannetState& st = component.State();
  ploverFilesStruct copy = files;
  SharedState& s = Shared();
  ComPtr<corvid::IFenCollection> names;
  // An earlier scan is reused only when the flag asks for a single scan and one has been made.
  if (!((st.Flags & ploverFlagTemplateScanOnce) && st.TemplateScanned)) {
    String list;
    TemplateScan(component, copy, list).GoOn();  // tested below with the names' failures
  }
  if (!LastFailed()) {
    Failure latest;
    names = latest.Keep(NewCollection(
        static_cast<corvid::corvidOrderMethod>(corvid::corvidSortedAsc | corvid::corvidUnrepeat),
        corvid::corvidTextCompare));
    int32_t levels = latest.Keep(CCount(st.TemplateLevels.Get()));
    for (int32_t n = 0; n < levels && names && latest.Ok(); ++n) {
      clsTemplateCell* r = latest.Keep(LevelRecord(component, n));
      int32_t count = r ? latest.Keep(CCount(r->FieldsOnTemplate.Get())) : 0;
      for (int32_t i = 0; i < count && latest.Ok(); ++i) {
        String item = latest.Keep(CItem(r->FieldsOnTemplate.Get(), i));
        // The number stored is the first level that has the name: "Id" on levels 0 and 2 is listed
        // with 0.
        CAdd(names.Get(), item, Variant(n)).Ignore();  // a repeated name is skipped
      }
    }
    RecordFailure(latest).GoOn();  // tested below
  }
  if (!LastFailed() && names) {
    s.SessionActive = false;
    // QueryInterface takes a reference for the caller, which outlives the one `names` gives up on
    // return.
    return names->QueryInterface(IDispatch::kIID, reinterpret_cast<void**>(fields));
  }
  s.LastErrSource = String(u"Fields");
  // The application is shown before its reference is dropped, so that a failure does not leave it
  // hidden from the user.
  if (s.SessionApplication) ShowApplication(s.SessionApplication);
  s.SessionApplication.Reset();
  s.SessionActive = false;
  return RaiseLastError();
}

}  // namespace plover
