// Template band copy.
#include "engine/output/band_copy.h"

#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/output/sheet_ranges.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"

namespace plover {

// Copies template ranges to the report through late-bound calls, then sets row heights and outline
// levels separately, because copying part of a row does not carry its height. CopyTemplateBands
// runs the head step, the foot step or both, and each sets its rows through ApplyRowValues.
// Failures are gathered while the calls go on, and are tested between the two steps.
Result<int32_t> ApplyRowValues(const LateBound& sheet, int32_t row, int32_t count, const Variant& values,
                               const char16_t* property) {
  const Variant& v = values.Resolved();
  if (v.IsEmpty()) return {0, {}};
  Failure latest;
  if (!v.IsArray()) {
    if (count < 1) return {0, {}};
    LateBound range = latest.Keep(SheetRange(sheet, row, 1, row + count - 1, 1));
    LateBound rows = latest.Keep(XlObject(range, u"Rows"));
    latest.Keep(XlPut(rows, property, v));
    return {count, std::move(latest)};
  }
  const automation::SafeArray& a = *v.ArrayValue();
  // The array's length decides how many rows are set; `count` matters only for a single value.
  int32_t n = static_cast<int32_t>(a.ElementCount());
  for (int32_t j = 0; j < n; ++j)
    latest.Keep(XlPut(latest.Keep(SheetRow(sheet, row + j)), property, a.ElementAt(j)));
  return {n, std::move(latest)};
}

namespace {

void HeadPart(Gannet& component, const LateBound& templateSheet, int32_t row, const clsTemplateCell& r,
              int32_t level, Failure& latest) {
  GannetState& st = component.State();
  const LateBound& report = Shared().ReportSheet;
  int32_t c = st.LevelColumn - 1;
  int32_t first = r.UpRow1, last = first + r.UpCopyRowsCount - 1;
  // With UpRow1 4 and 3 rows to copy, rows 4 to 6 are taken; with 0 rows `last` is 3 and nothing
  // is copied.
  if (last < first) return;
  LateBound source = latest.Keep(SheetRange(templateSheet, first, 1, last, c));
  latest.Keep(XlCall(source, u"Copy", Variant(latest.Keep(XlObject(report, u"Cells", row, 1)).Get())));
  int32_t deepest = latest.Keep(CCount(st.TemplateLevels.Get())) - 1;
  for (const char16_t* property : {u"RowHeight", u"OutlineLevel"}) {
    bool heights = property == std::u16string_view(u"RowHeight");
    // Heights are left to the auto-fit that follows once the values are written; outline levels
    // are still set.
    if (heights && (st.RunFlags & ploverFlagAutoFitNotDeepLevels)) continue;
    int32_t offset = 0;
    for (int32_t k = level; k <= deepest; ++k) {
      clsTemplateCell* lk = latest.Keep(LevelRecord(component, k));
      if (!lk) continue;
      // The rows covered move the next level's start: from row 10, a band of 2 rows puts the next
      // at 12.
      offset += latest.Keep(ApplyRowValues(report, row + offset, BandRows(lk->UpFormula),
                                           heights ? lk->UpRowHeight : lk->UpOutlineLevel, property));
    }
  }
}

void FootPart(Gannet& component, const LateBound& templateSheet, int32_t row, const clsTemplateCell& r,
              int32_t mode, Failure& latest) {
  GannetState& st = component.State();
  const LateBound& report = Shared().ReportSheet;
  const clsTemplateCell* b = &r;
  int32_t source = r.DownRow1;
  if (mode == kHeadMode) {
    // Levels count from 0, so count - 2 is the level just above the deepest.
    b = latest.Keep(LevelRecord(component, latest.Keep(CCount(st.TemplateLevels.Get())) - 2));
    if (!b) return;
    // Maps the template row to where the head's copy put it: with `row` 20, UpRow1 4 and DownRow1
    // 7, the foot is at report row 23.
    source = row - r.UpRow1 + b->DownRow1;
  }
  int32_t n = BandRows(b->DownFormula);
  if (n < 1) return;
  int32_t first = source;
  // In head mode the foot came along with the head's copy, so only its heights and outline levels
  // remain to be set.
  if (mode != kHeadMode) {
    LateBound band = latest.Keep(SheetRange(templateSheet, source, 1, source + n - 1, st.LevelColumn - 1));
    latest.Keep(XlCall(band, u"Copy", Variant(latest.Keep(XlObject(report, u"Cells", row, 1)).Get())));
    first = row;
  }
  if (!(st.RunFlags & ploverFlagAutoFitNotDeepLevels))
    latest.Keep(ApplyRowValues(report, first, n, b->DownRowHeight, u"RowHeight"));
  latest.Keep(ApplyRowValues(report, first, n, b->DownOutlineLevel, u"OutlineLevel"));
}

}  // namespace

void CopyTemplateBands(Gannet& component, const LateBound& templateSheet, int32_t row,
                       const clsTemplateCell& level, int32_t levelNumber, int32_t mode, Failure& latest) {
  if (mode == kHeadMode) HeadPart(component, templateSheet, row, level, levelNumber, latest);
  if (latest.Failed()) return;
  bool insertRows = (component.State().RunFlags & ploverFlagInsertRows) != 0;
  // Without row insertion the foot's place is known only after the group's records, so a later
  // call in foot mode copies it.
  if (mode != kHeadMode || insertRows) FootPart(component, templateSheet, row, level, mode, latest);
}

}  // namespace plover
