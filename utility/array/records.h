// Records of a one- or two-dimensional string array, as Sort, Find and Unrepeat see them.
//
// Invariants:
//  - Elements are stored first index fastest, so a record (one element of a 1-dim array, one
//    column of a 2-dim array) is a run of `rows` consecutive strings, and record k of the array
//    starts at element k * rows.
//  - A RecordRange names records [first, first + count) of the array's `total` records; `key`
//    is the offset of the key string inside a record. It points into the array's storage and
//    is valid only while the array is neither resized nor destroyed.
//  - Positions given to and reported by callers are in the array's own numbering of the last
//    dimension: record k is numbered lowerBound + k.
//
// Example:
//   RecordRange range;
//   if (PrepareRecordRange(array, /*rowIndex=*/1, Variant::Missing(), Variant(4), &range) == S_OK)
//     ...  // records from the first one to the one numbered 4, keyed by row 1
#pragma once

#include <cstddef>
#include <cstdint>

#include "automation/hresult.h"
#include "automation/safearray.h"
#include "automation/string.h"
#include "automation/variant.h"

namespace corvid {

using automation::HRESULT;
using automation::SafeArray;
using automation::String;
using automation::Variant;

struct RecordRange {
  String* data = nullptr;  // the array's storage
  size_t rows = 1;         // strings per record
  size_t key = 0;          // offset of the key inside a record
  size_t first = 0;        // index of the range's first record
  size_t count = 0;        // records in the range
  size_t total = 0;        // records in the array
  int32_t lowerBound = 0;  // number of record 0 in the array's own numbering
};

/// Checks a string array of 1 or 2 dimensions and the records to work on. `rowIndex` must be 0
/// for a 1-dim array and lie within the first dimension's bounds for a 2-dim one. `minRecord`
/// and `maxRecord` are Missing (first / last record) or convert to 32-bit numbers; the minimum
/// must not lie below the lower bound, the maximum not before the range's start, and a maximum
/// beyond the last record is cut to it. E_INVALIDARG for anything else. An array without
/// records gives total == 0; a minimum beyond the last record an empty range.
HRESULT PrepareRecordRange(SafeArray& array, int32_t rowIndex, const Variant& minRecord,
                           const Variant& maxRecord, RecordRange* range);

/// Holds the array's lock count raised for its lifetime: the array cannot be resized or
/// destroyed meanwhile.
class ArrayDataLock {
 public:
  explicit ArrayDataLock(SafeArray& array) : array_(array) { array_.Lock(); }
  ~ArrayDataLock() { (void)array_.Unlock(); }
  ArrayDataLock(const ArrayDataLock&) = delete;
  ArrayDataLock& operator=(const ArrayDataLock&) = delete;

 private:
  SafeArray& array_;
};

}  // namespace corvid
