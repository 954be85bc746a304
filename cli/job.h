// Job files: the chained reports of a template. The template lists keys below its last row;
// after the main report the engine asks for each key's report (CreateNextReport), and the job
// file says what to run for it. Paths are relative to the job file's folder.
//
//   {
//     "North": {"template_sheet": "Region", "data": "north.csv",
//               "values": {"Region": "North"}},
//     "South": {"template": "other.xlsx", "template_sheet": "Region", "data": "south.json",
//               "values": "south-values.json", "names": "first-row"}
//   }
//
//     "East": {"template_sheet": "Region", "query": "SELECT * FROM sales WHERE region = :r",
//              "params": {"r": "East"}, "database": "sqlite:sales.db"}
//
// Members of an entry: "data" or a query, "template_sheet", "template" (default: the main
// template), "values" (an object, or a values file), "data_sheet", "delimiter", "names",
// "encoding" (of CSV data and values files).
// A query is "query" (SQL) or "query_file" (a file of SQL), with "params" (an object of
// texts, under the command's --param values) and "database" (default: the command's DATA).
// Unknown members, missing data and wrong types are InputErrors naming the job file and key;
// so is an entry whose report would chain back to itself (CheckChainCycles), before any run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/data_source.h"

namespace tarpan::cli {

struct JobEntry {
  std::string key;
  std::optional<std::filesystem::path> templateFile;
  std::string templateSheet;
  DataSpec data;
  NamedValues values;
};

/// The entries in file order.
std::vector<JobEntry> ReadJob(const std::filesystem::path& file);

/// The entry a run's key asks for: the one of that exact key, else the first whose key equals
/// it without regard to case; nullopt when none.
std::optional<size_t> FindEntry(const std::vector<JobEntry>& job, const std::string& key);

/// Where a report's template is: a workbook and a sheet (empty: its first sheet).
struct TemplateSheet {
  std::filesystem::path file;
  std::string sheet;
};

/// The chained-report keys a template sheet lists, in list order.
using ListedKeys = std::function<std::vector<std::string>(const TemplateSheet&)>;

/// Walks the chain as a run would, from the main template through the entries its keys ask for,
/// and throws an InputError naming `file` and the keys of the first entry that would run again
/// inside its own report ("key \"A\" chains back to itself: A -> B -> A"). Each template sheet is
/// asked for its keys once; entries the chain never reaches are not looked at.
void CheckChainCycles(const std::filesystem::path& file, const std::vector<JobEntry>& job,
                      const TemplateSheet& main, const ListedKeys& keysOf);

}  // namespace tarpan::cli
