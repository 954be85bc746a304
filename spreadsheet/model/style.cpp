/*
 * Looks up and extends a workbook's style tables, and carries styles from one workbook into
 * another. A cell format refers to its font, fill, border and number format by index or id, so
 * these are added first and the format that names them last. StyleMapper does this across two
 * style sheets: it maps the parts, then the named style, then adds the format, and remembers each
 * answer for the next request. New entries go at the end of their table, so indexes already in use
 * stay valid.
 */
#include "spreadsheet/model/style.h"

#include <algorithm>

namespace spreadsheet {

namespace {

struct BuiltinFormat {
  uint32_t id;
  const char* code;
};

// The number formats every reader knows by id alone.
constexpr BuiltinFormat kBuiltinFormats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13,
     "# ?"
     "?/?"
     "?"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

// Returns the index of the first equal entry, or appends the value. The search is linear and
// compares whole entries.
template <class T>
uint32_t addUnique(std::vector<T>& table, const T& v) {
  auto it = std::find(table.begin(), table.end(), v);
  if (it != table.end()) return uint32_t(it - table.begin());
  table.push_back(v);
  return uint32_t(table.size() - 1);
}

}  // namespace

StyleSheet StyleSheet::defaults() {
  StyleSheet s;
  Font f;
  f.name = "Calibri";
  f.size = 11;
  f.family = 2;
  f.scheme = "minor";
  s.fonts.push_back(f);
  // The first two fills are fixed by convention in .xlsx files: index 0 is "none" and index 1 is
  // "gray125", so the order of the two pushes matters.
  Fill none, gray;
  none.patternType = "none";
  gray.patternType = "gray125";
  s.fills.push_back(none);
  s.fills.push_back(gray);
  s.borders.emplace_back();
  s.cellStyleXfs.emplace_back();
  Xf xf;
  // Points at the cellStyleXfs entry added just before; the Normal style below names the same
  // entry.
  xf.xfId = 0;
  s.cellXfs.push_back(xf);
  CellStyle normal;
  normal.name = "Normal";
  normal.xfId = 0;
  normal.builtinId = 0;
  s.cellStyles.push_back(normal);
  return s;
}

// The workbook's own formats are searched first, so they win over a built-in format with the same
// id. An unknown id gives an empty string.
std::string StyleSheet::numberFormatCode(uint32_t id) const {
  for (const auto& n : numFmts)
    if (n.id == id) return n.code;
  for (const auto& b : kBuiltinFormats)
    if (b.id == id) return b.code;
  return {};
}

uint32_t StyleSheet::numberFormatId(std::string_view code) {
  for (const auto& n : numFmts)
    if (n.code == code) return n.id;
  for (const auto& b : kBuiltinFormats)
    if (code == b.code) return b.id;
  // New ids start at 164 and go one past the highest in use: with 164 and 170 present, the next is
  // 171. Gaps are not filled.
  uint32_t next = 164;
  for (const auto& n : numFmts) next = std::max(next, n.id + 1);
  numFmts.push_back({next, std::string(code)});
  return next;
}

uint32_t StyleSheet::addFont(const Font& f) { return addUnique(fonts, f); }
uint32_t StyleSheet::addFill(const Fill& f) { return addUnique(fills, f); }
uint32_t StyleSheet::addBorder(const Border& b) { return addUnique(borders, b); }
uint32_t StyleSheet::addCellXf(const Xf& xf) { return addUnique(cellXfs, xf); }
uint32_t StyleSheet::addCellStyleXf(const Xf& xf) { return addUnique(cellStyleXfs, xf); }
uint32_t StyleSheet::addDxf(const std::string& xml) { return addUnique(dxfs, xml); }

// An index beyond the table falls back to entry 0, and an empty table to a default Xf. The
// reference may point into cellXfs, so do not keep it across a call that adds a format.
const Xf& StyleSheet::cellXf(uint32_t index) const {
  static const Xf empty;
  if (index < cellXfs.size()) return cellXfs[index];
  return cellXfs.empty() ? empty : cellXfs[0];
}

const Font& StyleSheet::font(uint32_t index) const {
  static const Font fallback = [] {
    Font f;
    f.name = "Calibri";
    f.size = 11;
    return f;
  }();
  if (index < fonts.size()) return fonts[index];
  return fonts.empty() ? fallback : fonts[0];
}

// Works on a copy and returns the index of an equal or new format, so other cells that use xfIndex
// keep their font.
uint32_t StyleSheet::withFont(uint32_t xfIndex, const Font& f) {
  Xf xf = cellXf(xfIndex);
  xf.fontId = addFont(f);
  xf.applyFont = 1;
  return addCellXf(xf);
}

// ----- StyleMapper

StyleMapper::StyleMapper(const StyleSheet& source, StyleSheet& target) : source_(source), target_(target) {}

uint32_t StyleMapper::numFmt(uint32_t id) {
  auto it = numFmts_.find(id);
  if (it != numFmts_.end()) return it->second;
  uint32_t mapped = id;
  // Custom ids have meaning only within one workbook, so they are carried over by format code:
  // source id 164 may become 170 in the target. An id without an entry in the source's table is
  // taken as built-in and passes unchanged.
  for (const auto& n : source_.numFmts)
    if (n.id == id) {
      mapped = target_.numberFormatId(n.code);
      break;
    }
  numFmts_.emplace(id, mapped);
  return mapped;
}

// Replaces the number format, font, fill and border with their target counterparts; an index
// beyond the source's table becomes 0. xfId still holds the source's value afterwards, so each
// caller has to map or clear it.
Xf StyleMapper::mapParts(const Xf& in) {
  Xf xf = in;
  xf.numFmtId = numFmt(in.numFmtId);
  if (in.fontId < source_.fonts.size())
    xf.fontId = target_.addFont(source_.fonts[in.fontId]);
  else
    xf.fontId = 0;
  if (in.fillId < source_.fills.size())
    xf.fillId = target_.addFill(source_.fills[in.fillId]);
  else
    xf.fillId = 0;
  if (in.borderId < source_.borders.size())
    xf.borderId = target_.addBorder(source_.borders[in.borderId]);
  else
    xf.borderId = 0;
  return xf;
}

uint32_t StyleMapper::cellStyleXf(uint32_t index) {
  auto it = styleXfs_.find(index);
  if (it != styleXfs_.end()) return it->second;
  uint32_t mapped = 0;
  if (index < source_.cellStyleXfs.size()) {
    // The named style: reuse the target's style of the same name, else add it.
    const CellStyle* named = nullptr;
    for (const auto& cs : source_.cellStyles)
      if (cs.xfId == index) {
        named = &cs;
        break;
      }
    const CellStyle* existing = nullptr;
    if (named)
      for (const auto& cs : target_.cellStyles)
        if (cs.name == named->name) {
          existing = &cs;
          break;
        }
    // A target style of the same name is used as it stands, even if its formatting differs from
    // the source's. Copied cells then follow the target's version of that style.
    if (existing) {
      mapped = existing->xfId;
    } else {
      Xf xf = mapParts(source_.cellStyleXfs[index]);
      // xfId links a cell format to its named style; an entry for the named style itself has no
      // such link, so the source's value is dropped.
      xf.xfId.reset();
      mapped = uint32_t(target_.cellStyleXfs.size());
      target_.cellStyleXfs.push_back(xf);  // one entry per named style, never shared
      if (named) {
        CellStyle cs = *named;
        // The copied style must name its new place: if the target had five entries, the new one
        // has index 5.
        cs.xfId = mapped;
        target_.cellStyles.push_back(cs);
      }
    }
  }
  styleXfs_.emplace(index, mapped);
  return mapped;
}

uint32_t StyleMapper::cellXf(uint32_t index) {
  if (identity()) return index;
  auto it = xfs_.find(index);
  if (it != xfs_.end()) return it->second;
  uint32_t mapped = 0;
  if (index < source_.cellXfs.size()) {
    const Xf& src = source_.cellXfs[index];
    Xf xf = mapParts(src);
    // Overwrites the source index that mapParts left in place. A format without a named style
    // stays without one.
    if (src.xfId) xf.xfId = cellStyleXf(*src.xfId);
    mapped = target_.addCellXf(xf);
  }
  // An index beyond the source's table is remembered too, as 0, the target's first format.
  xfs_.emplace(index, mapped);
  return mapped;
}

// Differential formats are kept as XML text, so two are shared only when their text is identical.
// An index beyond the source's table maps to 0.
uint32_t StyleMapper::dxf(uint32_t index) {
  if (identity()) return index;
  auto it = dxfs_.find(index);
  if (it != dxfs_.end()) return it->second;
  uint32_t mapped = index < source_.dxfs.size() ? target_.addDxf(source_.dxfs[index]) : 0;
  dxfs_.emplace(index, mapped);
  return mapped;
}

}  // namespace spreadsheet
