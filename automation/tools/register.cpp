// register: runs a component module's registration entry point against the class registry
// (RegistryFile(): $TARPAN_REGISTRY, else the user's configuration folder).
//
//   register MODULE.so                 calls DllRegisterServer
//   register MODULE.so --unregister    calls DllUnregisterServer
//
// Exit status: 0 on success, 1 when loading or the entry point fails, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "automation/component.h"
#include "automation/error.h"
#include "automation/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: register MODULE.so [--unregister]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace automation;
  std::filesystem::path module;
  bool unregister = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unregister") == 0)
      unregister = true;
    else if (module.empty() && argv[i][0] != '-')
      module = argv[i];
    else
      return Usage();
  }
  if (module.empty()) return Usage();
  // A bare file name means the file in the current folder, not a library search.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(module, ec);
  if (!ec) module = absolute;

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  HRESULT hr = RegisterServerModule(module, unregister);
  if (Failed(hr)) {
    std::optional<ErrorInfo> info = TakeErrorInfo();
    String text = info && !info->description.IsEmpty() ? info->description : DescribeHResult(hr);
    std::fprintf(stderr, "register: %s of %s failed: 0x%08X %s\n", entry, module.c_str(),
                 static_cast<unsigned>(hr), text.ToUtf8().c_str());
    return 1;
  }
  std::printf("%s %s (%s) in %s\n", unregister ? "Unregistered" : "Registered", module.c_str(), entry,
              RegistryFile().c_str());
  return 0;
}
