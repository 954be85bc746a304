// The server frame of corvid: the class table, the module lock count, the error convention,
// the cached class objects, the component entry points, registration and the type library
// CorvidLib.
//
// Invariants:
//  - Each class has at most one class object, created on first request under gFactoryMutex and
//    kept by the table until the module is unloaded. The table's own reference does not lock
//    the module; every further reference (a client's) does.
//  - Registration writes only classes whose slot is filled, in table order, and stops at the
//    first failure; unregistration removes all four classes and the library and never fails.
#include "utility/frame.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "automation/component.h"
#include "automation/typelib.h"

namespace corvid {
namespace {

using automation::E_NOINTERFACE;
using automation::E_OUTOFMEMORY;
using automation::E_POINTER;
using automation::S_FALSE;
using automation::S_OK;

constexpr const char* kClassNames[kClassCount] = {"FenString", "FenCollection", "FenArray",
                                                  "FenCollectionCell"};
constexpr Guid kClassIds[kClassCount] = {kClsidFenString, kClsidFenCollection, kClsidFenArray,
                                         kClsidFenCollectionCell};

size_t IndexOf(CorvidClass cls) { return static_cast<size_t>(cls); }

std::atomic<int32_t> gLockCount{0};

std::array<std::optional<ClassSlot>, kClassCount>& Slots() {
  static std::array<std::optional<ClassSlot>, kClassCount> slots;
  return slots;
}

// The class object of one class. Hand-counted rather than built on automation::Object so that
// the reference the table keeps is told apart from the clients' references, which lock the
// module.
class ClassObject final : public automation::IClassFactory {
 public:
  explicit ClassObject(const ClassSlot& slot) : slot_(slot) {}

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIID && iid != IClassFactory::kIID) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override {
    uint32_t n = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == 2) LockModule();  // the first reference beyond the table's
    return n;
  }
  uint32_t Release() override {
    uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 1) UnlockModule();
    if (n == 0) delete this;
    return n;
  }

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && (!slot_.aggregatable || iid != IUnknown::kIID)) return automation::CLASS_E_NOAGGREGATION;
    try {
      return slot_.create(outer, iid, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT LockServer(bool lock) override {
    lock ? LockModule() : UnlockModule();
    return S_OK;
  }

 private:
  ClassSlot slot_;
  std::atomic<uint32_t> refs_{1};  // the table's reference
};

// The cached class objects; released when the module is unloaded.
class ClassObjects {
 public:
  ~ClassObjects() {
    for (ClassObject* object : objects_)
      if (object) object->Release();
  }
  // The class object of a filled slot, created on first request.
  HRESULT Get(const ClassSlot& slot, ClassObject** out) {
    std::lock_guard<std::mutex> hold(mutex_);
    ClassObject*& object = objects_[IndexOf(slot.cls)];
    if (!object) object = new (std::nothrow) ClassObject(slot);
    *out = object;
    return object ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::mutex mutex_;
  std::array<ClassObject*, kClassCount> objects_{};
};

ClassObjects& CachedClassObjects() {
  static ClassObjects objects;
  return objects;
}

std::string Utf8ProgId(CorvidClass cls) { return "Corvid." + std::string(ClassName(cls)) + ".1"; }
std::string Utf8VersionIndependentProgId(CorvidClass cls) { return "Corvid." + std::string(ClassName(cls)); }

automation::ClassRegistration RegistrationOf(CorvidClass cls) {
  automation::ClassRegistration r;
  r.clsid = kClassIds[IndexOf(cls)];
  r.progId = Utf8ProgId(cls);
  r.versionIndependentProgId = Utf8VersionIndependentProgId(cls);
  r.description = std::string(ClassName(cls)) + " Class";
  r.threadingModel = "Apartment";
  r.typeLibId = kLibIdCorvidLib;
  return r;
}

std::vector<automation::EnumInfo> CorvidEnums() {
  return {
      {"corvidCompareMethod",
       {{"corvidBinaryCompare", corvidBinaryCompare},
        {"corvidTextCompare", corvidTextCompare},
        {"corvidDatabaseCompare", corvidDatabaseCompare}}},
      {"corvidSortMethod",
       {{"corvidBubbleSort", corvidBubbleSort},
        {"corvidHeapSort", corvidHeapSort},
        {"corvidQuickSort", corvidQuickSort},
        {"corvidSelectionSort", corvidSelectionSort}}},
      {"corvidFindMethod",
       {{"corvidFindFirst", corvidFindFirst},
        {"corvidFindLast", corvidFindLast},
        {"corvidMoveIndexIfNotFound", corvidMoveIndexIfNotFound}}},
      {"corvidOrderMethod",
       {{"corvidUnsorted", corvidUnsorted},
        {"corvidSortedAsc", corvidSortedAsc},
        {"corvidSortedDesc", corvidSortedDesc},
        {"corvidUnrepeat", corvidUnrepeat}}},
      {"corvidTrimType",
       {{"corvidTrimL", corvidTrimL}, {"corvidTrimR", corvidTrimR}, {"corvidTrim", corvidTrim}}},
      {"corvidErrNumber",
       {{"corvidErrNotImplemented", corvidErrNotImplemented},
        {"corvidErrFail", corvidErrFail},
        {"corvidErrElementNotFound", corvidErrElementNotFound},
        {"corvidErrAmbiguousName", corvidErrAmbiguousName},
        {"corvidErrInvalidArguments", corvidErrInvalidArguments},
        {"corvidErrOutOfMemory", corvidErrOutOfMemory},
        {"corvidErrOK", corvidErrOK}}},
  };
}

// CorvidLib 1.0 from the filled slots, built once on first use.
const automation::TypeLib& CorvidLib() {
  static const automation::TypeLib lib = [] {
    automation::TypeLib l;
    l.id = kLibIdCorvidLib;
    l.major = kCorvidLibMajor;
    l.minor = kCorvidLibMinor;
    l.lcid = kCorvidLibLcid;
    l.name = "CorvidLib";
    l.help = "corvid 2.0 Type Library";
    for (const std::optional<ClassSlot>& slot : Slots()) {
      if (!slot) continue;
      const TypeInfo* info = &slot->typeInfo();
      l.interfaces.push_back(info);
      l.classes.push_back({slot->name, slot->clsid, std::string(slot->name) + " Class", info, nullptr});
    }
    l.enums = CorvidEnums();
    return l;
  }();
  return lib;
}

// This module's file, found through one of its own hidden symbols.
std::filesystem::path ThisModulePath() { return automation::ModulePathOf(&gLockCount); }

}  // namespace

const char* ClassName(CorvidClass cls) { return kClassNames[IndexOf(cls)]; }

std::u16string ProgId(CorvidClass cls) { return automation::Utf8ToUtf16(Utf8ProgId(cls)); }
std::u16string VersionIndependentProgId(CorvidClass cls) {
  return automation::Utf8ToUtf16(Utf8VersionIndependentProgId(cls));
}

HRESULT ReportMethodError(CorvidClass cls, const char* memberWithApostrophe, HRESULT hr, const char* suffix) {
  std::string text =
      "Method failed:\n\t'CorvidLib." + std::string(ClassName(cls)) + "." + memberWithApostrophe + suffix;
  return automation::ReportError(hr, String(ProgId(cls)), String::FromUtf8(text));
}

void LockModule() { gLockCount.fetch_add(1, std::memory_order_relaxed); }
void UnlockModule() { gLockCount.fetch_sub(1, std::memory_order_acq_rel); }
int32_t ModuleLockCount() { return gLockCount.load(std::memory_order_acquire); }

bool RegisterClassSlot(const ClassSlot& slot) {
  Slots()[IndexOf(slot.cls)] = slot;
  return true;
}

std::optional<ClassSlot> FindClassSlot(CorvidClass cls) { return Slots()[IndexOf(cls)]; }

std::optional<ClassSlot> FindClassSlot(const Guid& clsid) {
  for (const std::optional<ClassSlot>& slot : Slots())
    if (slot && slot->clsid == clsid) return slot;
  return std::nullopt;
}

}  // namespace corvid

using automation::HRESULT;

COMPONENT_ENTRY HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                          void** out) {
  if (!out) return automation::E_POINTER;
  *out = nullptr;
  std::optional<corvid::ClassSlot> slot = corvid::FindClassSlot(clsid);
  if (!slot) return automation::CLASS_E_CLASSNOTAVAILABLE;
  corvid::ClassObject* object = nullptr;
  HRESULT hr = corvid::CachedClassObjects().Get(*slot, &object);
  return automation::Failed(hr) ? hr : object->QueryInterface(iid, out);
}

COMPONENT_ENTRY HRESULT DllCanUnloadNow() {
  return corvid::ModuleLockCount() == 0 ? automation::S_OK : automation::S_FALSE;
}

COMPONENT_ENTRY HRESULT DllRegisterServer() {
  std::filesystem::path module = corvid::ThisModulePath();
  if (module.empty()) return automation::E_UNEXPECTED;
  for (size_t i = 0; i < corvid::kClassCount; ++i) {
    auto cls = static_cast<corvid::CorvidClass>(i);
    if (!corvid::FindClassSlot(cls)) continue;
    automation::ClassRegistration registration = corvid::RegistrationOf(cls);
    HRESULT hr = automation::RegisterClasses({&registration, 1}, module);
    if (automation::Failed(hr)) return hr;
  }
  return automation::RegisterTypeLib(corvid::CorvidLib(), module, module.parent_path());
}

COMPONENT_ENTRY HRESULT DllUnregisterServer() {
  for (size_t i = 0; i < corvid::kClassCount; ++i) {
    automation::ClassRegistration registration = corvid::RegistrationOf(static_cast<corvid::CorvidClass>(i));
    automation::UnregisterClasses({&registration, 1});
  }
  automation::UnRegisterTypeLib(corvid::kLibIdCorvidLib, corvid::kCorvidLibMajor, corvid::kCorvidLibMinor,
                                corvid::kCorvidLibLcid);
  return automation::S_OK;
}

COMPONENT_ENTRY HRESULT DllGetTypeLib(const automation::TypeLib** out) {
  if (!out) return automation::E_POINTER;
  *out = &corvid::CorvidLib();
  return automation::S_OK;
}
