// Identifiers of the spreadsheet application component: its class, type library and
// interfaces, and the ProgIDs it registers. They never change once published.
#pragma once

#include "automation/guid.h"

namespace spreadsheet::app {

inline constexpr automation::Guid kApplicationClsid =
    automation::Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002101}");
inline constexpr automation::Guid kTypeLibId =
    automation::Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002001}");

inline constexpr const char* kProgId = "Excel.Application.16";
inline constexpr const char* kVersionIndependentProgId = "Excel.Application";

}  // namespace spreadsheet::app
