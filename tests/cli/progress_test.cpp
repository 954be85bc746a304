// The progress line: bar width follows the percentage, which is clamped to 0..100.
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace tarpan::cli {
namespace {

TEST(ProgressBar, LineShowsBarPercentTimeAndLabel) {
  EXPECT_EQ(ProgressBar::Line(0, 0.04, ""), "[------------------------------------]   0%    0.0 s");
  EXPECT_EQ(ProgressBar::Line(50, 1.25, "North"),
            "[##################------------------]  50%    1.2 s  North");
  EXPECT_EQ(ProgressBar::Line(130, 12.0, ""), "[####################################] 100%   12.0 s");
}

TEST(ProgressBar, DisabledBarWritesNothing) {
  testing::internal::CaptureStderr();
  {
    ProgressBar bar(false);
    bar.Update(40, "");
    bar.Finish();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tarpan::cli
