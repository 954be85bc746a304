// Test helpers.
#include "tests/support/support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "automation/component.h"

namespace tarpan::test {

namespace {
// Finds the build's folders through environment variables and gives tests scope objects that
// change process state in the constructor and put it back in the destructor. An unset or empty
// variable throws here, so no path helper goes on with an empty base. RegisterBuildComponents
// writes to whichever registry is current, so a test that wants a private one has to create its
// ScopedRegistry first.
std::filesystem::path FromEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set (run through ctest)");
  return v;
}
}  // namespace

std::filesystem::path SourceDir() { return FromEnv("TARPAN_SOURCE_DIR"); }
std::filesystem::path BinaryDir() { return FromEnv("TARPAN_BINARY_DIR"); }

std::filesystem::path FixturePath(const std::string& set, const std::string& name) {
  return BinaryDir() / "fixtures" / set / name;
}

std::filesystem::path ModulePath(const std::string& name) {
  return BinaryDir() / "lib" / ("lib" + name + ".so");
}

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string and path_ can
  // be taken only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarpan-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  if (std::getenv("TARPAN_KEEP_TEMP")) return;  // kept for a look after a failing test
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  if (const char* v = std::getenv(name)) previous_ = v, hadPrevious_ = true;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_)
    setenv(name_, previous_.c_str(), 1);
  else
    unsetenv(name_);
}

// The members depend on their declaration order: the folder exists before the file path is built
// from it, and on destruction the variable is restored before the folder goes.
ScopedRegistry::ScopedRegistry()
    : file_(dir_.Path() / "registry"), variable_("TARPAN_REGISTRY", file_.string()) {}

OneCore::OneCore() {
  sched_getaffinity(0, sizeof all_, &all_);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the lowest core in the thread's own mask, since core 0 may not be among those allowed.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all_)) {
      CPU_SET(c, &one);
      break;
    }
  sched_setaffinity(0, sizeof one, &one);
}

OneCore::~OneCore() { sched_setaffinity(0, sizeof all_, &all_); }

bool RegisterBuildComponents() {
  // Stops at the first failure; modules registered before it stay registered.
  for (const char* module : {"corvid", "plover", "spreadsheet"})
    if (automation::RegisterServerModule(ModulePath(module), false) != automation::S_OK) return false;
  return true;
}

}  // namespace tarpan::test
