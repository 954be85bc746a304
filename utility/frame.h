// The server frame of corvid, as the library's classes see it: the class table (one slot per
// class, filled by each class's own source file at static initialisation), the module lock
// count, the one error convention of all members (ReportMethodError), the error-information
// support query and a base class that puts these together.
//
// Invariants:
//  - The table has the fixed order FenString, FenCollection, FenArray, FenCollectionCell (the
//    order of registration); a class whose slot was never filled is not available
//    (CLASS_E_CLASSNOTAVAILABLE). Slots are filled before main() and only read afterwards.
//  - Every live object of the four classes holds one ModuleLock; the module may be unloaded
//    only when the count is 0.
//  - A failing member installs error information (source: the class's ProgID, description
//    "Method failed:\n\t'CorvidLib.<Class>.<Member>'" plus an optional suffix) and returns its
//    HRESULT; a succeeding member installs none.
//
// Example (a class's .cpp):
//   class FenArray : public CorvidObject<FenArray, IFenArray, &FenArrayInfo> { ... };
//   CORVID_CLASS_SLOT(FenArray, kClsidFenArray, FenArrayInfo, /*aggregatable=*/false,
//                     &CreateInstanceOf<FenArray>);
//   ...
//   if (!buffer) return ReportMethodError(CorvidClass::FenArray, "Find'", corvidErrOutOfMemory);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/guid.h"
#include "automation/hresult.h"
#include "automation/unknown.h"
#include "utility/corvid.h"

namespace corvid {

using automation::IUnknown;
using automation::TypeInfo;

enum class CorvidClass { FenString, FenCollection, FenArray, FenCollectionCell };
inline constexpr size_t kClassCount = 4;

/// "FenString", "FenCollection", "FenArray", "FenCollectionCell".
const char* ClassName(CorvidClass cls);
/// "Corvid.<Class>.1" (version-dependent ProgID) and "Corvid.<Class>" (version-independent).
std::u16string ProgId(CorvidClass cls);
std::u16string VersionIndependentProgId(CorvidClass cls);

// ---- error convention -------------------------------------------------------------------

inline constexpr char kSuffixElementNotFound[] = "\n\n- Element not found.";
inline constexpr char kSuffixAmbiguousName[] = "\n\n- Ambiguous name detected.";

/// Installs the error information of a failed member and returns `hr`:
///   return ReportMethodError(CorvidClass::FenString, "Trim'", corvidErrFail);
/// gives the description "Method failed:\n\t'CorvidLib.FenString.Trim'" with source
/// "Corvid.FenString.1". The member name carries its closing apostrophe.
HRESULT ReportMethodError(CorvidClass cls, const char* memberWithApostrophe, HRESULT hr,
                          const char* suffix = "");

// ---- module lock count --------------------------------------------------------------------

/// Interlocked module lock count; DllCanUnloadNow answers S_OK only at 0.
void LockModule();
void UnlockModule();
int32_t ModuleLockCount();

/// Holds one module lock for its lifetime; every object of the library has one as a member.
class ModuleLock {
 public:
  ModuleLock() { LockModule(); }
  ModuleLock(const ModuleLock&) { LockModule(); }
  ModuleLock& operator=(const ModuleLock&) { return *this; }
  ~ModuleLock() { UnlockModule(); }
};

// ---- class table --------------------------------------------------------------------------

/// Creates an object of the class: `outer` is null or the aggregating object (the class
/// factory has already checked that the class accepts aggregation and that `iid` is IUnknown
/// then). On success *out holds the interface with one reference; on failure it is null.
using CreateFunction = HRESULT (*)(IUnknown* outer, const Guid& iid, void** out);

struct ClassSlot {
  CorvidClass cls;
  const char* name;  // "FenString"
  Guid clsid;
  const TypeInfo& (*typeInfo)();  // the class's default interface
  bool aggregatable;
  CreateFunction create;
};

/// Fills the class's slot; called at static initialisation by CORVID_CLASS_SLOT. Returns true
/// so that it can initialise a namespace-scope constant.
bool RegisterClassSlot(const ClassSlot& slot);
/// The slot of a class, or of a class id; nullopt when not filled / unknown.
std::optional<ClassSlot> FindClassSlot(CorvidClass cls);
std::optional<ClassSlot> FindClassSlot(const Guid& clsid);

/// Fills the slot of class `Name` (a CorvidClass enumerator) from its .cpp file.
#define CORVID_CLASS_SLOT(Name, clsid, typeInfo, aggregatable, create)                          \
  [[maybe_unused]] static const bool corvidSlotRegistered_##Name = ::corvid::RegisterClassSlot( \
      {::corvid::CorvidClass::Name, #Name, (clsid), &(typeInfo), (aggregatable), (create)})

/// The CreateFunction of a class T (default-constructible, derived from automation::Object):
/// builds it, joins it to `outer` when given, queries `iid` and destroys it again when the
/// query fails. E_OUTOFMEMORY when it cannot be allocated.
template <class T>
HRESULT CreateInstanceOf(IUnknown* outer, const Guid& iid, void** out) {
  if (!out) return automation::E_POINTER;
  *out = nullptr;
  T* object = new (std::nothrow) T();
  if (!object) return automation::E_OUTOFMEMORY;
  if (outer) object->SetOuter(outer);
  IUnknown* inner = object->NonDelegatingUnknown();
  inner->AddRef();
  HRESULT hr = inner->QueryInterface(iid, out);
  inner->Release();  // destroys the object when the query failed
  return hr;
}

// ---- objects ------------------------------------------------------------------------------

/// Answers the error-information support query: S_OK for interface I only. Use as an entry of
/// automation::Object<...>.
template <class I>
class SupportErrorInfoImpl : public automation::ISupportErrorInfo {
 public:
  using Interface = automation::ISupportErrorInfo;
  HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override {
    return iid == I::kIID ? automation::S_OK : automation::S_FALSE;
  }
};

/// The base of the library's classes: dual interface I described by Info(), the support query,
/// and a module lock. Extra interfaces (implementation helpers or plain interfaces) may follow.
template <class Derived, class I, const TypeInfo& (*Info)(), class... Extra>
class CorvidObject : public automation::Object<Derived, automation::DispatchImpl<I, Info>,
                                               SupportErrorInfoImpl<I>, Extra...> {
 private:
  ModuleLock moduleLock_;
};

}  // namespace corvid
