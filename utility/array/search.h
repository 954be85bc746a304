// Binary search over a sorted range of records, and removal of repeated neighbours.
//
// Invariants:
//  - Both read keys through a RecordRange (records.h) and compare with a StringCompare
//    (sort.h); positions are record indexes counted from record 0 of the array.
//  - FindRecord moves nothing. UnrepeatRecords keeps the first record of each run of equal
//    neighbouring keys, releases the strings of the others, closes the gaps and shrinks the
//    array's last dimension (keeping its lower bound) by the number of records dropped.
//
// Example:
//   bool found = false;  size_t at = 0;
//   FindRecord(range, u"b", order, &found, &at);   // "a","c","e": not found, at == 1
#pragma once

#include <cstddef>
#include <string_view>

#include "automation/hresult.h"
#include "utility/array/records.h"
#include "utility/array/sort.h"

namespace corvid {

/// Halves the range (sorted in `order`) looking for a record whose key equals `what`. *found
/// says whether one was met; *position is that record, or else the index at which a record
/// with key `what` would be inserted (one past the range when `what` sorts after all of it).
/// E_FAIL when a comparison gives -2. An empty range gives not found at range.first.
HRESULT FindRecord(const RecordRange& range, std::u16string_view what, const KeyOrder& order, bool* found,
                   size_t* position);

/// Drops every record of the range whose key equals (compare(..., mode) == 0) that of the last
/// record kept, moves the later records up and shrinks `array`. *removed says whether anything
/// was dropped. E_INVALIDARG when a comparison gives -2: the records compared so far are
/// compacted and the array shrunk all the same. A failing resize (a fixed-size or locked array)
/// returns its HRESULT with the kept records compacted and empty strings in the freed slots at
/// the end. `range` must describe `array`.
HRESULT UnrepeatRecords(SafeArray& array, const RecordRange& range, StringCompare compare, int32_t mode,
                        bool* removed);

}  // namespace corvid
