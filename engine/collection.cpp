// FenCollection calls with the engine's failure rule.
#include "engine/collection.h"

#include "automation/error.h"

namespace plover {

namespace {
Variant IndexArg(int32_t index) { return index < 0 ? Variant::Missing() : Variant(index); }
}  // namespace

bool PendCorvidFailure(HRESULT hr) {
  std::optional<automation::ErrorInfo> info = automation::TakeErrorInfo();
  SetPending(automation::ErrorNumberOf(hr), info ? info->description : automation::DescribeHResult(hr));
  return false;
}

bool CAdd(IFenCollection* c, const String& item, const Variant& data) {
  if (!c) return PendCorvidFailure(automation::E_POINTER);
  HRESULT hr = c->Add(item, data, Variant::Missing());
  return automation::Succeeded(hr) || PendCorvidFailure(hr);
}

bool CFind(IFenCollection* c, const String& item) {
  if (!c) return PendCorvidFailure(automation::E_POINTER);
  bool found = false;
  HRESULT hr = c->Find(item, -1, -1, &found);
  if (automation::Failed(hr)) return PendCorvidFailure(hr);
  return found;
}

int32_t CCount(IFenCollection* c) {
  int32_t n = 0;
  if (!c) return PendCorvidFailure(automation::E_POINTER), 0;
  HRESULT hr = c->get_Count(&n);
  if (automation::Failed(hr)) PendCorvidFailure(hr);
  return n;
}

int32_t CIndex(IFenCollection* c) {
  int32_t n = -1;
  if (!c) return PendCorvidFailure(automation::E_POINTER), -1;
  HRESULT hr = c->get_Index(&n);
  if (automation::Failed(hr)) PendCorvidFailure(hr);
  return n;
}

String CItem(IFenCollection* c, int32_t index) {
  String s;
  if (!c) return PendCorvidFailure(automation::E_POINTER), s;
  HRESULT hr = c->get_Item(IndexArg(index), &s);
  if (automation::Failed(hr)) PendCorvidFailure(hr);
  return s;
}

Variant CData(IFenCollection* c, int32_t index) {
  Variant v;
  if (!c) return PendCorvidFailure(automation::E_POINTER), v;
  HRESULT hr = c->get_Data(IndexArg(index), &v);
  if (automation::Failed(hr)) PendCorvidFailure(hr);
  return v;
}

void CPutData(IFenCollection* c, int32_t index, const Variant& data) {
  if (!c) return (void)PendCorvidFailure(automation::E_POINTER);
  HRESULT hr = c->put_Data(IndexArg(index), data);
  if (automation::Failed(hr)) PendCorvidFailure(hr);
}

void CClear(IFenCollection* c) {
  if (!c) return (void)PendCorvidFailure(automation::E_POINTER);
  HRESULT hr = c->Clear();
  if (automation::Failed(hr)) PendCorvidFailure(hr);
}

}  // namespace plover
