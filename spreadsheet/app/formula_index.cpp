// FormulaIndex (see formula_index.h).
#include "spreadsheet/app/formula_index.h"

#include <algorithm>
#include <set>
#include <vector>

#include "spreadsheet/formula/cell_references.h"
#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/insert_rows.h"

namespace spreadsheet::app {

namespace {

// The highest row the formula's references name; 0 when none can move with inserted rows.
int LastReferencedRow(const std::string& text) {
  // For =SUM(B2:B4)+C9 the areas end at rows 4 and 9, so the result is 9.
  int last = 0;
  try {
    for (const auto& area : formula::CellReferences(text)) {
      bool wholeColumns = area.firstRow == 1 && area.lastRow == kMaxRows;
      if (!wholeColumns) last = std::max(last, int(area.lastRow));
    }
  } catch (const formula::FormulaError&) {
    return 0;  // unreadable text: no reference of it can be moved either
  }
  return last;
}

// A cell that is in no sheet, made only because the formula text is looked up through a cell that
// names the slot.
Cell SlotProbe(uint32_t slot) {
  Cell probe;
  probe.type = CellType::Formula;
  probe.formula = slot;
  return probe;
}

}  // namespace

void FormulaIndex::File(Worksheet& sheet, uint32_t slot, const std::string& text) {
  // The multimap accepts repeats, so filing a slot twice leaves two entries; InsertRows sorts that
  // out.
  if (int last = LastReferencedRow(text); last > 0) entries_.emplace(last, Entry{&sheet, slot});
}

void FormulaIndex::AddCell(Worksheet& sheet, int row, int col) {
  const Cell* c = sheet.cell(row, col);
  if (c && c->type == CellType::Formula) File(sheet, c->formula, sheet.formula(*c).text);
}

void FormulaIndex::AddSheet(Worksheet& sheet) {
  for (size_t r = 0; r < sheet.rows().size(); ++r)
    for (const Cell& c : sheet.rows()[r].cells)
      if (c.type == CellType::Formula) File(sheet, c.formula, sheet.formula(c).text);
}

void FormulaIndex::AddBook(Workbook& book) {
  for (size_t i = 0; i < book.sheetCount(); ++i) AddSheet(book.sheet(i));
}

void FormulaIndex::ForgetSheet(const Worksheet& sheet) {
  // Entries hold plain sheet pointers, so this has to run while the sheet still exists, or
  // InsertRows would follow a dead pointer.
  std::erase_if(entries_, [&](const auto& e) { return e.second.sheet == &sheet; });
}

void FormulaIndex::InsertRows(Worksheet& sheet, int row, int count) {
  sheet.insertRows(row, count);
  // Inserting at row 3 takes entries filed under 3 or more; a formula that reaches only row 2 is
  // left alone.
  auto first = entries_.lower_bound(row);
  std::vector<Entry> touched;
  // A slot seen twice would have its references shifted twice.
  std::set<std::pair<const Worksheet*, uint32_t>> seen;
  for (auto it = first; it != entries_.end(); ++it)
    if (seen.emplace(it->second.sheet, it->second.slot).second) touched.push_back(it->second);
  // Erased before refiling, since File may add keys in this same range. The entries were copied to
  // touched beforehand.
  entries_.erase(first, entries_.end());
  for (const Entry& e : touched) {
    Cell probe = SlotProbe(e.slot);
    const std::string& text = e.sheet->formula(probe).text;
    if (text.empty()) continue;  // a freed slot
    std::string moved;
    try {
      moved = formula::ShiftForInsertedRows(text, e.sheet->name(), sheet.name(), row, count);
    } catch (const formula::FormulaError&) {
      continue;  // filed only when readable; a text that no longer reads keeps its place
    }
    if (moved != text) e.sheet->editFormula(probe).text = moved;
    // Refiled even when unchanged, because its entry was erased above. =SUM(B2:B4) with two rows
    // inserted at 3 becomes =SUM(B2:B6) and moves from key 4 to key 6.
    File(*e.sheet, e.slot, moved);
  }
}

}  // namespace spreadsheet::app
