// PendingOutput: the report file is never left half-written. The run writes into a temporary
// workbook beside OUTPUT (a copy of OUTPUT when the report goes into the existing workbook);
// Commit() renames it over OUTPUT. Until then OUTPUT is untouched, and a run that fails or is
// cancelled leaves no new file: the destructor removes the temporary workbook.
//
// Invariants:
//  - The work file is named ".STEM.tarpan-PID-XXXXXX.xlsx" with six random characters; the
//    copy of an existing OUTPUT is created exclusively (O_EXCL, never through a symlink).
//  - OUTPUT gets the mode of the file it replaces, or for a new file 0666 less the umask.
//  - Work files of this OUTPUT left by processes that no longer run (a killed run) are removed
//    when the next PendingOutput for it is made.
//
// Example:
//   PendingOutput out("/reports/sales.xlsx", /*overwrite=*/false);
//   RunEngineInto(out.WorkPath());
//   out.Commit();
#pragma once

#include <filesystem>

namespace tarpan::cli {

class PendingOutput {
 public:
  /// With `overwrite` false and OUTPUT present, the work file starts as a copy of OUTPUT.
  /// Throws InputError when that copy cannot be made.
  PendingOutput(const std::filesystem::path& output, bool overwrite);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::filesystem::path& WorkPath() const { return work_; }
  /// Renames the work file over OUTPUT; InputError when it is missing or cannot be renamed.
  void Commit();
  /// Removes the work file now and leaves OUTPUT as it is (a workbook made only to be
  /// converted); the process may then end without running destructors.
  void Discard();

 private:
  std::filesystem::path output_;
  std::filesystem::path work_;
  bool committed_ = false;
};

/// Removes the work files of `output` whose process has ended; returns how many.
int RemoveStaleWorkFiles(const std::filesystem::path& output);

}  // namespace tarpan::cli
