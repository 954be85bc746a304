// The test component's public face, shared by the module and the tests: ids, the IGreeter
// interface and the dispatch id of its Greeted event.
#pragma once

#include "automation/dispatch.h"

namespace greeter {

using namespace automation;

inline constexpr Guid kGreeterClsid = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E01}");
inline constexpr Guid kGreeterLibId = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E02}");
inline constexpr Guid kGreeterEventsIid = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E03}");
inline constexpr char kProgId[] = "Tarpan.TestGreeter.1";
inline constexpr char kVersionIndependentProgId[] = "Tarpan.TestGreeter";
inline constexpr char kDescription[] = "TestGreeter Class";

struct IGreeter : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E04}");
  /// "Hello, <name>!"; raises Greeted with that text to every connected sink first.
  virtual HRESULT Greet(const String& name, String* result) = 0;
  /// How many greetings this object has made.
  virtual HRESULT get_Greetings(int32_t* result) = 0;
};

/// Greeted(Text): dispatch id of the one event of IGreeterEvents.
inline constexpr DispId kGreetedEvent = 1;

}  // namespace greeter
