// The field grammar: field cells of the captured bands ("#name", "#name,asc|desc",
// "#name,sum", "#total,sum", with a trailing sort option on totals; "$counter",
// "$globalcounter"), the level keys, the matching of fields and totals to the data arrays,
// and the Fields property.
//
// Invariants: names and option words compare without regard to case; a field name is the
// field text before its option commas exactly as written (blanks are trimmed only from the
// field text as a whole); data names lose trailing blanks and leading blanks and "#".
#pragma once

#include <cstdint>

#include "automation/safearray.h"
#include "engine/failure.h"
#include "engine/plover.h"
#include "engine/status.h"

namespace plover {

class Gannet;

/// Records the field cells of level `level` (deepest first); `scanFlags` are the run flags as
/// they were when the scan began. Failed with the failure in the last-error record.
Status ReadFieldCells(Gannet& component, int32_t level, int32_t scanFlags);

/// Matches every level's fields and totals to the names of the data array and of the no-table
/// array (`noTable` may be nullptr), using the component's layout members. Failed with the
/// failure in the last-error record.
Status MatchFields(Gannet& component, bool recordsAsColumns, const automation::SafeArray& data,
                   const automation::SafeArray* noTable);

/// A name cell of a data array as a field name: "##Amount " gives "Amount".
Result<String> CleanDataName(const Variant& cell);

/// The Fields property: the template's field names, each with the lowest level it occurs on.
HRESULT ReadFields(Gannet& component, const ploverFilesStruct& files, IDispatch** fields);

}  // namespace plover
