// The three commands of `tarpan`: report, fields and check. Each returns the exit status:
// 0 on success, 1 when the engine or an input file failed (the message is on standard error);
// usage errors are thrown as UsageError (exit status 2).
//
// Ctrl-C during a report run cancels it (error 10010, OUTPUT as it was) at any moment before
// the work file is renamed over OUTPUT; one that arrives later is reported as too late: the
// report is complete.
//
// Example:
//   ReportOptions o;
//   o.templateFile = "sales.xlsx"; o.dataFile = "sales.csv"; o.output = "out.xlsx";
//   int status = RunReport(o);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/error.h"

namespace tarpan::cli {

struct ReportOptions {
  std::string templateFile;
  std::string dataFile;
  std::string output;  // .xlsx, or .pdf for the PDF alone
  std::string pdf;     // a PDF of the report sheet besides the .xlsx output
  std::string templateSheet;
  std::string reportSheet;
  std::string dataSheet;
  std::string valuesFile;
  std::vector<std::string> settings;   // NAME=VALUE
  std::vector<std::string> flagNames;  // InsertRows, PageBreaks ...
  std::optional<int64_t> flags;
  std::string jobFile;
  std::string delimiter;
  std::string names;
  std::string query;                    // SQL, when DATA is a database
  std::string queryFile;                // or a file holding it
  std::string valuesQuery;              // one record: the values outside the table
  std::vector<std::string> parameters;  // NAME=VALUE for :NAME in the queries
  std::string encoding;                 // of CSV/TSV data and values files
  bool overwrite = false;
  bool quiet = false;
  /// Ends the process with status 0 as soon as the report is committed, without freeing the
  /// engine, the workbook and the data one by one: the command line sets it, since the
  /// system takes a finished process's memory back at once. Callers that go on leave it off.
  bool exitWhenCommitted = false;
};

struct TemplateOptions {
  std::string templateFile;
  std::string templateSheet;
  std::string html;  // check: also draw the template with its reading into this page
};

/// The moments of a report run an observer hears of (a test sends itself a signal at each).
enum class RunPoint {
  DataLoaded,  // the data and job files are read
  Progress,    // the engine's progress event; `percent` is its value
  NextReport,  // a chained report starts
  EngineDone,  // the engine's run has returned (finishing and its save included)
  Saved,       // the work file is saved
  Committed,   // the work file has been renamed over OUTPUT
};
using RunObserver = std::function<void(RunPoint point, int percent)>;

/// `observer` (may be empty) is called at each RunPoint, on the thread of the run.
int RunReport(const ReportOptions& options, const RunObserver& observer = {});
int RunFields(const TemplateOptions& options);
int RunCheck(const TemplateOptions& options);

/// The ploverFlags members without their prefix, with their values, in value order.
const std::vector<std::pair<std::string, int32_t>>& FlagNames();
/// The value of a flag name (without the prefix, any case); UsageError for an unknown one.
int32_t FlagValue(const std::string& name);
/// The flags of a run: ReportSave, the named flags, --flags N and the names position.
int32_t RunFlags(const ReportOptions& options);

/// The message for an automation error: its text, then its number and source.
///   "Check your data.\n  error 10004, source \"Tarpan (v.4.0) - Create\""
std::string DescribeError(const automation::AutomationError& error);

}  // namespace tarpan::cli
