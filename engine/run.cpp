// The report run behind CreateReport: checks, scan, grouping, report sheet, output, page
// breaks, chained reports, finishing, and the error exit.
#include "engine/run.h"

#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/grouping/grouping.h"
#include "engine/output/output.h"
#include "engine/output/report_writer.h"
#include "engine/output/sheet_ranges.h"
#include "engine/report_sheet.h"
#include "engine/spreadsheet/xl.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"
#include "engine/text.h"

namespace plover {

using automation::SafeArray;

namespace {

// A missing and an empty variant both count as not given; Prepare then leaves noTableArray_ null
// and the run goes on without header data.
bool Given(const Variant& v) {
  const Variant& r = v.Resolved();
  return !r.IsMissing() && !r.IsEmpty();
}

// The two-dimensional array a variant holds, or nullptr (with 10004 recorded).
const SafeArray* CheckedArray(const Variant& v) {
  SharedState& s = Shared();
  int32_t dims = 0;
  // Without the shared array helper the check fails like a failed GetDim, so the caller gets the
  // same data error instead of a call through a null pointer.
  HRESULT hr = s.SharedArray ? s.SharedArray->GetDim(v, &dims) : automation::E_POINTER;
  const SafeArray* a = v.HeldArray();
  if (automation::Failed(hr) || dims != 2 || !a) {
    automation::ClearErrorInfo();
    SetLastError(ploverErrCheckData, String(u"Check your data."));
    return nullptr;
  }
  return a;
}

// Derives the record range and the names line from the array bounds. With names first, bounds 1 to
// 10 give records 2 to 10 and names at 1; with names last they give records 1 to 9 and names at
// 10.
void SetLayout(GannetState& st, const SafeArray& data, const SafeArray* noTable) {
  int32_t f = st.RunFlags;
  bool last = (f & ploverFlagNamesInLastColumn) || (f & ploverFlagNamesInLastRow);
  // The last-column flag wins over the last-row flag, and that one over the first-column flag.
  // With none of the three set, the names are in the first row and the records run along dimension
  // 1.
  bool columns = (f & ploverFlagNamesInLastColumn) ||
                 (!(f & ploverFlagNamesInLastRow) && (f & ploverFlagNamesInFirstColumn));
  uint32_t dim = columns ? 2 : 1;
  int32_t l = data.LowerBound(dim), u = data.UpperBound(dim);
  st.FirstRecord = last ? l : l + 1;
  st.LastRecord = last ? u - 1 : u;
  st.NamesIndex = last ? u : l;
  if (!noTable) return;
  int32_t l2 = noTable->LowerBound(dim), u2 = noTable->UpperBound(dim);
  // Names and values of the header data sit at opposite ends of the dimension, so the flag that
  // moves the names to the end moves the values to the start.
  st.HeaderNamesIndex = last ? u2 : l2;
  st.HeaderValuesIndex = last ? l2 : u2;
  // Bounds 0 to 1 give 0 and bounds 0 to 3 give 2. An empty dimension, whose upper bound is one
  // below the lower, gives -2, the value Prepare refuses.
  st.HeaderLast = u2 - l2 - 1;
}

// The fields of a level the data matched; a level that cannot be read matched none.
int32_t MatchedFieldCount(Gannet& component, int32_t level) {
  clsTemplateCell* r = LevelRecord(component, level).Ignore();
  return r ? CCount(r->DFields.Get()).Ignore() + CCount(r->HFields.Get()).Ignore() : 0;
}

// The template's collapsed rows collapsed again, as the scan found them; a row that cannot be
// collapsed stays open (its failures are ignored).
void CollapseTemplateAgain(Gannet& component, const LateBound& templateSheet) {
  int32_t deepest = CCount(component.State().TemplateLevels.Get()).Ignore() - 1;
  for (int32_t n = deepest; n >= 0; --n) {
    clsTemplateCell* r = LevelRecord(component, n).Ignore();
    if (!r) continue;
    // `rows` holds an array of row numbers, a single number or nothing. The numbers count from 1
    // within the block that starts at row1: with row1 = 10, a 3 means sheet row 12, and a 0 is
    // skipped.
    auto collapse = [&](int32_t row1, const Variant& rows) {
      const Variant& v = rows.Resolved();
      std::vector<int32_t> list;
      if (v.IsArray())
        for (size_t i = 0; i < v.ArrayValue()->ElementCount(); ++i)
          list.push_back(XlInt(v.ArrayValue()->ElementAt(i)));
      else if (!v.IsEmpty())
        list.push_back(XlInt(v));
      for (int32_t k : list)
        if (k != 0) XlPut(SheetRow(templateSheet, row1 + k - 1).Ignore(), u"ShowDetail", false).Ignore();
    };
    collapse(r->UpRow1, r->UpShowDetailRow);
    collapse(r->DownRow1, r->DownShowDetailRow);
  }
}

// Every global counter from 0 again; a counter that cannot be read is left out.
void ResetGlobalCounters(Gannet& component) {
  // Output calls this before the first level is written, so numbering does not carry over from an
  // earlier run when the scanned template is reused.
  int32_t levels = CCount(component.State().TemplateLevels.Get()).Ignore();
  for (int32_t n = 0; n < levels; ++n) {
    clsTemplateCell* r = LevelRecord(component, n).Ignore();
    for (int32_t i = 0, c = r ? CCount(r->DefinedGlobalCounters.Get()).Ignore() : 0; i < c; ++i)
      if (auto* f = clsTemplateFieldCell::From(CData(r->DefinedGlobalCounters.Get(), i).Ignore()))
        f->DataArrayIndex = 0;
  }
}

void RaiseChainedReports(Gannet& component) {
  // A copy: a chained run on the same component replaces NextReportKeys while we walk them.
  const String list = component.State().NextReportKeys;
  std::u16string_view keys = list.View();
  if (keys.empty()) return;
  // Walks the comma-separated keys and trims blanks around them: "A, B" raises the event for "A"
  // and then for "B". A trailing comma yields one more event with an empty key.
  for (size_t start = 0;;) {
    size_t comma = keys.find(u',', start);
    String key =
        Trim(String(keys.substr(start, comma == keys.npos ? keys.npos : comma - start)), String(u" "))
            .Ignore();
    SharedState& s = Shared();
    // Counted up just for the time of the event, because StartsAsChainedRunOnly compares this
    // count with the run depth to tell a chained run from one started elsewhere.
    s.ChainHandlers += 1;
    component.RaiseCreateNextReport(key);
    s.ChainHandlers -= 1;
    // A chained run that failed returns S_OK to its caller and leaves its error in the record, so
    // the record has to be tested here to stop the remaining keys.
    if (LastFailed() || Shared().CancelRequested || comma == keys.npos) break;
    start = comma + 1;
  }
}

bool SameIgnoringCase(const String& a, const String& b) {
  return automation::Locale::User().Collate(a.View(), b.View(), true) == 0;
}

// One run, outermost or chained, driven by Execute. The component and both variants are held by
// reference and must outlive the object, and the array pointers point into data it does not own.
// The file names are a copy, because opening the template may normalize them or fill in empty
// ones.
class Run {
 public:
  Run(Gannet& component, Variant& data, const ploverFilesStruct& files, Variant& noTable)
      : c_(component), st_(component.State()), data_(data), noTable_(noTable) {
    run_.files = files;
  }
  HRESULT Execute();

 private:
  bool Prepare();  // steps up to the grouping
  bool OpenOutermost();
  bool OpenChained();
  void Output();
  HRESULT ErrorExit();

  Gannet& c_;
  GannetState& st_;
  Variant& data_;
  Variant& noTable_;
  RunObjects run_;
  const SafeArray* dataArray_ = nullptr;
  const SafeArray* noTableArray_ = nullptr;
  bool nothingMatched_ = false;
};

bool Run::Prepare() {
  SharedState& s = Shared();
  // Tested after Execute has raised the Creating event, so a cancel requested in that handler
  // stops the run before the template is scanned.
  if (s.CancelRequested) {
    SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
    return false;
  }
  // RunDepth already includes this run: with a limit of 32, the run at depth 32 goes ahead and the
  // one at 33 is refused.
  if (s.RunDepth > kMaxRunDepth) {
    Result<String> text =
        Repl(String(u"Chained reports nest more than |1 deep: does a template chain to itself?"),
             String(u"|1"), String::FromUtf8(std::to_string(kMaxRunDepth)));
    SetLastError(ploverErrChainTooDeep, text.value);
    RecordFailure(text.failure).GoOn();  // a failed text surgery is the error instead
    return false;
  }
  // The layout, the opening and the output read this copy, so it must be taken before the first of
  // them.
  st_.RunFlags = st_.Flags;
  // The scan is skipped only when the flag asks for a single scan and one has been done;
  // TemplateOpenSession clears that mark so that an edited template is read again.
  if (!((st_.RunFlags & ploverFlagTemplateScanOnce) && st_.TemplateScanned)) {
    if (TemplateScan(c_, run_.files, run_.openWorkbooksList).Failed()) return false;
  }
  if (!s.SharedArray &&
      automation::Failed(automation::CreateInstance(corvid::kClsidFenArray, &s.SharedArray))) {
    automation::ClearErrorInfo();
    SetLastError(ploverErrCheckData, String(u"Check your data."));
    return false;
  }
  dataArray_ = CheckedArray(data_);
  if (!dataArray_) return false;
  if (Given(noTable_)) {
    noTableArray_ = CheckedArray(noTable_);
    if (!noTableArray_) return false;
  }
  SetLayout(st_, *dataArray_, noTableArray_);
  // A names line without records is accepted: bounds 1 to 1 give records 2 to 1, a difference of
  // 1. An empty dimension, 1 to 0, gives 2 to 0, a difference of 2, and is refused.
  if (st_.FirstRecord - st_.LastRecord > 1 || (noTableArray_ && st_.HeaderLast == -2)) {
    SetLastError(ploverErrCheckData, String(u"Check your data."));
    return false;
  }
  if (GroupData(c_, *dataArray_, noTableArray_).Failed()) return false;
  int32_t levels = CCount(st_.TemplateLevels.Get()).Ignore();
  int32_t matched = 0;
  for (int32_t n = 0; n < levels; ++n) matched += MatchedFieldCount(c_, n);
  nothingMatched_ = matched == 0;
  return true;
}

bool Run::OpenOutermost() {
  SharedState& s = Shared();
  if (OpenWorkbookSheet(run_.application, st_.RunFlags, run_.templateWorkbook, run_.templateSheet,
                        run_.files.TemplateWorkbookFullName, run_.files.TemplateSheetName,
                        run_.openWorkbooksList, false, false)
          .Failed())
    return false;
  // A report wanted under the template's own name in the template's own workbook loses that name
  // before PrepareReportSheet sees it. OpenWorkbookSheet has already normalized the template path,
  // so just the report path is normalized here.
  if (SameIgnoringCase(run_.files.ReportSheetName, run_.files.TemplateSheetName) &&
      NormalizeFullName(run_.files.ReportWorkbookFullName) == run_.files.TemplateWorkbookFullName)
    run_.files.ReportSheetName = String();
  // The report mode, the template's saved state and the font size are set as far as they can
  // be: their failures do not fail the run.
  run_.mode.Switch(run_.application, run_.templateWorkbook).Ignore();
  if (PrepareReportSheet(c_, run_).Failed()) return false;
  CollapseTemplateAgain(c_, run_.templateSheet);
  // Has to follow the collapsing, which can mark the workbook as changed. The test uses the state
  // Switch read beforehand, so a template that had unsaved changes keeps its mark.
  if (run_.mode.Saved().TemplateSaved) XlPut(run_.templateWorkbook, u"Saved", true).Ignore();
  if (st_.RunFlags & ploverFlagCellsFontSize1OnStart)
    XlPut(XlObject(XlObject(s.ReportSheet, u"Cells").Ignore(), u"Font").Ignore(), u"Size", 1).Ignore();
  return true;
}

// A chained run writes into the report sheet of the outermost run, so it takes the application
// from that sheet and neither switches the report mode nor prepares a sheet. It needs just its own
// template workbook and sheet.
bool Run::OpenChained() {
  SharedState& s = Shared();
  Result<LateBound> application = XlObject(s.ReportSheet, u"Application");
  run_.application = std::move(application.value);
  if (application.Failed()) {
    RecordFailure(application.failure).GoOn();
    return false;
  }
  run_.templateWorkbook = OpenWorkbook(run_.application, run_.files.TemplateWorkbookFullName, false);
  if (LastFailed()) return false;
  Result<LateBound> sheet = XlObject(run_.templateWorkbook, u"Sheets", run_.files.TemplateSheetName);
  run_.templateSheet = std::move(sheet.value);
  if (sheet.Failed()) {
    SetLastError(
        sheet.failure.number,
        Repl(String(u"Sheets '|1' not found."), String(u"|1"), run_.files.TemplateSheetName).Ignore());
    return false;
  }
  return true;
}

void Run::Output() {
  SharedState& s = Shared();
  XlCall(s.ReportSheet, u"ResetAllPageBreaks").Ignore();  // the breaks of the template stay
  XlPut(s.ReportSheet, u"DisplayPageBreaks", false).Ignore();
  ReportWriter out(c_, s.RunDepth != 1);
  ResetGlobalCounters(c_);
  // With this set no level is written and no break is placed, yet the progress is finished and the
  // chained reports are still raised.
  bool removeReport = nothingMatched_ && (st_.RunFlags & ploverFlagRemoveReportIfEmpty);
  if (!removeReport) {
    int32_t deepest = CCount(st_.TemplateLevels.Get()).Ignore() - 1;
    // The "if empty" flag drops the deepest level when the data matched none of its fields; the
    // plain flag tested next drops it regardless. The decision must stand before WriteLevel
    // starts.
    st_.RemoveDeepestLevel = (nothingMatched_ || MatchedFieldCount(c_, deepest) == 0) &&
                             (st_.RunFlags & ploverFlagRemoveDeepLevelIfEmpty);
    if (!st_.RemoveDeepestLevel) st_.RemoveDeepestLevel = (st_.RunFlags & ploverFlagRemoveDeepLevel) != 0;
    out.Start();
    // A failure stays recorded: the chaining below stops at it and the finishing leaves.
    WriteLevel(c_, out, run_.templateSheet, st_.DataCells.Get(), 0, *dataArray_, noTableArray_).GoOn();
  }
  if (s.CancelRequested) return;
  out.FinishProgress();
  if (!removeReport && st_.HasPageBreaks) {
    // The break is put on the row before the recorded one: a recorded 20 sets it on row 19.
    const std::vector<int32_t>& rows = out.PageBreakRows();
    // A break that cannot be set is left out.
    for (size_t k = rows.size(); k-- > 0;)
      XlPut(SheetRow(s.ReportSheet, rows[k] - 1).Ignore(), u"PageBreak", xlPageBreakManual).Ignore();
  }
  RaiseChainedReports(c_);
}

// A run inside another one is a chained run, started from a CreateNextReport handler; one
// started from anywhere else (a Creating handler, a message handled while a run yields) would
// write into the outer run's sheet under it, so it is refused before it raises any event.
bool StartsAsChainedRunOnly(const SharedState& s) {
  // Each surrounding run must be waiting in a CreateNextReport handler. Depth 2 with one handler
  // passes; depth 3 with one handler means that the chained run was interrupted elsewhere, and is
  // refused.
  if (s.RunDepth <= 1 || s.ChainHandlers >= s.RunDepth - 1) return true;
  SetLastError(ploverErrRunInProgress,
               String(u"A report is being created: CreateReport may be called during a report only from "
                      u"CreateNextReport."));
  return false;
}

HRESULT Run::Execute() {
  SharedState& s = Shared();
  // Counted before the first check, since the checks and ErrorExit expect the depth to include
  // this run. Both ways out take it off again.
  s.RunDepth += 1;
  if (!StartsAsChainedRunOnly(s)) return ErrorExit();
  st_.GroupingTicks = 0;
  st_.LastPercent = 0;
  c_.RaiseCreating(0);
  if (!Prepare()) return ErrorExit();
  if (s.RunDepth == 1 ? !OpenOutermost() : !OpenChained()) return ErrorExit();
  Output();
  if (s.RunDepth == 1) {
    if (FinishReport(c_, run_).Failed()) return ErrorExit();
    s.ReportSheet.Reset();
    s.SessionApplication.Reset();
    // Quit goes through the run's own reference, because the shared one has just been released.
    if (st_.RunFlags & ploverFlagExcelQuitOnComplete) XlCall(run_.application, u"Quit").Ignore();
  } else if (LastFailed()) {
    return ErrorExit();
  }
  s.SessionActive = false;
  if (s.RunDepth != 0) s.RunDepth -= 1;
  return automation::S_OK;
}

HRESULT Run::ErrorExit() {
  SharedState& s = Shared();
  s.LastErrSource = String(u"Create");
  if (s.RunDepth == 1) {
    s.RunDepth = 0;
    s.ReportSheet.Reset();
    // Empty when the run failed before a session was started; there is then no application to show
    // or hand back.
    if (s.SessionApplication) {
      LateBound app = s.SessionApplication;
      run_.mode.RestoreStatusBar(app).Ignore();
      if (s.CancelRequested)
        HandBackCancelled(run_);
      else
        ShowApplication(app);
      s.SessionApplication.Reset();
    }
  }
  s.SessionActive = false;
  // Only the outermost run raises the error to its caller. A failed chained run lowers the depth,
  // say from 2 to 1, and returns S_OK; the surrounding run finds the failure in the last-error
  // record and ends with it.
  if (s.RunDepth == 0) return RaiseLastError();
  s.RunDepth -= 1;
  return automation::S_OK;
}

}  // namespace

HRESULT RunReport(Gannet& component, Variant& dataArray, const ploverFilesStruct& files,
                  Variant& noTableDataArray) {
  Run run(component, dataArray, files, noTableDataArray);
  return run.Execute();
}

}  // namespace plover
