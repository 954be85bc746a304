// Report output: writes the grouped data onto the report sheet, level by level, group by
// group: each group's head (its level's up band), its nested groups or records, and its foot
// (the down band), with values, totals, counters, row heights, outline levels, collapsed rows
// and page-break rows.
//
// Invariants:
//  - Values never go to the sheet cell by cell: each band is a working copy of its template
//    block, filled and assigned to its range's Value in one call; a deepest group's records
//    are gathered into one block. Formats come from template range copies and one AutoFill
//    of formats per deepest group.
//  - A data value whose text would be read as a formula (it begins with "=") is written with
//    a leading apostrophe, so it stays text: data never becomes a formula.
//  - Each WriteLevel call records its first failure (LastErrNumber, LastErrDescription) and
//    returns; the caller goes on with its remaining groups. Only cancellation ends the walk.
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "automation/safearray.h"
#include "engine/failure.h"
#include "engine/status.h"
#include "utility/corvid.h"

namespace plover {

class Gannet;
class ReportWriter;

/// Writes the groups or records `cells` of `level` and everything below them through `out`;
/// failed with the first failure in the last-error record.
Status WriteLevel(Gannet& component, ReportWriter& out, const automation::LateBound& templateSheet,
                  corvid::IFenCollection* cells, int32_t level, const automation::SafeArray& data,
                  const automation::SafeArray* noTable);

/// The text a field value is written as: its text cut to `limit` characters, with a leading
/// apostrophe when it begins with "="; Null and Empty stay empty. A value without a text form
/// gives its failure.
Result<automation::Variant> FieldValueForCell(const automation::Variant& value, int32_t limit);

}  // namespace plover
