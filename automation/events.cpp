// Connection points and client sinks.
#include "automation/events.h"

#include <utility>

namespace automation {

EventSource::~EventSource() {
  // Gives back the references that Advise stored for sinks that never disconnected.
  for (auto& entry : sinks_) entry.second->Release();
}

HRESULT EventSource::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IUnknown::kIID && iid != IConnectionPoint::kIID) return E_NOINTERFACE;
  *out = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT EventSource::GetConnectionInterface(Guid* iid) {
  if (!iid) return E_POINTER;
  *iid = eventIid_;
  return S_OK;
}

HRESULT EventSource::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // An event interface is a dispatch interface, so the pointer it answers is an IDispatch.
  void* target = nullptr;
  // The event interface is tried first, with IDispatch as the fallback, so a sink that knows only
  // IDispatch still connects. The reference from the query that succeeds is kept in sinks_ until
  // Unadvise or the destructor releases it.
  if (Failed(sink->QueryInterface(eventIid_, &target)) &&
      Failed(sink->QueryInterface(IDispatch::kIID, &target)))
    return CONNECT_E_CANNOTCONNECT;
  if (!target) return CONNECT_E_CANNOTCONNECT;
  *cookie = nextCookie_++;
  sinks_.emplace(*cookie, static_cast<IDispatch*>(target));
  return S_OK;
}

HRESULT EventSource::Unadvise(uint32_t cookie) {
  auto it = sinks_.find(cookie);
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = it->second;
  // The entry leaves the map before Release, which may destroy the sink and run code that calls
  // back here; by then the map no longer holds the pointer.
  sinks_.erase(it);
  sink->Release();
  return S_OK;
}

HRESULT EventSource::Find(const Guid& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != eventIid_) return CONNECT_E_NOCONNECTION;
  AddRef();
  *out = this;
  return S_OK;
}

HRESULT EventSource::Raise(DispId id, std::span<Variant> args) {
  std::vector<std::pair<uint32_t, ComPtr<IDispatch>>> snapshot;
  snapshot.reserve(sinks_.size());
  // Handlers may change sinks_ while they run, which could invalidate an iterator over it, so the
  // calls below walk this copy instead.
  for (const auto& [cookie, sink] : sinks_) snapshot.emplace_back(cookie, ComPtr<IDispatch>(sink));
  HRESULT first = S_OK;
  for (const auto& [cookie, sink] : snapshot) {
    // Cookies count up, so a sink that reconnects during the raise has a new number and its old
    // entry is skipped. With cookies 1, 2 and 3, if the handler of 1 disconnects 2, only 3 is
    // called next.
    if (!sinks_.contains(cookie)) continue;  // disconnected by an earlier handler
    HRESULT hr = sink->Invoke(id, InvokeKind::Method, args, nullptr);
    // A failure does not stop the loop: later sinks are still called, and only the first failing
    // code is kept.
    if (Failed(hr) && Succeeded(first)) first = hr;
  }
  return first;
}

HRESULT EventSink::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT EventSink::GetTypeInfo(const TypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT EventSink::GetIDsOfNames(std::u16string_view, DispId* id) {
  if (!id) return E_POINTER;
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT EventSink::Invoke(DispId id, InvokeKind, std::span<Variant> args, Variant* result) {
  if (result) result->Clear();
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return S_OK;
  Handler handler = it->second;  // the handler may replace itself while it runs
  return handler(args);
}

void* EventSink::QueryExtra(const Guid& iid) {
  // Without the null test, a sink built without an event id would answer a query for the null id.
  return !eventIid_.IsNull() && iid == eventIid_ ? static_cast<IDispatch*>(this) : nullptr;
}

namespace {
HRESULT FindPoint(IUnknown* source, const Guid& eventIid, ComPtr<IConnectionPoint>* point) {
  if (!source) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = source->QueryInterface(IConnectionPointContainer::kIID, container.PutVoid());
  if (Failed(hr)) return hr;
  return container->FindConnectionPoint(eventIid, point->Put());
}
}  // namespace

HRESULT Connect(IUnknown* source, const Guid& eventIid, IUnknown* sink, uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(source, eventIid, &point);
  return Failed(hr) ? hr : point->Advise(sink, cookie);
}

// The point is looked up afresh and a cookie has meaning only at the point that issued it, so
// source and eventIid must match those given to Connect.
HRESULT Disconnect(IUnknown* source, const Guid& eventIid, uint32_t cookie) {
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(source, eventIid, &point);
  return Failed(hr) ? hr : point->Unadvise(cookie);
}

}  // namespace automation
