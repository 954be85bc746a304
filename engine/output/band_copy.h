// Template band copy: brings the formatting of template bands onto the report sheet with the
// application's range copy, then gives the copied rows the heights and outline levels the scan
// recorded. Head mode (0) copies a group's head, the up bands from a level down to the deepest
// band in one piece (under ploverFlagInsertRows with the down band of the level just above the
// deepest inside it); foot mode (1) copies one level's down band.
//
// Failures of the spreadsheet calls are left pending for the caller.
#pragma once

#include <cstdint>

#include "automation/latebound.h"

namespace plover {

class Gannet;
class clsTemplateCell;

constexpr int32_t kHeadMode = 0;
constexpr int32_t kFootMode = 1;

void CopyTemplateBands(Gannet& component, const automation::LateBound& templateSheet, int32_t row,
                       const clsTemplateCell& level, int32_t levelNumber, int32_t mode);

/// Sets `property` ("RowHeight" or "OutlineLevel") of `count` report rows from `row`: one value
/// for all, or an array counted from 0 with one value per row. Returns the rows it covered.
int32_t ApplyRowValues(const automation::LateBound& sheet, int32_t row, int32_t count,
                       const automation::Variant& values, const char16_t* property);

}  // namespace plover
