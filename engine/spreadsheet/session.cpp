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

const String kTab(u"\t");
const String kSlash(u"/");
constexpr std::u16string_view kApplicationClass = u"Excel.Application";
constexpr int32_t kSheetVisible = -1;  // xlSheetVisible

// True when `application` answers Name with "Microsoft Excel"; a failure counts as no name.
bool IsLiveApplication(const LateBound& application) {
  if (!application) return false;
  Variant name = XlGet(application, u"Name");
  ClearPending();
  return name.Type() == automation::VarType::String && name.Str() == String(u"Microsoft Excel");
}

LateBound StartApplication() {
  automation::ComPtr<automation::IDispatch> app;
  HRESULT hr = automation::CreateInstance(kApplicationClass, &app);
  if (automation::Failed(hr)) {
    std::optional<automation::ErrorInfo> info = automation::TakeErrorInfo();
    SetPending(automation::ErrorNumberOf(hr), info ? info->description : automation::DescribeHResult(hr));
    return LateBound();
  }
  return LateBound(app);
}

LateBound AttachOrStart(int32_t flags) {
  if (!(flags & ploverFlagExcelNew)) {
    LateBound running = automation::GetActiveLateBound(kApplicationClass);
    if (IsLiveApplication(running)) return running;
    ClearPending();
  }
  return StartApplication();
}

void StartSession(LateBound& application, int32_t flags, String& openWorkbooksList, bool keepView) {
  bool started = false;
  if (!IsLiveApplication(application)) {
    application = AttachOrStart(flags);
    started = true;
  }
  if (HasPending()) return;
  Variant version = XlGet(application, u"Version");
  Shared().CellTextLimit = XlText(version) == String(u"8.0") ? 910 : 1820;
  if (!keepView) {
    int32_t count = XlInt(XlGet(XlObject(application, u"Workbooks"), u"Count"));
    if (!(flags & ploverFlagViewNotMinimizedOnStart) || count == 0)
      XlPut(application, u"WindowState", xlMinimized);
  }
  if (started) XlPut(application, u"Visible", true);
  if (!keepView && XlBool(XlGet(application, u"ScreenUpdating")))
    XlPut(application, u"ScreenUpdating", false);
  ListOpenWorkbooks(application, openWorkbooksList);
  Shared().SessionApplication = application;
  Shared().SessionActive = true;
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
  if (!Shared().SessionActive) {
    StartSession(application, flags, openWorkbooksList, keepView);
    if (HasPending()) return CommittedStatus();
  }
  LateBound books = XlObject(application, u"Workbooks");
  if (workbookFullName.IsEmpty() && XlInt(XlGet(books, u"Count")) >= 1)
    workbookFullName = XlText(XlGet(XlObject(books, u"Item", 1), u"FullName"));
  workbook = OpenWorkbook(application, workbookFullName, readOnly);
  if (LastFailed()) return Status::OfLastError();
  if (XlBool(XlGet(application, u"Visible")) && XlInt(XlGet(application, u"WindowState")) == xlMinimized)
    XlPut(application, u"Visible", false);
  if (sheetName.IsEmpty()) sheetName = XlText(XlGet(XlObject(workbook, u"Sheets", 1), u"Name"));
  ClearPending();
  sheet = XlObject(workbook, u"Sheets", sheetName);
  if (HasPending()) {
    SetLastError(Shared().PendingNumber, Repl(String(u"Sheets '|1' not found."), String(u"|1"), sheetName));
    ClearPending();
    return Status::OfLastError();
  }
  // Only a visible sheet can be selected: Visible is also non-zero for a very hidden one.
  if (XlInt(XlGet(sheet, u"Visible")) == kSheetVisible) XlCall(sheet, u"Select");
  return CommittedStatus();
}

LateBound OpenWorkbook(const LateBound& application, String& fullName, bool readOnly) {
  ClearPending();
  LateBound found;
  LateBound books = XlObject(application, u"Workbooks");
  if (!fullName.IsEmpty()) {
    fullName = NormalizeFullName(fullName);
    int32_t count = XlInt(XlGet(books, u"Count"));
    for (int32_t i = 1; i <= count && !found && !HasPending(); ++i) {
      LateBound book = XlObject(books, u"Item", i);
      if (NormalizeFullName(XlText(XlGet(book, u"FullName"))) == fullName) found = book;
    }
  }
  if (!found && !HasPending()) {
    found = XlObject(books, u"Open", fullName, Variant::Missing(), readOnly);
    if (!HasPending() && !found) SetPending(automation::E_FAIL, String(u"The workbook could not be opened."));
  }
  if (HasPending()) {
    SetLastError(Shared().PendingNumber, String(u"FullName = '") + fullName + String(u"'\r\r") +
                                             FirstLine(Shared().PendingDescription));
    ClearPending();
    return LateBound();
  }
  return found;
}

void ListOpenWorkbooks(const LateBound& application, String& list) {
  if (!list.IsEmpty()) return;
  LateBound books = XlObject(application, u"Workbooks");
  int32_t count = XlInt(XlGet(books, u"Count"));
  for (int32_t i = 1; i <= count; ++i)
    list = list + kTab + NormalizeFullName(XlText(XlGet(XlObject(books, u"Item", i), u"FullName")));
}

void CloseOtherWorkbooks(const LateBound& application, const String& keepList) {
  LateBound books = XlObject(application, u"Workbooks");
  String keep = keepList + kTab;
  for (int32_t i = XlInt(XlGet(books, u"Count")); i >= 1; --i) {
    LateBound book = XlObject(books, u"Item", i);
    String name = kTab + NormalizeFullName(XlText(XlGet(book, u"FullName"))) + kTab;
    if (keep.View().find(name.View()) == std::u16string_view::npos) XlCall(book, u"Close", false);
    ClearPending();
  }
}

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
  fs::path canonical = fs::canonical(fs::path(path.ToUtf8()), ec);
  if (ec || !fs::is_directory(canonical, ec)) return path;
  std::string text = canonical.string();
  if (text == "/") return String::EmptyString();  // the root joins as "/name"
  return String::FromUtf8(text);
}

bool MakeFolders(const String& path) {
  // A failure pending from the caller's earlier steps stays pending (the finishing reports it
  // after the save).
  std::string p = Trim(path, kSlash, corvid::corvidTrimR).ToUtf8();
  if (p.empty() && !path.IsEmpty()) return true;  // the root folder
  if (p.empty()) {
    SetLastError(kErrPathNotFound, String(u"Path not found."));
    return false;
  }
  std::error_code ec;
  fs::path target = fs::absolute(fs::path(p), ec);
  fs::path existing = target;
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

void ShowApplication(const LateBound& application) {
  XlPut(application, u"Visible", true);
  XlPut(application, u"ScreenUpdating", true);
  if (XlInt(XlGet(application, u"WindowState")) == xlMinimized) XlPut(application, u"WindowState", xlNormal);
  ClearPending();
}

HRESULT TemplateOpenSession(const ploverFilesStruct& files, int32_t runFlags, bool& templateScanned) {
  ploverFilesStruct copy = files;
  LateBound application, workbook, sheet;
  String list;
  Status opened = OpenWorkbookSheet(application, runFlags, workbook, sheet, copy.TemplateWorkbookFullName,
                                    copy.TemplateSheetName, list, false, true);
  SharedState& s = Shared();
  if (opened.Ok()) {
    XlCall(workbook, u"Activate");
    XlCall(sheet, u"Select");
    XlCall(XlObject(sheet, u"Cells", 1, 1), u"Select");
    LateBound window = XlObject(application, u"ActiveWindow");
    XlPut(window, u"ScrollRow", 1);
    XlPut(window, u"ScrollColumn", 1);
    XlPut(workbook, u"Saved", true);  // after the view changes, which may count as changes
    ClearPending();
    s.SessionApplication.Reset();
    s.SessionActive = false;
    templateScanned = false;
    return automation::S_OK;
  }
  CommitPending();
  s.LastErrSource = String(u"TemplateOpen");
  if (application) {
    XlPut(application, u"Visible", true);
    XlPut(application, u"ScreenUpdating", true);
    ClearPending();
  }
  s.SessionApplication.Reset();
  s.SessionActive = false;
  templateScanned = false;
  return RaiseLastError();
}

}  // namespace plover
