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

void FailIfPending() {
  if (HasPending()) CommitPending();
}

void WipeMarkup(Gannet& component) {
  GannetState& st = component.State();
  const LateBound& sheet = Shared().ReportSheet;
  int32_t deepest = CCount(st.TemplateLevels.Get()) - 1;
  clsTemplateCell* l0 = LevelRecord(component, 0);
  clsTemplateCell* ld = LevelRecord(component, deepest);
  clsTemplateCell* l1 = deepest >= 1 ? LevelRecord(component, deepest - 1) : nullptr;
  if (!l0 || !ld) return;
  int32_t bottomNext = l0->DownRow1 + BandRows(l0->DownFormula);
  int32_t clearFrom = 0;
  if (st.RunFlags & ploverFlagInsertRows)
    clearFrom = l1 ? l1->DownRow1 + BandRows(l1->DownFormula) : bottomNext;
  else
    clearFrom = ld->UpRow1 + BandRows(ld->UpFormula);
  // The level column and what lies right of it, down to the keys and flags cells below level
  // 0, which are markup too.
  if (bottomNext != 0) XlCall(SheetRange(sheet, 1, st.LevelColumn, bottomNext + 1, 256), u"Clear");
  // The bands below the deepest up band, down to the last text of column A; when column A is
  // empty there, the rows above (the heads) stay as they are.
  int32_t last = XlInt(XlGet(XlObject(XlObject(sheet, u"Cells", bottomNext, 1), u"End", xlUp), u"Row"));
  if (last >= clearFrom) XlCall(SheetRange(sheet, clearFrom, 1, last, 256), u"Clear");
}

}  // namespace

String PageMarkAddress() {
  const char* configured = std::getenv("TARPAN_PAGE_MARK_ADDRESS");
  return String::FromUtf8(configured && *configured ? configured : "https://tarpan.example.org");
}

Status CopyTemplateSheet(const LateBound& workbook, LateBound& sheet, const LateBound& templateSheet) {
  LateBound copy;
  if (!sheet) {
    XlCall(templateSheet, u"Copy", Variant(XlObject(workbook, u"Sheets", 1).Get()));
    if (HasPending()) return CommittedStatus();
    copy = XlObject(workbook, u"Sheets", 1);
    XlPut(copy, u"Visible", true);
  } else {
    String name = XlText(XlGet(sheet, u"Name"));
    int32_t index = XlInt(XlGet(sheet, u"Index"));
    XlCall(templateSheet, u"Copy", Variant(sheet.Get()));
    if (HasPending()) return CommittedStatus();
    copy = XlObject(workbook, u"Sheets", index);
    XlPut(copy, u"Visible", true);
    XlCall(sheet, u"Delete");
    if (HasPending()) return CommittedStatus();
    XlPut(copy, u"Name", name);
  }
  sheet = copy;
  return CommittedStatus();
}

Status PrepareReportSheet(Gannet& component, RunObjects& run) {
  SharedState& s = Shared();
  ploverFilesStruct& f = run.files;
  const bool inFolder = f.ReportWorkbookFullName.View().find(u'/') != std::u16string_view::npos;
  run.reportWorkbook = OpenWorkbook(run.application, f.ReportWorkbookFullName, false);
  // Only a workbook that does not exist yet is created below; one that exists and cannot be
  // opened keeps the failure of OpenWorkbook and stays as it is.
  if (!run.reportWorkbook && ExistsOnDisk(f.ReportWorkbookFullName)) return CommittedStatus();
  s.LastErrNumber = 0;
  s.LastErrDescription = String();
  LateBound reportSheet;
  if (!run.reportWorkbook) {
    int32_t sheets = XlInt(XlGet(run.application, u"SheetsInNewWorkbook"), 1);
    XlPut(run.application, u"SheetsInNewWorkbook", 1);
    run.reportWorkbook = XlObject(XlObject(run.application, u"Workbooks"), u"Add");
    XlPut(run.application, u"SheetsInNewWorkbook", sheets);
    if (HasPending()) return CommittedStatus();
    reportSheet = XlObject(run.reportWorkbook, u"Sheets", 1);
    if (!f.ReportWorkbookFullName.IsEmpty()) {
      // A name without a folder fails with 76 rather than landing in the root folder.
      if (!MakeFolders(inFolder ? FolderOf(f.ReportWorkbookFullName) : String()))
        return Status::OfLastError();
      XlCall(run.reportWorkbook, u"SaveAs", f.ReportWorkbookFullName);
      if (HasPending()) return CommittedStatus();
    }
  } else if (!f.ReportSheetName.IsEmpty()) {
    reportSheet = XlObject(run.reportWorkbook, u"Sheets", f.ReportSheetName);
    ClearPending();
  }
  String name = XlText(XlGet(run.reportWorkbook, u"Name"));
  String fullName = XlText(XlGet(run.reportWorkbook, u"FullName"));
  // From the workbook's own full name: the name asked for may have been normalized before its
  // folders existed (a relative path, a symbolic link on the way).
  run.reportIdentity = name != fullName ? NormalizeFullName(fullName) : String(u"/") + name;
  if (CopyTemplateSheet(run.reportWorkbook, reportSheet, run.templateSheet).Failed())
    return Status::OfLastError();
  s.ReportSheet = reportSheet;
  if (!f.ReportSheetName.IsEmpty() &&
      !SameNameIgnoringCase(XlText(XlGet(reportSheet, u"Name")), f.ReportSheetName))
    XlPut(reportSheet, u"Name", f.ReportSheetName);
  if (HasPending()) return CommittedStatus();
  WipeMarkup(component);
  FailIfPending();
  return Status::OfLastError();
}

void WritePageMark(const LateBound& sheet) {
  const VersionData& v = ModuleVersion();
  String version = XlText(XlGet(XlObject(sheet, u"Application"), u"Version"));
  String mark =
      version == String(u"8.0") ? String(u"&\"Courier New\\&4|1|2") : String(u"&\"Courier New\"&4|1|2");
  mark = mark + String(u"   ") + PageMarkAddress();
  mark = Repl(mark, String(u"|1"), String::FromUtf8(v.productName));
  mark = Repl(mark, String(u"|2"),
              String::FromUtf8(" " + std::to_string(v.major) + "." + std::to_string(v.minor)));
  LateBound setup = XlObject(sheet, u"PageSetup");
  ClearPending();
  XlGet(setup, u"PrintQuality", 1);
  if (HasPending()) return ClearPending();
  auto all = [&](const char16_t* a, const char16_t* b, const char16_t* c) {
    return XlText(XlGet(setup, a)) + XlText(XlGet(setup, b)) + XlText(XlGet(setup, c));
  };
  if (all(u"LeftHeader", u"CenterHeader", u"RightHeader").IsEmpty())
    XlPut(setup, u"LeftHeader", mark);
  else if (all(u"LeftFooter", u"CenterFooter", u"RightFooter").IsEmpty())
    XlPut(setup, u"LeftFooter", mark);
  ClearPending();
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
  ClearPending();
  WritePageMark(sheet);
  XlPut(sheet, u"DisplayPageBreaks", false);
  run.mode.RestoreCalculation(a);
  if (st.RunFlags & ploverFlagReportProtect) XlCall(sheet, u"Protect", Variant::Missing(), true, true, true);
  run.mode.RestoreEventsStatusBarAndStyle(a);
  CloseOtherWorkbooks(a, run.openWorkbooksList + String(u"\t") + run.reportIdentity);
  XlCall(sheet, u"Select");
  XlCall(XlObject(sheet, u"Cells", 1, 1), u"Select");
  LateBound window = XlObject(a, u"ActiveWindow");
  XlPut(window, u"ScrollRow", 1);
  XlPut(window, u"ScrollColumn", 1);
  // Marked as saved after the view is reset, which the application may count as a change.
  if (run.files.ReportWorkbookFullName.IsEmpty() && (st.RunFlags & ploverFlagReportSaved))
    XlPut(run.reportWorkbook, u"Saved", true);
  run.mode.RestoreView(a);
  automation::ProcessMessages();  // a cancel asked for while finishing comes before the save
  if (s.CancelRequested) {
    SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
    return Status::OfLastError();
  }
  if (st.RunFlags & ploverFlagReportSave) {
    if (!run.files.ReportWorkbookFullName.IsEmpty() &&
        !MakeFolders(FolderOf(run.files.ReportWorkbookFullName)))
      return Status::OfLastError();
    XlCall(run.reportWorkbook, u"Save");
    if (HasPending()) return CommittedStatus();
  }
  ClearPending();
  run.mode.RestoreAlertsAndWindow(a, (st.RunFlags & ploverFlagViewNotNormalOnComplete) != 0);
  if (st.RunFlags & ploverFlagPrint) XlCall(sheet, u"PrintOut");
  if (st.RunFlags & ploverFlagPrint2) XlCall(sheet, u"PrintOut", Variant::Missing(), Variant::Missing(), 2);
  ClearPending();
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
