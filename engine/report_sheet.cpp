// The report sheet and the finishing.
#include "engine/report_sheet.h"

#include <cstdlib>
#include <filesystem>

#include "automation/locale.h"
#include "automation/message_queue.h"

#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/module.h"
#include "engine/output/sheet_ranges.h"
#include "engine/spreadsheet/xl.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"
#include "engine/text.h"

namespace plover {

namespace {

// The folder part of a full name ("/" for a file in the root folder).
String FolderOf(const String& fullName) {
  size_t slash = fullName.View().rfind(u'/');
  if (slash == std::u16string_view::npos) return String::EmptyString();
  return slash == 0 ? String(u"/") : fullName.Substr(0, slash);
}

bool SameNameIgnoringCase(const String& a, const String& b) {
  return automation::Locale::User().Collate(a.View(), b.View(), true) == 0;
}

// True when something stands under `fullName` on disk: a report workbook that exists but could
// not be opened must fail the run, never be replaced by a new workbook (its data would be lost).
bool ExistsOnDisk(const String& fullName) {
  if (fullName.IsEmpty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(fullName.ToUtf8(), ec));
}

// The level column's markup and the bands below the deepest up band, cleared; the latest failure.
Failure WipeMarkup(Gannet& component) {
  GannetState& st = component.State();
  const LateBound& sheet = Shared().ReportSheet;
  Failure latest;
  int32_t deepest = latest.Keep(CCount(st.TemplateLevels.Get())) - 1;
  clsTemplateCell* l0 = latest.Keep(LevelRecord(component, 0));
  clsTemplateCell* ld = latest.Keep(LevelRecord(component, deepest));
  clsTemplateCell* l1 = deepest >= 1 ? latest.Keep(LevelRecord(component, deepest - 1)) : nullptr;
  if (!l0 || !ld) return latest;
  int32_t bottomNext = l0->DownRow1 + BandRows(l0->DownFormula);
  int32_t clearFrom = 0;
  if (st.RunFlags & ploverFlagInsertRows)
    clearFrom = l1 ? l1->DownRow1 + BandRows(l1->DownFormula) : bottomNext;
  else
    clearFrom = ld->UpRow1 + BandRows(ld->UpFormula);
  // The level column and what lies right of it, down to the keys and flags cells below level
  // 0, which are markup too.
  if (bottomNext != 0)
    latest.Keep(XlCall(latest.Keep(SheetRange(sheet, 1, st.LevelColumn, bottomNext + 1, 256)), u"Clear"));
  // The bands below the deepest up band, down to the last text of column A; when column A is
  // empty there, the rows above (the heads) stay as they are.
  LateBound end = latest.Keep(XlObject(latest.Keep(XlObject(sheet, u"Cells", bottomNext, 1)), u"End", xlUp));
  int32_t last = XlInt(latest.Keep(XlGet(end, u"Row")));
  if (last >= clearFrom)
    latest.Keep(XlCall(latest.Keep(SheetRange(sheet, clearFrom, 1, last, 256)), u"Clear"));
  return latest;
}

}  // namespace

String PageMarkAddress() {
  const char* configured = std::getenv("TARPAN_PAGE_MARK_ADDRESS");
  return String::FromUtf8(configured && *configured ? configured : "https://tarpan.example.org");
}

Status CopyTemplateSheet(const LateBound& workbook, LateBound& sheet, const LateBound& templateSheet) {
  Failure latest;
  LateBound copy;
  if (!sheet) {
    latest.Keep(XlCall(templateSheet, u"Copy", Variant(latest.Keep(XlObject(workbook, u"Sheets", 1)).Get())));
    if (latest.Failed()) return RecordFailure(latest);
    copy = latest.Keep(XlObject(workbook, u"Sheets", 1));
    latest.Keep(XlPut(copy, u"Visible", true));
  } else {
    String name = XlText(latest.Keep(XlGet(sheet, u"Name")));
    int32_t index = XlInt(latest.Keep(XlGet(sheet, u"Index")));
    latest.Keep(XlCall(templateSheet, u"Copy", Variant(sheet.Get())));
    if (latest.Failed()) return RecordFailure(latest);
    copy = latest.Keep(XlObject(workbook, u"Sheets", index));
    latest.Keep(XlPut(copy, u"Visible", true));
    latest.Keep(XlCall(sheet, u"Delete"));
    if (latest.Failed()) return RecordFailure(latest);
    latest.Keep(XlPut(copy, u"Name", name));
  }
  sheet = copy;
  return RecordFailure(latest);
}

Status PrepareReportSheet(Gannet& component, RunObjects& run) {
  SharedState& s = Shared();
  ploverFilesStruct& f = run.files;
  const bool inFolder = f.ReportWorkbookFullName.View().find(u'/') != std::u16string_view::npos;
  run.reportWorkbook = OpenWorkbook(run.application, f.ReportWorkbookFullName, false);
  // Only a workbook that does not exist yet is created below; one that exists and cannot be
  // opened keeps the failure of OpenWorkbook and stays as it is.
  if (!run.reportWorkbook && ExistsOnDisk(f.ReportWorkbookFullName)) return Status::OfLastError();
  s.LastErrNumber = 0;
  s.LastErrDescription = String();
  Failure latest;
  LateBound reportSheet;
  if (!run.reportWorkbook) {
    int32_t sheets = XlInt(latest.Keep(XlGet(run.application, u"SheetsInNewWorkbook")), 1);
    latest.Keep(XlPut(run.application, u"SheetsInNewWorkbook", 1));
    run.reportWorkbook = latest.Keep(XlObject(latest.Keep(XlObject(run.application, u"Workbooks")), u"Add"));
    latest.Keep(XlPut(run.application, u"SheetsInNewWorkbook", sheets));
    if (latest.Failed()) return RecordFailure(latest);
    reportSheet = latest.Keep(XlObject(run.reportWorkbook, u"Sheets", 1));
    if (!f.ReportWorkbookFullName.IsEmpty()) {
      // A name without a folder fails with 76 rather than landing in the root folder.
      if (!MakeFolders(inFolder ? FolderOf(f.ReportWorkbookFullName) : String()))
        return Status::OfLastError();
      latest.Keep(XlCall(run.reportWorkbook, u"SaveAs", f.ReportWorkbookFullName));
      if (latest.Failed()) return RecordFailure(latest);
    }
  } else if (!f.ReportSheetName.IsEmpty()) {
    reportSheet = XlObject(run.reportWorkbook, u"Sheets", f.ReportSheetName).Ignore();  // none: a new one
  }
  String name = XlText(latest.Keep(XlGet(run.reportWorkbook, u"Name")));
  String fullName = XlText(latest.Keep(XlGet(run.reportWorkbook, u"FullName")));
  // From the workbook's own full name: the name asked for may have been normalized before its
  // folders existed (a relative path, a symbolic link on the way).
  run.reportIdentity = name != fullName ? NormalizeFullName(fullName) : String(u"/") + name;
  if (CopyTemplateSheet(run.reportWorkbook, reportSheet, run.templateSheet).Failed())
    return Status::OfLastError();
  if (latest.Failed()) return RecordFailure(latest);  // the names above could not be read
  s.ReportSheet = reportSheet;
  if (!f.ReportSheetName.IsEmpty() &&
      !SameNameIgnoringCase(XlText(latest.Keep(XlGet(reportSheet, u"Name"))), f.ReportSheetName))
    latest.Keep(XlPut(reportSheet, u"Name", f.ReportSheetName));
  if (latest.Failed()) return RecordFailure(latest);
  return RecordFailure(WipeMarkup(component));
}

// A page mark that cannot be written is left out: its failures are ignored.
void WritePageMark(const LateBound& sheet) {
  const VersionData& v = ModuleVersion();
  String version = XlText(XlGet(XlObject(sheet, u"Application").Ignore(), u"Version").Ignore());
  String mark =
      version == String(u"8.0") ? String(u"&\"Courier New\\&4|1|2") : String(u"&\"Courier New\"&4|1|2");
  mark = mark + String(u"   ") + PageMarkAddress();
  mark = Repl(mark, String(u"|1"), String::FromUtf8(v.productName)).Ignore();
  mark = Repl(mark, String(u"|2"),
              String::FromUtf8(" " + std::to_string(v.major) + "." + std::to_string(v.minor)))
             .Ignore();
  LateBound setup = XlObject(sheet, u"PageSetup").Ignore();
  if (XlGet(setup, u"PrintQuality", 1).Failed()) return;
  auto all = [&](const char16_t* a, const char16_t* b, const char16_t* c) {
    return XlText(XlGet(setup, a).Ignore()) + XlText(XlGet(setup, b).Ignore()) +
           XlText(XlGet(setup, c).Ignore());
  };
  if (all(u"LeftHeader", u"CenterHeader", u"RightHeader").IsEmpty())
    XlPut(setup, u"LeftHeader", mark).Ignore();
  else if (all(u"LeftFooter", u"CenterFooter", u"RightFooter").IsEmpty())
    XlPut(setup, u"LeftFooter", mark).Ignore();
}

Status FinishReport(Gannet& component, RunObjects& run) {
  SharedState& s = Shared();
  GannetState& st = component.State();
  if (LastFailed()) return Status::OfLastError();
  if (s.CancelRequested) {
    SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
    return Status::OfLastError();
  }
  const LateBound& a = run.application;
  const LateBound& sheet = s.ReportSheet;
  WritePageMark(sheet);
  // Up to the closing of the other workbooks, a failure does not fail the report.
  XlPut(sheet, u"DisplayPageBreaks", false).Ignore();
  run.mode.RestoreCalculation(a).Ignore();
  if (st.RunFlags & ploverFlagReportProtect)
    XlCall(sheet, u"Protect", Variant::Missing(), true, true, true).Ignore();
  run.mode.RestoreEventsStatusBarAndStyle(a).Ignore();
  CloseOtherWorkbooks(a, run.openWorkbooksList + String(u"\t") + run.reportIdentity);
  // From here to the save, the latest failure fails a report that is saved.
  Failure latest = XlCall(sheet, u"Select");
  latest.Keep(XlCall(latest.Keep(XlObject(sheet, u"Cells", 1, 1)), u"Select"));
  LateBound window = latest.Keep(XlObject(a, u"ActiveWindow"));
  latest.Keep(XlPut(window, u"ScrollRow", 1));
  latest.Keep(XlPut(window, u"ScrollColumn", 1));
  // Marked as saved after the view is reset, which the application may count as a change.
  if (run.files.ReportWorkbookFullName.IsEmpty() && (st.RunFlags & ploverFlagReportSaved))
    latest.Keep(XlPut(run.reportWorkbook, u"Saved", true));
  latest.Keep(run.mode.RestoreView(a));
  automation::ProcessMessages();  // a cancel asked for while finishing comes before the save
  if (s.CancelRequested) {
    SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
    return Status::OfLastError();
  }
  if (st.RunFlags & ploverFlagReportSave) {
    if (!run.files.ReportWorkbookFullName.IsEmpty() &&
        !MakeFolders(FolderOf(run.files.ReportWorkbookFullName)))
      return Status::OfLastError();
    latest.Keep(XlCall(run.reportWorkbook, u"Save"));
    if (latest.Failed()) return RecordFailure(latest);
  }
  // The hand-back and the printing never fail the report.
  run.mode.RestoreAlertsAndWindow(a, (st.RunFlags & ploverFlagViewNotNormalOnComplete) != 0).Ignore();
  if (st.RunFlags & ploverFlagPrint) XlCall(sheet, u"PrintOut").Ignore();
  if (st.RunFlags & ploverFlagPrint2)
    XlCall(sheet, u"PrintOut", Variant::Missing(), Variant::Missing(), 2).Ignore();
  return Status::OfLastError();
}

void HandBackCancelled(RunObjects& run) {
  LateBound app = Shared().SessionApplication;
  // With an empty list, only a session this run started (SessionActive) tells that the list was
  // recorded and everything open now was opened by the run.
  if (!run.openWorkbooksList.IsEmpty() || run.reportWorkbook || run.templateWorkbook ||
      Shared().SessionActive)
    CloseOtherWorkbooks(app, run.openWorkbooksList);
  ShowApplication(app);
}

}  // namespace plover
