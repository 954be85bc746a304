// A one-line progress bar on standard error, fed by the engine's Creating events: the bar, the
// percentage, the elapsed time and a label (the chained report being written).
//
// Invariants: nothing is written unless the bar is enabled (standard error a terminal and not
// --quiet); the line is redrawn in place with a carriage return and ended by Finish().
//
// Example:
//   ProgressBar bar(ProgressBar::ShouldShow(quiet));
//   bar.Update(42, "");        // [################--------------------]  42%   0.8 s
//   bar.Finish();
#pragma once

#include <chrono>
#include <string>

namespace tarpan::cli {

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// True when standard error is a terminal and the user did not ask for quiet.
  static bool ShouldShow(bool quiet);

  void Update(int percent, const std::string& label);
  /// Ends the line (when anything was drawn).
  void Finish();

  /// The line drawn for a state, without the carriage return (for tests).
  static std::string Line(int percent, double seconds, const std::string& label);

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tarpan::cli
