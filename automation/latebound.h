// LateBound: calls members of an IDispatch object by name, as a late-bound automation client.
//
// Each call looks the name up (GetIDsOfNames), invokes it and, on failure, either throws an
// AutomationError carrying the number, source and text (Get, Put, Call, Object) or returns the
// HRESULT and fills an ErrorInfo (the Try forms, for callers that keep their own error record).
// A resolved dispatch id can be reused with Invoke to skip the name lookup.
//
// Example:
//   LateBound app = CreateLateBound(u"Excel.Application");
//   LateBound book = app.Object(u"Workbooks").Object(u"Add");
//   book.Object(u"Sheets", 1).Object(u"Cells", 1, 1).Put(u"Value", 12.5);
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/export.h"

namespace automation {

class AUTOMATION_API LateBound {
 public:
  LateBound() = default;
  explicit LateBound(ComPtr<IDispatch> object) : object_(std::move(object)) {}
  explicit LateBound(IDispatch* object) : object_(object) {}
  /// From an Object variant (references followed); empty when it holds no object.
  explicit LateBound(const Variant& object);

  IDispatch* Get() const { return object_.Get(); }
  const ComPtr<IDispatch>& Ptr() const { return object_; }
  explicit operator bool() const { return static_cast<bool>(object_); }
  void Reset() { object_.Reset(); }

  /// Property get (or method call) by name; throws AutomationError.
  template <class... A>
  Variant Get(std::u16string_view name, A&&... args) const {
    std::vector<Variant> v{Variant(std::forward<A>(args))...};
    return InvokeOrThrow(name, InvokeKind::PropertyGet | InvokeKind::Method, v);
  }
  /// A property get whose result is an object.
  template <class... A>
  LateBound Object(std::u16string_view name, A&&... args) const {
    return LateBound(Get(name, std::forward<A>(args)...));
  }
  /// Method call (or property get) by name.
  template <class... A>
  Variant Call(std::u16string_view name, A&&... args) const {
    std::vector<Variant> v{Variant(std::forward<A>(args))...};
    return InvokeOrThrow(name, InvokeKind::Method | InvokeKind::PropertyGet, v);
  }
  /// Property put by name; the last argument is the new value.
  template <class... A>
  void Put(std::u16string_view name, A&&... argsThenValue) const {
    std::vector<Variant> v{Variant(std::forward<A>(argsThenValue))...};
    InvokeOrThrow(name, InvokeKind::PropertyPut, v);
  }

  /// The non-throwing form: on failure `error` receives the callee's error information (or the
  /// standard text of the HRESULT).
  HRESULT TryInvoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args, Variant* result,
                    ErrorInfo* error) const;
  /// Resolves a name once, for repeated Invoke calls.
  HRESULT Resolve(std::u16string_view name, DispId* id) const;
  HRESULT Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                 ErrorInfo* error) const;

 private:
  Variant InvokeOrThrow(std::u16string_view name, InvokeKind kind, std::span<Variant> args) const;
  ComPtr<IDispatch> object_;
};

}  // namespace automation
