// FenCollection calls, each with its failure returned.
#include "engine/collection.h"

#include "automation/error.h"

namespace plover {

namespace {
// Turns the -1 of the callers into an omitted argument, which stands for the current element; 0
// and above are passed on as positions.
Variant IndexArg(int32_t index) { return index < 0 ? Variant::Missing() : Variant(index); }
}  // namespace

// Call this directly after the failed call: the error information is taken, not just read, so a
// second call for the same failure would find only the text of the HRESULT.
Failure CorvidFailure(HRESULT hr) {
  std::optional<automation::ErrorInfo> info = automation::TakeErrorInfo();
  return {automation::ErrorNumberOf(hr), info ? info->description : automation::DescribeHResult(hr)};
}

Failure CAdd(IFenCollection* c, const String& item, const Variant& data) {
  if (!c) return CorvidFailure(automation::E_POINTER);
  HRESULT hr = c->Add(item, data, Variant::Missing());
  if (automation::Failed(hr)) return CorvidFailure(hr);
  return {};
}

// False alone does not tell an absent item from a failed search; the failure beside it does.
Result<bool> CFind(IFenCollection* c, const String& item) {
  if (!c) return {false, CorvidFailure(automation::E_POINTER)};
  bool found = false;
  HRESULT hr = c->Find(item, -1, -1, &found);
  if (automation::Failed(hr)) return {false, CorvidFailure(hr)};
  return {found, {}};
}

Result<int32_t> CCount(IFenCollection* c) {
  int32_t n = 0;
  if (!c) return {0, CorvidFailure(automation::E_POINTER)};
  HRESULT hr = c->get_Count(&n);
  if (automation::Failed(hr)) return {n, CorvidFailure(hr)};
  return {n, {}};
}

// Starts at -1 rather than 0, because 0 is a valid position and would pass for the first element
// after a failure.
Result<int32_t> CIndex(IFenCollection* c) {
  int32_t n = -1;
  if (!c) return {-1, CorvidFailure(automation::E_POINTER)};
  HRESULT hr = c->get_Index(&n);
  if (automation::Failed(hr)) return {n, CorvidFailure(hr)};
  return {n, {}};
}

// The string is moved into the Result on each path after the call, since naming it inside the
// braces would copy it.
Result<String> CItem(IFenCollection* c, int32_t index) {
  String s;
  if (!c) return {s, CorvidFailure(automation::E_POINTER)};
  HRESULT hr = c->get_Item(IndexArg(index), &s);
  if (automation::Failed(hr)) return {std::move(s), CorvidFailure(hr)};
  return {std::move(s), {}};
}

// Works as CItem does, for the data stored with the element instead of its text.
Result<Variant> CData(IFenCollection* c, int32_t index) {
  Variant v;
  if (!c) return {std::move(v), CorvidFailure(automation::E_POINTER)};
  HRESULT hr = c->get_Data(IndexArg(index), &v);
  if (automation::Failed(hr)) return {std::move(v), CorvidFailure(hr)};
  return {std::move(v), {}};
}

// With index -1 the data of the current element is replaced, so a CFind that returned true can be
// followed by this call without asking for the position.
Failure CPutData(IFenCollection* c, int32_t index, const Variant& data) {
  if (!c) return CorvidFailure(automation::E_POINTER);
  HRESULT hr = c->put_Data(IndexArg(index), data);
  if (automation::Failed(hr)) return CorvidFailure(hr);
  return {};
}

Failure CClear(IFenCollection* c) {
  if (!c) return CorvidFailure(automation::E_POINTER);
  HRESULT hr = c->Clear();
  if (automation::Failed(hr)) return CorvidFailure(hr);
  return {};
}

}  // namespace plover
