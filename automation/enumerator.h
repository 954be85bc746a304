// IEnumVARIANT: the component model's standard enumerator of variants, the protocol behind
// "for each" over a collection. A collection hands out an object (its _NewEnum property) that
// is queried for this interface.
//
// Invariants:
//  - An enumerator has a position; Next copies entries from there on into the caller's array
//    and advances; Reset returns to the first entry; Clone gives an independent enumerator at
//    the same position over the same entries.
//  - Entries handed out by Next belong to the caller (a copy of each).
//
// Example:
//   ComPtr<IEnumVARIANT> e = enumerable.As<IEnumVARIANT>();
//   Variant v;
//   while (e->Next(1, &v, nullptr) == S_OK) Use(v);
#pragma once

#include <cstdint>

#include "automation/guid.h"
#include "automation/hresult.h"
#include "automation/unknown.h"
#include "automation/variant.h"

namespace automation {

struct IEnumVARIANT : IUnknown {
  static constexpr Guid kIID = Guid::Parse("{00020404-0000-0000-C000-000000000046}");

  /// Copies up to `count` entries into out[0 .. count-1] and advances. `fetched` (may be null
  /// when count is 1) receives the number copied. S_OK when `count` entries were copied,
  /// S_FALSE when fewer were left, E_POINTER for a null `out`.
  virtual HRESULT Next(uint32_t count, Variant* out, uint32_t* fetched) = 0;
  /// Advances by `count`; S_FALSE when that reaches or passes the end (it stops at the end).
  virtual HRESULT Skip(uint32_t count) = 0;
  /// Back to the first entry.
  virtual HRESULT Reset() = 0;
  /// A new enumerator over the same entries at the same position.
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

}  // namespace automation
