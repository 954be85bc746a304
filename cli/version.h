// `tarpan --version`: the one version of the build, then each component that the command loads,
// with its version and the module the registry names for it.
//
//   tarpan 4.0.0
//   automation 4.0.0 /usr/lib/x86_64-linux-gnu/libautomation.so.4.0.0
//   corvid 4.0.0 (file version 2.0.0.19) /usr/lib/x86_64-linux-gnu/libcorvid.so.4
//   ...
// A component's version is that of its module file (libX.so.MAJOR.MINOR.PATCH); a module that
// carries a "tarpan_version" record also shows its FileVersion. A component that is not
// registered or does not load says so on its line; the text is written in any case.
#pragma once

#include <string>

namespace tarpan::cli {

/// The build's version, "4.0.0".
const char* BuildVersion();

/// The text of `tarpan --version` (lines ending in '\n').
std::string VersionText();

}  // namespace tarpan::cli
