// Test access to the built libcorvid.so: its entry points through dlopen/dlsym (the module
// stays loaded for the test process), and objects made through its class objects.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "automation/component.h"
#include "automation/typelib.h"
#include "tests/support/support.h"

namespace corvid::test {

struct CorvidModule {
  automation::DllGetClassObjectFn getClassObject = nullptr;
  automation::DllCanUnloadNowFn canUnloadNow = nullptr;
  automation::DllGetTypeLibFn getTypeLib = nullptr;

  static const CorvidModule& Get() {
    static const CorvidModule module;
    return module;
  }

  /// Creates an object of `clsid` through its class object; the HRESULT of the first failure.
  automation::HRESULT Create(const automation::Guid& clsid, automation::IUnknown* outer,
                             const automation::Guid& iid, void** out) const {
    automation::ComPtr<automation::IClassFactory> factory;
    automation::HRESULT hr = getClassObject(clsid, automation::IClassFactory::kIID, factory.PutVoid());
    return automation::Failed(hr) ? hr : factory->CreateInstance(outer, iid, out);
  }

 private:
  CorvidModule() {
    std::string path = tarpan::test::ModulePath("corvid").string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
    getClassObject =
        reinterpret_cast<automation::DllGetClassObjectFn>(dlsym(handle, automation::kDllGetClassObject));
    canUnloadNow =
        reinterpret_cast<automation::DllCanUnloadNowFn>(dlsym(handle, automation::kDllCanUnloadNow));
    getTypeLib = reinterpret_cast<automation::DllGetTypeLibFn>(dlsym(handle, automation::kDllGetTypeLib));
    if (!getClassObject || !canUnloadNow || !getTypeLib)
      throw std::runtime_error("libcorvid.so lacks an entry point");
  }
};

}  // namespace corvid::test
