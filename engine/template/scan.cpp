// The template scan.
#include "engine/template/scan.h"

#include <cmath>
#include <vector>

#include "automation/conversion.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/output/sheet_ranges.h"
#include "engine/spreadsheet/session.h"
#include "engine/spreadsheet/xl.h"
#include "engine/template/fields.h"
#include "engine/template/model.h"
#include "engine/text.h"

namespace plover {

using automation::SafeArray;
using automation::VarType;

namespace {

// Reads a template sheet into one record per level, filed in the component's TemplateLevels.
// TemplateScan drives the steps in a fixed order: find the level column in row 1, walk down it for
// the first rows, go on down for the bottom rows, then read row attributes and field cells, and
// last the settings below level 0. The order matters because each search starts at the row where
// the one before it stopped, and a band can be captured only when both its ends are known.
// Failures gather in a Failure passed from step to step, and ErrorExit turns them into the
// last-error record.
constexpr int32_t kLastMarkColumn = 256;
// The level column is read once as rows 1 to 258, so a mark, key text or flags number below row
// 258 is not seen.
constexpr int32_t kLastMarkRow = 258;

// The Value of a range as a 2-D array counted from 1 (one cell: wrapped).
Variant AsBlock(Variant value) {
  // A range of several cells already gives a 2-D array, while a single cell gives a bare value.
  // Wrapping that value with lower bound 1 and one element makes the upper bound 1, so BandRows
  // counts one row.
  if (value.IsArray()) return value;
  SafeArray block(VarType::Variant, {{1, 1}, {1, 1}});
  block.Data<Variant>()[0] = std::move(value);
  return Variant(std::move(block));
}

Variant CaptureBand(const LateBound& sheet, int32_t firstRow, int32_t lastRow, int32_t lastColumn,
                    Failure& latest) {
  // The last row falls above the first when two marks share a row. With level1 and level2 both
  // starting on row 3, level1's up band would be rows 3 to 2 and becomes the empty band.
  if (lastRow < firstRow || lastColumn < 1) return EmptyBand();
  LateBound range = latest.Keep(SheetRange(sheet, firstRow, 1, lastRow, lastColumn));
  return AsBlock(latest.Keep(XlGet(range, u"FormulaR1C1Local")));
}

// Cell (1, k) or (k, 1) of a block; Empty outside it.
Variant CellOf(const SafeArray& values, int32_t k, bool alongRow) {
  Variant v;
  if (alongRow)
    values.Get({values.LowerBound(1), k}, &v);
  else
    values.Get({k, values.LowerBound(2)}, &v);
  return v;
}

bool IsErrorValue(const Variant& v) { return v.Resolved().Type() == VarType::Error; }

// The marks of a cell joined as ",a,b,": pieces trimmed of blanks.
String JoinedMarks(const Variant& cell, Failure& latest) {
  // The outer commas let a search for ",level1," match a whole mark only, so "level10" is not
  // taken for "level1". A cell " level0, level1 " becomes ",level0,level1,". A cell that cannot be
  // turned into text gives ",,", which holds no mark.
  String text;
  if (automation::Failed(automation::ToText(cell, &text))) return String(u",,");
  std::u16string_view v = text.View();
  std::u16string joined = u",";
  size_t start = 0;
  while (true) {
    size_t comma = v.find(u',', start);
    std::u16string_view piece = v.substr(start, comma == std::u16string_view::npos ? v.npos : comma - start);
    joined += latest.Keep(Trim(String(piece), String(u" "))).View();
    joined += u',';
    // The test stands after the append so that the last piece, or the only one in a cell without
    // commas, is still added.
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return String(joined);
}

}  // namespace

// Letters have no zero digit, hence the column - 1 in both the remainder and the division. For
// 256, 255 % 26 is 21, "V", and 255 / 26 leaves 9, which gives "I", so the name is "IV". Zero or a
// negative column gives an empty name.
std::string ColumnName(int32_t column) {
  std::string name;
  for (; column > 0; column = (column - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
  return name;
}

namespace {

String LevelMark(const char16_t* prefix, int32_t level) {
  return String(prefix) + String::FromUtf8(std::to_string(level));
}

int32_t RowsOf(const Variant& block) { return BandRows(block); }

void WriteError(int32_t number, const String& text) { SetLastError(number, text); }

// The scan's end at `failure` (or at the failure already recorded).
Status ErrorExit(Gannet& component, const Failure& failure = {}) {
  // Callers that have already written the last-error record pass no failure, and the record then
  // stands as it is. The source is set after the recording, and TemplateScanned is cleared so that
  // a failed scan does not count as done.
  RecordFailure(failure).GoOn();
  Shared().LastErrSource = String(u"TemplateScan");
  component.State().TemplateScanned = false;
  return Status::OfLastError();
}

// Collapsed rows of one band: opened, and their band positions recorded.
Variant ReadCollapsedRows(const LateBound& sheet, int32_t row1, const Variant& block, int32_t lastColumn,
                          bool summaryAbove, Failure& latest) {
  int32_t rows = RowsOf(block);
  LateBound range = latest.Keep(SheetRange(sheet, row1, 1, row1 + rows - 1, lastColumn));
  std::vector<int32_t> collapsed;
  for (int32_t step = 0; step < rows; ++step) {
    // The walk starts at the end where the summary rows stand, so an outer group's summary row is
    // opened before those nested in it. With summary rows below and four rows, the order is 4, 3,
    // 2, 1, and the recorded positions keep that order.
    int32_t i = summaryAbove ? step + 1 : rows - step;
    LateBound row = latest.Keep(XlObject(range, u"Rows", i));
    Variant shown = latest.Keep(XlGet(row, u"ShowDetail"));
    if (shown.Resolved().Type() == VarType::Bool && !shown.Resolved().BoolValue()) {
      collapsed.push_back(i);
      latest.Keep(XlPut(row, u"ShowDetail", true));
    }
  }
  // The result has three shapes, and a reader must handle each: empty for no collapsed row, a
  // plain number for one, and an array counted from 0 for more.
  if (collapsed.empty()) return Variant();
  if (collapsed.size() == 1) return Variant(collapsed[0]);
  SafeArray list(VarType::I4, {{0, static_cast<uint32_t>(collapsed.size())}});
  for (size_t i = 0; i < collapsed.size(); ++i) list.Data<int32_t>()[i] = collapsed[i];
  return Variant(std::move(list));
}

void ReadShowDetailRows(const LateBound& sheet, clsTemplateCell& level, int32_t lastColumn, Failure& latest) {
  if (RowsOf(level.UpFormula) == 0) return;
  LateBound outline = latest.Keep(XlObject(sheet, u"Outline"));
  bool summaryAbove = XlInt(latest.Keep(XlGet(outline, u"SummaryRow")), 1) == xlSummaryAbove;
  level.UpShowDetailRow =
      ReadCollapsedRows(sheet, level.UpRow1, level.UpFormula, lastColumn, summaryAbove, latest);
  if (RowsOf(level.DownFormula) > 0)
    level.DownShowDetailRow =
        ReadCollapsedRows(sheet, level.DownRow1, level.DownFormula, lastColumn, summaryAbove, latest);
}

// One value when every row has the same, else an array counted from 0 (heights truncated).
Variant SameOrEach(const std::vector<Variant>& values, bool heights) {
  // Comparing neighbours is enough, since equal neighbours throughout mean that the whole list is
  // equal. Equal rows give the first value as it was read, so a shared height of 12.75 stays
  // 12.75, while heights 12.75 and 20.25 give the array 12, 20.
  bool same = true;
  for (size_t i = 1; i < values.size() && same; ++i) {
    double a = 0, b = 0;
    automation::ToDouble(values[i - 1], &a);
    automation::ToDouble(values[i], &b);
    same = a == b;
  }
  if (same) return values.empty() ? Variant() : values[0];
  if (heights) {
    SafeArray each(VarType::R8, {{0, static_cast<uint32_t>(values.size())}});
    for (size_t i = 0; i < values.size(); ++i) {
      double h = 0;
      automation::ToDouble(values[i], &h);
      each.Data<double>()[i] = std::trunc(h);
    }
    return Variant(std::move(each));
  }
  SafeArray each(VarType::I4, {{0, static_cast<uint32_t>(values.size())}});
  for (size_t i = 0; i < values.size(); ++i) each.Data<int32_t>()[i] = XlInt(values[i]);
  return Variant(std::move(each));
}

void ReadBandAttributes(const LateBound& sheet, int32_t row1, const Variant& block, int32_t lastColumn,
                        bool readPageBreaks, int side, Gannet& component, Variant& outline, Variant& heights,
                        String& breaks, Failure& latest) {
  int32_t rows = RowsOf(block);
  // An empty band leaves the outline, heights and breaks arguments as they came in.
  if (rows == 0) return;
  LateBound range = latest.Keep(SheetRange(sheet, row1, 1, row1 + rows - 1, lastColumn));
  std::vector<Variant> levels, rowHeights;
  for (int32_t i = 1; i <= rows; ++i) {
    LateBound row = latest.Keep(XlObject(range, u"Rows", i));
    levels.push_back(latest.Keep(XlGet(row, u"OutlineLevel")));
    rowHeights.push_back(latest.Keep(XlGet(row, u"RowHeight")));
  }
  outline = SameOrEach(levels, false);
  heights = SameOrEach(rowHeights, true);
  if (!readPageBreaks) return;
  for (int32_t i = 1; i <= rows; ++i) {
    // A row whose break cannot be read has none.
    XlOutcome row = XlGet(range, u"Rows", i);
    Variant brk = row.Ok() ? XlGet(LateBound(row.value), u"PageBreak").Ignore() : Variant();
    if (XlInt(brk) == xlPageBreakManual) {
      // Each break adds a tab, its row within the band and a tab with the side, 0 for up and 1 for
      // down. A break at up row 2 and one at down row 1 build "\t2\t0\t1\t1". Both bands add to
      // the same string, so the up band must be read first to keep its pairs in front.
      breaks = breaks + String(u"\t") + String::FromUtf8(std::to_string(i)) + String(u"\t") +
               String::FromUtf8(std::to_string(side));
      component.State().HasPageBreaks = true;
    }
  }
}

void ReadRowAttributes(const LateBound& sheet, clsTemplateCell& level, int32_t lastColumn,
                       bool readPageBreaks, Gannet& component, Failure& latest) {
  bool visible = XlBool(latest.Keep(XlGet(sheet, u"Visible")));
  // The sheet is made visible while its rows are read. Failures below do not return early, so the
  // line that puts the former state back is reached in every case.
  latest.Keep(XlPut(sheet, u"Visible", true));
  String breaks;
  ReadBandAttributes(sheet, level.UpRow1, level.UpFormula, lastColumn, readPageBreaks, 0, component,
                     level.UpOutlineLevel, level.UpRowHeight, breaks, latest);
  ReadBandAttributes(sheet, level.DownRow1, level.DownFormula, lastColumn, readPageBreaks, 1, component,
                     level.DownOutlineLevel, level.DownRowHeight, breaks, latest);
  // Drops the tab in front of the first pair, so that the text splits evenly into row and side.
  level.PageBreaks = latest.Keep(Trim(breaks, String(u"\t"), corvid::corvidTrimL));
  latest.Keep(XlPut(sheet, u"Visible", visible));
}

// Reads the keys and the flags number below level 0 (keys that cannot be trimmed stay as
// they are).
void ReadSettingsBelow(Gannet& component, const SafeArray& column, int32_t row) {
  GannetState& st = component.State();
  st.NextReportKeys = String();
  // The captured column ends at row 258, so the keys and the flags below them are each checked
  // against that limit. With the keys on row 258 the flags count as absent.
  Variant keys = row <= kLastMarkRow ? CellOf(column, row, false) : Variant();
  if (!IsErrorValue(keys)) {
    String text;
    automation::ToText(keys, &text);
    st.NextReportKeys = Trim(text, String(u" ")).Ignore();
  }
  Variant flags = row + 1 <= kLastMarkRow ? CellOf(column, row + 1, false) : Variant();
  if (IsErrorValue(flags) || flags.Resolved().IsEmpty() || !automation::IsNumeric(flags)) return;
  double v = 0;
  if (automation::Failed(automation::ToDouble(flags, &v))) return;
  // The range check keeps the rounded number within int32_t: 2147483646.7 rounds to 2147483647,
  // which still fits. A negative number changes nothing, and TemplateFlags then keeps the -1 that
  // TemplateScan set.
  if (v >= 0 && v < 2147483647.0) st.RunFlags = st.TemplateFlags = static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

Variant EmptyBand() {
  // Lower bound 0 with one element gives upper bound 0, which is how BandRows tells this block
  // from a captured single cell, whose bounds are both 1.
  auto block = std::make_unique<SafeArray>(VarType::String,
                                           std::initializer_list<automation::ArrayBound>{{0, 1}, {0, 1}});
  block->Data<String>()[0] = String::EmptyString();
  block->SetFixedSize(true);
  return Variant(std::move(block));
}

int32_t BandRows(const Variant& block) {
  const Variant& b = block.Resolved();
  // Anything that is not an array, such as a band not yet captured, counts as no rows.
  if (!b.IsArray() || !b.ArrayValue()) return 0;
  return b.ArrayValue()->UpperBound(1);
}

Result<clsTemplateCell*> LevelRecord(Gannet& component, int32_t level) {
  // The position equals the level number because FindLevels files the records in ascending order
  // from level 0.
  Result<Variant> data = CData(component.State().TemplateLevels.Get(), level);
  return {clsTemplateCell::From(data.value), std::move(data.failure)};
}

Result<int32_t> FindLevelMark(const SafeArray& values, int32_t first, int32_t last, const String& mark,
                              bool alongRow) {
  // The mark gets the same enclosing commas that JoinedMarks puts around each piece.
  String wanted = String(u",") + mark + String(u",");
  int32_t bound = alongRow ? values.UpperBound(2) : values.UpperBound(1);
  Failure latest;
  for (int32_t k = first; k <= last && k <= bound; ++k) {
    Variant cell = CellOf(values, k, alongRow);
    // A cell showing an error such as #N/A holds no mark and is passed over, so the search goes on
    // behind it.
    if (IsErrorValue(cell)) continue;
    if (latest.Keep(ContainsText(JoinedMarks(cell, latest), wanted))) return {k, std::move(latest)};
  }
  return {0, std::move(latest)};
}

namespace {

// Row 1's mark "level0" gives the level column; 0 when there is none (10002 recorded) or the
// row cannot be read (with the failure).
Result<int32_t> FindLevelColumn(Gannet& component, const LateBound& sheet) {
  Failure latest;
  LateBound range = latest.Keep(SheetRange(sheet, 1, 1, 1, kLastMarkColumn));
  Variant row1 = latest.Keep(XlGet(range, u"Value"));
  if (latest.Failed() || !row1.IsArray()) return {0, std::move(latest)};
  // The search starts at column 2, which leaves at least one column to the left for the bands.
  int32_t levelColumn =
      latest.Keep(FindLevelMark(*row1.ArrayValue(), 2, kLastMarkColumn, String(u"level0"), true));
  if (levelColumn == 0) {
    component.State().ScanErrorCells = String(u"B1:IV1");
    WriteError(ploverErrLastColNotFound, String(u"Template is not correct: \r\n\tlast column not found."));
  }
  return {levelColumn, std::move(latest)};
}

// The levels down the level column, level 0 first, each filed in TemplateLevels: a level's
// first row is the row of its mark "levelN"; every up band but the deepest ends above the next
// level's first row. `row` comes back as the deepest level's first row.
std::vector<ComPtr<clsTemplateCell>> FindLevels(Gannet& component, const LateBound& sheet,
                                                const SafeArray& column, int32_t lastColumn, int32_t& row,
                                                Failure& latest) {
  std::vector<ComPtr<clsTemplateCell>> levels;
  for (int32_t n = 0;; ++n) {
    if (n > 0) {
      // The search starts on the previous level's own row, not below it, so one cell may open
      // several levels. Numbers must run without a gap: if "level2" is missing, the loop ends and
      // a "level3" further down is not looked for.
      int32_t found = latest.Keep(FindLevelMark(column, row, kLastMarkRow, LevelMark(u"level", n), false));
      if (found == 0) break;
      row = found;
      clsTemplateCell& parent = *levels.back();
      // A parent's up band ends one row above its child's first row. With level0 on row 1 and
      // level1 on row 3, level0 gets rows 1 to 2. The deepest level has no child to end it, so
      // FindBottomRows captures its band.
      parent.UpFormula = CaptureBand(sheet, parent.UpRow1, row - 1, lastColumn, latest);
    }
    ComPtr<clsTemplateCell> level = automation::MakeObject<clsTemplateCell>();
    level->UpRow1 = row;
    // The collection and the returned vector refer to the same record, so what later steps write
    // through the vector is also found through LevelRecord.
    latest.Keep(CAdd(component.State().TemplateLevels.Get(), String::EmptyString(), level->AsData()));
    levels.push_back(level);
  }
  return levels;
}

// The bottom rows ("\levelN" or "/levelN"), deepest level first, from `row` down: they close
// the down bands (the deepest level's up band). False with 10003 recorded when a level has none.
bool FindBottomRows(Gannet& component, const LateBound& sheet, const SafeArray& column, int32_t row,
                    const std::vector<ComPtr<clsTemplateCell>>& levels, Failure& latest) {
  GannetState& st = component.State();
  const int32_t levelColumn = st.LevelColumn, lastColumn = levelColumn - 1;
  const int32_t deepest = static_cast<int32_t>(levels.size()) - 1;
  for (int32_t n = deepest; n >= 0; --n) {
    // The backslash form is searched down to row 258 before the slash form is tried, so a
    // "\level1" further down wins over a "/level1" above it. Starting on the current row lets
    // several levels close in one cell.
    int32_t found = latest.Keep(FindLevelMark(column, row, kLastMarkRow, LevelMark(u"\\level", n), false));
    if (found == 0)
      found = latest.Keep(FindLevelMark(column, row, kLastMarkRow, LevelMark(u"/level", n), false));
    if (found == 0) {
      st.ScanErrorCells = String::FromUtf8(ColumnName(levelColumn) + std::to_string(row) + ":" +
                                           ColumnName(levelColumn) + std::to_string(kLastMarkRow));
      WriteError(ploverErrLevelNotFound,
                 latest.Keep(Repl(String(u"Template is not correct: \r\n\tbottom row of |1-level not found."),
                                  String(u"|1"), String::FromUtf8(std::to_string(n)))));
      return false;
    }
    row = found;
    clsTemplateCell& level = *levels[n];
    // The parent's down band starts right below this bottom row, and the parent is handled in the
    // next round, so its DownRow1 is set by the time it is captured. With "\level1" on row 4 and
    // "\level0" on row 6, level0's down band is rows 5 to 6. With both on row 4 it is empty.
    if (n > 0) levels[n - 1]->DownRow1 = row + 1;
    if (n < deepest) {
      level.DownFormula = CaptureBand(sheet, level.DownRow1, row, lastColumn, latest);
    } else {
      level.UpFormula = CaptureBand(sheet, level.UpRow1, row, lastColumn, latest);
      level.DownFormula = EmptyBand();
    }
  }
  // With a single level no child has set DownRow1. It becomes the row below the up band, which is
  // where TemplateScan starts looking for the settings.
  if (deepest == 0) levels[0]->DownRow1 = levels[0]->UpRow1 + BandRows(levels[0]->UpFormula);
  return true;
}

// What the bands hold besides their texts: collapsed rows (opened while the template is read;
// its saved state is kept), row attributes and page breaks, then the field cells, deepest level
// first. Failed at the first failure, recorded.
Status ReadBands(Gannet& component, const LateBound& workbook, const LateBound& sheet,
                 const std::vector<ComPtr<clsTemplateCell>>& levels, int32_t scanFlags) {
  GannetState& st = component.State();
  const int32_t lastColumn = st.LevelColumn - 1;
  const int32_t deepest = static_cast<int32_t>(levels.size()) - 1;
  st.HasPageBreaks = false;
  Failure latest;
  bool saved = XlBool(latest.Keep(XlGet(workbook, u"Saved")));
  // Collapsed rows are opened in every level before any height is read, because Excel reports a
  // height of 0 for a hidden row.
  for (int32_t n = 0; n <= deepest; ++n) {
    ReadShowDetailRows(sheet, *levels[n], lastColumn, latest);
    if (latest.Failed()) return RecordFailure(latest);
  }
  // Opening rows marks the workbook as changed, so one that was saved before gets its Saved state
  // back here.
  if (saved) latest.Keep(XlPut(workbook, u"Saved", true));

  bool readPageBreaks = (scanFlags & ploverFlagPageBreaks) != 0;
  for (int32_t n = deepest; n >= 0; --n) {
    ReadRowAttributes(sheet, *levels[n], lastColumn, readPageBreaks, component, latest);
    if (latest.Failed()) return RecordFailure(latest);
    // The call gets only the component and the level number, so the level's record must already be
    // filed in TemplateLevels with its bands captured.
    if (Status read = ReadFieldCells(component, n, scanFlags); read.Failed()) return read;
  }
  return Status::OfLastError();
}

}  // namespace

Status TemplateScan(Gannet& component, ploverFilesStruct& files, String& openWorkbooksList) {
  GannetState& st = component.State();
  // The flags are copied first because ReadSettingsBelow may replace RunFlags at the end. The
  // whole scan works with the flags it started with.
  const int32_t scanFlags = st.RunFlags;
  st.ScanErrorCells = String();
  st.TemplateFlags = -1;
  LateBound application, workbook, sheet;
  if (OpenWorkbookSheet(application, st.Flags, workbook, sheet, files.TemplateWorkbookFullName,
                        files.TemplateSheetName, openWorkbooksList, true, false)
          .Failed())
    return ErrorExit(component);

  Failure latest;
  const int32_t levelColumn = latest.Keep(FindLevelColumn(component, sheet));
  if (levelColumn == 0) return ErrorExit(component, latest);
  st.LevelColumn = levelColumn;
  // Both lists are made anew, so the results of an earlier scan do not mix with this one.
  st.DataCells = latest.Keep(NewCollection());
  st.TemplateLevels = latest.Keep(NewCollection(corvid::corvidUnsorted, corvid::corvidBinaryCompare));
  if (latest.Failed()) return ErrorExit(component, latest);

  LateBound columnRange = latest.Keep(SheetRange(sheet, 1, levelColumn, kLastMarkRow, levelColumn));
  Variant columnValue = latest.Keep(XlGet(columnRange, u"Value"));
  if (latest.Failed() || !columnValue.IsArray()) return ErrorExit(component, latest);
  const SafeArray& column = *columnValue.ArrayValue();
  int32_t row = 1;
  std::vector<ComPtr<clsTemplateCell>> levels =
      FindLevels(component, sheet, column, levelColumn - 1, row, latest);
  if (!FindBottomRows(component, sheet, column, row, levels, latest) || latest.Failed())
    return ErrorExit(component, latest);
  if (ReadBands(component, workbook, sheet, levels, scanFlags).Failed()) return ErrorExit(component);

  // Level 0's down band start plus its row count is the row below its bottom row. A start of 5
  // with two rows gives row 7 for the keys and row 8 for the flags, and an empty down band leaves
  // row 5.
  ReadSettingsBelow(component, column, levels[0]->DownRow1 + BandRows(levels[0]->DownFormula));
  st.TemplateScanned = true;
  return Status::OfLastError();
}

}  // namespace plover
