// The template check's description.
#include "engine/template/describe.h"

#include <string>

#include "automation/conversion.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/spreadsheet/session.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"

namespace plover {

namespace {

// Scans a template and turns the result into text for people or into its list of chained-report
// keys. Both public functions work on a copy of `files` and go through InspectScan, which runs
// TemplateScan, ends the session state and raises a failed scan's error. Describe then walks the
// level records the scan left in the component's state, so it has to follow a successful scan.
std::string Rows(int32_t first, int32_t count) {
  if (count <= 0) return "none";
  // Rows(5, 3) gives "5-7": the last row is 5 + 3 - 1.
  return count == 1 ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// Array rows count from 1 within their band, hence the - 1: with UpRow1 at 5 and TemplateArrayRow
// at 2, an up-band cell is on sheet row 6.
std::string CellName(const clsTemplateCell& level, const clsTemplateFieldCell& f) {
  int32_t row = (f.IsDown ? level.DownRow1 : level.UpRow1) + f.TemplateArrayRow - 1;
  return ColumnName(f.TemplateArrayCol) + std::to_string(row);
}

// The description leaves out what cannot be read: the failures of its reads are ignored.
std::string Items(const clsTemplateCell& level, corvid::IFenCollection* list, bool withNames) {
  std::string out;
  for (int32_t i = 0, n = CCount(list).Ignore(); i < n; ++i) {
    clsTemplateFieldCell* f = clsTemplateFieldCell::From(CData(list, i).Ignore());
    if (!f) continue;
    if (!out.empty()) out += ", ";
    if (withNames) out += CItem(list, i).Ignore().ToUtf8() + " ";
    out += "(" + CellName(level, *f) + ")";
  }
  return out.empty() ? "none" : out;
}

// An array gives its elements joined by commas, a single value its own text, and an empty value
// "none". A single value that has no text form shows as "?".
std::string RowList(const Variant& rows) {
  String text;
  const Variant& v = rows.Resolved();
  if (v.IsEmpty()) return "none";
  if (!v.IsArray()) return automation::Succeeded(automation::ToText(v, &text)) ? text.ToUtf8() : "?";
  std::string out;
  for (size_t i = 0; i < v.ArrayValue()->ElementCount(); ++i) {
    automation::ToText(v.ArrayValue()->ElementAt(i), &text);
    out += (i ? ", " : "") + text.ToUtf8();
  }
  return out;
}

std::string Describe(Gannet& component, const ploverFilesStruct& files) {
  GannetState& st = component.State();
  std::string out = "Template: sheet '" + files.TemplateSheetName.ToUtf8() + "' of " +
                    files.TemplateWorkbookFullName.ToUtf8() + "\n";
  out += "Level column: " + ColumnName(st.LevelColumn) + "\n";
  for (int32_t n = 0, count = CCount(st.TemplateLevels.Get()).Ignore(); n < count; ++n) {
    clsTemplateCell* r = LevelRecord(component, n).Ignore();
    if (!r) continue;
    out += "Level " + std::to_string(n) + ": up band rows " + Rows(r->UpRow1, BandRows(r->UpFormula)) +
           ", down band rows " + Rows(r->DownRow1, BandRows(r->DownFormula)) + "\n";
    out += "  fields: " + Items(*r, r->FieldsOnTemplate.Get(), true) + "\n";
    out += "  totals: " + Items(*r, r->TotalsOnTemplate.Get(), true) + "\n";
    out += "  counters: " + Items(*r, r->DefinedCounters.Get(), false) + "\n";
    out += "  global counters: " + Items(*r, r->DefinedGlobalCounters.Get(), false) + "\n";
    // An order other than these two leaves the text empty, and the key line then prints "none
    // (arrival order)" without the key name.
    std::string order = r->Ordered == corvid::corvidSortedAsc    ? "ascending"
                        : r->Ordered == corvid::corvidSortedDesc ? "descending"
                                                                 : "";
    out += "  key: " +
           (order.empty() ? std::string("none (arrival order)")
                          : r->DKeyName.ToUtf8() + (r->IsKeyInTotal ? " (a total), " : ", ") + order) +
           "\n";
    out += "  collapsed rows: up " + RowList(r->UpShowDetailRow) + "; down " + RowList(r->DownShowDetailRow) +
           "\n";
    if (!r->PageBreaks.IsEmpty()) out += "  page breaks (row, side): " + r->PageBreaks.ToUtf8() + "\n";
  }
  out += "Next report keys: " +
         (st.NextReportKeys.IsEmpty() ? std::string("none") : st.NextReportKeys.ToUtf8()) + "\n";
  // Only a negative number means that the template sets no flags; 0 is printed as a number.
  out += "Flags: " +
         (st.TemplateFlags < 0 ? std::string("none (the run's own flags apply)")
                               : std::to_string(st.TemplateFlags)) +
         "\n";
  return out;
}

// Scans the template named by `files` for a tool; false with the scan's error raised into `hr`.
// With `closeOpened`, the workbooks the scan's own session opened are closed unsaved: the scan
// opens collapsed rows, and a run that follows opens the template again as it is on file.
bool InspectScan(Gannet& component, ploverFilesStruct& files, HRESULT& hr, bool closeOpened = false) {
  GannetState& st = component.State();
  SharedState& s = Shared();
  const bool sessionBefore = s.SessionActive;
  String list;
  // Page breaks are added to the component's own flags for this scan, whether or not those flags
  // ask for them.
  st.RunFlags = st.Flags | ploverFlagPageBreaks;
  Status scanned = TemplateScan(component, files, list);
  // Closes workbooks only when this scan started the session; one that was active before keeps its
  // workbooks. `list` names those to leave open.
  if (closeOpened && !sessionBefore && s.SessionActive) {
    CloseOtherWorkbooks(s.SessionApplication, list);
  }
  // Done before the outcome is tested, so a failed scan does not leave the session marked active
  // either.
  s.SessionActive = false;
  if (scanned.Ok()) return true;
  // The cells and the source have to be in the record before RaiseLastError, which builds the
  // error from it and then clears it.
  if (!st.ScanErrorCells.IsEmpty())
    s.LastErrDescription = s.LastErrDescription + String(u"\r\n\tcells: ") + st.ScanErrorCells;
  s.LastErrSource = String(u"TemplateCheck");
  hr = RaiseLastError();
  return false;
}

}  // namespace

HRESULT DescribeTemplateOf(Gannet& component, const ploverFilesStruct& files, String* report) {
  ploverFilesStruct copy = files;
  HRESULT hr = automation::S_OK;
  // On a failed scan `report` is left untouched and the caller gets the HRESULT of the raised
  // error.
  if (!InspectScan(component, copy, hr)) return hr;
  *report = String::FromUtf8(Describe(component, copy));
  return automation::S_OK;
}

HRESULT ChainedKeysOf(Gannet& component, const ploverFilesStruct& files, String* keys) {
  ploverFilesStruct copy = files;
  HRESULT hr = automation::S_OK;
  if (!InspectScan(component, copy, hr, true)) return hr;
  *keys = component.State().NextReportKeys;
  component.State().TemplateScanned = false;  // the next run scans its own template again
  return automation::S_OK;
}

}  // namespace plover
