// Components: class factories, the entry points of a component module, creation of objects by
// class id or ProgID through the class registry, module loading and unloading, and the
// standard registration of an in-process automation server.
//
// Invariants:
//  - A module is loaded (dlopen) once per process on first use and stays loaded until
//    FreeUnusedLibraries() finds that its DllCanUnloadNow() answers S_OK.
//  - A class is found through CLSID\{id}\InprocServer32 (default value: the module path). A
//    class without that key is REGDB_E_CLASSNOTREG; a module that cannot be opened is
//    CO_E_DLLNOTFOUND (the loader's message in the error information); a module without
//    DllGetClassObject is CO_E_ERRORINDLL.
//  - A ProgID, versioned ("Tarpan.TestGreeter.1") or version-independent ("Tarpan.TestGreeter"),
//    resolves through the default value of its "CLSID" subkey.
//
// Example (client):
//   ComPtr<IGreeter> g;
//   HRESULT hr = CreateInstance(u"Tarpan.TestGreeter", &g);
//   LateBound app = CreateLateBound(u"Excel.Application");   // throws AutomationError
//
// Example (module):
//   ModuleLockCount gLocks;
//   COMPONENT_ENTRY HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** out) {
//     if (clsid != kGreeterClsid) return CLASS_E_CLASSNOTAVAILABLE;
//     return MakeObject<ClassFactory<Greeter>>(gLocks)->QueryInterface(iid, out);
//   }
//   COMPONENT_ENTRY HRESULT DllCanUnloadNow() { return gLocks.CanUnload() ? S_OK : S_FALSE; }
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "automation/export.h"
#include "automation/guid.h"
#include "automation/hresult.h"
#include "automation/latebound.h"
#include "automation/string.h"
#include "automation/unknown.h"

namespace automation {

struct TypeLib;

struct IClassFactory : IUnknown {
  using Base = IUnknown;
  static constexpr Guid kIID = Guid::Parse("{00000001-0000-0000-C000-000000000046}");
  /// Creates an object and queries it for `iid`. With `outer` (aggregation) only IUnknown may
  /// be requested; a class that refuses aggregation answers CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  /// Keeps the module loaded (true) or releases that hold (false).
  virtual HRESULT LockServer(bool lock) = 0;
};

// The entry points of a component module and their exported names.
using DllGetClassObjectFn = HRESULT (*)(const Guid& clsid, const Guid& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetTypeLibFn = HRESULT (*)(const TypeLib** out);
inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";
inline constexpr const char* kDllGetTypeLib = "DllGetTypeLib";

/// The class id registered for a ProgID; CO_E_CLASSSTRING when the ProgID is unknown.
AUTOMATION_API HRESULT CLSIDFromProgID(std::u16string_view progId, Guid* clsid);
/// The (versioned) ProgID registered for a class id; REGDB_E_CLASSNOTREG when none.
AUTOMATION_API HRESULT ProgIDFromCLSID(const Guid& clsid, String* progId);

/// The class object of a registered class, loading its module when needed.
AUTOMATION_API HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** out);
/// Creates an object of a registered class: GetClassObject, then IClassFactory::CreateInstance.
AUTOMATION_API HRESULT CreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out);
/// The same without an outer object:  CreateInstance(kClsidFenString, IFenString::kIID, &p).
inline HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out) {
  return CreateInstance(clsid, nullptr, iid, out);
}
/// The same by ProgID (versioned or version-independent).
AUTOMATION_API HRESULT CreateInstance(std::u16string_view progId, IUnknown* outer, const Guid& iid,
                                      void** out);

template <class I>
HRESULT CreateInstance(const Guid& clsid, ComPtr<I>* out) {
  if (!out) return E_POINTER;
  return CreateInstance(clsid, nullptr, I::kIID, out->PutVoid());
}
template <class I>
HRESULT CreateInstance(std::u16string_view progId, ComPtr<I>* out) {
  if (!out) return E_POINTER;
  return CreateInstance(progId, nullptr, I::kIID, out->PutVoid());
}

/// Creates an object by ProgID for late-bound calls; throws AutomationError on failure.
AUTOMATION_API LateBound CreateLateBound(std::u16string_view progId);

/// Unloads every loaded module whose DllCanUnloadNow() answers S_OK.
AUTOMATION_API void FreeUnusedLibraries();
/// True when the module at `path` is currently loaded in the process.
AUTOMATION_API bool IsModuleLoaded(const std::filesystem::path& path);

/// The canonical path of the shared object holding `addressInModule` (empty when unknown).
/// A module registers its own path with the address of one of its hidden symbols (an exported
/// entry point may be interposed by another module's):  ModulePathOf(&kGreeterClsid).
AUTOMATION_API std::filesystem::path ModulePathOf(const void* addressInModule);

/// Loads a module on its own (outside the runtime's module cache), calls DllRegisterServer or
/// DllUnregisterServer inside one registry transaction and unloads it. CO_E_DLLNOTFOUND or
/// CO_E_ERRORINDLL as for object creation; otherwise the entry point's result. The changes
/// the entry point made are written even when it fails (classes registered before a failing
/// one stay registered).
AUTOMATION_API HRESULT RegisterServerModule(const std::filesystem::path& module, bool unregister);

/// One class of the standard registration of an in-process automation server.
struct ClassRegistration {
  Guid clsid;
  std::string progId;                    // "Plover.Gannet.1" or "Excel.Application"
  std::string versionIndependentProgId;  // "Plover.Gannet"; empty when there is none
  std::string description;               // "Gannet Class"
  std::string threadingModel = "Apartment";
  Guid typeLibId;  // null: no TypeLib value
};

/// Writes, for each class: <ProgID> and <VersionIndependentProgID> (default = description,
/// subkey "CLSID" = {clsid}); CLSID\{clsid} recreated from scratch (default = description,
/// subkeys ProgID, VersionIndependentProgID, InprocServer32 (default = module path, value
/// ThreadingModel), TypeLib). One registry write for all classes.
AUTOMATION_API HRESULT RegisterClasses(std::span<const ClassRegistration> classes,
                                       const std::filesystem::path& modulePath);
/// Removes the ProgID keys and CLSID\{clsid} of each class (never the "CLSID" key itself).
AUTOMATION_API HRESULT UnregisterClasses(std::span<const ClassRegistration> classes);

/// A module's lock count: objects alive, class objects held by clients, LockServer holds.
class ModuleLockCount {
 public:
  void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  bool CanUnload() const { return count_.load(std::memory_order_acquire) == 0; }
  int32_t Count() const { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> count_{0};
};

/// Holds one lock on a module for its lifetime; a component's objects embed one.
class ModuleLock {
 public:
  explicit ModuleLock(ModuleLockCount& count) : count_(count) { count_.Lock(); }
  ~ModuleLock() { count_.Unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;

 private:
  ModuleLockCount& count_;
};

/// A class factory for a default-constructible class T that refuses aggregation. The factory
/// itself holds a module lock while it lives, so a client holding it keeps the module loaded;
/// hand out a new one per DllGetClassObject call.
template <class T>
class ClassFactory : public Object<ClassFactory<T>, IClassFactory> {
 public:
  explicit ClassFactory(ModuleLockCount& locks) : locks_(locks), hold_(locks) {}

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* object = nullptr;
    try {
      object = new T();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    object->AddRef();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();  // destroys the object when the query failed
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    lock ? locks_.Lock() : locks_.Unlock();
    return S_OK;
  }

 private:
  ModuleLockCount& locks_;
  ModuleLock hold_;
};

}  // namespace automation

// The entry points a component module defines, with exactly these names and COMPONENT_ENTRY.
COMPONENT_ENTRY automation::HRESULT DllGetClassObject(const automation::Guid& clsid,
                                                      const automation::Guid& iid, void** out);
COMPONENT_ENTRY automation::HRESULT DllCanUnloadNow();
COMPONENT_ENTRY automation::HRESULT DllRegisterServer();
COMPONENT_ENTRY automation::HRESULT DllUnregisterServer();
COMPONENT_ENTRY automation::HRESULT DllGetTypeLib(const automation::TypeLib** out);
