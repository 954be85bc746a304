// Late-bound calls by name with error capture.
#include "automation/latebound.h"

namespace automation {

namespace {
// The callee's own error record wins when one is pending. Otherwise the text is built from the
// HRESULT, and the two lookup failures also get the member name, so a missing Foo ends in 'Foo'.
ErrorInfo ErrorFor(HRESULT hr, std::u16string_view name) {
  if (std::optional<ErrorInfo> info = TakeErrorInfo()) return std::move(*info);
  ErrorInfo e;
  e.description = DescribeHResult(hr);
  if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)
    e.description = e.description + String(u" '") + String(name) + String(u"'");
  return e;
}
}  // namespace

LateBound::LateBound(const Variant& object) {
  const Variant& r = object.Resolved();
  if (r.Type() == VarType::Object) {
    object_ = ComPtr<IDispatch>(r.ObjectValue());
  } else if (r.Type() == VarType::Unknown && r.UnknownValue()) {
    // The HRESULT is dropped here; what later calls test is whether object_ is set.
    r.UnknownValue()->QueryInterface(IDispatch::kIID, object_.PutVoid());
  }
}

HRESULT LateBound::Resolve(std::u16string_view name, DispId* id) const {
  if (!object_) return E_POINTER;
  return object_->GetIDsOfNames(name, id);
}

HRESULT LateBound::Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                          ErrorInfo* error) const {
  if (!object_) {
    if (error) *error = ErrorInfo{Guid{}, String(), String(u"Object variable not set."), String(), 0};
    return E_POINTER;
  }
  // Drops any record left by an earlier call, since ErrorFor prefers a pending record and would
  // otherwise report the old error for this failure.
  ClearErrorInfo();
  HRESULT hr = object_->Invoke(id, kind, args, result);
  if (Failed(hr) && error) *error = ErrorFor(hr, u"");
  return hr;
}

HRESULT LateBound::TryInvoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                             Variant* result, ErrorInfo* error) const {
  if (!object_) {
    if (error) *error = ErrorInfo{Guid{}, String(), String(u"Object variable not set."), String(), 0};
    return E_POINTER;
  }
  ClearErrorInfo();
  DispId id = DISPID_UNKNOWN;
  HRESULT hr = object_->GetIDsOfNames(name, &id);
  // A failed lookup skips the call and keeps its own code in hr, so both steps share the error
  // path below, where the name is still at hand for the text.
  if (Succeeded(hr)) hr = object_->Invoke(id, kind, args, result);
  if (Failed(hr) && error) *error = ErrorFor(hr, name);
  return hr;
}

Variant LateBound::InvokeOrThrow(std::u16string_view name, InvokeKind kind, std::span<Variant> args) const {
  Variant result;
  ErrorInfo error;
  HRESULT hr = TryInvoke(name, kind, args, &result, &error);
  if (Failed(hr)) throw AutomationError(hr, std::move(error));
  return result;
}

}  // namespace automation
