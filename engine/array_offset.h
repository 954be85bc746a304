// The storage offset of an element of a two-dimensional array, worked out inline: the engine
// reads its data and writes its value blocks a few times per record, where the call through
// SafeArray::OffsetOf and its loop over the dimensions cost more than the access itself.
//
// Invariant: gives what SafeArray::OffsetOf gives for the same indices (the offset, or
// DISP_E_BADINDEX outside the bounds); an array of another rank is handed to OffsetOf.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automation/hresult.h"
#include "automation/safearray.h"

namespace plover {

inline automation::HRESULT OffsetOf2(const automation::SafeArray& array, int32_t first, int32_t second,
                                     size_t* offset) {
  const automation::BoundList& bounds = array.Bounds();
  if (bounds.size() != 2) return array.OffsetOf({first, second}, offset);
  const automation::ArrayBound* b = bounds.begin();
  const int64_t rel0 = int64_t{first} - b[0].lower, rel1 = int64_t{second} - b[1].lower;
  if (rel0 < 0 || rel0 >= int64_t{b[0].count} || rel1 < 0 || rel1 >= int64_t{b[1].count})
    return automation::DISP_E_BADINDEX;
  *offset = static_cast<size_t>(rel1) * b[0].count + static_cast<size_t>(rel0);
  return automation::S_OK;
}

}  // namespace plover
