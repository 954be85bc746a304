// The engine test fixture.
#include "tests/engine/engine_fixture.h"

#include <filesystem>

namespace plover::test {

void EngineTest::SetUp() {
  Register("corvid");
  Register("plover");
  if (std::filesystem::exists(tarpan::test::ModulePath("spreadsheet"))) Register("spreadsheet");
}

void EngineTest::TearDown() { automation::FreeUnusedLibraries(); }

void EngineTest::Register(const std::string& module) {
  ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath(module), false), automation::S_OK)
      << module;
}

automation::LateBound EngineTest::NewGannet() { return automation::CreateLateBound(u"Plover.Gannet"); }

}  // namespace plover::test
