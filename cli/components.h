// Making sure the components the command uses are registered: corvid, the spreadsheet
// application and plover, from the modules installed beside the executable
// (<folder of tarpan>/../lib/lib*.so).
//
// Invariants: a class that is not registered, or registered with another module path, is
// registered from the module beside the executable when that module exists; a class whose
// module is missing there keeps its registration (creating it reports any problem). The check
// and the registration run under the registry's lock, and the command then keeps the registry
// as it left it: another build of the command registering its own modules meanwhile never
// changes which modules this one loads.
//
// Example:
//   EnsureComponents(ExecutableFolder() / ".." / "lib");
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarpan::cli {

/// A component the command uses: its module is lib<name>.so, its class is found by `progId`.
struct Component {
  const char* name;
  std::u16string_view progId;
};

/// corvid, the spreadsheet application and plover, in the order they are registered.
std::span<const Component> Components();

/// The module file the registry names for the class of `progId`; empty when it names none.
std::string RegisteredModule(std::u16string_view progId);

/// The folder holding the running executable.
std::filesystem::path ExecutableFolder();

/// Registers what is missing or stale; throws automation::AutomationError when the registry
/// file is damaged (the message names it) or a registration fails.
void EnsureComponents(const std::filesystem::path& moduleFolder);

}  // namespace tarpan::cli
