// Template band copy: brings the formatting of template bands onto the report sheet with the
// application's range copy, then gives the copied rows the heights and outline levels the scan
// recorded. Head mode (0) copies a group's head, the up bands from a level down to the deepest
// band in one piece (under ploverFlagInsertRows with the down band of the level just above the
// deepest inside it); foot mode (1) copies one level's down band.
//
// The failures of the spreadsheet calls go to the caller: CopyTemplateBands keeps the latest in
// the caller's `latest` (the failure of the caller's writing so far) and leaves the foot alone
// when the writing has failed.
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "engine/failure.h"

namespace plover {

class Gannet;
class clsTemplateCell;

constexpr int32_t kHeadMode = 0;
constexpr int32_t kFootMode = 1;

void CopyTemplateBands(Gannet& component, const automation::LateBound& templateSheet, int32_t row,
                       const clsTemplateCell& level, int32_t levelNumber, int32_t mode, Failure& latest);

/// Sets `property` ("RowHeight" or "OutlineLevel") of `count` report rows from `row`: one value
/// for all, or an array counted from 0 with one value per row. Returns the rows it covered, with
/// the latest failure of its calls.
Result<int32_t> ApplyRowValues(const automation::LateBound& sheet, int32_t row, int32_t count,
                               const automation::Variant& values, const char16_t* property);

}  // namespace plover
