// The four sorts of FenArray over a range of records (see records.h), moving whole records as
// blocks of string references: a string's characters never move and are never copied.
//
// Invariants:
//  - Order is `compare(key a, key b, mode)` times `direction` (1 ascending, -1 descending).
//  - Whatever happens, every record of the range is in it exactly once afterwards; records
//    outside the range keep their places. A sort stops at the first comparison that gives -2
//    (incomparable) and leaves the records in the order reached so far.
//  - Bubble sort is stable; heap, quick and selection sort are not.
//
// Example:
//   KeyOrder order{&CompareStrings, corvidTextCompare, 1};
//   HRESULT hr = SortRecords(range, corvidQuickSort, order);   // E_FAIL when incomparable
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/hresult.h"
#include "utility/array/records.h"
#include "utility/corvid.h"

namespace corvid {

/// An ordering comparison: -1, 0 or 1, or -2 when the two cannot be compared.
using StringCompare = int32_t (*)(std::u16string_view, std::u16string_view, int32_t mode);

struct KeyOrder {
  StringCompare compare = nullptr;
  int32_t mode = corvidBinaryCompare;
  int32_t direction = 1;  // -1 sorts descending
};

/// Sorts the range with `method` (a corvidSortMethod; any other value sorts nothing). E_FAIL
/// when a comparison gives -2 or the record buffer cannot be allocated, else S_OK.
HRESULT SortRecords(const RecordRange& range, int32_t method, const KeyOrder& order);

/// The classic linear congruential generator behind the quick sort's pivot choice:
/// state = state * 214013 + 2531011 (mod 2^32), output bits 16..30 of the new state.
///   SortRandom r(1);  r.Next();  // 41, then 18467, 6334 ...
class SortRandom {
 public:
  explicit SortRandom(uint32_t seed) : state_(seed) {}
  int32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

}  // namespace corvid
