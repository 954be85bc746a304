// EngineClient: the command's side of the report component Gannet ("Plover.Gannet"), used as
// any late-bound automation client uses it: Flags, CreateReport with the data and no-table
// arrays by reference, Fields, the template description of IGannetInspect, the Creating and
// CreateNextReport events, and Ctrl-C turned into CancelCreateReport through the thread's
// message queue (the engine processes messages after each progress step).
//
// Invariants: the client holds the spreadsheet application for the whole command and hands it
// to Gannet (XLApp) before each run, so the report workbook stays reachable after the run; the
// event sink is connected from construction to destruction; exceptions never cross the
// engine's event calls (a handler's failure is kept and the run cancelled).
// A chained report is CreateReport called from the CreateNextReport handler, on the same Gannet.
//
// Example:
//   EngineClient engine;
//   engine.SetFlags(plover::ploverFlagReportSave);
//   engine.CreateReport(data, ReportFiles{"Report", "/out/r.xlsx", "Sales", "/t/sales.xlsx"}, nullptr);
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/events.h"
#include "automation/latebound.h"

namespace tarpan::cli {

/// The four names of ploverFilesStruct, in its field order.
struct ReportFiles {
  std::string reportSheet;
  std::string reportWorkbook;
  std::string templateSheet;
  std::string templateWorkbook;
};

class EngineClient {
 public:
  /// Called from the CreateNextReport event with the key; may call CreateReport (chained).
  using NextReportHandler = std::function<void(const std::string& key)>;
  using ProgressHandler = std::function<void(int percent)>;

  /// Creates the spreadsheet application and Gannet; throws automation::AutomationError.
  EngineClient();
  ~EngineClient();
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  const automation::LateBound& Application() const { return application_; }

  void SetFlags(int32_t flags);
  void OnProgress(ProgressHandler handler) { progress_ = std::move(handler); }
  void OnNextReport(NextReportHandler handler) { nextReport_ = std::move(handler); }

  /// Ctrl-C (and SIGTERM, SIGHUP) from now on asks the engine to cancel (at its next message
  /// processing); one that comes between runs makes the next CreateReport throw
  /// CancelledError().
  void CancelOnInterrupt();
  bool Interrupted() const { return interrupted_; }
  /// Runs the messages waiting for this thread (a Ctrl-C pressed so far takes effect).
  void ProcessMessages();

  /// CreateReport(DataArray, FilesStruct, NoTableDataArray); `noTable` may be nullptr. Throws
  /// the engine's AutomationError, or a handler's exception when a handler failed.
  void CreateReport(automation::Variant& data, const ReportFiles& files, automation::Variant* noTable);

  /// Saves the open workbook with this full name when it has unsaved changes (a template's
  /// flags number may have replaced the flags that ask the engine to save). Nothing when the
  /// run has quit the application.
  void SaveIfUnsaved(const std::string& fullName);
  /// Writes a workbook of the report sheet alone (the active sheet of the open workbook with
  /// this full name) to `copy`: the whole file when it holds one sheet. The open workbook
  /// becomes that copy. When the run has quit the application, the saved file is read and
  /// reduced to its active sheet instead.
  void SaveReportSheetAs(const std::string& fullName, const std::string& copy);

  /// CancelCreateReport: the running report ends at the engine's next check with 10010.
  void Cancel();
  /// TemplateOpen: opens the template for editing in the application.
  void TemplateOpen(const ReportFiles& files);

  /// The template's field names with the lowest level each occurs on (Gannet.Fields).
  std::vector<std::pair<std::string, int32_t>> Fields(const ReportFiles& files);
  /// The engine's description of a template (IGannetInspect). Throws the scan's
  /// AutomationError, whose text names the cell concerned.
  std::string DescribeTemplate(const ReportFiles& files);
  /// The keys of the chained reports the template sheet lists, split and trimmed as a run splits
  /// them (IGannetInspect.ChainedKeys), scanned in the command's application. Throws the scan's
  /// AutomationError.
  std::vector<std::string> ChainedKeys(const ReportFiles& files);

 private:
  /// Hands the command's application to Gannet for its next session (XLApp).
  void HandApplication();
  bool ApplicationRunning() const;
  std::optional<automation::LateBound> OpenWorkbook(const std::string& fullName) const;
  automation::HRESULT Creating(std::span<automation::Variant> args);
  automation::HRESULT NextReport(std::span<automation::Variant> args);

  automation::LateBound application_;
  automation::LateBound gannet_;
  automation::ComPtr<automation::EventSink> sink_;
  uint32_t cookie_ = 0;
  int signalSlot_ = -1;
  int runDepth_ = 0;  // CreateReport calls in progress (chained ones run inside the first)
  bool interrupted_ = false;
  ProgressHandler progress_;
  NextReportHandler nextReport_;
  std::exception_ptr handlerFailure_;
};

/// The error of a run cancelled by Ctrl-C outside the engine's run (10010, as the engine's own).
automation::AutomationError CancelledError();

/// The one-dimensional array of four texts that stands for ploverFilesStruct late-bound.
automation::Variant FilesArray(const ReportFiles& files);

}  // namespace tarpan::cli
