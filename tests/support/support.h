// Test helpers: where the sources, the build and the fixtures are; temporary folders; a private
// component registry per test, and the build's components registered in it.
#pragma once

#include <sched.h>

#include <filesystem>
#include <string>

namespace tarpan::test {

/// The repository root and the build folder (from TARPAN_SOURCE_DIR / TARPAN_BINARY_DIR).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
/// A fixture made by a fixture script: <build>/fixtures/<set>/<name>.
std::filesystem::path FixturePath(const std::string& set, const std::string& name);
/// A built module: <build>/lib/lib<name>.so.
std::filesystem::path ModulePath(const std::string& name);

/// A fresh folder removed with everything in it when the object goes (kept when the
/// environment has TARPAN_KEEP_TEMP, to look at after a failing test).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Sets an environment variable for the scope; the old value (or its absence) comes back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string previous_;
  bool hadPrevious_ = false;
};

/// Gives a process-wide setting another value for the scope; the old one comes back.
///   ScopedValue one(blockWriting(), {1, size_t(1) << 40, 0});
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& setting, T value) : setting_(setting), saved_(setting) { setting_ = value; }
  ~ScopedValue() { setting_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& setting_;
  T saved_;
};

/// Points the component registry (TARPAN_REGISTRY) at a new empty file for the scope.
class ScopedRegistry {
 public:
  ScopedRegistry();
  const std::filesystem::path& File() const { return file_; }

 private:
  TempDir dir_;
  std::filesystem::path file_;
  ScopedEnv variable_;
};

/// Holds this process (the calling thread, and the threads and processes it starts from now) on
/// one of its cores for the scope; the cores it had come back.
class OneCore {
 public:
  OneCore();
  ~OneCore();
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t all_;
};

/// Runs `f` on one core (see OneCore) and gives what it gives.
///   Deflated one = OnOneCore([&] { return Deflate(input); });
template <class F>
auto OnOneCore(F&& f) {
  OneCore scope;
  return f();
}

/// Registers the report's components of the build folder (corvid, plover, spreadsheet) in the
/// current registry; false when one of them cannot be registered.
bool RegisterBuildComponents();

}  // namespace tarpan::test
