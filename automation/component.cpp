// Object creation through the class registry, the process's cache of loaded component
// modules, and the standard registration of in-process automation servers.
//
// Invariants: a module enters the cache only with its DllGetClassObject resolved; it leaves it
// (dlclose) only through FreeUnusedLibraries. The cache is never destroyed, so objects still
// alive at process exit keep their code.
#include "automation/component.h"

#include <dlfcn.h>

#include <cctype>
#include <map>
#include <mutex>

#include "automation/error.h"
#include "automation/registry.h"

namespace automation {

namespace {

// Turns a ProgID or class id into an object and writes the registry keys that make this possible.
// CreateInstance by name resolves the class id, GetClassObject reads the module path under
// InprocServer32 and takes the module from the shared cache or opens it, and the module's factory
// then builds the object. FreeUnusedLibraries empties the same cache under the same mutex.
// RegisterClasses and UnregisterClasses edit the keys of each class inside a RegistryTransaction,
// while RegisterServerModule opens a module with a handle of its own and lets its entry point do
// that work.
const String kSource = u"Automation";

HRESULT Fail(HRESULT hr, const std::string& text) { return ReportError(hr, kSource, String::FromUtf8(text)); }

// dlerror() hands out its message once and then forgets it, so this must run straight after the
// failing dlopen. It returns null when nothing is pending, and a std::string must not be built
// from null.
std::string LoaderMessage() {
  const char* text = dlerror();
  return text ? text : "unknown reason";
}

struct LoadedModule {
  void* handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
};

struct ModuleCache {
  std::recursive_mutex mutex;  // a module's DllGetClassObject may create objects itself
  // Keyed by the path text as registered, so two spellings of one file make two entries, each with
  // its own dlopen reference. Map nodes do not move, so a LoadedModule pointer survives the
  // inserts of a nested object creation.
  std::map<std::string, LoadedModule> modules;
};

ModuleCache& Cache() {
  static ModuleCache* cache = new ModuleCache;
  return *cache;
}

// Opens a module with its own symbols kept local, so entry points of two modules never mix.
HRESULT OpenModule(const std::string& path, void** handle) {
  *handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!*handle)
    return Fail(CO_E_DLLNOTFOUND, "Cannot load the module '" + path + "': " +
                                      (path.empty() ? std::string("no path") : LoaderMessage()) + ".");
  return S_OK;
}

HRESULT MissingEntry(const std::string& path, const char* entry) {
  return Fail(CO_E_ERRORINDLL, "The module '" + path + "' has no entry point " + entry + ".");
}

// The cached module at `path`, loading it on first use. Called with the cache locked.
HRESULT ModuleAt(const std::string& path, LoadedModule** out) {
  ModuleCache& cache = Cache();
  if (auto it = cache.modules.find(path); it != cache.modules.end()) return *out = &it->second, S_OK;
  LoadedModule module;
  HRESULT hr = OpenModule(path, &module.handle);
  if (Failed(hr)) return hr;
  module.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module.handle, kDllGetClassObject));
  if (!module.getClassObject) {
    // Nothing has been cached yet, so the handle must be given back here. The next request for
    // this path tries the load again.
    dlclose(module.handle);
    return MissingEntry(path, kDllGetClassObject);
  }
  // This entry point is optional. When it is null, FreeUnusedLibraries skips the module and it
  // stays loaded.
  module.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module.handle, kDllCanUnloadNow));
  *out = &cache.modules.emplace(path, module).first->second;
  return S_OK;
}

std::string ClassKey(const Guid& clsid) { return "CLSID\\" + clsid.ToString(); }

// A ProgID usable as a key name: not empty, one name, no control character.
bool IsProgIdName(std::string_view progId) {
  if (progId.empty() || progId.find('\\') != std::string_view::npos) return false;
  // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be negative
  // there and count as control characters.
  for (char c : progId)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The ProgIDs a registration writes, each once.
std::vector<std::string_view> ProgIdsOf(const ClassRegistration& c) {
  // The views point into `c` and are valid only as long as it is. The first entry is present even
  // when progId is empty, so CheckRegistration gets to refuse it.
  std::vector<std::string_view> ids{c.progId};
  if (!c.versionIndependentProgId.empty() && !SameName(c.progId, c.versionIndependentProgId))
    ids.push_back(c.versionIndependentProgId);
  return ids;
}

// Refuses names that are registry branches of their own. A ProgID "CLSID" would make
// UnregisterClass delete the whole tree of classes, not one class. Both registration and removal
// run this check before they touch a key.
HRESULT CheckRegistration(const ClassRegistration& c) {
  for (std::string_view id : ProgIdsOf(c))
    if (!IsProgIdName(id) || SameName(id, "CLSID") || SameName(id, "TypeLib") || SameName(id, "Interface"))
      return Fail(E_INVALIDARG, "Invalid ProgID '" + std::string(id) + "'.");
  if (c.clsid.IsNull()) return Fail(E_INVALIDARG, "The class of '" + c.progId + "' has no class id.");
  return S_OK;
}

// Runs the steps in order and returns the first failure.
template <class... Steps>
HRESULT FirstFailure(Steps&&... steps) {
  // The fold runs left to right. Once a step fails, the later ones only pass `hr` along and their
  // lambdas are not called.
  HRESULT hr = S_OK;
  ((Succeeded(hr) ? (hr = steps()) : hr), ...);
  return hr;
}

HRESULT RegisterClass(const ClassRegistration& c, const std::string& modulePath) {
  HRESULT hr = CheckRegistration(c);
  for (std::string_view id : ProgIdsOf(c)) {
    // Also catches a failed CheckRegistration: the list has at least one entry, so the first pass
    // returns before anything is written.
    if (Failed(hr)) return hr;
    std::string key(id);
    hr = FirstFailure([&] { return RegSetValue(key, "", c.description); },
                      [&] { return RegSetValue(key + "\\CLSID", "", c.clsid.ToString()); });
  }
  if (Failed(hr)) return hr;
  // The class key is deleted before it is written, so that optional values of an earlier
  // registration, such as TypeLib or ThreadingModel, do not linger when the new one leaves them
  // out.
  std::string key = ClassKey(c.clsid);
  return FirstFailure(
      [&] { return RegDeleteTree(key); }, [&] { return RegSetValue(key, "", c.description); },
      [&] { return RegSetValue(key + "\\ProgID", "", c.progId); },
      [&] {
        return c.versionIndependentProgId.empty()
                   ? S_OK
                   : RegSetValue(key + "\\VersionIndependentProgID", "", c.versionIndependentProgId);
      },
      [&] { return RegSetValue(key + "\\InprocServer32", "", modulePath); },
      [&] {
        return c.threadingModel.empty()
                   ? S_OK
                   : RegSetValue(key + "\\InprocServer32", "ThreadingModel", c.threadingModel);
      },
      [&] {
        return c.typeLibId.IsNull() ? S_OK : RegSetValue(key + "\\TypeLib", "", c.typeLibId.ToString());
      });
}

HRESULT UnregisterClass(const ClassRegistration& c) {
  HRESULT hr = CheckRegistration(c);
  for (std::string_view id : ProgIdsOf(c))
    if (Succeeded(hr)) hr = RegDeleteTree(id);
  return Succeeded(hr) ? RegDeleteTree(ClassKey(c.clsid)) : hr;
}

}  // namespace

HRESULT CLSIDFromProgID(std::u16string_view progId, Guid* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = Guid{};
  std::string name = Utf16ToUtf8(progId);
  std::string text;
  HRESULT hr = IsProgIdName(name) ? RegGetValue(name + "\\CLSID", "", &text) : REGDB_E_KEYMISSING;
  // Only an unreadable registry keeps its own code. A malformed name, a missing key and text that
  // is no GUID all end as CO_E_CLASSSTRING, with `clsid` left null.
  if (hr == REGDB_E_READREGDB) return hr;
  std::optional<Guid> id = Succeeded(hr) ? Guid::TryParse(text) : std::nullopt;
  if (!id) return Fail(CO_E_CLASSSTRING, "Invalid class string '" + name + "'.");
  *clsid = *id;
  return S_OK;
}

HRESULT ProgIDFromCLSID(const Guid& clsid, String* progId) {
  if (!progId) return E_POINTER;
  std::string text;
  HRESULT hr = RegGetValue(ClassKey(clsid) + "\\ProgID", "", &text);
  if (hr == REGDB_E_KEYMISSING)
    return Fail(REGDB_E_CLASSNOTREG, "Class not registered: " + clsid.ToString() + ".");
  if (Succeeded(hr)) *progId = String::FromUtf8(text);
  return hr;
}

HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string path;
  HRESULT hr = RegGetValue(ClassKey(clsid) + "\\InprocServer32", "", &path);
  if (hr == REGDB_E_KEYMISSING)
    return Fail(REGDB_E_CLASSNOTREG, "Class not registered: " + clsid.ToString() + ".");
  if (Failed(hr)) return hr;
  // Held until the module's DllGetClassObject has returned. Otherwise another thread in
  // FreeUnusedLibraries could close the module between the lookup and the call.
  std::lock_guard lock(Cache().mutex);
  LoadedModule* module = nullptr;
  hr = ModuleAt(path, &module);
  return Failed(hr) ? hr : module->getClassObject(clsid, iid, out);
}

HRESULT CreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = GetClassObject(clsid, IClassFactory::kIID, factory.PutVoid());
  if (Failed(hr)) return hr;
  // Guards against a module that reports success but hands out no pointer.
  if (!factory) return E_NOINTERFACE;
  // Runs without the cache lock, which GetClassObject released on return. The held factory keeps
  // the module loaded meanwhile if its DllCanUnloadNow counts class objects, as ClassFactory does
  // through its ModuleLock.
  return factory->CreateInstance(outer, iid, out);
}

HRESULT CreateInstance(std::u16string_view progId, IUnknown* outer, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Guid clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  return Failed(hr) ? hr : CreateInstance(clsid, outer, iid, out);
}

LateBound CreateLateBound(std::u16string_view progId) {
  // Drops error information left by earlier calls, so the exception does not describe an unrelated
  // failure.
  ClearErrorInfo();
  ComPtr<IDispatch> object;
  HRESULT hr = CreateInstance(progId, &object);
  if (Failed(hr)) throw AutomationError::FromLastCall(hr);
  return LateBound(std::move(object));
}

void FreeUnusedLibraries() {
  ModuleCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  for (auto it = cache.modules.begin(); it != cache.modules.end();) {
    const LoadedModule& m = it->second;
    // Compared with S_OK rather than tested with Succeeded, because the refusal S_FALSE is a
    // success code too.
    if (m.canUnloadNow && m.canUnloadNow() == S_OK) {
      dlclose(m.handle);
      it = cache.modules.erase(it);
    } else {
      ++it;
    }
  }
}

bool IsModuleLoaded(const std::filesystem::path& path) {
  // RTLD_NOLOAD yields a handle only for a module already in the process, but that handle still
  // counts as a reference, so it is closed again.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

std::filesystem::path ModulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (!dladdr(addressInModule, &info) || !info.dli_fname) return {};
  // The loader reports the name as it was loaded, possibly relative or a symbolic link. If it
  // cannot be resolved, that name is returned unchanged.
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : canonical;
}

HRESULT RegisterServerModule(const std::filesystem::path& module, bool unregister) {
  const char* entryName = unregister ? kDllUnregisterServer : kDllRegisterServer;
  void* handle = nullptr;
  HRESULT hr = OpenModule(module.string(), &handle);
  if (Failed(hr)) return hr;
  // Both entry points have the same signature, so one function type serves for either name.
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entryName));
  if (!entry) {
    dlclose(handle);
    return MissingEntry(module.string(), entryName);
  }
  {
    RegistryTransaction tx;
    hr = Failed(tx.Status()) ? tx.Status() : entry();
    // The entry point's error information is taken out before Commit, which may report errors of
    // its own, and put back only if the write succeeded. In the result, a failure of the entry
    // point outranks one of the write.
    std::optional<ErrorInfo> entryError = TakeErrorInfo();
    HRESULT written = tx.Commit();
    if (Succeeded(written) && entryError) SetErrorInfo(std::move(*entryError));
    if (Succeeded(hr)) hr = written;
  }
  dlclose(handle);
  return hr;
}

HRESULT RegisterClasses(std::span<const ClassRegistration> classes, const std::filesystem::path& modulePath) {
  RegistryTransaction tx;
  HRESULT hr = tx.Status();
  // After a failure the remaining classes are skipped, yet Commit below still runs for the changes
  // already made. The first failure is what the caller sees.
  for (const ClassRegistration& c : classes)
    if (Succeeded(hr)) hr = RegisterClass(c, modulePath.string());
  HRESULT written = tx.Commit();
  return Failed(hr) ? hr : written;
}

HRESULT UnregisterClasses(std::span<const ClassRegistration> classes) {
  RegistryTransaction tx;
  HRESULT hr = tx.Status();
  for (const ClassRegistration& c : classes)
    if (Succeeded(hr)) hr = UnregisterClass(c);
  HRESULT written = tx.Commit();
  return Failed(hr) ? hr : written;
}

}  // namespace automation
