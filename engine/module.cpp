// The plover module: its entry points, class factory, registration, type library and version.
#include "engine/module.h"

#include <mutex>
#include <new>

#include "automation/component.h"
#include "automation/typelib.h"
#include "engine/gannet.h"

namespace plover {

namespace {

const VersionData kVersion{"Tarpan", 4, 0, 0, 0};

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
  static const automation::TypeLib lib = [] {
    automation::TypeLib l;
    l.id = LIBID_Plover;
    l.major = 4;
    l.minor = 0;
    l.lcid = 0;
    l.name = "Plover";
    l.help = "Tarpan 4.0 Library";
    l.helpFile = "plover.chm";
    l.interfaces = {&GannetTypeInfo(), &GannetEventsTypeInfo(), &GannetInspectTypeInfo()};
    l.classes = {
        {"Gannet", CLSID_Gannet, "Gannet report component", &GannetTypeInfo(), &GannetEventsTypeInfo()}};
    l.enums = {
        {"ploverFlags",
         {{"ploverFlagNamesInFirstRow", 0},
          {"ploverFlagNamesInLastRow", 1},
          {"ploverFlagNamesInFirstColumn", 2},
          {"ploverFlagNamesInLastColumn", 4},
          {"ploverFlagViewNotMinimizedOnStart", 8},
          {"ploverFlagExcelNew", 16},
          {"ploverFlagPageBreaks", 32},
          {"ploverFlagReportSave", 64},
          {"ploverFlagInsertRows", 128},
          {"ploverFlagRemoveDeepLevelIfEmpty", 256},
          {"ploverFlagRemoveReportIfEmpty", 512},
          {"ploverFlagAutoFitDeepLevel", 1024},
          {"ploverFlagAutoFitNotDeepLevels", 2048},
          {"ploverFlagViewNotNormalOnComplete", 4096},
          {"ploverFlagTemplateScanOnce", 8192},
          {"ploverFlagCellsFontSize1OnStart", 16384},
          {"ploverFlagReportSaved", 32768},
          {"ploverFlagExcelQuitOnComplete", 65536},
          {"ploverFlagReportProtect", 131072},
          {"ploverFlagPrint", 262144},
          {"ploverFlagPrint2", 524288},
          {"ploverFlagRemoveDeepLevel", 1048576}}},
        {"ploverContextId",
         {{"ploverContextIdMain", 1000},
          {"ploverContextIdFlags", 1010},
          {"ploverContextIdCreateTemplate", 1500},
          {"ploverContextIdCancelCreateReport", 2010},
          {"ploverContextIdCreateReport", 2020},
          {"ploverContextIdCreateReport_", 2030},
          {"ploverContextIdHelp", 2040},
          {"ploverContextIdTemplateOpen", 2050},
          {"ploverContextIdTemplateOpen_", 2060},
          {"ploverContextIdCreateNextReport", 3010},
          {"ploverContextIdCreating", 3020},
          {"ploverContextIdErrors", 4010}}},
        {"ploverErrNumber",
         {{"ploverErrLastColNotFound", 10002},
          {"ploverErrLevelNotFound", 10003},
          {"ploverErrCheckData", 10004},
          {"ploverErrTemplateSheetNotSet", 10005},
          {"ploverErrCorvidNotRegistered", 10006},
          {"ploverErrChainTooDeep", 10007},
          {"ploverErrUserCancel", 10010}}},
    };
    return l;
  }();
  return lib;
}

const automation::ClassRegistration kRegistration{
    CLSID_Gannet, "Plover.Gannet", "", "Gannet report component", "Apartment", LIBID_Plover};

}  // namespace

std::filesystem::path ModuleFolder() {
  return automation::ModulePathOf(reinterpret_cast<const void*>(&ModuleFolder)).parent_path();
}

std::filesystem::path HelpFilePath() { return ModuleFolder() / "plover.chm"; }

const VersionData& ModuleVersion() { return kVersion; }

automation::ModuleLockCount& ModuleLocks() {
  static automation::ModuleLockCount locks;
  return locks;
}

}  // namespace plover

using automation::HRESULT;

COMPONENT_ENTRY HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                          void** out) {
  if (!out) return automation::E_POINTER;
  *out = nullptr;
  if (clsid != plover::CLSID_Gannet) return automation::CLASS_E_CLASSNOTAVAILABLE;
  static std::mutex mutex;
  static plover::GannetFactory* factory = nullptr;
  std::lock_guard lock(mutex);
  if (!factory) {
    factory = new (std::nothrow) plover::GannetFactory();
    if (!factory) return automation::E_OUTOFMEMORY;
    factory->AddRef();  // the module's own reference, kept until unload
  }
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
  if (!out) return automation::E_POINTER;
  *out = &plover::PloverTypeLib();
  return automation::S_OK;
}
