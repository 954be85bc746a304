// The Gannet client.
#include "cli/engine_client.h"

#include <csignal>
#include <filesystem>
#include <optional>

#include "automation/component.h"
#include "automation/conversion.h"
#include "automation/message_queue.h"
#include "automation/safearray.h"
#include "cli/errors.h"
#include "engine/plover.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/xlsx/xlsx.h"

namespace tarpan::cli {

namespace {

using automation::AutomationError;
using automation::HRESULT;
using automation::LateBound;
using automation::String;
using automation::Variant;

// Drives the report engine and the spreadsheet application through late-bound calls. The
// constructor creates both and connects an event sink; CreateReport then runs the engine, which
// calls back into Creating and NextReport. These callbacks, the interrupt call and CreateReport
// share runDepth_, interrupted_ and handlerFailure_, which decide whether a run starts, is
// cancelled or ends with a handler's own exception. After a run, SaveIfUnsaved and
// SaveReportSheetAs work on the finished workbook and allow for an application that has already
// quit.
String Text(const std::string& s) { return String::FromUtf8(s); }

// Compares the files themselves, not the spelling of their paths. An error, such as a path that
// does not exist, counts as not the same.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

// The order is fixed: report sheet, report workbook, template sheet, template workbook. The
// ploverFilesStruct records below are filled in the same order.
Variant FilesArray(const ReportFiles& files) {
  String names[4] = {Text(files.reportSheet), Text(files.reportWorkbook), Text(files.templateSheet),
                     Text(files.templateWorkbook)};
  return Variant(automation::SafeArray::Strings(names, 0));
}

AutomationError CancelledError() {
  automation::ErrorInfo info;
  info.source = String(u"tarpan");
  info.description = String(u"Process canceled by user. The report was not written.");
  return AutomationError(automation::HResultFromErrorNumber(plover::ploverErrUserCancel), std::move(info));
}

EngineClient::EngineClient()
    : application_(automation::CreateLateBound(u"Excel.Application")),
      gannet_(automation::CreateLateBound(u"Plover.Gannet")),
      sink_(automation::MakeObject<automation::EventSink>(plover::DIID_GannetEvents)) {
  sink_->On(plover::kDispCreating, [this](std::span<Variant> args) { return Creating(args); });
  sink_->On(plover::kDispCreateNextReport, [this](std::span<Variant> args) { return NextReport(args); });
  HRESULT hr = automation::Connect(gannet_.Get(), plover::DIID_GannetEvents, sink_.Get(), &cookie_);
  if (automation::Failed(hr)) throw AutomationError::FromLastCall(hr);
}

EngineClient::~EngineClient() {
  // The order matters: the signal call and the sink's handlers capture this, so both are detached
  // while gannet_ is still alive. The engine object is released next, and only then is the
  // application told to quit.
  if (signalSlot_ >= 0) automation::UnregisterSignalCall(signalSlot_);
  if (cookie_) automation::Disconnect(gannet_.Get(), plover::DIID_GannetEvents, cookie_);
  gannet_.Reset();
  try {
    application_.Call(u"Quit");
  } catch (const AutomationError&) {
    // The application may have quit already (a template's flags can ask for it).
  }
}

void EngineClient::SetFlags(int32_t flags) { gannet_.Put(u"Flags", flags); }

void EngineClient::CancelOnInterrupt() {
  signalSlot_ = automation::RegisterSignalCall([this] {
    interrupted_ = true;
    // Outside a run there is nothing to cancel, but interrupted_ stays set, so the next outermost
    // CreateReport throws CancelledError before it reaches the engine.
    if (runDepth_ == 0) return;  // the next CreateReport fails at once; none may see it later
    try {
      gannet_.Call(u"CancelCreateReport");
    } catch (const AutomationError&) {
      // Runs inside the engine's message processing: nothing may be thrown through it.
    }
  });
  // A negative slot means the registration failed; without a call to run, the stop handlers are
  // not installed.
  if (signalSlot_ < 0) return;
  // A request to stop (kill, a closed terminal) cancels like Ctrl-C: no work file stays behind.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) automation::InstallStopHandler(signal, signalSlot_);
}

void EngineClient::ProcessMessages() { automation::ProcessMessages(); }

void EngineClient::HandApplication() {
  Variant args[] = {Variant(application_.Get())};
  automation::ErrorInfo error;
  HRESULT hr = gannet_.TryInvoke(u"XLApp", automation::InvokeKind::PropertyPutRef, args, nullptr, &error);
  if (automation::Failed(hr)) throw AutomationError(hr, error);
}

void EngineClient::CreateReport(Variant& data, const ReportFiles& files, Variant* noTable) {
  // Only the outermost run checks for an interrupt, hands over the application and clears the old
  // failure. A report started from within a callback must leave the failure of the run around it
  // alone.
  if (runDepth_ == 0) {
    if (interrupted_) throw CancelledError();
    HandApplication();
    handlerFailure_ = nullptr;
  }
  // The destructor lowers the depth even when the engine call throws; otherwise later runs would
  // be taken for nested ones.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(++d) {}
    ~Depth() { --depth; }
  } depth(runDepth_);
  try {
    if (noTable)
      gannet_.Call(u"CreateReport", Variant::Reference(&data), FilesArray(files),
                   Variant::Reference(noTable));
    else
      gannet_.Call(u"CreateReport", Variant::Reference(&data), FilesArray(files));
  } catch (const AutomationError&) {
    // When a handler failed, the engine's error is only the result of the cancelling, so the
    // handler's own exception is thrown instead. The exchange empties the slot, so it is not
    // thrown twice.
    if (handlerFailure_) std::rethrow_exception(std::exchange(handlerFailure_, nullptr));
    throw;
  }
}

bool EngineClient::ApplicationRunning() const {
  Variant name;
  automation::ErrorInfo ignored;
  // Reading a simple property serves as the probe: TryInvoke returns a failure code instead of
  // throwing when the application no longer answers.
  return automation::Succeeded(
      application_.TryInvoke(u"Name", automation::InvokeKind::PropertyGet, {}, &name, &ignored));
}

std::optional<LateBound> EngineClient::OpenWorkbook(const std::string& fullName) const {
  LateBound books = application_.Object(u"Workbooks");
  int32_t count = books.Get(u"Count").I4();
  for (int32_t i = 1; i <= count; ++i) {
    LateBound book = books.Object(u"Item", i);
    if (SameFile(book.Get(u"FullName").Str().ToUtf8(), fullName)) return book;
  }
  return std::nullopt;
}

void EngineClient::SaveIfUnsaved(const std::string& fullName) {
  if (!ApplicationRunning()) return;  // the run quit the application (ExcelQuitOnComplete)
  if (std::optional<LateBound> book = OpenWorkbook(fullName); book && !book->Get(u"Saved").BoolValue())
    book->Call(u"Save");
}

namespace {

// The saved workbook `fullName` reduced to its active sheet, written to `copy`: read from the
// file itself, for a run that has quit the application.
void SaveActiveSheetOfFile(const std::string& fullName, const std::string& copy) {
  std::unique_ptr<spreadsheet::Workbook> book;
  try {
    book = spreadsheet::xlsx::load(fullName);
    size_t report = book->activeSheetIndex();
    // Going from the last sheet down keeps the remaining indexes valid, and `report` too: with
    // four sheets and report 1, sheets 3, 2 and 0 are deleted, and the active sheet moves only
    // after the last comparison.
    for (size_t i = book->sheetCount(); i-- > 0;)
      if (i != report) book->deleteSheet(i);
    spreadsheet::xlsx::save(*book, copy);
  } catch (const std::exception& e) {
    throw InputError(fullName + ": the report sheet cannot be written for its PDF (" + e.what() + ")");
  }
}

}  // namespace

void EngineClient::SaveReportSheetAs(const std::string& fullName, const std::string& copy) {
  if (!ApplicationRunning()) return SaveActiveSheetOfFile(fullName, copy);
  std::optional<LateBound> book = OpenWorkbook(fullName);
  if (!book) book = application_.Object(u"Workbooks").Object(u"Open", Text(fullName));
  LateBound sheets = book->Object(u"Worksheets");
  // With one sheet there is nothing to remove, so the file is copied as it stands on disk, without
  // changes still unsaved in the application. copy_file throws if `copy` already exists.
  if (sheets.Get(u"Count").I4() <= 1) {
    std::filesystem::copy_file(fullName, copy);
    return;
  }
  String report = book->Object(u"ActiveSheet").Get(u"Name").Str();
  // After SaveAs the open workbook is the copy, so the deletions below leave the file `fullName`
  // untouched. The active sheet's name is read beforehand, as deleting can change which sheet is
  // active.
  book->Call(u"SaveAs", Text(copy));
  for (int32_t i = sheets.Get(u"Count").I4(); i >= 1; --i) {
    LateBound sheet = sheets.Object(u"Item", i);
    if (sheet.Get(u"Name").Str() != report) sheet.Call(u"Delete");
  }
  book->Call(u"Save");
}

void EngineClient::Cancel() { gannet_.Call(u"CancelCreateReport"); }

void EngineClient::TemplateOpen(const ReportFiles& files) {
  gannet_.Call(u"TemplateOpen", FilesArray(files));
}

std::vector<std::pair<std::string, int32_t>> EngineClient::Fields(const ReportFiles& files) {
  LateBound fields(gannet_.Get(u"Fields", FilesArray(files)));
  std::vector<std::pair<std::string, int32_t>> out;
  int32_t count = 0;
  automation::ToInt32(fields.Get(u"Count"), &count);
  // Items of this collection are counted from 0, unlike those of Workbooks and Worksheets, which
  // start at 1.
  for (int32_t i = 0; i < count; ++i) {
    String name;
    int32_t level = 0;
    automation::ToText(fields.Get(u"Item", i), &name);
    automation::ToInt32(fields.Get(u"Data", i), &level);
    out.emplace_back(name.ToUtf8(), level);
  }
  return out;
}

std::string EngineClient::DescribeTemplate(const ReportFiles& files) {
  automation::ComPtr<plover::IGannetInspect> inspect = gannet_.Ptr().As<plover::IGannetInspect>();
  if (!inspect) throw AutomationError(automation::E_NOINTERFACE, {});
  plover::ploverFilesStruct record{Text(files.reportSheet), Text(files.reportWorkbook),
                                   Text(files.templateSheet), Text(files.templateWorkbook)};
  String report;
  HRESULT hr = inspect->DescribeTemplate(&record, &report);
  if (automation::Failed(hr)) throw AutomationError::FromLastCall(hr);
  return report.ToUtf8();
}

std::vector<std::string> EngineClient::ChainedKeys(const ReportFiles& files) {
  automation::ComPtr<plover::IGannetInspect> inspect = gannet_.Ptr().As<plover::IGannetInspect>();
  if (!inspect) throw AutomationError(automation::E_NOINTERFACE, {});
  // Unlike DescribeTemplate, this query is given the application before it runs.
  HandApplication();
  plover::ploverFilesStruct record{Text(files.reportSheet), Text(files.reportWorkbook),
                                   Text(files.templateSheet), Text(files.templateWorkbook)};
  String list;
  HRESULT hr = inspect->ChainedKeys(&record, &list);
  if (automation::Failed(hr)) throw AutomationError::FromLastCall(hr);
  std::vector<std::string> keys;
  std::string text = list.ToUtf8();
  // Without this return an empty list would yield one empty key.
  if (text.empty()) return keys;
  // Cuts at each comma and trims spaces: "Region, City" gives "Region" from position 0, then "
  // City" from position 7, trimmed to "City". The piece after the last comma ends the loop.
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    std::string key = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    keys.push_back(key);
    if (comma == std::string::npos) return keys;
    start = comma + 1;
  }
}

HRESULT EngineClient::Creating(std::span<Variant> args) {
  int32_t percent = 0;
  if (!args.empty()) automation::ToInt32(args[0], &percent);
  if (progress_) progress_(percent);
  return automation::S_OK;
}

HRESULT EngineClient::NextReport(std::span<Variant> args) {
  String key;
  if (!args.empty()) automation::ToText(args[0], &key);
  // After a failure, further events are ignored, so the first exception is kept and nextReport_ is
  // not called again while the run winds down.
  if (!nextReport_ || handlerFailure_) return automation::S_OK;
  try {
    nextReport_(key.ToUtf8());
  } catch (...) {
    // The exception is stored rather than let through the engine's event call; CreateReport throws
    // it again once the engine has returned with an error.
    handlerFailure_ = std::current_exception();
    try {
      gannet_.Call(u"CancelCreateReport");
    } catch (...) {
      // Cancelling only shortens the run; the failure is reported either way.
    }
  }
  return automation::S_OK;
}

}  // namespace tarpan::cli
