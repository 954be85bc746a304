// The plover module: where it lives, its version data, its lock count.
#pragma once

#include <filesystem>

#include "automation/component.h"
#include "automation/string.h"

namespace plover {

/// The folder that holds libplover.so.
std::filesystem::path ModuleFolder();
/// The help file beside the component: <folder>/plover.chm.
std::filesystem::path HelpFilePath();

/// The module's version data.
struct VersionData {
  const char* productName;  // "Tarpan"
  int major;                // 4
  int minor;                // 0
  int build;
  int revision;
};
const VersionData& ModuleVersion();

/// Counts the module's live objects and server locks.
automation::ModuleLockCount& ModuleLocks();

}  // namespace plover
