// Events: connection points through which a component calls its clients' sinks.
//
// Invariants:
//  - An event interface is a dispatch interface: a sink is called through IDispatch::Invoke
//    with the event's dispatch id and InvokeKind::Method, arguments in natural order.
//  - A sink connects when it answers the event interface's IID or IDispatch.
//  - EventSource::Raise calls the sinks connected when it starts, each held by a reference for
//    the duration of the call, so a handler may connect or disconnect sinks or call back into
//    the component. A sink disconnected during a raise before its turn is not called; a sink
//    connected during a raise is called from the next raise on.
//  - Connection points belong to the apartment of their component: no locks.
//
// Ids used here: IConnectionPoint {B196B286-BAB4-101A-B69C-00AA00341D07},
// IConnectionPointContainer {B196B284-BAB4-101A-B69C-00AA00341D07}.
//
// Example (component):
//   class Greeter : public Object<Greeter, DispatchImpl<IGreeter, &GreeterInfo>,
//                                 IConnectionPointContainer> {
//     EventSource events_{static_cast<IGreeter*>(this), kGreeterEventsIid};
//     HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
//       return events_.Find(iid, out);
//     }
//     void Progress(int32_t p) { Variant a[] = {Variant(p)}; events_.Raise(1, a); }
//   };
// Example (client):
//   ComPtr<EventSink> sink = MakeObject<EventSink>();
//   sink->On(1, [](std::span<Variant> args) { return S_OK; });
//   uint32_t cookie = 0;
//   Connect(greeter.Get(), kGreeterEventsIid, sink.Get(), &cookie);
//   ...
//   Disconnect(greeter.Get(), kGreeterEventsIid, cookie);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "automation/dispatch.h"
#include "automation/export.h"
#include "automation/guid.h"
#include "automation/hresult.h"
#include "automation/unknown.h"

namespace automation {

struct IConnectionPoint : IUnknown {
  using Base = IUnknown;
  static constexpr Guid kIID = Guid::Parse("{B196B286-BAB4-101A-B69C-00AA00341D07}");
  /// The IID of the event interface this point calls.
  virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
  /// Connects a sink; CONNECT_E_CANNOTCONNECT when it answers neither the event interface
  /// nor IDispatch. `cookie` receives the connection's number (never 0).
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  /// Disconnects; CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
  using Base = IUnknown;
  static constexpr Guid kIID = Guid::Parse("{B196B284-BAB4-101A-B69C-00AA00341D07}");
  /// The connection point of an event interface; CONNECT_E_NOCONNECTION when there is none.
  virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) = 0;
};

/// The connection point of one event interface, embedded in the component that raises it.
/// Its references count on the owner (the component), so it lives exactly as long.
class AUTOMATION_API EventSource final : public IConnectionPoint {
 public:
  EventSource(IUnknown* owner, const Guid& eventIid) : owner_(owner), eventIid_(eventIid) {}
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource();

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(Guid* iid) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;

  /// This point (with a reference) when `iid` is its event interface, else
  /// CONNECT_E_NOCONNECTION: the body of a one-event FindConnectionPoint.
  HRESULT Find(const Guid& iid, IConnectionPoint** out);
  /// Calls Invoke(id, Method, args) on every sink connected now; the first failure, or S_OK.
  HRESULT Raise(DispId id, std::span<Variant> args);
  size_t SinkCount() const { return sinks_.size(); }

 private:
  IUnknown* owner_;
  Guid eventIid_;
  uint32_t nextCookie_ = 1;
  std::map<uint32_t, IDispatch*> sinks_;  // each holds a reference
};

/// A client's sink: an IDispatch whose events are handled by functions keyed by dispatch id.
/// An event without a handler is accepted and ignored. It answers `eventIid` when given one.
class AUTOMATION_API EventSink : public Object<EventSink, IDispatch> {
 public:
  using Handler = std::function<HRESULT(std::span<Variant> args)>;
  EventSink() = default;
  explicit EventSink(const Guid& eventIid) : eventIid_(eventIid) {}

  /// Sets the handler of event `id` (replacing any).
  void On(DispId id, Handler handler) { handlers_[id] = std::move(handler); }

  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(const TypeInfo** info) override;
  HRESULT GetIDsOfNames(std::u16string_view name, DispId* id) override;
  HRESULT Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override;

 protected:
  void* QueryExtra(const Guid& iid) override;

 private:
  Guid eventIid_;
  std::map<DispId, Handler> handlers_;
};

/// Connects `sink` to the event interface `eventIid` of `source` (through its
/// IConnectionPointContainer); E_NOINTERFACE when the source has no container.
AUTOMATION_API HRESULT Connect(IUnknown* source, const Guid& eventIid, IUnknown* sink, uint32_t* cookie);
/// Ends a connection made by Connect.
AUTOMATION_API HRESULT Disconnect(IUnknown* source, const Guid& eventIid, uint32_t cookie);

}  // namespace automation
