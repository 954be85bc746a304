/*
 * Keeps an ordered list of owned sheets and the style, text and name tables they share, and
 * carries out the edits that must keep these consistent. Sheets are held by pointer, so a
 * reference to one survives inserting, moving or deleting others. New sheets come through
 * addSheet(), which copySheet() also uses before SheetCopier fills the result. Style and text
 * indexes have meaning only within one workbook, so copies between workbooks pass them through a
 * StyleMapper and the string pool's importFrom(). The active sheet is stored as a position in the
 * first view's activeTab, which is why adding and deleting sheets adjust it.
 */
#include "spreadsheet/model/workbook.h"

#include <algorithm>

#include "spreadsheet/model/errors.h"

namespace spreadsheet {

std::string CalcSettings::calcMode() const {
  auto m = attributes.get("calcMode");
  return m ? std::string(*m) : "auto";
}

// "auto" is stored by removing the attribute, since calcMode() reads a missing one as "auto".
void CalcSettings::setCalcMode(std::string_view mode) {
  present = true;
  if (mode == "auto")
    attributes.erase("calcMode");
  else
    attributes.set("calcMode", mode);
}

Workbook::Workbook(std::string name, int sheetCount) : styles_(StyleSheet::defaults()) {
  setFullName(std::move(name));
  BookView v;
  views_.push_back(v);
  // At least one sheet is made even for a count of zero or less, because the lines below index
  // sheet 0.
  for (int i = 0; i < std::max(sheetCount, 1); ++i) addSheet();
  sheets_[0]->views_.resize(1);
  sheets_[0]->views_[0].attributes.set("tabSelected", "1");
  sheets_[0]->views_[0].attributes.set("workbookViewId", "0");
  // Must come last: addSheet() clears the flag, and a new workbook starts out as saved.
  saved_ = true;
}

// Leaves the style table empty instead of filling in the defaults, so that loaded entries start at
// index 0.
Workbook::Workbook(std::string fullName, ForLoading) { setFullName(std::move(fullName)); }

Workbook::~Workbook() = default;

// The short name is what follows the last '/': "/tmp/Report.xlsx" gives "Report.xlsx". Without a
// slash both names are equal.
void Workbook::setFullName(std::string fullName) {
  fullName_ = std::move(fullName);
  size_t slash = fullName_.find_last_of('/');
  name_ = slash == std::string::npos ? fullName_ : fullName_.substr(slash + 1);
}

Worksheet* Workbook::findSheet(std::string_view name) {
  for (auto& s : sheets_)
    if (sameSheetName(s->name(), name)) return s.get();
  return nullptr;
}

const Worksheet* Workbook::findSheet(std::string_view name) const {
  return const_cast<Workbook*>(this)->findSheet(name);
}

// Compares addresses, not names, so a sheet of another workbook gives nullopt even when its name
// matches.
std::optional<size_t> Workbook::indexOf(const Worksheet& s) const {
  for (size_t i = 0; i < sheets_.size(); ++i)
    if (sheets_[i].get() == &s) return i;
  return std::nullopt;
}

std::string Workbook::checkSheetName(std::string_view name, const Worksheet* s) const {
  std::string why = checkSheetNameSyntax(name);
  if (!why.empty()) return why;
  // Skipping `s` itself allows a rename that changes nothing but case, such as "data" to "Data".
  for (const auto& other : sheets_)
    if (other.get() != s && sameSheetName(other->name(), name))
      return "the name '" + std::string(name) + "' is already taken by another sheet";
  return {};
}

Worksheet& Workbook::addSheet(std::string name, std::optional<size_t> index, SheetKind kind) {
  if (name.empty()) {
    // Tries Sheet1, Sheet2 and so on, so a gap left by a deleted or renamed sheet is filled first.
    for (int n = 1;; ++n) {
      name = "Sheet" + std::to_string(n);
      if (!findSheet(name)) break;
    }
  }
  std::string why = checkSheetName(name, nullptr);
  if (!why.empty()) throw ModelError(why);
  // An index past the end is clamped and appends rather than failing.
  size_t at = std::min(index.value_or(sheets_.size()), sheets_.size());
  auto sheet = std::make_unique<Worksheet>(*this, std::move(name), kind);
  Worksheet& ref = *sheet;
  sheets_.insert(sheets_.begin() + at, std::move(sheet));
  // Inserting at or before the active sheet pushes it one place right, so activeTab follows: with
  // sheet 1 active, inserting at 0 stores 2. The very first sheet is left out because no sheet was
  // active before it.
  if (!views_.empty() && sheets_.size() > 1) {
    size_t active = activeSheetIndex();
    if (at <= active) views_[0].attributes.set("activeTab", std::to_string(active + 1));
  }
  saved_ = false;
  return ref;
}

// Unlike addSheet(), this neither checks the name nor touches activeTab or the saved flag, so the
// values read from the file stand.
Worksheet& Workbook::appendSheetForLoad(std::string name, SheetKind kind) {
  sheets_.push_back(std::make_unique<Worksheet>(*this, std::move(name), kind));
  return *sheets_.back();
}

namespace {

// "Data" -> "Data (2)", "Data (2)" -> "Data (3)": the first free name in Excel's pattern.
std::string copyName(const Workbook& wb, const std::string& name) {
  std::string base = name;
  size_t open = base.rfind(" (");
  // Strips a trailing " (digits)" so that suffixes do not pile up. In "Data (2)" the " (" is at 4
  // and 4 + 3 < 8, leaving "Data"; "Data ()" has no digit (4 + 3 is not below 7) and is kept
  // whole.
  if (open != std::string::npos && base.back() == ')' && open + 3 < base.size() &&
      std::all_of(base.begin() + open + 2, base.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
    base.resize(open);
  // A free name is used unchanged, which is the usual case when copying into another workbook.
  if (!wb.findSheet(name)) return name;
  // Counting starts at 2 whatever number the source carried, so a copy of "Data (5)" becomes "Data
  // (2)" if that is free.
  for (int n = 2;; ++n) {
    std::string suffix = " (" + std::to_string(n) + ")";
    // The base is cut afresh for each number, as the suffix grows from 4 to 5 bytes at 10. A base
    // of 31 ASCII letters is cut to 27 for " (2)".
    std::string b = base;
    // keep within 31 characters (UTF-8 safe: cut at a character start)
    while (b.size() + suffix.size() > 31 && !b.empty()) {
      b.pop_back();
      while (!b.empty() && (static_cast<unsigned char>(b.back()) & 0xC0) == 0x80) b.pop_back();
      if (!b.empty() && static_cast<unsigned char>(b.back()) >= 0xC0) b.pop_back();
    }
    std::string candidate = b + suffix;
    if (!wb.findSheet(candidate)) return candidate;
  }
}

// Rules refer to differential formats by index, so each dxfId must be rewritten for the target's
// table. Rules without one stay as they are, and within one workbook the indexes already fit.
void remapDxfs(std::vector<ConditionalFormat>& cfs, StyleMapper& mapper) {
  if (mapper.identity()) return;
  for (auto& cf : cfs)
    for (auto& rule : cf.rules)
      if (auto d = rule.attributes.getNumber("dxfId"))
        rule.attributes.set("dxfId", std::to_string(mapper.dxf(uint32_t(*d))));
}

}  // namespace

// Copies everything of a worksheet into another one, remapping texts and styles.
class SheetCopier {
 public:
  // Expects a newly added `dst`: most members are overwritten, but raw elements are appended to
  // what is there. The name, kind and visibility of `dst` are left to the caller.
  static void copy(const Worksheet& src, Worksheet& dst) {
    Workbook& target = dst.workbook();
    const Workbook& source = src.workbook();
    const bool sameBook = &source == &target;
    StyleMapper styles(source.styles(), target.styles());
    dst.rows_ = src.rows_;
    dst.formulas_ = src.formulas_;
    dst.freeFormulas_ = src.freeFormulas_;
    if (!sameBook) {
      // Remembers texts already imported, so a text used by many cells goes through the target's
      // pool once.
      std::unordered_map<StringId, StringId> texts;
      for (Row& row : dst.rows_) {
        // A row with neither a custom format nor a style keeps 0 and is not mapped, which avoids
        // adding a format to the target for it.
        if (row.customFormat || row.style) row.style = styles.cellXf(row.style);
        for (Cell& c : row.cells) {
          c.style = styles.cellXf(c.style);
          if (c.type == CellType::Text) {
            auto [it, added] = texts.try_emplace(c.text, 0);
            if (added) it->second = target.strings().importFrom(source.strings(), c.text);
            c.text = it->second;
          }
        }
      }
    }
    dst.cols_ = src.cols_;
    if (!sameBook)
      for (auto& ci : dst.cols_) ci.style = styles.cellXf(ci.style);
    dst.merges_ = src.merges_;
    dst.format_ = src.format_;
    dst.outline_ = src.outline_;
    dst.headerFooter_ = src.headerFooter_;
    dst.protection_ = src.protection_;
    dst.views_ = src.views_;
    // Otherwise the copy of a selected sheet would be selected together with its source.
    for (auto& v : dst.views_) v.attributes.erase("tabSelected");
    dst.margins_ = src.margins_;
    dst.pageSetup_ = src.pageSetup_;
    dst.pageSetup_.erase("r:id");  // the printer settings part stays with the source
    dst.printOptions_ = src.printOptions_;
    dst.sheetPr_ = src.sheetPr_;
    dst.sheetPr_.erase("codeName");
    dst.tabColorXml_ = src.tabColorXml_;
    dst.pageSetUpPr_ = src.pageSetUpPr_;
    dst.colBreaks_ = src.colBreaks_;
    dst.condFormats_ = src.condFormats_;
    remapDxfs(dst.condFormats_, styles);
    dst.validations_ = src.validations_;
    dst.validationsAttrs_ = src.validationsAttrs_;
    dst.hyperlinks_ = src.hyperlinks_;
    // Elements that point at a relationship are dropped, because the source sheet's relationships
    // are not copied and the ids would lead nowhere.
    for (const auto& raw : src.raw_)
      if (!raw.referencesRelationship()) dst.raw_.push_back(raw);
    dst.names_ = src.names_;
    // Sheet-scoped names should refer to the copy: Data!$A$1 becomes 'Data (2)'!$A$1.
    for (auto& n : dst.names_) renameSheetInFormula(n.formula, src.name(), dst.name());
    dst.displayPageBreaks_ = src.displayPageBreaks_;
  }
};

Worksheet& Workbook::copySheet(const Worksheet& source, size_t index) {
  if (source.kind() != SheetKind::Worksheet) throw ModelError("only worksheets can be copied");
  std::string name = copyName(*this, source.name());
  // `source` may belong to this workbook; the insertion moves the owning pointers, not the sheets,
  // so the reference stays valid.
  Worksheet& dst = addSheet(name, index);
  SheetCopier::copy(source, dst);
  dst.state_ = SheetState::Visible;
  dst.markModified();
  return dst;
}

void Workbook::deleteSheet(size_t index) {
  if (index >= sheets_.size()) throw ModelError("there is no sheet " + std::to_string(index + 1));
  if (sheets_.size() == 1) throw ModelError("a workbook must keep at least one sheet");
  // Read before erasing, because activeSheetIndex() checks against the sheet count and would
  // report 0 for an active last sheet once that is gone.
  size_t active = activeSheetIndex();
  sheets_.erase(sheets_.begin() + index);
  if (!views_.empty()) {
    // Deleting before the active sheet shifts it left: active 3, delete 1, gives 2. If the active
    // sheet itself goes, its right neighbour takes over the position, or the left one when it was
    // last.
    if (active > index || active >= sheets_.size()) active = active ? active - 1 : 0;
    views_[0].attributes.set("activeTab", std::to_string(active));
    if (auto first = views_[0].attributes.getNumber("firstSheet");
        first && *first >= static_cast<double>(sheets_.size()))
      views_[0].attributes.erase("firstSheet");
  }
  saved_ = false;
}

// `to` is the position after the move, since the insertion happens once the sheet is taken out:
// moving 0 to 2 turns A, B, C into B, C, A.
void Workbook::moveSheet(size_t from, size_t to) {
  if (from >= sheets_.size() || to >= sheets_.size()) throw ModelError("sheet index out of range");
  if (from == to) return;
  auto s = std::move(sheets_[from]);
  sheets_.erase(sheets_.begin() + from);
  sheets_.insert(sheets_.begin() + to, std::move(s));
  saved_ = false;
}

void Workbook::renameSheet(Worksheet& s, std::string_view newName) {
  if (s.name() == newName) return;
  std::string why = checkSheetName(newName, &s);
  if (!why.empty()) throw ModelError(why);
  // A copy, because every reference must still be matched against the old name while the sheet is
  // being renamed.
  const std::string oldName = s.name();
  for (auto& sheet : sheets_) {
    // The return value tells forEachFormula() whether to mark the sheet modified; `changed` below
    // covers the other places where references occur.
    sheet->forEachFormula(
        [&](int, int, Formula& f) { return renameSheetInFormula(f.text, oldName, newName); });
    bool changed = false;
    // `|=` evaluates its right side even when `changed` is already true; a short-circuiting `||`
    // would stop rewriting after the first hit.
    for (auto& n : sheet->names_) changed |= renameSheetInFormula(n.formula, oldName, newName);
    for (auto& dv : sheet->validations_) {
      if (dv.formula1) changed |= renameSheetInFormula(*dv.formula1, oldName, newName);
      if (dv.formula2) changed |= renameSheetInFormula(*dv.formula2, oldName, newName);
    }
    for (auto& cf : sheet->condFormats_)
      for (auto& rule : cf.rules)
        for (auto& f : rule.formulas) changed |= renameSheetInFormula(f, oldName, newName);
    for (auto& h : sheet->hyperlinks_) changed |= renameSheetInFormula(h.location, oldName, newName);
    if (changed) sheet->markModified();
  }
  for (auto& n : names_) renameSheetInFormula(n.formula, oldName, newName);
  s.name_ = std::string(newName);
  saved_ = false;
}

// A missing, negative or out-of-range activeTab counts as sheet 0, so the result is a valid index
// whenever there is a sheet.
size_t Workbook::activeSheetIndex() const {
  if (views_.empty()) return 0;
  auto a = views_[0].attributes.getNumber("activeTab");
  size_t i = a && *a >= 0 ? size_t(*a) : 0;
  return i < sheets_.size() ? i : 0;
}

void Workbook::setActiveSheet(size_t index) {
  if (index >= sheets_.size()) throw ModelError("there is no sheet " + std::to_string(index + 1));
  // Which sheet is active is view state: it is written with the workbook, but changing it is no
  // change of the workbook's contents, so its saved state stays as it was.
  const bool wasSaved = saved_;
  const uint64_t changesBefore = changeCount_;
  if (views_.empty()) views_.emplace_back();
  if (index == 0)
    views_[0].attributes.erase("activeTab");
  else
    views_[0].attributes.set("activeTab", std::to_string(index));
  for (size_t i = 0; i < sheets_.size(); ++i) {
    Worksheet& s = *sheets_[i];
    if (s.kind() != SheetKind::Worksheet) continue;
    bool want = i == index;
    bool has = !s.views_.empty() && s.views_[0].tabSelected();
    // Sheets whose flag is already right are not opened for editing, and none gains a view merely
    // to record that it is unselected.
    if (want == has) continue;
    auto& views = s.editViews();
    if (views.empty()) {
      views.emplace_back();
      views[0].attributes.set("workbookViewId", "0");
    }
    if (want)
      views[0].attributes.set("tabSelected", "1");
    else
      views[0].attributes.erase("tabSelected");
  }
  saved_ = wasSaved;
  changeCount_ = changesBefore;
}

void Workbook::forEachFormula(const std::function<bool(Worksheet&, int, int, Formula&)>& f) {
  for (auto& s : sheets_) {
    Worksheet& sheet = *s;
    sheet.forEachFormula([&](int r, int c, Formula& fm) { return f(sheet, r, c, fm); });
  }
}

void Workbook::copyCells(const Worksheet& source, const RangeRef& from, Worksheet& dest, CellRef to,
                         const CopyOptions& options) {
  // Styles and texts are added to this workbook's tables, so their indexes would be wrong in a
  // sheet of another one.
  if (&dest.workbook() != this) throw ModelError("the destination sheet belongs to another workbook");
  const int rows = from.rowCount(), cols = from.colCount();
  const RangeRef target{to, {to.row + rows - 1, to.col + cols - 1}};
  if (target.last.row > kMaxRows || target.last.col > kMaxColumns || to.row < 1 || to.col < 1)
    throw ModelError("the copy would reach beyond the sheet");
  // Offsets from source to target: copying B2:C4 to E10 gives dRow 8 and dCol 3, and a target of
  // E10:F12.
  const int dRow = to.row - from.first.row, dCol = to.col - from.first.col;
  const Workbook& srcBook = source.workbook();
  const bool sameBook = &srcBook == this;
  StyleMapper styles(srcBook.styles(), styles_);

  // Gather first: the blocks may overlap on one sheet.
  struct Item {
    int row, col;
    CellValue value;
    StringId text = 0;
    uint32_t style;
    Formula formula;
  };
  std::vector<Item> items;
  // Rows are stored by number from 1, and those past the last used row have nothing to gather.
  // Cells are ordered by column, so a binary search finds the first one in the block.
  for (int r = from.first.row; r <= std::min(from.last.row, source.lastRow()); ++r) {
    const Row& row = source.rows()[r - 1];
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), from.first.col,
                               [](const Cell& c, int v) { return c.col < v; });
    for (; it != row.cells.end() && it->col <= from.last.col; ++it) {
      Item item{r + dRow, it->col + dCol, {}, 0, it->style, {}};
      item.value.type = it->type;
      switch (it->type) {
        case CellType::Number:
          item.value.number = it->number;
          break;
        case CellType::Boolean:
          item.value.boolean = it->boolean();
          break;
        case CellType::Error:
          item.value.error = it->error();
          break;
        case CellType::Text:
          item.text = sameBook ? it->text : strings_.importFrom(srcBook.strings(), it->text);
          break;
        case CellType::Formula:
          item.formula = source.formula(*it);
          if (!sameBook) item.formula.cellAttributes.clear();  // metadata of the source workbook
          if (options.translateFormula)
            item.formula.text = options.translateFormula(item.formula.text, dRow, dCol);
          // The range such a formula covers is absolute, so it has to move with the cell whether
          // or not the text is translated.
          if (item.formula.kind != Formula::Kind::Normal) {
            item.formula.arrayRef.first.row += dRow;
            item.formula.arrayRef.last.row += dRow;
            item.formula.arrayRef.first.col += dCol;
            item.formula.arrayRef.last.col += dCol;
          }
          break;
        case CellType::Empty:
          break;
      }
      if (options.styles) item.style = styles.cellXf(it->style);
      items.push_back(std::move(item));
    }
  }
  std::vector<Row> rowProps;
  if (options.rowProperties)
    for (int r = from.first.row; r <= from.last.row; ++r) {
      // Rows the source does not have yield default properties, so the target rows are reset too.
      const Row* row = source.row(r);
      Row props = row ? *row : Row{};
      props.cells.clear();
      if (row && (props.customFormat || props.style)) props.style = styles.cellXf(props.style);
      rowProps.push_back(std::move(props));
    }
  std::vector<RangeRef> merges;
  if (options.merges)
    for (const auto& m : source.mergedRanges())
      if (from.contains(m))
        merges.push_back({{m.first.row + dRow, m.first.col + dCol}, {m.last.row + dRow, m.last.col + dCol}});
  std::vector<ColumnInfo> colProps;
  if (options.columnWidths)
    for (int c = from.first.col; c <= from.last.col; ++c) {
      const ColumnInfo* ci = source.column(c);
      ColumnInfo x = ci ? *ci : ColumnInfo{};
      x.style = ci ? styles.cellXf(ci->style) : 0;
      colProps.push_back(x);
    }

  // Then write.
  using Clear = Worksheet::Clear;
  // Clears the whole target first, since source positions without a cell produce no item and old
  // contents would otherwise show through there. Just the aspects being copied are cleared.
  if (options.contents || options.styles)
    dest.clearRange(target, options.contents && options.styles ? Clear::All
                            : options.contents                 ? Clear::Contents
                                                               : Clear::Formats);
  for (auto& item : items) {
    if (options.contents) {
      switch (item.value.type) {
        case CellType::Text:
          dest.setTextId(item.row, item.col, item.text);
          break;
        case CellType::Formula:
          dest.setFormula(item.row, item.col, std::move(item.formula));
          break;
        default:
          dest.setValue(item.row, item.col, item.value);
          break;
      }
    }
    if (options.styles) dest.setStyle(item.row, item.col, item.style);
  }
  for (size_t i = 0; i < rowProps.size(); ++i) {
    Row& row = dest.editRow(to.row + int(i));
    // The target row's cells are set aside while its properties are replaced, as the gathered
    // properties carry an empty cell list.
    std::vector<Cell> cells = std::move(row.cells);
    row = std::move(rowProps[i]);
    row.cells = std::move(cells);
  }
  for (size_t i = 0; i < colProps.size(); ++i) {
    ColumnInfo& ci = dest.editColumn(to.col + int(i));
    // The gathered entry still holds the source's column span, so the target's own column number
    // is put back after the assignment.
    int c = ci.min;
    ci = colProps[i];
    ci.min = ci.max = c;
  }
  for (const auto& m : merges) dest.addMergedRange(m);
  dest.markModified();
}

// Adds up the shared texts and the sheets; the style table, names and package data are not
// counted.
size_t Workbook::memoryBytes() const {
  size_t n = strings_.memoryBytes();
  for (const auto& s : sheets_) n += s->memoryBytes();
  return n;
}

}  // namespace spreadsheet
