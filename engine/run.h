// The report run behind CreateReport, and the Fields property.
#pragma once

#include <cstdint>

#include "engine/plover.h"

namespace plover {

class Gannet;

/// The deepest nesting of chained runs (RunDepth) a report may reach. A CreateReport called
/// from a CreateNextReport handler at this depth fails with ploverErrChainTooDeep (10007), so a
/// template that chains to itself, directly or through others, ends with an error instead of
/// exhausting the stack.
constexpr int32_t kMaxRunDepth = 32;

/// CreateReport: the whole run; returns the HRESULT the member returns (raising through
/// RaiseLastError on failure).
HRESULT RunReport(Gannet& component, Variant& dataArray, const ploverFilesStruct& files,
                  Variant& noTableDataArray);

}  // namespace plover
