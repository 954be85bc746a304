// Events: a component's connection point calls every connected sink, survives handlers that
// connect, disconnect or call back into the component, and refuses sinks it cannot call.
#include "automation/events.h"

#include <gtest/gtest.h>

#include "automation/latebound.h"

namespace automation {
namespace {

// Names the event interface that sinks connect to. It differs from ITicker::kIID, which
// ConnectionErrors uses as an id without a connection point.
const Guid kTickEvents = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E41}");
constexpr DispId kTicked = 1;

struct ITicker : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E42}");
  virtual HRESULT Tick(int32_t value) = 0;  // raises Ticked(value)
  virtual HRESULT get_Ticks(int32_t* result) = 0;
};

const TypeInfo& TickerInfo() {
  static const TypeInfo info = TypeInfoBuilder<ITicker>("ITicker", ITicker::kIID)
                                   .Method<&ITicker::Tick>("Tick", 1, {Required("Value")})
                                   .Get<&ITicker::get_Ticks>("Ticks", 2)
                                   .Build();
  return info;
}

// Leaves all connection handling to its EventSource member; the class itself only counts ticks and
// raises the event.
class Ticker : public Object<Ticker, DispatchImpl<ITicker, &TickerInfo>, IConnectionPointContainer> {
 public:
  HRESULT Tick(int32_t value) override {
    // Counted before the event is raised, so a handler that reads Ticks already sees the current
    // tick included.
    ++ticks_;
    Variant args[] = {Variant(value)};
    // The result of Raise becomes the result of Tick, so a failing sink is visible to the caller.
    return events_.Raise(kTicked, args);
  }
  HRESULT get_Ticks(int32_t* result) override { return *result = ticks_, S_OK; }
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    return events_.Find(iid, out);
  }
  size_t Sinks() const { return events_.SinkCount(); }

 private:
  // The cast picks the ITicker base explicitly, as Ticker inherits from IConnectionPointContainer
  // as well.
  EventSource events_{static_cast<ITicker*>(this), kTickEvents};
  int32_t ticks_ = 0;
};

// An object that is no sink: it answers IUnknown only.
struct INothing : IUnknown {
  static constexpr Guid kIID = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E43}");
};
// Serves ConnectionErrors twice: as a sink that must be refused and as a source that has no
// connection points.
class Nothing : public Object<Nothing, INothing> {};

class EventsTest : public ::testing::Test {
 protected:
  // A sink that records "<name>:<value>" into log_ and runs `also` afterwards.
  ComPtr<EventSink> Sink(std::string name, std::function<void()> also = {}) {
    ComPtr<EventSink> sink = MakeObject<EventSink>(kTickEvents);
    // The handler copies name and also, but holds the fixture by plain pointer, so it may run only
    // while the fixture exists. The log entry is written before the extra action, which keeps the
    // log in calling order when that action changes the connections.
    sink->On(kTicked, [this, name, also](std::span<Variant> args) {
      log_ += name + ":" + std::to_string(args[0].I4()) + " ";
      if (also) also();
      return S_OK;
    });
    return sink;
  }
  uint32_t Advise(IUnknown* sink) {
    uint32_t cookie = 0;
    // A fatal assertion cannot be used in a function that returns a value, so a failed connection
    // is recorded and the test continues.
    EXPECT_EQ(Connect(static_cast<ITicker*>(ticker_.Get()), kTickEvents, sink, &cookie), S_OK);
    return cookie;
  }
  HRESULT Unadvise(uint32_t cookie) {
    return Disconnect(static_cast<ITicker*>(ticker_.Get()), kTickEvents, cookie);
  }

  ComPtr<Ticker> ticker_ = MakeObject<Ticker>();
  std::string log_;
};

TEST_F(EventsTest, EventReachesEverySinkInConnectionOrder) {
  ComPtr<EventSink> a = Sink("a"), b = Sink("b");
  uint32_t ca = Advise(a.Get()), cb = Advise(b.Get());
  EXPECT_NE(ca, cb);
  ASSERT_EQ(ticker_->Tick(7), S_OK);
  EXPECT_EQ(log_, "a:7 b:7 ");
  ASSERT_EQ(Unadvise(ca), S_OK);
  ASSERT_EQ(ticker_->Tick(8), S_OK);
  EXPECT_EQ(log_, "a:7 b:7 b:8 ");
}

// Tick(2) leads to nested calls with 1 and 0, where the recursion stops. Each handler reads the
// count before it ticks again, so seen becomes 1, 2 and finally 3.
TEST_F(EventsTest, SinkMayCallBackIntoTheComponent) {
  LateBound ticker(static_cast<IDispatch*>(static_cast<ITicker*>(ticker_.Get())));
  ComPtr<EventSink> sink = MakeObject<EventSink>();
  int32_t seen = 0;
  sink->On(kTicked, [&](std::span<Variant> args) {
    seen = ticker.Get(u"Ticks").I4();
    if (args[0].I4() > 0) ticker.Call(u"Tick", args[0].I4() - 1);  // re-enters Raise
    return S_OK;
  });
  Advise(sink.Get());
  ASSERT_EQ(ticker_->Tick(2), S_OK);
  EXPECT_EQ(seen, 3);
}

// On the first tick a removes itself and b removes c, so only b hears the second. Sink a loses its
// connection, the last reference outside the running call, inside its own handler, so the raise
// has to keep it alive until that handler returns.
TEST_F(EventsTest, HandlerMayDisconnectItselfAndOthers) {
  // Declared outside the block because the handlers capture these cookies by reference and run
  // after the block has ended.
  uint32_t cookieA = 0, cookieC = 0;
  {
    ComPtr<EventSink> a = Sink("a", [&] { EXPECT_EQ(Unadvise(cookieA), S_OK); });
    ComPtr<EventSink> b = Sink("b", [&] {
      if (cookieC) {
        // The cookie is set to zero as it is used, so the second tick skips this branch.
        // Disconnecting c again would return CONNECT_E_NOCONNECTION and fail the check.
        EXPECT_EQ(Unadvise(std::exchange(cookieC, 0)), S_OK);
      }
    });
    ComPtr<EventSink> c = Sink("c");
    cookieA = Advise(a.Get());
    Advise(b.Get());
    cookieC = Advise(c.Get());
  }  // the connection point now holds the only references
  ASSERT_EQ(ticker_->Tick(1), S_OK);
  EXPECT_EQ(log_, "a:1 b:1 ");  // c was disconnected before its turn
  ASSERT_EQ(ticker_->Tick(2), S_OK);
  EXPECT_EQ(log_, "a:1 b:1 b:2 ");
  EXPECT_EQ(ticker_->Sinks(), 1u);
}

TEST_F(EventsTest, SinkConnectedDuringARaiseHearsTheNextOne) {
  ComPtr<EventSink> late = Sink("late");
  bool connected = false;
  ComPtr<EventSink> first = Sink("first", [&] {
    // The flag lets only the first tick connect the late sink; otherwise the second tick would
    // connect it once more.
    if (!std::exchange(connected, true)) Advise(late.Get());
  });
  Advise(first.Get());
  ASSERT_EQ(ticker_->Tick(1), S_OK);
  ASSERT_EQ(ticker_->Tick(2), S_OK);
  EXPECT_EQ(log_, "first:1 first:2 late:2 ");
}

// Both failing sinks are called before the good one, yet its log entry must still appear. E_ABORT
// wins over E_FAIL because its sink was connected earlier.
TEST_F(EventsTest, RaiseCallsAllSinksAndReturnsTheFirstFailure) {
  ComPtr<EventSink> failing = MakeObject<EventSink>(), alsoFailing = MakeObject<EventSink>();
  failing->On(kTicked, [](std::span<Variant>) { return E_ABORT; });
  alsoFailing->On(kTicked, [](std::span<Variant>) { return E_FAIL; });
  ComPtr<EventSink> ok = Sink("ok");
  Advise(failing.Get());
  Advise(alsoFailing.Get());
  Advise(ok.Get());
  EXPECT_EQ(ticker_->Tick(5), E_ABORT);
  EXPECT_EQ(log_, "ok:5 ");
}

TEST_F(EventsTest, SinkWithoutAHandlerForTheEventIgnoresIt) {
  ComPtr<EventSink> sink = MakeObject<EventSink>();
  Advise(sink.Get());
  EXPECT_EQ(ticker_->Tick(1), S_OK);
}

TEST_F(EventsTest, ConnectionErrors) {
  IUnknown* source = static_cast<ITicker*>(ticker_.Get());
  // Starts at a nonzero value to show that a refused connection resets the cookie to 0.
  uint32_t cookie = 99;
  ComPtr<Nothing> nothing = MakeObject<Nothing>();
  EXPECT_EQ(Connect(source, kTickEvents, nothing.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  ComPtr<EventSink> sink = MakeObject<EventSink>();
  EXPECT_EQ(Connect(source, ITicker::kIID, sink.Get(), &cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(Connect(nothing.Get(), kTickEvents, sink.Get(), &cookie), E_NOINTERFACE);
  EXPECT_EQ(Connect(source, kTickEvents, nullptr, &cookie), E_POINTER);
  EXPECT_EQ(Unadvise(12345), CONNECT_E_NOCONNECTION);
  cookie = Advise(sink.Get());
  EXPECT_EQ(Unadvise(cookie), S_OK);
  // A cookie is good for one disconnection; using it again is reported as an unknown connection.
  EXPECT_EQ(Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(EventsTest, ConnectionPointNamesItsInterfaceAndLivesWithItsComponent) {
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(ticker_->FindConnectionPoint(kTickEvents, point.Put()), S_OK);
  Guid iid;
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kTickEvents);
  ComPtr<IConnectionPoint> again;
  ASSERT_EQ(point->QueryInterface(IConnectionPoint::kIID, again.PutVoid()), S_OK);
  // Asking the point for its own interface must give back the same pointer, not a second object.
  EXPECT_EQ(again, point);
  ComPtr<EventSink> sink = Sink("kept");
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  // After this the fixture holds no reference to the ticker, so the Unadvise below works only
  // because point keeps the component alive.
  ticker_.Reset();  // the connection point keeps the component alive
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// The handler owns a copy of the token, so the weak pointer shows whether the handler, and with it
// the sink, still exists.
TEST_F(EventsTest, ComponentReleasesItsSinksWhenItGoes) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    ComPtr<EventSink> sink = MakeObject<EventSink>();
    sink->On(kTicked, [token](std::span<Variant>) { return S_OK; });
    Advise(sink.Get());
  }
  // Drops the test's own reference; from here on only the copy inside the handler keeps the token
  // alive.
  token.reset();
  EXPECT_FALSE(watch.expired());  // held by the connection
  // The last reference to the ticker goes here, which must release the connection, the sink, its
  // handler and finally the token.
  ticker_.Reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace automation
