// Ctrl-C or SIGTERM at every moment of a report run, in this process: RunReport's observer
// raises the signal at one point of the run per case. Before the rename the run is cancelled (error 10010,
// OUTPUT as it was, no work file left); after it the report stands and the command says it came too late.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "automation/component.h"
#include "cli/commands.h"
#include "tests/support/support.h"

namespace tarpan::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Returns the raw bytes, so two reads can be compared exactly. A file that cannot be opened gives
// "", the same value the test uses for a workbook that did not exist.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the direct entries of the folder, so any leftover work file shows up whatever its name.
size_t FileCount(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// One point of the run at which the signal is sent, and whether the run must still be cancelled
// there.
struct Moment {
  const char* name;
  RunPoint point;
  int percent;  // for Progress: the percent at which the signal is sent
  bool cancels;
};

// In the order the run passes them. A percent of -1 matches any percent; only the Progress entries
// need a particular one, because that point comes several times.
const Moment kMoments[] = {
    {"data read", RunPoint::DataLoaded, -1, true},
    {"progress 0", RunPoint::Progress, 0, true},
    {"progress 10 (grouped)", RunPoint::Progress, 10, true},
    {"progress 55", RunPoint::Progress, 55, true},
    {"last progress step", RunPoint::Progress, 100, true},
    {"engine finished and saved", RunPoint::EngineDone, -1, true},
    {"work file saved", RunPoint::Saved, -1, true},
    {"after the rename", RunPoint::Committed, -1, false},
};

class InterruptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string csv = "Region,Product,Amount\n";
    for (int i = 0; i < 2000; ++i)
      csv += "R" + std::to_string(i % 7) + ",P" + std::to_string(i) + "," + std::to_string(i % 97) + "\n";
    std::ofstream(dir_ / "big.csv", std::ios::binary) << csv;
  }
  void TearDown() override { automation::FreeUnusedLibraries(); }

  // Full paths, because RunReport works in this process and the test's current folder is not dir_.
  ReportOptions Options() const {
    ReportOptions o;
    o.templateFile = tarpan::test::FixturePath("cli", "sales.xlsx").string();
    o.dataFile = (dir_ / "big.csv").string();
    o.output = (dir_ / "out.xlsx").string();
    o.quiet = true;
    return o;
  }

  tarpan::test::ScopedRegistry registry_;
  tarpan::test::TempDir dir_;
};

TEST_F(InterruptedRun, CancelsAtEveryMomentBeforeTheRename) {
  // Two signals, with and without an existing workbook, at eight moments: 32 runs in one folder.
  for (int stop : {SIGINT, SIGTERM})
    for (bool existed : {false, true}) {
      for (const Moment& m : kMoments) {
        std::string label = std::string(m.name) +
                            (existed ? ", into an existing workbook" : ", new workbook") +
                            (stop == SIGTERM ? ", SIGTERM" : ", SIGINT");
        // A run that committed leaves its report behind, so each case starts by clearing it;
        // removing a file that is not there is no error.
        fs::remove(dir_ / "out.xlsx");
        if (existed) fs::copy_file(tarpan::test::FixturePath("cli", "existing.xlsx"), dir_ / "out.xlsx");
        const std::string before = existed ? Read(dir_ / "out.xlsx") : "";
        // The observer is called many times in a run. This flag limits it to one signal and later
        // proves that the moment was reached at all.
        bool sent = false;
        auto observer = [&](RunPoint point, int percent) {
          if (sent || point != m.point || (m.percent >= 0 && percent != m.percent)) return;
          sent = true;
          // raise() returns only after the handler has run, so the signal lands exactly at this
          // point. With no handler installed, the default action would end the whole test process.
          raise(stop);
        };
        ::testing::internal::CaptureStderr();
        ReportOptions o = Options();
        // The test reads its messages from stderr, so the quiet set by Options() is turned off.
        o.quiet = false;
        int status = RunReport(o, observer);
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sent) << label << ": the moment never came";
        if (m.cancels) {
          EXPECT_EQ(status, 1) << label << ": " << err;
          EXPECT_THAT(err, HasSubstr("error 10010")) << label;
          // A cancelled run must neither create a new workbook nor remove an existing one.
          EXPECT_EQ(fs::exists(dir_ / "out.xlsx"), existed) << label;
          if (existed) {
            EXPECT_EQ(Read(dir_ / "out.xlsx"), before) << label;
          }
        } else {
          EXPECT_EQ(status, 0) << label << ": " << err;
          EXPECT_THAT(err, HasSubstr("interrupted too late: the report is complete")) << label;
          // For a new workbook `before` is "", so this also fails when the report is missing or
          // empty.
          EXPECT_NE(Read(dir_ / "out.xlsx"), before) << label;
        }
        // The condition groups as (existed || !cancels). big.csv is always there and out.xlsx is
        // the second file; only a cancelled run without an earlier workbook leaves 1.
        EXPECT_EQ(FileCount(dir_.Path()), existed || !m.cancels ? 2u : 1u) << label << ": no work file left";
      }
    }
}

}  // namespace
}  // namespace tarpan::cli::test
