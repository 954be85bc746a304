// Error information: the per-thread record a failing member leaves for its caller, the support
// query, and AutomationError, the exception client code catches.
//
// Invariants:
//  - A member that fails installs an ErrorInfo on the calling thread (SetErrorInfo) and returns
//    its HRESULT; a member that succeeds installs none. TakeErrorInfo() hands the record over
//    and clears it, so a stale record never describes a later failure.
//  - An object that fills the record answers ISupportErrorInfo for the interfaces it does so on;
//    callers use the record only when that query says yes (SupportsErrorInfo).
//
// Example:
//   try { app.Put(u"Name", Variant(String(u"x"))); }
//   catch (const AutomationError& e) { std::cerr << e.what(); }   // number, source, text
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "automation/export.h"
#include "automation/guid.h"
#include "automation/hresult.h"
#include "automation/string.h"
#include "automation/unknown.h"

namespace automation {

struct ErrorInfo {
  Guid iid;
  String source;
  String description;
  String helpFile;
  uint32_t helpContext = 0;
};

/// Installs `info` as the calling thread's error information (replacing any).
AUTOMATION_API void SetErrorInfo(ErrorInfo info);
/// Removes the calling thread's error information.
AUTOMATION_API void ClearErrorInfo();
/// Hands over and clears the calling thread's error information.
AUTOMATION_API std::optional<ErrorInfo> TakeErrorInfo();
/// Installs a record and returns `hr`, for one-line failure returns:
///   return ReportError(E_INVALIDARG, u"MyLib.Thing", u"Index out of range.");
AUTOMATION_API HRESULT ReportError(HRESULT hr, const String& source, const String& description,
                                   const String& helpFile = String(), uint32_t helpContext = 0);

struct ISupportErrorInfo : IUnknown {
  static constexpr Guid kIID = Guid::Parse("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
  /// S_OK when the object fills error information for interface `iid`, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;
};

/// True when `object` answers the support query for `iid` with S_OK.
AUTOMATION_API bool SupportsErrorInfo(IUnknown* object, const Guid& iid);

/// The standard text of an HRESULT ("Type mismatch.", "Unknown name." ...), or a hexadecimal
/// form "Error 0x80004005." for numbers without one.
AUTOMATION_API String DescribeHResult(HRESULT hr);

/// An automation error as a C++ exception: number, source, description, help file and context.
class AUTOMATION_API AutomationError : public std::runtime_error {
 public:
  AutomationError(HRESULT number, ErrorInfo info);
  /// From a failed call: the thread's error information when present, else the standard text.
  static AutomationError FromLastCall(HRESULT number);

  HRESULT Number() const { return number_; }
  const ErrorInfo& Info() const { return info_; }
  const String& Source() const { return info_.source; }
  const String& Description() const { return info_.description; }

 private:
  HRESULT number_;
  ErrorInfo info_;
};

}  // namespace automation
