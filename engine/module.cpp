// The plover module: its entry points, class factory, registration, type library and version.
#include "engine/module.h"

#include <mutex>
#include <new>
#include <string>

#include "automation/component.h"
#include "automation/typelib.h"
#include "engine/gannet.h"
#include "engine/plover_tables.h"
#include "engine/version.h"

namespace plover {

namespace {

// Answers the component's entry points from a few module-wide objects: one class factory, one type
// library, one registration record and one lock count. A client gets the factory from
// DllGetClassObject and creates objects through it, while server locks feed the count that
// DllCanUnloadNow reads. Registration and unregistration work from the same record and library
// description, so both name the same class and library.
const VersionData kVersion{kProductName, kVersionMajor, kVersionMinor, kVersionPatch, 0};

// One type-library enumeration member per entry of engine/plover_tables.h.
#define TYPELIB_FLAG(Name, value) {"ploverFlag" #Name, value},
// The # operator turns the entry's name into text: an entry named Main would become
// "ploverContextIdMain".
#define TYPELIB_CONTEXT(Name, value) {"ploverContextId" #Name, value},
#define TYPELIB_ERR(Name, value) {"ploverErr" #Name, value},

// Holds no state of its own, so one instance can serve every request.
class GannetFactory : public automation::Object<GannetFactory, automation::IClassFactory> {
 public:
  HRESULT CreateInstance(automation::IUnknown* outer, const Guid& iid, void** out) override {
    return Gannet::Create(outer, iid, out);
  }
  HRESULT LockServer(bool lock) override {
    lock ? ModuleLocks().Lock() : ModuleLocks().Unlock();
    return automation::S_OK;
  }
};

const automation::TypeLib& PloverTypeLib() {
  // Built on the first call, under the language's guard for local statics; later calls return the
  // same object, so its address can be handed out.
  static const automation::TypeLib lib = [] {
    automation::TypeLib l;
    l.id = LIBID_Plover;
    l.major = kVersionMajor;
    l.minor = kVersionMinor;
    l.lcid = 0;
    l.name = "Plover";
    l.help = std::string(kProductName) + " " + std::to_string(kVersionMajor) + "." +
             std::to_string(kVersionMinor) + " Library";
    l.helpFile = "plover.chm";
    l.interfaces = {&GannetTypeInfo(), &GannetEventsTypeInfo(), &GannetInspectTypeInfo()};
    l.classes = {
        {"Gannet", CLSID_Gannet, "Gannet report component", &GannetTypeInfo(), &GannetEventsTypeInfo()}};
    l.enums = {
        {"ploverFlags", {PLOVER_FLAGS(TYPELIB_FLAG)}},
        {"ploverContextId", {PLOVER_CONTEXT_IDS(TYPELIB_CONTEXT)}},
        {"ploverErrNumber", {PLOVER_ERR_NUMBERS(TYPELIB_ERR)}},
    };
    return l;
  }();
  return lib;
}

#undef TYPELIB_FLAG
#undef TYPELIB_CONTEXT
#undef TYPELIB_ERR

const automation::ClassRegistration kRegistration{
    CLSID_Gannet, "Plover.Gannet", "", "Gannet report component", "Apartment", LIBID_Plover};

}  // namespace

std::filesystem::path ModuleFolder() {
  // The function's own address tells which loaded module holds this code, so the result does not
  // depend on the working directory.
  return automation::ModulePathOf(reinterpret_cast<const void*>(&ModuleFolder)).parent_path();
}

std::filesystem::path HelpFilePath() { return ModuleFolder() / "plover.chm"; }

const VersionData& ModuleVersion() { return kVersion; }

automation::ModuleLockCount& ModuleLocks() {
  // A local static exists from its first use, whatever the order in which other globals are
  // initialised.
  static automation::ModuleLockCount locks;
  return locks;
}

}  // namespace plover

using automation::HRESULT;

COMPONENT_ENTRY HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                          void** out) {
  if (!out) return automation::E_POINTER;
  *out = nullptr;
  // The out pointer is already null here, so a refused class leaves no stale value with the
  // caller.
  if (clsid != plover::CLSID_Gannet) return automation::CLASS_E_CLASSNOTAVAILABLE;
  static std::mutex mutex;
  static plover::GannetFactory* factory = nullptr;
  // Held through the test and the creation, so that two first callers cannot each make a factory.
  std::lock_guard lock(mutex);
  if (!factory) {
    // Without nothrow, a failed allocation would leave this entry point as an exception instead of
    // E_OUTOFMEMORY.
    factory = new (std::nothrow) plover::GannetFactory();
    if (!factory) return automation::E_OUTOFMEMORY;
    factory->AddRef();  // the module's own reference, kept until unload
  }
  // Gives the caller a reference of its own, separate from the module's.
  return factory->QueryInterface(iid, out);
}

COMPONENT_ENTRY HRESULT DllCanUnloadNow() {
  return plover::ModuleLocks().CanUnload() ? automation::S_OK : automation::S_FALSE;
}

COMPONENT_ENTRY HRESULT DllRegisterServer() {
  // The address of a hidden symbol: an exported one may resolve to another module's.
  std::filesystem::path module =
      automation::ModulePathOf(reinterpret_cast<const void*>(&plover::ModuleLocks));
  HRESULT hr = automation::RegisterClasses(std::span(&plover::kRegistration, 1), module);
  // A failure here returns before the type library is touched.
  if (automation::Failed(hr)) return hr;
  return automation::RegisterTypeLib(plover::PloverTypeLib(), module, module.parent_path());
}

COMPONENT_ENTRY HRESULT DllUnregisterServer() {
  automation::UnregisterClasses(std::span(&plover::kRegistration, 1));
  const automation::TypeLib& lib = plover::PloverTypeLib();
  automation::UnRegisterTypeLib(lib.id, lib.major, lib.minor, lib.lcid);
  return automation::S_OK;
}

COMPONENT_ENTRY HRESULT DllGetTypeLib(const automation::TypeLib** out) {
  // The caller receives a pointer to the module's own static library and must not delete it.
  if (!out) return automation::E_POINTER;
  *out = &plover::PloverTypeLib();
  return automation::S_OK;
}
