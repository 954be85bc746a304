// Ranges of a sheet by row and column, for the engine's report writing.
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "engine/spreadsheet/xl.h"

namespace plover {

/// X.Range(X.Cells(r1, c1), X.Cells(r2, c2)).
inline LateBound SheetRange(const LateBound& sheet, int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  LateBound a = XlObject(sheet, u"Cells", r1, c1);
  LateBound b = XlObject(sheet, u"Cells", r2, c2);
  return XlObject(sheet, u"Range", Variant(a.Get()), Variant(b.Get()));
}

/// X.Rows(r).
inline LateBound SheetRow(const LateBound& sheet, int32_t r) { return XlObject(sheet, u"Rows", r); }

}  // namespace plover
