// A private registry with corvid, plover (and the spreadsheet application when built)
// registered from the build folder, for tests that create Gannet as a client would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/component.h"
#include "automation/latebound.h"
#include "tests/support/support.h"

namespace plover::test {

/// A data array with one row of the table per inner list, counted from 1 in both dimensions.
///   Table({{String(u"Name"), String(u"Amount")}, {String(u"a"), Variant(1)}})
automation::Variant Table(std::vector<std::vector<automation::Variant>> rows);

/// The four names of a run as the late-bound record: report sheet, report workbook, template
/// sheet, template workbook.
automation::Variant Files(const automation::String& reportSheet, const automation::String& report,
                          const automation::String& templateSheet, const automation::String& templ);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Registers lib<name>.so from the build folder into the test's registry.
  static void Register(const std::string& module);
  static automation::LateBound NewGannet();

  tarpan::test::ScopedRegistry registry_;
};

/// An engine test on a spreadsheet application of its own, handed to a Gannet through XLApp,
/// so that the report can be read back from the application after a run. Skipped when the
/// spreadsheet application is not built.
class HandedApplicationTest : public EngineTest {
 public:
  using Grid = std::vector<std::vector<std::string>>;

 protected:
  void SetUp() override;
  void TearDown() override;

  /// CreateReport on template fixture `fixture` (names: report and template sheet empty).
  void Run(const char* fixture, automation::Variant data, int32_t flags = 0,
           automation::Variant noTable = automation::Variant::Missing());
  /// Sheet 1 of the last open workbook: the report of the last run.
  automation::LateBound ReportSheet();
  /// The texts of the report sheet's cells from A1 to (rows, columns).
  Grid Cells(int32_t rows, int32_t columns);

  automation::LateBound app_;
  automation::LateBound gannet_;
};

/// Runs `call` and returns the AutomationError it raised (fails the test when none).
template <class F>
automation::AutomationError ErrorOf(F&& call) {
  try {
    call();
  } catch (const automation::AutomationError& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return automation::AutomationError(automation::S_OK, {});
}

}  // namespace plover::test
