// EnsureComponents with two builds of the command sharing one registry: once a command has
// checked and registered its own modules, another build registering its modules in between
// never changes which modules the first one loads.
#include "cli/components.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "automation/component.h"
#include "automation/latebound.h"
#include "tests/support/support.h"

namespace tarpan::cli {
namespace {

namespace fs = std::filesystem;

const char* const kModules[] = {"libcorvid.so", "libspreadsheet.so", "libplover.so"};

TEST(Components, AnotherBuildRegisteringMeanwhileChangesNothingThisCommandLoads) {
  tarpan::test::ScopedRegistry registry;
  tarpan::test::TempDir other;
  const fs::path mine = fs::weakly_canonical(tarpan::test::ModulePath("plover")).parent_path();
  fs::create_directory(other / "lib");
  for (const char* m : kModules) fs::copy_file(mine / m, other / "lib" / m);

  EnsureComponents(mine);
  // The other build's command starts now and registers its own modules.
  pid_t pid = fork();
  if (pid == 0) {
    for (const char* m : kModules)
      if (automation::Failed(automation::RegisterServerModule(other / "lib" / m, false))) _exit(1);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  {
    automation::LateBound gannet = automation::CreateLateBound(u"Plover.Gannet");
    automation::LateBound app = automation::CreateLateBound(u"Excel.Application");
    for (const char* m : {"libplover.so", "libspreadsheet.so"}) {
      EXPECT_TRUE(automation::IsModuleLoaded(mine / m)) << m;
      EXPECT_FALSE(automation::IsModuleLoaded(other / "lib" / m)) << m << " of the other build";
    }
    app.Call(u"Quit");
  }
  automation::FreeUnusedLibraries();
}

}  // namespace
}  // namespace tarpan::cli
