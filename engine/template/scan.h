// The template scan: reads the marks of a template sheet into one clsTemplateCell per level.
//
// The level column is the column whose row 1 holds "level0" (columns 2 to 256); its rows 1 to
// 258 hold the level marks ("levelN" first row, "\levelN" or "/levelN" bottom row, several per
// cell separated by commas, compared without regard to case). Everything left of it is band
// cells, captured as R1C1 formula blocks with row heights, outline levels, collapsed rows and
// manual page breaks. Below level 0's bottom row the level column may carry the keys of chained
// reports and a flags number that replaces the run flags.
//
// Invariants: a band block is a two-dimensional array counted from 1 whose first upper bound is
// its row count; the empty band is a fixed 1 x 1 array of String counted from 0. The scan never
// raises: success or failure is in the last-error record (source "TemplateScan" on failure).
#pragma once

#include <cstdint>
#include <string>

#include "automation/latebound.h"
#include "automation/safearray.h"
#include "engine/failure.h"
#include "engine/plover.h"
#include "engine/status.h"

namespace plover {

class Gannet;
class clsTemplateCell;

/// The whole scan of the template named by `files` (its names come back filled in); failed with
/// the failure in the last-error record.
Status TemplateScan(Gannet& component, ploverFilesStruct& files, String& openWorkbooksList);

/// The first k in [first, last] whose cell (1, k) (alongRow) or (k, 1) holds `mark`; 0 if none.
Result<int32_t> FindLevelMark(const automation::SafeArray& values, int32_t first, int32_t last,
                              const String& mark, bool alongRow);

/// The number of rows of a band block (0 for the empty band).
int32_t BandRows(const Variant& block);

/// The column's letters: 1 gives "A", 27 "AA".
std::string ColumnName(int32_t column);

/// The empty band block.
Variant EmptyBand();

/// The level record at position `level` of the component's TemplateLevels; nullptr with the
/// failure when there is none.
Result<clsTemplateCell*> LevelRecord(Gannet& component, int32_t level);

}  // namespace plover
