// The running-object table: objects registered as the running instance of a class, so that a
// client can attach to a running application instead of starting a new one.
//
// Invariants:
//  - One table per process, safe to use from any thread. The table holds a reference to each
//    registered object until it is revoked.
//  - When several objects are registered for one class, lookup finds the most recent one.
//  - Objects still registered when the process ends are not released (their modules may be
//    gone by then).
//
// Example:
//   uint32_t cookie = 0;
//   RegisterActiveObject(kApplicationClsid, app.Get(), &cookie);
//   LateBound running = GetActiveLateBound(u"Excel.Application");   // attaches
//   RevokeActiveObject(cookie);
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/export.h"
#include "automation/guid.h"
#include "automation/hresult.h"
#include "automation/latebound.h"
#include "automation/unknown.h"

namespace automation {

/// Registers `object` as running for `clsid`; `cookie` receives the registration's number.
AUTOMATION_API HRESULT RegisterActiveObject(const Guid& clsid, IUnknown* object, uint32_t* cookie);
/// Ends a registration; E_INVALIDARG for an unknown cookie.
AUTOMATION_API HRESULT RevokeActiveObject(uint32_t cookie);
/// The running object of a class (with a new reference); MK_E_UNAVAILABLE when none.
AUTOMATION_API HRESULT GetActiveObject(const Guid& clsid, IUnknown** out);
/// The running object of a ProgID's class as a late-bound object; empty when the ProgID is
/// unknown, no object runs, or it has no IDispatch.
AUTOMATION_API LateBound GetActiveLateBound(std::u16string_view progId);

}  // namespace automation
