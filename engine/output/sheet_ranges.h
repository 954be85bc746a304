// Ranges of a sheet by row and column, for the engine's report writing.
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "engine/spreadsheet/xl.h"

namespace plover {

/// X.Range(X.Cells(r1, c1), X.Cells(r2, c2)), with the latest failure of the three calls.
inline Result<LateBound> SheetRange(const LateBound& sheet, int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  Failure latest;
  LateBound a = latest.Keep(XlObject(sheet, u"Cells", r1, c1));
  LateBound b = latest.Keep(XlObject(sheet, u"Cells", r2, c2));
  LateBound range = latest.Keep(XlObject(sheet, u"Range", Variant(a.Get()), Variant(b.Get())));
  return {std::move(range), std::move(latest)};
}

/// X.Rows(r).
inline Result<LateBound> SheetRow(const LateBound& sheet, int32_t r) { return XlObject(sheet, u"Rows", r); }

}  // namespace plover
