// Running the built tarpan binary as a subprocess (in a folder of the test's choosing, with a
// fixed locale and the test's private registry), and reading the reports it wrote back through
// the spreadsheet application.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarpan::cli::test {

struct RunResult {
  int status = -1;  // the exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path folder;         // the working folder
  std::string input;                    // standard input
  std::function<bool()> interruptWhen;  // polled while it runs: true sends SIGINT (once)
};

/// Runs build/bin/tarpan with `args`; a run longer than two minutes is killed.
RunResult RunTarpan(const std::vector<std::string>& args, const RunOptions& options);

/// The values of the first `rows` x `columns` cells of a sheet, as texts ("" for empty).
using Cells = std::vector<std::vector<std::string>>;
Cells SheetCells(const std::filesystem::path& file, const std::string& sheet, int rows, int columns);
/// The sheet names of a workbook, in order.
std::vector<std::string> SheetNames(const std::filesystem::path& file);

}  // namespace tarpan::cli::test
