// Calls on the engine's FenCollection lists with the engine's failure rule: a failed call
// leaves its number and text as the pending failure (engine/state.h) and returns an empty
// result. Positions count from 0; -1 means the current element.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace plover {

using corvid::IFenCollection;

bool CAdd(IFenCollection* c, const String& item, const Variant& data);
/// Searches `item` (the first equal one becomes current); false when absent or failed.
bool CFind(IFenCollection* c, const String& item);
int32_t CCount(IFenCollection* c);
/// The current element's position, -1 when there is none.
int32_t CIndex(IFenCollection* c);
String CItem(IFenCollection* c, int32_t index = -1);
Variant CData(IFenCollection* c, int32_t index = -1);
void CPutData(IFenCollection* c, int32_t index, const Variant& data);
void CClear(IFenCollection* c);

/// Records a failed corvid call as the pending failure; returns false for chaining.
bool PendCorvidFailure(HRESULT hr);

}  // namespace plover
