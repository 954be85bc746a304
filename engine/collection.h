// Calls on the engine's FenCollection lists, each with its failure returned (engine/failure.h):
// a failed call's value is what the call left (0, -1 for an index, empty), with the failure of
// corvid (or E_POINTER for a missing list). Positions count from 0; -1 means the current element.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace plover {

using corvid::IFenCollection;

Failure CAdd(IFenCollection* c, const String& item, const Variant& data);
/// Searches `item` (the first equal one becomes current); false when absent or failed.
Result<bool> CFind(IFenCollection* c, const String& item);
Result<int32_t> CCount(IFenCollection* c);
/// The current element's position, -1 when there is none.
Result<int32_t> CIndex(IFenCollection* c);
Result<String> CItem(IFenCollection* c, int32_t index = -1);
Result<Variant> CData(IFenCollection* c, int32_t index = -1);
Failure CPutData(IFenCollection* c, int32_t index, const Variant& data);
Failure CClear(IFenCollection* c);

/// The failure of a corvid call: its number, and the text of its error information (taken) or
/// of its HRESULT.
Failure CorvidFailure(HRESULT hr);

}  // namespace plover
