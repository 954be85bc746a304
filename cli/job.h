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
// Unknown members, missing data and wrong types are InputErrors naming the job file and key.
#pragma once

#include <filesystem>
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

}  // namespace tarpan::cli
