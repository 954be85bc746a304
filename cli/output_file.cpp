// The temporary work file beside the report.
#include "cli/output_file.h"

#include <unistd.h>

#include <random>
#include <string>

#include "cli/errors.h"

namespace tarpan::cli {

namespace fs = std::filesystem;

namespace {

fs::path WorkFileBeside(const fs::path& output) {
  std::random_device random;
  std::string name = "." + output.stem().string() + ".tarpan-" + std::to_string(getpid()) + "-" +
                     std::to_string(random() % 1000000) + output.extension().string();
  return output.parent_path() / name;
}

}  // namespace

PendingOutput::PendingOutput(const fs::path& output, bool overwrite)
    : output_(output), work_(WorkFileBeside(output)) {
  std::error_code ec;
  if (overwrite || !fs::exists(output, ec)) return;
  fs::copy_file(output, work_, fs::copy_options::overwrite_existing, ec);
  if (ec) throw InputError(output.string() + ": cannot be copied for the report (" + ec.message() + ")");
}

PendingOutput::~PendingOutput() {
  if (committed_) return;
  std::error_code ignored;
  fs::remove(work_, ignored);
}

void PendingOutput::Commit() {
  std::error_code ec;
  if (!fs::exists(work_, ec)) throw InputError(output_.string() + ": the engine wrote no report file");
  fs::rename(work_, output_, ec);
  if (ec) throw InputError(output_.string() + ": cannot be written (" + ec.message() + ")");
  committed_ = true;
}

}  // namespace tarpan::cli
