// The spreadsheet session.
#include "engine/spreadsheet/session.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "automation/component.h"
#include "automation/rot.h"
#include "engine/spreadsheet/xl.h"
#include "engine/text.h"

namespace plover {

namespace fs = std::filesystem;

namespace {

// Separates the names in the open-workbooks list. ListOpenWorkbooks puts one before each name, and
// CloseOtherWorkbooks relies on that to match whole names.
const String kTab(u"\t");
const String kSlash(u"/");
constexpr std::u16string_view kApplicationClass = u"Excel.Application";
constexpr int32_t kSheetVisible = -1;  // xlSheetVisible

// True when `application` answers Name with "Microsoft Excel"; a failure counts as no name.
bool IsLiveApplication(const LateBound& application) {
  if (!application) return false;
  Variant name = XlGet(application, u"Name").Ignore();
  return name.Type() == automation::VarType::String && name.Str() == String(u"Microsoft Excel");
}

Result<LateBound> StartApplication() {
  automation::ComPtr<automation::IDispatch> app;
  HRESULT hr = automation::CreateInstance(kApplicationClass, &app);
  if (automation::Failed(hr)) {
    // The description left by the failed creation is preferred; without one, the text is made from
    // the HRESULT.
    std::optional<automation::ErrorInfo> info = automation::TakeErrorInfo();
    return {LateBound(),
            {automation::ErrorNumberOf(hr), info ? info->description : automation::DescribeHResult(hr)}};
  }
  return {LateBound(app), {}};
}

// A running instance is used unless the flag asks for a new one. One that does not answer with the
// expected name is passed over and a new one is started.
Result<LateBound> AttachOrStart(int32_t flags) {
  if (!(flags & ploverFlagExcelNew)) {
    LateBound running = automation::GetActiveLateBound(kApplicationClass);
    if (IsLiveApplication(running)) return {std::move(running), {}};
  }
  return StartApplication();
}

// The latest failure of the session's set-up calls.
Failure StartSession(LateBound& application, int32_t flags, String& openWorkbooksList, bool keepView) {
  bool started = false;
  // An application passed in by the caller is kept as long as it still answers, and is replaced
  // otherwise.
  if (!IsLiveApplication(application)) {
    Result<LateBound> attached = AttachOrStart(flags);
    application = std::move(attached.value);
    if (attached.Failed()) return std::move(attached.failure);
    // Also set for an instance that was already running and has just been attached, so that one is
    // made visible below as well.
    started = true;
  }
  Failure latest;
  Variant version = latest.Keep(XlGet(application, u"Version"));
  // Version "8.0" gets the lower limit of 910; other answers, an unreadable version included, get
  // 1820.
  Shared().CellTextLimit = XlText(version) == String(u"8.0") ? 910 : 1820;
  if (!keepView) {
    int32_t count = XlInt(latest.Keep(XlGet(latest.Keep(XlObject(application, u"Workbooks")), u"Count")));
    // The flag keeps the window up only if a workbook is open: flag set with two workbooks leaves
    // it alone, while flag set with none, or no flag, minimizes it.
    if (!(flags & ploverFlagViewNotMinimizedOnStart) || count == 0)
      latest.Keep(XlPut(application, u"WindowState", xlMinimized));
  }
  if (started) latest.Keep(XlPut(application, u"Visible", true));
  if (!keepView && XlBool(latest.Keep(XlGet(application, u"ScreenUpdating"))))
    latest.Keep(XlPut(application, u"ScreenUpdating", false));
  // Must come before the template is opened. The list then names just the workbooks that were
  // there before the run, which are the ones CloseOtherWorkbooks spares.
  latest.Keep(ListOpenWorkbooks(application, openWorkbooksList));
  // Recorded even if a set-up call failed, so that the error exit can find the application and
  // show it again.
  Shared().SessionApplication = application;
  Shared().SessionActive = true;
  return latest;
}

String FirstLine(const String& text) {
  std::u16string_view v = text.View();
  size_t lf = v.find(u'\n');
  return String(lf == std::u16string_view::npos ? v : v.substr(0, lf));
}

}  // namespace

Status OpenWorkbookSheet(LateBound& application, int32_t flags, LateBound& workbook, LateBound& sheet,
                         String& workbookFullName, String& sheetName, String& openWorkbooksList,
                         bool readOnly, bool keepView) {
  if (!application) application = Shared().SessionApplication;
  // The set-up is done once per session; later calls go straight to the workbook while
  // SessionActive stays set.
  if (!Shared().SessionActive) {
    Failure started = StartSession(application, flags, openWorkbooksList, keepView);
    if (started.Failed()) return RecordFailure(started);
  }
  // Without a name, the first open workbook's; a failure here shows as the open's failure.
  LateBound books = XlObject(application, u"Workbooks").Ignore();
  if (workbookFullName.IsEmpty() && XlInt(XlGet(books, u"Count").Ignore()) >= 1)
    workbookFullName = XlText(XlGet(XlObject(books, u"Item", 1).Ignore(), u"FullName").Ignore());
  workbook = OpenWorkbook(application, workbookFullName, readOnly);
  if (LastFailed()) return Status::OfLastError();
  // The view and the default sheet name: a failure shows as the sheet's failure below.
  if (XlBool(XlGet(application, u"Visible").Ignore()) &&
      XlInt(XlGet(application, u"WindowState").Ignore()) == xlMinimized)
    XlPut(application, u"Visible", false).Ignore();
  if (sheetName.IsEmpty())
    sheetName = XlText(XlGet(XlObject(workbook, u"Sheets", 1).Ignore(), u"Name").Ignore());
  Result<LateBound> found = XlObject(workbook, u"Sheets", sheetName);
  sheet = std::move(found.value);
  if (found.Failed()) {
    SetLastError(found.failure.number,
                 Repl(String(u"Sheets '|1' not found."), String(u"|1"), sheetName).Ignore());
    return Status::OfLastError();
  }
  // Only a visible sheet can be selected: Visible is also non-zero for a very hidden one.
  Failure latest;
  if (XlInt(latest.Keep(XlGet(sheet, u"Visible"))) == kSheetVisible) latest.Keep(XlCall(sheet, u"Select"));
  return RecordFailure(latest);
}

// Looks for the workbook among the open ones first and opens it only if it is not there; a
// workbook found open is returned as it is, whatever `readOnly` says. `fullName` is normalized in
// place, so callers can compare it afterwards. On failure the result is empty and the last-error
// record is set.
LateBound OpenWorkbook(const LateBound& application, String& fullName, bool readOnly) {
  Failure latest;
  LateBound found;
  LateBound books = latest.Keep(XlObject(application, u"Workbooks"));
  if (!fullName.IsEmpty()) {
    fullName = NormalizeFullName(fullName);
    int32_t count = XlInt(latest.Keep(XlGet(books, u"Count")));
    for (int32_t i = 1; i <= count && !found && latest.Ok(); ++i) {
      LateBound book = latest.Keep(XlObject(books, u"Item", i));
      if (NormalizeFullName(XlText(latest.Keep(XlGet(book, u"FullName")))) == fullName) found = book;
    }
  }
  if (!found && latest.Ok()) {
    // The missing argument takes the place of UpdateLinks, so that `readOnly` arrives as the third
    // parameter.
    found = latest.Keep(XlObject(books, u"Open", fullName, Variant::Missing(), readOnly));
    // A successful call that returns no object is turned into a failure; otherwise the caller
    // would get an empty workbook with no error recorded.
    if (latest.Ok() && !found)
      latest = Failure{automation::E_FAIL, String(u"The workbook could not be opened.")};
  }
  if (latest.Failed()) {
    SetLastError(latest.number,
                 String(u"FullName = '") + fullName + String(u"'\r\r") + FirstLine(latest.description));
    return LateBound();
  }
  return found;
}

Failure ListOpenWorkbooks(const LateBound& application, String& list) {
  // A list that is already filled is kept, so workbooks opened since then do not slip into it.
  if (!list.IsEmpty()) return {};
  Failure latest;
  LateBound books = latest.Keep(XlObject(application, u"Workbooks"));
  int32_t count = XlInt(latest.Keep(XlGet(books, u"Count")));
  for (int32_t i = 1; i <= count; ++i)
    list =
        list + kTab +
        NormalizeFullName(XlText(latest.Keep(XlGet(latest.Keep(XlObject(books, u"Item", i)), u"FullName"))));
  return latest;
}

void CloseOtherWorkbooks(const LateBound& application, const String& keepList) {
  // A workbook that cannot be read or closed stays open.
  LateBound books = XlObject(application, u"Workbooks").Ignore();
  String keep = keepList + kTab;
  // Runs from the last to the first, because closing a workbook moves the later ones down by one
  // index.
  for (int32_t i = XlInt(XlGet(books, u"Count").Ignore()); i >= 1; --i) {
    LateBound book = XlObject(books, u"Item", i).Ignore();
    // With a tab on both sides only a whole name matches: "/d/a.xls" is not found inside
    // "/d/a.xlsx". Workbooks not on the list are closed without saving.
    String name = kTab + NormalizeFullName(XlText(XlGet(book, u"FullName").Ignore())) + kTab;
    if (keep.View().find(name.View()) == std::u16string_view::npos) XlCall(book, u"Close", false).Ignore();
  }
}

// Only the folder is resolved, so the file itself need not exist. "/data/../data/r.xls" becomes
// "/data/r.xls" if /data is a real folder, and a bare "r.xls" becomes "/r.xls". Names are
// comparable only when both sides went through here.
String NormalizeFullName(const String& fullName) {
  std::u16string_view v = fullName.View();
  size_t slash = v.rfind(u'/');
  String name(slash == std::u16string_view::npos ? v : v.substr(slash + 1));
  String folder(slash == std::u16string_view::npos ? std::u16string_view() : v.substr(0, slash));
  return ConvertPathForm(folder, false) + kSlash + name;
}

String ConvertPathForm(const String& path, bool toShort) {
  if (toShort || path.IsEmpty()) return path;
  std::error_code ec;
  // Resolves links and dots, which works only for a path that exists; a path that cannot be
  // resolved or is not a folder is returned unchanged.
  fs::path canonical = fs::canonical(fs::path(path.ToUtf8()), ec);
  if (ec || !fs::is_directory(canonical, ec)) return path;
  std::string text = canonical.string();
  if (text == "/") return String::EmptyString();  // the root joins as "/name"
  return String::FromUtf8(text);
}

bool MakeFolders(const String& path) {
  // Trailing slashes are trimmed, which turns "/" into an empty text; the test of the original
  // path below tells the root from a path that was empty to begin with.
  std::string p = Trim(path, kSlash, corvid::corvidTrimR).Ignore().ToUtf8();
  if (p.empty() && !path.IsEmpty()) return true;  // the root folder
  if (p.empty()) {
    SetLastError(kErrPathNotFound, String(u"Path not found."));
    return false;
  }
  std::error_code ec;
  fs::path target = fs::absolute(fs::path(p), ec);
  fs::path existing = target;
  // Climbs to the nearest existing folder. For /a/b/c with only /a present it stops at /a, and
  // create_directories then makes b and c. Reaching the top without finding a folder is reported
  // as path not found.
  while (!existing.empty() && !fs::is_directory(existing, ec)) {
    if (existing == existing.root_path() || !existing.has_parent_path()) {
      existing.clear();
      break;
    }
    existing = existing.parent_path();
  }
  if (existing.empty()) {
    SetLastError(kErrPathNotFound, String(u"Path not found."));
    return false;
  }
  fs::create_directories(target, ec);
  if (ec) {
    SetLastError(kErrPathAccess,
                 String::FromUtf8("Path/File access error: " + target.string() + ": " + ec.message()));
    return false;
  }
  return true;
}

// Failures are ignored because the error worth reporting is the one already recorded by the run.
void ShowApplication(const LateBound& application) {
  XlPut(application, u"Visible", true).Ignore();
  XlPut(application, u"ScreenUpdating", true).Ignore();
  if (XlInt(XlGet(application, u"WindowState").Ignore()) == xlMinimized)
    XlPut(application, u"WindowState", xlNormal).Ignore();
}

// The template stays open for editing with its view reset; failures of the view calls are
// ignored.
HRESULT TemplateOpenSession(const ploverFilesStruct& files, int32_t runFlags, bool& templateScanned) {
  // OpenWorkbookSheet writes the normalized or default names back, so it works on a copy and the
  // caller's names stay as given.
  ploverFilesStruct copy = files;
  LateBound application, workbook, sheet;
  String list;
  Status opened = OpenWorkbookSheet(application, runFlags, workbook, sheet, copy.TemplateWorkbookFullName,
                                    copy.TemplateSheetName, list, false, true);
  SharedState& s = Shared();
  if (opened.Ok()) {
    XlCall(workbook, u"Activate").Ignore();
    XlCall(sheet, u"Select").Ignore();
    XlCall(XlObject(sheet, u"Cells", 1, 1).Ignore(), u"Select").Ignore();
    LateBound window = XlObject(application, u"ActiveWindow").Ignore();
    XlPut(window, u"ScrollRow", 1).Ignore();
    XlPut(window, u"ScrollColumn", 1).Ignore();
    XlPut(workbook, u"Saved", true).Ignore();  // after the view changes, which may count as changes
    s.SessionApplication.Reset();
    s.SessionActive = false;
    // The user may now edit the template, so the next run has to scan it again even under the
    // scan-once flag.
    templateScanned = false;
    return automation::S_OK;
  }
  s.LastErrSource = String(u"TemplateOpen");
  // Still empty when no application could be attached or started; there is then nothing to show.
  if (application) {
    XlPut(application, u"Visible", true).Ignore();
    XlPut(application, u"ScreenUpdating", true).Ignore();
  }
  s.SessionApplication.Reset();
  s.SessionActive = false;
  templateScanned = false;
  return RaiseLastError();
}

}  // namespace plover
