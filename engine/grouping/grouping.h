// Data grouping: files every record of the data array into the tree of data cells that mirrors
// the template's levels, with group texts, key texts and running totals.
//
// Invariants:
//  - The data array is read in place: cells keep the record of their values and share their
//    level's field places (DData, HData), never copies of rows. Filing n records into L levels costs n x L
//    logarithmic searches in sorted collections.
//  - A group's item is its group text (the joined texts of its level's matched field values,
//    compared without regard to case); a record cell's item, and a group's KeyValue, is the key
//    text of its level's key field, or its arrival number + KeyNumberOffset.
//  - Failures go to the last-error record; cancellation after a record gives 10010.
#pragma once

#include "automation/safearray.h"
#include "engine/plover.h"
#include "engine/status.h"

namespace plover {

class Gannet;

/// Matches the template's fields and builds the component's DataCells tree. Failed with the
/// failure (or the cancellation) in the last-error record.
Status GroupData(Gannet& component, const automation::SafeArray& data, const automation::SafeArray* noTable);

}  // namespace plover
