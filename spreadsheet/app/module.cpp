// The entry points of the spreadsheet application module (libspreadsheet.so): the class
// object of "Excel.Application", unloading, registration under both ProgIDs with the type
// library, and the type library itself. These are the module's only exported symbols.
#include <filesystem>

#include "automation/component.h"
#include "automation/typelib.h"
#include "spreadsheet/app/constants.h"
#include "spreadsheet/app/ids.h"
#include "spreadsheet/app/interfaces.h"
#include "spreadsheet/app/objects.h"

namespace spreadsheet::app {
namespace {

// Identifies this module for ModulePathOf (a hidden symbol, never interposed).
const int kModuleAnchor = 0;

// Hands out application objects to a client that asked for the class. The factory counts as a user
// of the module through hold_, so the module cannot report itself unloadable while a client still
// holds only the factory.
class ApplicationFactory final : public Object<ApplicationFactory, automation::IClassFactory> {
 public:
  ApplicationFactory() : hold_(ModuleLocks()) {}
  HRESULT CreateInstance(automation::IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return automation::E_POINTER;
    *out = nullptr;
    if (outer) return automation::CLASS_E_NOAGGREGATION;
    try {
      // The local ComPtr keeps the new object alive during the query. If the interface is unknown,
      // leaving the scope drops the last reference and the object goes.
      ComPtr<ApplicationObject> app = automation::MakeObject<ApplicationObject>();
      return app->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
      return automation::E_OUTOFMEMORY;
    }
  }
  HRESULT LockServer(bool lock) override {
    // These locks add to the same count that objects hold through ModuleLock, so a client must
    // pair each true with one false.
    lock ? ModuleLocks().Lock() : ModuleLocks().Unlock();
    return automation::S_OK;
  }

 private:
  automation::ModuleLock hold_;
};

const automation::ClassRegistration& Registration() {
  // A static local, built at the first call, gives the entry a fixed address; registering and
  // unregistering both pass that address as a list of one.
  static const automation::ClassRegistration r{
      kApplicationClsid, kProgId,   kVersionIndependentProgId, "Tarpan spreadsheet application",
      "Apartment",       kTypeLibId};
  return r;
}

const automation::TypeLib& Library() {
  static const automation::TypeLib lib = [] {
    automation::TypeLib l;
    // The id and version 1.0 must stay equal to the arguments of UnRegisterTypeLib in
    // DllUnregisterServer, or unregistering would look for another library.
    l.id = kTypeLibId;
    l.major = 1;
    l.minor = 0;
    l.name = "TarpanSpreadsheet";
    l.help = "Tarpan spreadsheet application";
    l.interfaces = {&ApplicationInfo(), &WindowInfo(),  &WorkbooksInfo(), &WorkbookInfo(), &SheetsInfo(),
                    &WorksheetInfo(),   &OutlineInfo(), &PageSetupInfo(), &RangeInfo(),    &FontInfo()};
    l.classes = {
        {"Application", kApplicationClsid, "The spreadsheet application", &ApplicationInfo(), nullptr}};
    l.enums = {{"XlConstants",
                {{"xlMinimized", xlMinimized},
                 {"xlNormal", xlNormal},
                 {"xlMaximized", xlMaximized},
                 {"xlCalculationAutomatic", xlCalculationAutomatic},
                 {"xlCalculationManual", xlCalculationManual},
                 {"xlCalculationSemiautomatic", xlCalculationSemiautomatic},
                 {"xlA1", xlA1},
                 {"xlR1C1", xlR1C1},
                 {"xlUp", xlUp},
                 {"xlPageBreakManual", xlPageBreakManual},
                 {"xlPageBreakNone", xlPageBreakNone},
                 {"xlFillCopy", xlFillCopy},
                 {"xlFillFormats", xlFillFormats},
                 {"xlSummaryAbove", xlSummaryAbove},
                 {"xlSummaryBelow", xlSummaryBelow}}}};
    return l;
  }();
  return lib;
}

std::filesystem::path ThisModule() { return automation::ModulePathOf(&kModuleAnchor); }

}  // namespace
}  // namespace spreadsheet::app

using namespace spreadsheet::app;

COMPONENT_ENTRY automation::HRESULT DllGetClassObject(const automation::Guid& clsid,
                                                      const automation::Guid& iid, void** out) {
  if (!out) return automation::E_POINTER;
  *out = nullptr;
  if (clsid != kApplicationClsid) return automation::CLASS_E_CLASSNOTAVAILABLE;
  // The temporary pointer holds the factory only until the end of this statement; after a
  // successful query, the caller's reference keeps it alive.
  return automation::MakeObject<ApplicationFactory>()->QueryInterface(iid, out);
}

COMPONENT_ENTRY automation::HRESULT DllCanUnloadNow() {
  // S_FALSE is also a success code, so a caller must compare with S_OK and not just test for
  // failure.
  return ModuleLocks().CanUnload() ? automation::S_OK : automation::S_FALSE;
}

COMPONENT_ENTRY automation::HRESULT DllRegisterServer() {
  std::filesystem::path module = ThisModule();
  // The type library is registered only after the classes succeed, so a class error is the one
  // returned.
  automation::HRESULT hr = automation::RegisterClasses({&Registration(), 1}, module);
  if (automation::Failed(hr)) return hr;
  return automation::RegisterTypeLib(Library(), module, module.parent_path());
}

COMPONENT_ENTRY automation::HRESULT DllUnregisterServer() {
  automation::HRESULT hr = automation::UnregisterClasses({&Registration(), 1});
  // Runs even when removing the classes failed, so one error does not leave the other entry
  // behind. A library that was not registered counts as removed, and a class error takes
  // precedence in the result.
  automation::HRESULT lib = automation::UnRegisterTypeLib(kTypeLibId, 1, 0, 0);
  if (lib == automation::TYPE_E_LIBNOTREGISTERED) lib = automation::S_OK;
  return automation::Failed(hr) ? hr : lib;
}

COMPONENT_ENTRY automation::HRESULT DllGetTypeLib(const automation::TypeLib** out) {
  if (!out) return automation::E_POINTER;
  *out = &Library();
  return automation::S_OK;
}
