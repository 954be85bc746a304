// The report run behind CreateReport, and the Fields property.
#pragma once

#include "engine/plover.h"

namespace plover {

class Gannet;

/// CreateReport: the whole run; returns the HRESULT the member returns (raising through
/// RaiseLastError on failure).
HRESULT RunReport(Gannet& component, Variant& dataArray, const ploverFilesStruct& files,
                  Variant& noTableDataArray);

}  // namespace plover
