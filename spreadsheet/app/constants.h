// The numeric constants of the application's object model, as automation clients pass them.
#pragma once

#include <cstdint>

namespace spreadsheet::app {

// Window states.
inline constexpr int32_t xlMaximized = -4137;
inline constexpr int32_t xlMinimized = -4140;
inline constexpr int32_t xlNormal = -4143;
// Calculation modes.
inline constexpr int32_t xlCalculationAutomatic = -4105;
inline constexpr int32_t xlCalculationManual = -4135;
inline constexpr int32_t xlCalculationSemiautomatic = 2;
// Reference styles.
inline constexpr int32_t xlA1 = 1;
inline constexpr int32_t xlR1C1 = -4150;
// Directions of Range.End. Clients of this application pass -4121 for "up"; -4162 is the
// same direction under its other common number.
inline constexpr int32_t xlUp = -4121;
inline constexpr int32_t xlUpAlternative = -4162;
// Page breaks.
inline constexpr int32_t xlPageBreakManual = -4135;
inline constexpr int32_t xlPageBreakNone = -4142;
inline constexpr int32_t xlPageBreakAutomatic = -4105;
// AutoFill types.
inline constexpr int32_t xlFillDefault = 0;
inline constexpr int32_t xlFillCopy = 1;
inline constexpr int32_t xlFillFormats = 3;
// Outline summary rows.
inline constexpr int32_t xlSummaryAbove = 0;
inline constexpr int32_t xlSummaryBelow = 1;
// Sheet visibility.
inline constexpr int32_t xlSheetVisible = -1;
inline constexpr int32_t xlSheetHidden = 0;
inline constexpr int32_t xlSheetVeryHidden = 2;

}  // namespace spreadsheet::app
