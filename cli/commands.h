// The three commands of `tarpan`: report, fields and check. Each returns the exit status:
// 0 on success, 1 when the engine or an input file failed (the message is on standard error);
// usage errors are thrown as UsageError (exit status 2).
//
// Example:
//   ReportOptions o;
//   o.templateFile = "sales.xlsx"; o.dataFile = "sales.csv"; o.output = "out.xlsx";
//   int status = RunReport(o);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/error.h"

namespace tarpan::cli {

struct ReportOptions {
  std::string templateFile;
  std::string dataFile;
  std::string output;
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
};

int RunReport(const ReportOptions& options);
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
