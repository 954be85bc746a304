// The data validations and conditional formats that a block copy carries (see copyRules in
// attached_parts.h). A rule's formulas are relative to the top-left cell of its first range
// (its anchor), so a copied piece joins an equal rule only when both have the same anchor;
// otherwise it becomes a rule of its own whose formulas are moved by the anchors' distance.
// The destination block first loses the rules it had, as a paste replaces them.
#include <algorithm>

#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/translate.h"
#include "spreadsheet/model/attached_parts.h"

namespace spreadsheet {

namespace {

std::optional<RangeRef> intersection(const RangeRef& a, const RangeRef& b) {
  if (!a.intersects(b)) return std::nullopt;
  return RangeRef{{std::max(a.first.row, b.first.row), std::max(a.first.col, b.first.col)},
                  {std::min(a.last.row, b.last.row), std::min(a.last.col, b.last.col)}};
}

// `r` without the cells of `cut`: up to four rectangles (above, below, left, right).
std::vector<RangeRef> subtract(const RangeRef& r, const RangeRef& cut) {
  auto common = intersection(r, cut);
  if (!common) return {r};
  std::vector<RangeRef> out;
  if (r.first.row < common->first.row) out.push_back({r.first, {common->first.row - 1, r.last.col}});
  if (common->last.row < r.last.row) out.push_back({{common->last.row + 1, r.first.col}, r.last});
  if (r.first.col < common->first.col)
    out.push_back({{common->first.row, r.first.col}, {common->last.row, common->first.col - 1}});
  if (common->last.col < r.last.col)
    out.push_back({{common->first.row, common->last.col + 1}, {common->last.row, r.last.col}});
  return out;
}

// Adds `r` to a range list, joining a range of the same columns that it touches from above or
// below (band copies write row after row: the list stays short).
void addRange(std::vector<RangeRef>& list, const RangeRef& r) {
  for (auto& x : list) {
    if (x.contains(r)) return;
    if (x.first.col == r.first.col && x.last.col == r.last.col && r.first.row <= x.last.row + 1 &&
        r.last.row + 1 >= x.first.row) {
      x.first.row = std::min(x.first.row, r.first.row);
      x.last.row = std::max(x.last.row, r.last.row);
      return;
    }
  }
  list.push_back(r);
}

std::string moved(const std::string& formula, int dRow, int dCol) {
  if (!dRow && !dCol) return formula;
  try {
    return formula::Offset(formula, dRow, dCol);
  } catch (const formula::FormulaError&) {
    return formula;  // a text the formula reader cannot read stays as written
  }
}

void moveFormulas(DataValidation& dv, int dRow, int dCol) {
  if (dv.formula1) dv.formula1 = moved(*dv.formula1, dRow, dCol);
  if (dv.formula2) dv.formula2 = moved(*dv.formula2, dRow, dCol);
}

void moveFormulas(ConditionalFormat& cf, int dRow, int dCol) {
  for (auto& rule : cf.rules)
    for (auto& f : rule.formulas) f = moved(f, dRow, dCol);
}

bool sameRule(const DataValidation& a, const DataValidation& b) {
  return a.attributes == b.attributes && a.formula1 == b.formula1 && a.formula2 == b.formula2;
}

bool sameRule(const ConditionalFormat& a, const ConditionalFormat& b) {
  if (a.pivot != b.pivot || a.rules.size() != b.rules.size()) return false;
  for (size_t i = 0; i < a.rules.size(); ++i)
    if (a.rules[i].attributes != b.rules[i].attributes || a.rules[i].formulas != b.rules[i].formulas ||
        a.rules[i].otherXml != b.rules[i].otherXml)
      return false;
  return true;
}

// After a rule's ranges changed: when its anchor moved, its formulas move along, so that they
// keep meaning the same cells.
template <typename Rule>
void reanchor(Rule& rule, CellRef oldAnchor) {
  if (rule.ranges.empty()) return;
  const CellRef now = rule.ranges.front().first;
  if (now != oldAnchor) moveFormulas(rule, now.row - oldAnchor.row, now.col - oldAnchor.col);
}

// Copies the pieces of `sources` that lie in `from` to `dest`, moved by (dRow, dCol); `adapt`
// makes a source rule fit the destination workbook (styles).
template <typename Rule, typename Adapt>
void copyList(const std::vector<Rule>& sources, const RangeRef& from, std::vector<Rule>& dest, int dRow,
              int dCol, Adapt&& adapt) {
  const RangeRef target{{from.first.row + dRow, from.first.col + dCol},
                        {from.last.row + dRow, from.last.col + dCol}};
  // Gathered first, as the source may be the destination: each piece as a rule of its own,
  // anchored at its first range, with its formulas moved there.
  std::vector<Rule> pieces;
  for (const Rule& rule : sources) {
    Rule piece = adapt(rule);
    piece.ranges.clear();
    for (const auto& r : rule.ranges)
      if (auto common = intersection(r, from))
        addRange(piece.ranges, {{common->first.row + dRow, common->first.col + dCol},
                                {common->last.row + dRow, common->last.col + dCol}});
    if (piece.ranges.empty()) continue;
    reanchor(piece, rule.ranges.front().first);
    pieces.push_back(std::move(piece));
  }
  for (Rule& rule : dest) {
    const CellRef anchor = rule.ranges.empty() ? CellRef{} : rule.ranges.front().first;
    std::vector<RangeRef> kept;
    for (const auto& r : rule.ranges)
      for (const auto& part : subtract(r, target)) kept.push_back(part);
    rule.ranges = std::move(kept);
    reanchor(rule, anchor);
  }
  std::erase_if(dest, [](const Rule& r) { return r.ranges.empty(); });
  for (Rule& piece : pieces) {
    const CellRef pieceAnchor = piece.ranges.front().first;
    auto same = std::find_if(dest.begin(), dest.end(), [&](const Rule& d) {
      Rule probe = piece;
      const CellRef at = d.ranges.front().first;
      moveFormulas(probe, at.row - pieceAnchor.row, at.col - pieceAnchor.col);
      return sameRule(d, probe);
    });
    if (same == dest.end()) {
      dest.push_back(std::move(piece));
      continue;
    }
    const CellRef anchor = same->ranges.front().first;
    for (const auto& r : piece.ranges) addRange(same->ranges, r);
    reanchor(*same, anchor);
  }
}

}  // namespace

void copyRules(const Worksheet& source, const RangeRef& from, Worksheet& dest, CellRef to) {
  const int dRow = to.row - from.first.row, dCol = to.col - from.first.col;
  const auto touches = [&](const auto& rules) {
    return std::any_of(rules.begin(), rules.end(), [&](const auto& rule) {
      return std::any_of(rule.ranges.begin(), rule.ranges.end(), [&](const RangeRef& r) {
        return r.intersects(from) ||
               r.intersects({to, {to.row + from.rowCount() - 1, to.col + from.colCount() - 1}});
      });
    });
  };
  if (touches(source.dataValidations()) || touches(dest.dataValidations()))
    copyList(source.dataValidations(), from, dest.editDataValidations(), dRow, dCol,
             [](const DataValidation& dv) { return dv; });
  if (touches(source.conditionalFormats()) || touches(dest.conditionalFormats())) {
    StyleMapper styles(source.workbook().styles(), dest.workbook().styles());
    copyList(source.conditionalFormats(), from, dest.editConditionalFormats(), dRow, dCol,
             [&](ConditionalFormat cf) {
               if (!styles.identity())
                 for (auto& rule : cf.rules)
                   if (auto d = rule.attributes.getNumber("dxfId"))
                     rule.attributes.set("dxfId", std::to_string(styles.dxf(uint32_t(*d))));
               return cf;
             });
  }
}

void fillRules(Worksheet& sheet, const RangeRef& source, const RangeRef& destination) {
  const int rows = source.rowCount(), cols = source.colCount();
  for (int dr = rows; dr + rows <= destination.rowCount(); dr += rows)
    copyRules(sheet, source, sheet, {source.first.row + dr, source.first.col});
  for (int dc = cols; dc + cols <= destination.colCount(); dc += cols)
    copyRules(sheet, source, sheet, {source.first.row, source.first.col + dc});
}

}  // namespace spreadsheet
