// Reading the values of the client's arrays (the data array, the values of the header record)
// and of the band blocks in place: the engine reads several values per record, and a copy of each
// would copy its text.
//
// Invariant: a reference returned from an array of Variants stays valid while the array is not
// changed; from an array of another element type it is `scratch`, valid until the next read into
// the same scratch.
#pragma once

#include <cstddef>

#include "automation/safearray.h"
#include "automation/variant.h"

namespace plover {

/// The element at `offset` of `array`: a reference into an array of Variants, else its value
/// held in `scratch`.
///   Variant scratch;
///   const Variant& v = ElementRef(data, offset, scratch);
inline const automation::Variant& ElementRef(const automation::SafeArray& array, size_t offset,
                                             automation::Variant& scratch) {
  if (array.ElementType() == automation::VarType::Variant) return array.Data<automation::Variant>()[offset];
  scratch = array.ElementAt(offset);
  return scratch;
}

/// The value of a field outside an array: Empty.
inline const automation::Variant& NoValue() {
  static const automation::Variant empty;
  return empty;
}

}  // namespace plover
