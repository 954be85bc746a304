// Component registration check: ProgID -> CLSID -> InprocServer32 against the module path.
#include "cli/components.h"

#include <string>
#include <string_view>

#include "automation/component.h"
#include "automation/error.h"
#include "automation/registry.h"

namespace tarpan::cli {

namespace {

namespace fs = std::filesystem;

constexpr Component kComponents[] = {
    {"corvid", u"Corvid.FenString"},
    {"spreadsheet", u"Excel.Application"},
    {"plover", u"Plover.Gannet"},
};

// Compares the files themselves, not their spelling, so a path through a symlink still matches. An
// error, such as a registered module that no longer exists, gives false, and RegisteredAt then
// reports a mismatch.
bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

bool RegisteredAt(std::u16string_view progId, const fs::path& module) {
  std::string path = RegisteredModule(progId);
  return !path.empty() && SamePath(path, module);
}

}  // namespace

std::span<const Component> Components() { return kComponents; }

// The second lookup runs only once the first has filled `clsid`; a failure of either gives the
// empty path, which RegisteredAt takes as not registered.
std::string RegisteredModule(std::u16string_view progId) {
  automation::Guid clsid;
  std::string path;
  if (automation::Failed(automation::CLSIDFromProgID(progId, &clsid)) ||
      automation::Failed(
          automation::RegGetValue("CLSID\\" + clsid.ToString() + "\\InprocServer32", "", &path)))
    return {};
  return path;
}

// Falls back to the current directory when the /proc link cannot be read.
fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

void EnsureComponents(const fs::path& moduleFolder) {
  automation::ClearErrorInfo();
  automation::RegistryTransaction registry;  // the check and the registration under one lock
  auto check = [](automation::HRESULT hr) {
    if (automation::Failed(hr)) throw automation::AutomationError::FromLastCall(hr);
  };
  check(registry.Status());  // a damaged registry file is named, with what to do
  for (const Component& c : kComponents) {
    // Resolves ".." and symlinks without needing the file to exist: with no symlinks,
    // /opt/t/bin/../lib and "corvid" give /opt/t/lib/libcorvid.so.
    fs::path module = fs::weakly_canonical(moduleFolder / ("lib" + std::string(c.name) + ".so"));
    if (!fs::exists(module) || RegisteredAt(c.progId, module)) continue;
    check(automation::RegisterServerModule(module, false));
  }
  // Reached only when each registration succeeded; a failed check throws past it.
  check(registry.CommitAsProcessView());
}

}  // namespace tarpan::cli
