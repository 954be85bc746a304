// A private registry with corvid, plover (and the spreadsheet application when built)
// registered from the build folder, for tests that create Gannet as a client would.
#pragma once

#include <gtest/gtest.h>

#include "automation/component.h"
#include "automation/latebound.h"
#include "tests/support/support.h"

namespace plover::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Registers lib<name>.so from the build folder into the test's registry.
  static void Register(const std::string& module);
  static automation::LateBound NewGannet();

  tarpan::test::ScopedRegistry registry_;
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
