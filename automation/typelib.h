// Type libraries: the description of a component module's interfaces, classes and
// enumerations, embedded in the module as C++ data and read through its DllGetTypeLib entry,
// and their registration under TypeLib\{id} and Interface\{iid}.
//
// Invariants:
//  - A TypeLib and the TypeInfos it points at live in the module that defines them; a module
//    whose library has been loaded by LoadTypeLibFromModule or LoadRegTypeLib stays loaded
//    for the rest of the process, so the pointers stay valid.
//  - Registration writes, for version major.minor (hexadecimal, as "1.0") and locale lcid
//    (hexadecimal, "0" for neutral, "409" for US English):
//      TypeLib\{id}\<major.minor>             default = help string (the name when empty)
//      TypeLib\{id}\<major.minor>\<lcid>\linux64   default = module path
//      TypeLib\{id}\<major.minor>\FLAGS        "0"
//      TypeLib\{id}\<major.minor>\HELPDIR      the help folder
//      Interface\{iid}                         default = interface name;
//                                              subkey TypeLib = {id}, value "Version" = major.minor
//
// Example:
//   const TypeLib* lib = nullptr;
//   HRESULT hr = LoadRegTypeLib(kCorvidLibId, 1, 0, &lib);
//   const TypeInfo* info = Succeeded(hr) ? lib->FindInterface(IFenString::kIID) : nullptr;
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/export.h"
#include "automation/guid.h"
#include "automation/hresult.h"

namespace automation {

struct CoClassInfo {
  std::string name;
  Guid clsid;
  std::string help;
  const TypeInfo* defaultInterface = nullptr;
  const TypeInfo* eventInterface = nullptr;  // the default source interface; null when none
};

struct EnumInfo {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> members;  // in declaration order
};

struct TypeLib {
  Guid id;
  uint16_t major = 1;
  uint16_t minor = 0;
  uint32_t lcid = 0;
  std::string name;
  std::string help;
  std::string helpFile;
  std::vector<const TypeInfo*> interfaces;  // event interfaces included
  std::vector<CoClassInfo> classes;
  std::vector<EnumInfo> enums;

  const TypeInfo* FindInterface(const Guid& iid) const {
    for (const TypeInfo* i : interfaces)
      if (i && i->Iid() == iid) return i;
    return nullptr;
  }
  const CoClassInfo* FindClass(const Guid& clsid) const {
    for (const CoClassInfo& c : classes)
      if (c.clsid == clsid) return &c;
    return nullptr;
  }
};

/// Opens a module and reads its library through DllGetTypeLib. TYPE_E_CANTLOADLIBRARY when the
/// module cannot be opened or lacks the entry (the reason in the error information).
AUTOMATION_API HRESULT LoadTypeLibFromModule(const std::filesystem::path& module, const TypeLib** out);
/// Registers a library as described above.
AUTOMATION_API HRESULT RegisterTypeLib(const TypeLib& lib, const std::filesystem::path& modulePath,
                                       const std::filesystem::path& helpDir);
/// Removes the library's locale entry; the version key when no locale remains, the library key
/// when no version remains; and the Interface entries that name this library and version.
/// TYPE_E_LIBNOTREGISTERED when that version and locale were not registered.
AUTOMATION_API HRESULT UnRegisterTypeLib(const Guid& id, uint16_t major, uint16_t minor, uint32_t lcid);
/// Loads a registered library from its registered module path (any locale of that version).
/// TYPE_E_LIBNOTREGISTERED when not registered.
AUTOMATION_API HRESULT LoadRegTypeLib(const Guid& id, uint16_t major, uint16_t minor, const TypeLib** out);

}  // namespace automation
