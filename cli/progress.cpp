// The progress line.
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tarpan::cli {

namespace {
constexpr int kWidth = 36;
}

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

bool ProgressBar::ShouldShow(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

std::string ProgressBar::Line(int percent, double seconds, const std::string& label) {
  percent = std::clamp(percent, 0, 100);
  int filled = percent * kWidth / 100;
  char tail[48];
  std::snprintf(tail, sizeof tail, "] %3d%% %6.1f s", percent, seconds);
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + tail;
  return label.empty() ? line : line + "  " + label;
}

void ProgressBar::Update(int percent, const std::string& label) {
  if (!enabled_) return;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(stderr, "\r%s\033[K", Line(percent, seconds, label).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputc('\n', stderr);
  drawn_ = false;
}

}  // namespace tarpan::cli
