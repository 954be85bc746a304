// Type libraries read from component modules and their registration in the class registry.
//
// A module opened for its type library is marked RTLD_NODELETE: its library's data must stay
// valid for the rest of the process, whatever FreeUnusedLibraries decides later.
#include "automation/typelib.h"

#include <dlfcn.h>

#include <cstdio>

#include "automation/component.h"
#include "automation/error.h"
#include "automation/registry.h"

namespace automation {

namespace {

const String kSource = u"Automation";
constexpr const char* kPlatform = "linux64";

// Records the reason as error information and returns the failure code, so callers can return the
// result directly.
HRESULT CannotLoad(const std::filesystem::path& module, const std::string& why) {
  return ReportError(
      TYPE_E_CANTLOADLIBRARY, kSource,
      String::FromUtf8("Cannot load the type library of '" + module.string() + "': " + why + "."));
}

// Lowercase without padding: 1033 becomes "409" and 0 becomes "0". These strings are parts of
// registry keys, so changing the format would orphan existing entries.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Both halves are hexadecimal, so version 1.10 is written "1.a".
std::string Version(uint16_t major, uint16_t minor) { return Hex(major) + "." + Hex(minor); }

// Registration, removal and lookup all build their key here, which keeps them in agreement.
std::string VersionKey(const Guid& id, uint16_t major, uint16_t minor) {
  return "TypeLib\\" + id.ToString() + "\\" + Version(major, minor);
}

// Subkeys of a version key that are not locales.
bool IsVersionProperty(std::string_view name) { return name == "FLAGS" || name == "HELPDIR"; }

HRESULT RegisterInterface(const TypeInfo& info, const TypeLib& lib) {
  std::string key = "Interface\\" + info.Iid().ToString();
  // Clearing the key first keeps values from an earlier registration from surviving beside the new
  // ones.
  HRESULT hr = RegDeleteTree(key);
  if (Succeeded(hr)) hr = RegSetValue(key, "", info.Name());
  if (Succeeded(hr)) hr = RegSetValue(key + "\\TypeLib", "", lib.id.ToString());
  if (Succeeded(hr)) hr = RegSetValue(key + "\\TypeLib", "Version", Version(lib.major, lib.minor));
  return hr;
}

// Removes the Interface entries that name library `id` at `version`.
HRESULT UnregisterInterfaces(const Guid& id, const std::string& version) {
  // The first failure sticks in hr: the loop runs on, but deletes nothing more.
  HRESULT hr = S_OK;
  for (const std::string& iid : RegSubkeys("Interface")) {
    std::string key = "Interface\\" + iid, libId, libVersion;
    // An interface entry without both a library id and a version cannot be matched to a library,
    // so it is left alone.
    if (Failed(RegGetValue(key + "\\TypeLib", "", &libId)) ||
        Failed(RegGetValue(key + "\\TypeLib", "Version", &libVersion)))
      continue;
    // Ids are compared as parsed GUIDs, versions as text, so the version argument must come from
    // Version().
    if (Guid::TryParse(libId) == id && libVersion == version && Succeeded(hr)) hr = RegDeleteTree(key);
  }
  return hr;
}

}  // namespace

HRESULT LoadTypeLibFromModule(const std::filesystem::path& module, const TypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (module.empty()) return CannotLoad(module, "no path");
  // RTLD_NOW resolves the module's symbols here, so an unresolved one becomes a load error instead
  // of a crash at a later call.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // dlerror may return null, and a std::string cannot be built from a null pointer.
    const char* why = dlerror();
    return CannotLoad(module, why ? why : "unknown reason");
  }
  auto entry = reinterpret_cast<DllGetTypeLibFn>(dlsym(handle, kDllGetTypeLib));
  HRESULT hr = entry ? entry(out) : CannotLoad(module, std::string("no entry point ") + kDllGetTypeLib);
  dlclose(handle);  // the module stays (RTLD_NODELETE)
  // Callers may dereference *out after success, so a module reporting success with no library is
  // turned into a failure.
  if (Succeeded(hr) && !*out) hr = CannotLoad(module, "the module returned no library");
  return hr;
}

HRESULT RegisterTypeLib(const TypeLib& lib, const std::filesystem::path& modulePath,
                        const std::filesystem::path& helpDir) {
  // The id is part of every key written for the library, so a null one is rejected before the
  // transaction begins.
  if (lib.id.IsNull())
    return ReportError(E_INVALIDARG, kSource,
                       String::FromUtf8("The type library " + lib.name + " has no id."));
  RegistryTransaction tx;
  std::string key = VersionKey(lib.id, lib.major, lib.minor);
  // From here on each step runs only while hr is a success, so hr ends up holding the first
  // failure.
  HRESULT hr = tx.Status();
  if (Succeeded(hr)) hr = RegSetValue(key, "", lib.help.empty() ? lib.name : lib.help);
  if (Succeeded(hr)) hr = RegSetValue(key + "\\" + Hex(lib.lcid) + "\\" + kPlatform, "", modulePath.string());
  if (Succeeded(hr)) hr = RegSetValue(key + "\\FLAGS", "", "0");
  if (Succeeded(hr)) hr = RegSetValue(key + "\\HELPDIR", "", helpDir.string());
  for (const TypeInfo* info : lib.interfaces)
    if (Succeeded(hr) && info) hr = RegisterInterface(*info, lib);
  HRESULT written = tx.Commit();
  // A failed step takes precedence over the outcome of the commit.
  return Failed(hr) ? hr : written;
}

HRESULT UnRegisterTypeLib(const Guid& id, uint16_t major, uint16_t minor, uint32_t lcid) {
  RegistryTransaction tx;
  if (Failed(tx.Status())) return tx.Status();
  std::string libKey = "TypeLib\\" + id.ToString();
  std::string key = VersionKey(id, major, minor);
  std::string localeKey = key + "\\" + Hex(lcid);
  // Checked before the first deletion, so an unknown version or locale changes nothing.
  if (!RegKeyExists(localeKey)) return TYPE_E_LIBNOTREGISTERED;
  HRESULT hr = RegDeleteTree(localeKey);
  bool localesLeft = false;
  // FLAGS and HELPDIR sit beside the locales and must not count as such. With "409" still there
  // the version stays; with only those two left it goes.
  for (const std::string& sub : RegSubkeys(key)) localesLeft |= !IsVersionProperty(sub);
  if (Succeeded(hr) && !localesLeft) hr = RegDeleteTree(key);
  // Interface entries record a library and version but no locale, so they have to stay until the
  // last locale is gone.
  if (Succeeded(hr) && !localesLeft) hr = UnregisterInterfaces(id, Version(major, minor));
  // Another version, such as 1.1 beside a removed 1.0, is still a subkey here and keeps the
  // library key.
  if (Succeeded(hr) && RegSubkeys(libKey).empty()) hr = RegDeleteTree(libKey);
  HRESULT written = tx.Commit();
  return Failed(hr) ? hr : written;
}

HRESULT LoadRegTypeLib(const Guid& id, uint16_t major, uint16_t minor, const TypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string key = VersionKey(id, major, minor);
  std::string path;
  // The first locale with a path for this platform decides: the result of loading that module is
  // returned, even a failure, and later locales are not tried.
  for (const std::string& locale : RegSubkeys(key)) {
    if (!IsVersionProperty(locale) &&
        Succeeded(RegGetValue(key + "\\" + locale + "\\" + kPlatform, "", &path)))
      return LoadTypeLibFromModule(path, out);
  }
  // Reached when no locale of this version has a module path for this platform.
  return ReportError(
      TYPE_E_LIBNOTREGISTERED, kSource,
      String::FromUtf8("Library not registered: " + id.ToString() + " " + Version(major, minor) + "."));
}

}  // namespace automation
