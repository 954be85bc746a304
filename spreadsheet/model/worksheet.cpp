/*
 * Holds one sheet's cells and settings in memory and keeps them consistent while cells are set,
 * ranges cleared and rows inserted or deleted. A write goes through cellSlot, which finds or
 * creates the cell in its row's column-ordered list, then releaseContent, which frees the old
 * formula entry before the new type and value are stored. Formulas sit in a table with a free
 * list, so a cell carries only an index that stays valid while other formulas come and go. Row
 * insertion and deletion move the stored rows first, then the merges, links, formats, validations
 * and names that refer to them by number. Edits pass through markModified, which also makes the
 * owning workbook unsaved, while the ...ForLoad members leave these flags alone.
 */
#include "spreadsheet/model/worksheet.h"

#include <algorithm>

#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/insert_rows.h"
#include "spreadsheet/model/errors.h"
#include "spreadsheet/model/workbook.h"

namespace spreadsheet {

namespace {

// Rows and columns count from 1, and both limits are themselves valid positions.
void checkCell(int row, int col) {
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
    throw ModelError("cell (" + std::to_string(row) + ", " + std::to_string(col) +
                     ") lies outside the sheet");
}

// Returns the first cell at or right of col, which is also where a new cell for col belongs. The
// result may be end() or a cell of a later column, so callers compare its col before using it as a
// match.
std::vector<Cell>::iterator findCol(std::vector<Cell>& cells, int col) {
  return std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
}

// Moves the ranges of a list for inserted/deleted rows, dropping those a deletion removes.
void shiftList(std::vector<RangeRef>& list, int row, int count) {
  std::vector<RangeRef> out;
  out.reserve(list.size());
  for (const auto& r : list)
    if (auto s = shiftRangeForRows(r, row, count)) out.push_back(*s);
  list = std::move(out);
}

// Shifts the rows of a defined name's formula for deleted rows when it is a plain list of ranges
// ('Sheet'!$A$1:$H$40,'Sheet'!$1:$2); other formulas are left as they are.
void shiftNameFormula(std::string& formula, int row, int count) {
  // The result is built aside and assigned only after the last part succeeds, so each early return
  // leaves the whole formula as it was, never half shifted.
  std::string out;
  size_t pos = 0;
  // The <= lets a trailing comma yield one last empty part instead of dropping it unnoticed.
  while (pos <= formula.size()) {
    size_t comma = std::string::npos;
    // find the next comma outside quotes
    bool quoted = false;
    // A comma inside a quoted sheet name is no separator: 'A,B'!$A$1,'A,B'!$C$3 splits only at the
    // second comma. A doubled quote inside a name toggles the flag twice and so leaves it right.
    for (size_t i = pos; i < formula.size(); ++i) {
      if (formula[i] == '\'')
        quoted = !quoted;
      else if (formula[i] == ',' && !quoted) {
        comma = i;
        break;
      }
    }
    std::string part = formula.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // The last '!' ends the sheet prefix, so a '!' within a quoted sheet name stays in the prefix.
    size_t bang = part.rfind('!');
    std::string prefix = bang == std::string::npos ? std::string() : part.substr(0, bang + 1);
    std::string ref = bang == std::string::npos ? part : part.substr(bang + 1);
    auto r = parseRangeRef(ref);
    if (!r) return;  // not a plain reference list: leave it
    // Full-width ranges must be written back as rows, such as $1:$2, not as cells from the first
    // to the last column. The test uses the range before the shift, as does the one for whole
    // columns.
    bool wholeRows = r->first.col == 1 && r->last.col == kMaxColumns;
    auto s = shiftRangeForRows(*r, row, count);
    if (!s) return;
    // Keep the absolute marks as written: rebuild with '$' on every coordinate.
    std::string t;
    bool dollar = ref.find('$') != std::string::npos;
    auto cellText = [&](CellRef c) {
      std::string x;
      if (dollar) x += '$';
      appendColumnLetters(x, c.col);
      if (dollar) x += '$';
      x += std::to_string(c.row);
      return x;
    };
    if (wholeRows) {
      t = (dollar ? "$" : "") + std::to_string(s->first.row) + ":" + (dollar ? "$" : "") +
          std::to_string(s->last.row);
    } else if (r->first.row == 1 && r->last.row == kMaxRows) {
      // Whole columns have no row numbers to move, so the text is kept. Rebuilding it would turn
      // $A:$B into a range of cells.
      t = ref;
    } else if (ref.find(':') == std::string::npos) {
      // A single cell was written without a colon and is written back that way.
      t = cellText(s->first);
    } else {
      t = cellText(s->first) + ":" + cellText(s->last);
    }
    if (!out.empty()) out += ',';
    out += prefix + t;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  formula = out;
}

}  // namespace

// Relies on the cells being sorted by column. The pointer is good only until a cell is inserted
// into or erased from this row.
const Cell* Row::find(int col) const {
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
  return it != cells.end() && it->col == col ? &*it : nullptr;
}

bool HeaderFooter::empty() const {
  return oddHeader.empty() && oddFooter.empty() && evenHeader.empty() && evenFooter.empty() &&
         firstHeader.empty() && firstFooter.empty();
}

// Text before the first section code belongs to the center. "&LPage &P&RDraft" gives left "Page
// &P" and right "Draft"; a section code that occurs again adds to its section.
HeaderFooterSections splitHeaderFooter(std::string_view code) {
  HeaderFooterSections s;
  std::string* cur = &s.center;
  for (size_t i = 0; i < code.size(); ++i) {
    char ch = code[i];
    if (ch == '&' && i + 1 < code.size()) {
      char n = code[i + 1];
      if (n == 'L' || n == 'l') {
        cur = &s.left;
        ++i;
        continue;
      }
      if (n == 'C' || n == 'c') {
        cur = &s.center;
        ++i;
        continue;
      }
      if (n == 'R' || n == 'r') {
        cur = &s.right;
        ++i;
        continue;
      }
      // Other codes are copied as a pair and both characters skipped. This keeps "&&L" as an
      // escaped ampersand followed by the letter L; going on from the second '&' would wrongly
      // start the left section. A lone '&' at the very end is copied as plain text below.
      cur->push_back('&');
      cur->push_back(n);
      ++i;
      continue;
    }
    cur->push_back(ch);
  }
  return s;
}

// Empty sections get no code. Text that had no section code comes back with one: "Title" splits
// into the center and joins as "&CTitle".
std::string joinHeaderFooter(const HeaderFooterSections& s) {
  std::string out;
  if (!s.left.empty()) out += "&L" + s.left;
  if (!s.center.empty()) out += "&C" + s.center;
  if (!s.right.empty()) out += "&R" + s.right;
  return out;
}

// A plain text search, without parsing. The leading colon makes a namespace prefix necessary,
// whichever it is, so an unprefixed id attribute does not count.
bool RawElement::referencesRelationship() const {
  return xml.find(":id=\"") != std::string::npos || xml.find(":embed=\"") != std::string::npos;
}

// ---------------------------------------------------------------- Worksheet

Worksheet::Worksheet(Workbook& owner, std::string name, SheetKind kind)
    : owner_(&owner), name_(std::move(name)), kind_(kind) {}

void Worksheet::setState(SheetState s) {
  // Setting the current state again must not make the workbook unsaved. The sheet's own modified
  // flag is left alone in either case.
  if (s != state_) {
    state_ = s;
    owner_->saved_ = false;  // the state lives in the workbook part
  }
}

// The counter rises on each call, even when both flags are already set, so one operation that
// calls this twice counts as two.
void Worksheet::markModified() {
  modified_ = true;
  owner_->saved_ = false;
  ++owner_->changeCount_;
}

// The selection and the scroll position are written with the sheet, but moving them is no
// change of the workbook: its saved state stays.
void Worksheet::markViewChanged() { modified_ = true; }

// Never creates anything: a row outside the stored ones or a gap in the row gives nullptr.
const Cell* Worksheet::cell(int row, int col) const {
  const Row* r = this->row(row);
  return r ? r->find(col) : nullptr;
}

std::string_view Worksheet::text(const Cell& c) const { return owner_->strings().text(c.text); }

// The cell must be of type Formula, since its index means nothing otherwise; the type is not
// tested here.
const Formula& Worksheet::formula(const Cell& c) const { return formulas_.at(c.formula); }

// The reference points into the formula table and can dangle once another formula is added, so
// finish with it before setting one.
Formula& Worksheet::editFormula(const Cell& c) {
  markModified();
  return formulas_.at(c.formula);
}

// A missing cell gives a default CellValue. Of a formula only the text and the cached result are
// carried over.
CellValue Worksheet::value(int row, int col) const {
  CellValue v;
  const Cell* c = cell(row, col);
  if (!c) return v;
  v.type = c->type;
  switch (c->type) {
    case CellType::Empty:
      break;
    case CellType::Number:
      v.number = c->number;
      break;
    case CellType::Text:
      v.text = std::string(text(*c));
      break;
    case CellType::Boolean:
      v.boolean = c->boolean();
      break;
    case CellType::Error:
      v.error = c->error();
      break;
    case CellType::Formula: {
      const Formula& f = formula(*c);
      v.text = f.text;
      v.cached = f.cached;
      break;
    }
  }
  return v;
}

// The reference holds only until the next insertion into or removal from the same row.
Cell& Worksheet::cellSlot(int row, int col) {
  checkCell(row, col);
  Row& r = rowForLoad(row);
  auto it = findCol(r.cells, col);
  if (it != r.cells.end() && it->col == col) return *it;
  // Inserting at the lower bound keeps the column order that every lookup needs: with columns 2
  // and 5 stored, column 4 goes in before 5. The iterator is reassigned because the insertion may
  // move the cells.
  it = r.cells.insert(it, Cell{});
  it->col = uint16_t(col);
  return *it;
}

// Must run while c.type still tells what the cell holds; overwriting the type first would leave
// the formula entry occupied with no cell pointing to it. Column and style are kept.
void Worksheet::releaseContent(Cell& c) {
  if (c.type == CellType::Formula) {
    // The entry is blanked, not erased, because erasing would shift the indexes stored in other
    // cells.
    formulas_[c.formula] = Formula{};
    freeFormulas_.push_back(c.formula);
  }
  c.type = CellType::Empty;
  c.small = 0;
  c.number = 0;
}

// Takes the most recently freed entry first and grows the table only when none is free.
uint32_t Worksheet::allocFormula(Formula f) {
  if (!freeFormulas_.empty()) {
    uint32_t i = freeFormulas_.back();
    freeFormulas_.pop_back();
    formulas_[i] = std::move(f);
    return i;
  }
  formulas_.push_back(std::move(f));
  return uint32_t(formulas_.size() - 1);
}

// The caller must store the returned index in a cell of type Formula; nothing else links the two.
uint32_t Worksheet::addFormulaForLoad(Formula f) { return allocFormula(std::move(f)); }

// Creates an empty cell when there was none.
void Worksheet::setEmpty(int row, int col) {
  markModified();
  Cell& c = cellSlot(row, col);
  releaseContent(c);
}

void Worksheet::setNumber(int row, int col, double v) {
  markModified();
  Cell& c = cellSlot(row, col);
  releaseContent(c);
  c.type = CellType::Number;
  c.number = v;
}

// The cell stores only the id; the characters stay in the workbook's pool, where text() looks them
// up.
void Worksheet::setText(int row, int col, std::string_view t) {
  setTextId(row, col, owner_->strings().intern(t));
}

void Worksheet::setTextId(int row, int col, StringId id) {
  markModified();
  Cell& c = cellSlot(row, col);
  releaseContent(c);
  c.type = CellType::Text;
  c.text = id;
}

void Worksheet::setBoolean(int row, int col, bool v) {
  markModified();
  Cell& c = cellSlot(row, col);
  releaseContent(c);
  c.type = CellType::Boolean;
  // Booleans and error codes share the small field, and the type tells which of them it holds.
  c.small = v ? 1 : 0;
}

void Worksheet::setError(int row, int col, ErrorValue e) {
  markModified();
  Cell& c = cellSlot(row, col);
  releaseContent(c);
  c.type = CellType::Error;
  c.small = uint8_t(e);
}

void Worksheet::setFormula(int row, int col, std::string a1, CachedValue cached) {
  Formula f;
  f.text = std::move(a1);
  f.cached = std::move(cached);
  setFormula(row, col, std::move(f));
}

void Worksheet::setFormula(int row, int col, Formula f) {
  markModified();
  // Checked before an entry is taken, so that a bad position throws without leaving a formula that
  // no cell owns.
  checkCell(row, col);
  uint32_t index = allocFormula(std::move(f));  // before cellSlot: no reference is held across it
  Cell& c = cellSlot(row, col);
  // The old entry is freed after the new one is taken. With no free entry and a table of three,
  // replacing the formula at index 2 uses index 3 and then puts 2 on the free list.
  releaseContent(c);
  c.type = CellType::Formula;
  c.formula = index;
}

// Each branch uses the public setter, which does the marking and frees the old content.
void Worksheet::setValue(int row, int col, const CellValue& v) {
  switch (v.type) {
    case CellType::Empty:
      setEmpty(row, col);
      break;
    case CellType::Number:
      setNumber(row, col, v.number);
      break;
    case CellType::Text:
      setText(row, col, v.text);
      break;
    case CellType::Boolean:
      setBoolean(row, col, v.boolean);
      break;
    case CellType::Error:
      setError(row, col, v.error);
      break;
    case CellType::Formula:
      setFormula(row, col, v.text, v.cached);
      break;
  }
}

// Styling a missing cell creates an empty one. It then counts for usedRange, but not for
// lastValueRowInColumn.
void Worksheet::setStyle(int row, int col, uint32_t xf) {
  markModified();
  cellSlot(row, col).style = xf;
}

// An existing cell decides even when its style is 0, so the row's and column's formats show only
// where no cell is stored.
uint32_t Worksheet::style(int row, int col) const {
  if (const Cell* c = cell(row, col)) return c->style;
  if (const Row* r = this->row(row); r && r->customFormat) return r->style;
  if (const ColumnInfo* ci = column(col)) return ci->style;
  return 0;
}

void Worksheet::removeCell(int row, int col) {
  // Keeps the row index within the stored rows. Removing a cell that does not exist changes
  // nothing and so does not mark the sheet.
  if (row < 1 || row > lastRow()) return;
  auto& cells = rows_[row - 1].cells;
  auto it = findCol(cells, col);
  if (it == cells.end() || it->col != col) return;
  markModified();
  releaseContent(*it);
  cells.erase(it);
}

// The range must start at row 1 or later. Rows past the last stored one hold nothing and are
// skipped.
void Worksheet::clearRange(const RangeRef& r, Clear what) {
  markModified();
  int last = std::min(r.last.row, lastRow());
  for (int row = r.first.row; row <= last; ++row) {
    auto& cells = rows_[row - 1].cells;
    auto it = findCol(cells, r.first.col);
    // Kept cells are moved down over dropped ones in a single pass. With Contents over columns 2,
    // 3 and 4 where only 3 has a style, cell 3 moves to the first place and the two places after
    // it are erased; cells right of the range stay.
    auto out = it;
    for (; it != cells.end() && it->col <= r.last.col; ++it) {
      Cell& c = *it;
      bool keep = true;
      switch (what) {
        case Clear::All:
          releaseContent(c);
          keep = false;
          break;
        case Clear::Contents:
          releaseContent(c);
          // A styled cell stays as an empty one to carry its format; an unstyled one would hold
          // nothing.
          keep = c.style != 0;
          break;
        case Clear::Formats:
          c.style = 0;
          keep = c.type != CellType::Empty;
          break;
      }
      // A formula cell can be copied as it is, because its table index does not depend on its
      // place in the row.
      if (keep) *out++ = c;
    }
    cells.erase(out, it);
  }
  if (what != Clear::Contents) {
    // Only merges lying wholly inside the range go; one that crosses its edge stays.
    std::erase_if(merges_, [&](const RangeRef& m) { return r.contains(m); });
  }
  dropTrailingEmptyRows();
}

void Worksheet::dropTrailingEmptyRows() {
  // Only rows at the end may go: a row's number is its position, so removing one in the middle
  // would renumber those below. A row with properties stays even without cells. This lowers
  // lastRow().
  while (!rows_.empty() && rows_.back().cells.empty() && !rows_.back().hasProperties() &&
         rows_.back().style == 0)
    rows_.pop_back();
}

// The callback must not add or remove cells or rows, as the loop walks the live vectors.
void Worksheet::forEachCell(const std::function<void(int, const Cell&)>& f) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    for (const Cell& c : rows_[i].cells) f(int(i + 1), c);
}

int Worksheet::lastValueRowInColumn(int col, int below) const {
  // The search starts above `below`, or at the last stored row if that is higher: with 6 rows
  // stored, below = 10 starts at row 6.
  int r = std::min(below - 1, lastRow());
  for (; r >= 1; --r) {
    const Cell* c = rows_[r - 1].find(col);
    if (c && c->type != CellType::Empty) return r;
  }
  return 0;
}

// Cells at C5 and B9 give A1:C9. Styled empty cells count; rows that have only properties do not.
std::optional<RangeRef> Worksheet::usedRange() const {
  int lastR = 0, lastC = 0;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (!rows_[i].cells.empty()) {
      lastR = int(i + 1);
      // The last cell of a row has its greatest column, since cells are sorted.
      lastC = std::max(lastC, int(rows_[i].cells.back().col));
    }
  if (!lastR) return std::nullopt;
  return RangeRef{{1, 1}, {lastR, lastC}};
}

Row& Worksheet::rowForLoad(int r) {
  if (r < 1 || r > kMaxRows) throw ModelError("row " + std::to_string(r) + " lies outside the sheet");
  // Growing fills the gap with default rows and may move the existing ones, so a Row reference
  // taken earlier must not be used afterwards.
  if (size_t(r) > rows_.size()) rows_.resize(size_t(r));
  return rows_[r - 1];
}

Row& Worksheet::editRow(int r) {
  markModified();
  return rowForLoad(r);
}

// Only the row is checked, so col must already lie within the sheet.
Cell& Worksheet::appendCellForLoad(int r, int col) {
  Row& row = rowForLoad(r);
  // Cells normally arrive in column order and go to the end. One that arrives late is put in its
  // sorted place, and a repeated column reuses its cell, reset with style 0, so the later content
  // wins.
  if (!row.cells.empty() && row.cells.back().col >= col) {
    auto it = findCol(row.cells, col);
    if (it != row.cells.end() && it->col == col) {
      releaseContent(*it);
      it->style = 0;
      return *it;
    }
    it = row.cells.insert(it, Cell{});
    it->col = uint16_t(col);
    return *it;
  }
  Cell& c = row.cells.emplace_back();
  c.col = uint16_t(col);
  return c;
}

double Worksheet::rowHeight(int r) const {
  const Row* row = this->row(r);
  // Hidden wins over an explicit height, which stays stored and applies again when the row is
  // shown.
  if (row && row->hidden) return 0;
  if (row && row->hasHeight) return row->height;
  return format_.defaultRowHeight;
}

void Worksheet::setRowHeight(int r, double points, bool custom) {
  Row& row = editRow(r);
  row.height = points;
  row.hasHeight = true;
  row.customHeight = custom;
}

void Worksheet::setOutlineLevel(int r, int level) {
  // Clamped before narrowing: 300 would otherwise become 44 and -1 become 255.
  editRow(r).outlineLevel = uint8_t(std::clamp(level, 0, 7));
}

void Worksheet::insertRows(int r, int count) {
  if (count <= 0) return;
  if (r < 1 || r > kMaxRows) throw ModelError("row " + std::to_string(r) + " lies outside the sheet");
  markModified();
  // When r lies below the stored rows no row has to move, but the ranges and names further down
  // may still refer there and are shifted regardless.
  if (size_t(r) <= rows_.size()) {
    rows_.insert(rows_.begin() + (r - 1), size_t(count), Row{});
    if (rows_.size() > size_t(kMaxRows)) {
      // Formula entries of rows pushed off the sheet are freed before the rows are cut; dropping
      // the cells alone would leave them occupied.
      for (size_t i = kMaxRows; i < rows_.size(); ++i)
        for (Cell& c : rows_[i].cells) releaseContent(c);
      rows_.resize(kMaxRows);
    }
  }
  shiftList(merges_, r, count);
  for (auto& m : cellMetadata_)
    if (m.row >= r) m.row += count;
  // Runs after the shift, so it drops the entries that were just pushed past the last row.
  std::erase_if(cellMetadata_, [](const CellMetadata& m) { return m.row > kMaxRows; });
  for (auto& h : hyperlinks_)
    if (auto s = shiftRangeForRows(h.ref, r, count)) h.ref = *s;
  for (auto& cf : condFormats_) shiftList(cf.ranges, r, count);
  for (auto& dv : validations_) shiftList(dv.ranges, r, count);
  // Defined names live in the workbook part: every name that refers to this sheet moves, the
  // sheet's own (print area, print titles), the workbook's and those of other sheets.
  auto shiftName = [&](DefinedName& n) {
    // The try covers one name at a time, so a name that cannot be read does not keep the rest from
    // moving.
    try {
      n.formula = formula::ShiftForInsertedRows(n.formula, "", name_, r, count);
    } catch (const formula::FormulaError&) {
      // a name the formula reader cannot read is left as written
    }
  };
  for (auto& n : owner_->names_) shiftName(n);
  for (auto& sheet : owner_->sheets_)
    for (auto& n : sheet->names_) shiftName(n);
}

void Worksheet::deleteRows(int r, int count) {
  if (count <= 0) return;
  if (r < 1 || r > kMaxRows) throw ModelError("row " + std::to_string(r) + " lies outside the sheet");
  markModified();
  if (size_t(r) <= rows_.size()) {
    // Clamped to the stored rows: with 8 rows, deleting 10 from row 6 removes rows 6 to 8.
    size_t end = std::min(rows_.size(), size_t(r - 1) + size_t(count));
    for (size_t i = size_t(r - 1); i < end; ++i)
      for (Cell& c : rows_[i].cells) releaseContent(c);
    rows_.erase(rows_.begin() + (r - 1), rows_.begin() + end);
  }
  shiftList(merges_, r, -count);
  // Entries in the deleted rows must go before the others move up. Deleting rows 5 to 7 moves row
  // 8 to 5, which would be erased too if the order were reversed.
  std::erase_if(cellMetadata_, [&](const CellMetadata& m) { return m.row >= r && m.row < r + count; });
  for (auto& m : cellMetadata_)
    if (m.row >= r + count) m.row -= count;
  // The predicate also moves the surviving links. That works because erase_if applies it exactly
  // once to each element.
  std::erase_if(hyperlinks_, [&](Hyperlink& h) {
    auto s = shiftRangeForRows(h.ref, r, -count);
    if (s) h.ref = *s;
    return !s;
  });
  for (auto& cf : condFormats_) shiftList(cf.ranges, r, -count);
  // A format or validation whose ranges are all deleted applies to nothing and is removed.
  std::erase_if(condFormats_, [](const ConditionalFormat& cf) { return cf.ranges.empty(); });
  for (auto& dv : validations_) shiftList(dv.ranges, r, -count);
  std::erase_if(validations_, [](const DataValidation& dv) { return dv.ranges.empty(); });
  for (auto& n : names_) shiftNameFormula(n.formula, r, -count);
  dropTrailingEmptyRows();
}

// ----- columns

const ColumnInfo* Worksheet::column(int col) const {
  // Finds the first run that ends at or after col, then checks that it also starts by then. With
  // runs 1-3 and 6-8, column 5 finds 6-8, which starts too late, so the result is nullptr.
  auto it =
      std::lower_bound(cols_.begin(), cols_.end(), col, [](const ColumnInfo& c, int v) { return c.max < v; });
  return it != cols_.end() && it->min <= col ? &*it : nullptr;
}

double Worksheet::columnWidth(int col) const {
  const ColumnInfo* c = column(col);
  if (c && c->hidden) return 0;
  if (c && c->hasWidth) return c->width;
  // The default comes from the explicit default width, else from the base width plus 0.43 (10
  // gives 10.43), else 8.43.
  return format_.defaultColWidth.value_or(format_.baseColWidth ? *format_.baseColWidth + 0.43 : 8.43);
}

ColumnInfo& Worksheet::editColumn(int col) {
  // Checked first, so an invalid column throws before the sheet is marked.
  checkCell(1, col);
  markModified();
  auto it =
      std::lower_bound(cols_.begin(), cols_.end(), col, [](const ColumnInfo& c, int v) { return c.max < v; });
  // The column lies in a gap between runs or past the last, so it gets a run of its own with
  // default properties.
  if (it == cols_.end() || it->min > col) {
    ColumnInfo ci;
    ci.min = ci.max = col;
    return *cols_.insert(it, ci);
  }
  // Both splits copy the run, so the neighbors keep their properties: column 4 of a run 2-6 gives
  // 2-3, 4 and 5-6.
  if (it->min < col) {  // split off the part left of col
    ColumnInfo left = *it;
    left.max = col - 1;
    it->min = col;
    // insert returns the new left part; one step on is the run that now starts at col.
    it = cols_.insert(it, left) + 1;
  }
  if (it->max > col) {  // and the part right of it
    ColumnInfo right = *it;
    right.min = col + 1;
    it->max = col;
    it = cols_.insert(it + 1, right) - 1;
  }
  return *it;
}

// A hidden column stays hidden and still reports width 0.
void Worksheet::setColumnWidth(int col, double width) {
  ColumnInfo& c = editColumn(col);
  c.width = width;
  c.hasWidth = true;
  c.customWidth = true;
}

std::vector<ColumnInfo>& Worksheet::editColumns() {
  // The caller must leave the runs sorted and without overlap, because column() and editColumn()
  // search them by bisection.
  markModified();
  return cols_;
}

// ----- merges

void Worksheet::addMergedRange(const RangeRef& r) {
  markModified();
  // Overlapping ranges go before the new one is added; the other way round the new range would
  // match itself and be erased.
  std::erase_if(merges_, [&](const RangeRef& m) { return m.intersects(r); });
  merges_.push_back(r);
}

std::vector<RangeRef>& Worksheet::editMergedRanges() {
  markModified();
  return merges_;
}

const RangeRef* Worksheet::mergedRangeAt(int row, int col) const {
  for (const auto& m : merges_)
    if (m.contains(row, col)) return &m;
  return nullptr;
}

// ----- settings

SheetFormat& Worksheet::editFormat() {
  // Here and in the accessors below, the sheet is marked when the reference is handed out, since
  // writes through it cannot be noticed. Fetch it anew for each change instead of keeping it
  // across a save.
  markModified();
  return format_;
}
OutlineProperties& Worksheet::editOutline() {
  markModified();
  return outline_;
}
HeaderFooter& Worksheet::editHeaderFooter() {
  markModified();
  return headerFooter_;
}
SheetProtection& Worksheet::editProtection() {
  markModified();
  return protection_;
}
std::vector<SheetView>& Worksheet::editViews() {
  markModified();
  return views_;
}
PageMargins& Worksheet::editMargins() {
  markModified();
  return margins_;
}
AttributeList& Worksheet::editPageSetup() {
  markModified();
  return pageSetup_;
}
AttributeList& Worksheet::editPrintOptions() {
  markModified();
  return printOptions_;
}
AttributeList& Worksheet::editSheetProperties() {
  markModified();
  return sheetPr_;
}
void Worksheet::setTabColorXml(std::string xml) {
  markModified();
  tabColorXml_ = std::move(xml);
}
AttributeList& Worksheet::editPageSetupProperties() {
  markModified();
  return pageSetUpPr_;
}
std::vector<ColumnBreak>& Worksheet::editColumnBreaks() {
  markModified();
  return colBreaks_;
}
std::vector<ConditionalFormat>& Worksheet::editConditionalFormats() {
  // An entry left without ranges is removed by the next deleteRows.
  markModified();
  return condFormats_;
}
std::vector<DataValidation>& Worksheet::editDataValidations() {
  markModified();
  return validations_;
}
AttributeList& Worksheet::editDataValidationsAttributes() {
  markModified();
  return validationsAttrs_;
}
std::vector<Hyperlink>& Worksheet::editHyperlinks() {
  markModified();
  return hyperlinks_;
}
std::vector<RawElement>& Worksheet::editRawElements() {
  markModified();
  return raw_;
}
std::vector<DefinedName>& Worksheet::editNames() {
  markModified();
  return names_;
}

namespace {
const Selection* mainSelection(const SheetView& v) {
  if (v.selections.empty()) return nullptr;
  return &v.selections.back();  // the active pane's selection is written last
}
}  // namespace

CellRef Worksheet::activeCell() const {
  if (views_.empty()) return {1, 1};
  const Selection* s = mainSelection(views_[0]);
  return s ? s->activeCell : CellRef{1, 1};
}

void Worksheet::select(const RangeRef& r, CellRef active) {
  markViewChanged();
  if (views_.empty()) {
    SheetView v;
    // A view has to name the workbook window it belongs to; 0 is the first.
    v.attributes.set("workbookViewId", "0");
    views_.push_back(v);
  }
  SheetView& v = views_[0];
  if (v.selections.empty()) v.selections.emplace_back();
  Selection& s = v.selections.back();
  s.activeCell = active;
  // The selection becomes a single range, so the index of the range holding the active cell must
  // go back to 0.
  s.activeCellId = 0;
  s.sqref = {r};
}

CellRef Worksheet::scrollPosition() const {
  if (views_.empty() || !views_[0].topLeftCell) return {1, 1};
  return *views_[0].topLeftCell;
}

void Worksheet::setScrollPosition(CellRef topLeft) {
  markViewChanged();
  if (views_.empty()) {
    SheetView v;
    v.attributes.set("workbookViewId", "0");
    views_.push_back(v);
  }
  // A1 is stored as no position at all, which scrollPosition reads back as A1.
  if (topLeft == CellRef{1, 1})
    views_[0].topLeftCell.reset();
  else
    views_[0].topLeftCell = topLeft;
}

// The callback must not add cells or formulas to this sheet, since it holds a reference into the
// formula table while the rows are being walked.
void Worksheet::forEachFormula(const std::function<bool(int, int, Formula&)>& f) {
  bool changed = false;
  for (size_t i = 0; i < rows_.size(); ++i)
    for (const Cell& c : rows_[i].cells)
      if (c.type == CellType::Formula) changed |= f(int(i + 1), c.col, formulas_[c.formula]);
  // Marks once for the whole pass, and not at all when no formula changed.
  if (changed) markModified();
}

// Counts capacity, not size, so reserved but unused room is included. Formula texts of capacity up
// to 15 are taken to fit inside the string object, which sizeof(Formula) already covers.
size_t Worksheet::memoryBytes() const {
  size_t n = rows_.capacity() * sizeof(Row) + formulas_.capacity() * sizeof(Formula);
  for (const Row& r : rows_) n += r.cells.capacity() * sizeof(Cell);
  for (const Formula& f : formulas_)
    if (f.text.capacity() > 15) n += f.text.capacity() + 1;
  return n;
}

}  // namespace spreadsheet
