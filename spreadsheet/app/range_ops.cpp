// Block operations of the Range members on the workbook model (see range_ops.h).
#include "spreadsheet/app/range_ops.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "automation/conversion.h"
#include "spreadsheet/app/failure.h"
#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/translate.h"
#include "spreadsheet/model/attached_parts.h"
#include "spreadsheet/text/column_width.h"

namespace spreadsheet::app {

using automation::SafeArray;
using automation::String;
using automation::Variant;
using automation::VarType;

namespace {

// The low 16 bits hold the application's error number: 0x07D0 is 2000, so adding 42 gives
// 0x800A07FA, the code for number 2042 (#N/A).
constexpr int32_t kErrorBase = int32_t(0x800A07D0);  // CVErr(2000) as an error variant's code

struct ErrorCode {
  ErrorValue value;
  int code;  // the application's error number
};
// Read in both directions, by ErrorVariant and by ErrorOfVariant, so values and codes must each
// stay unique here. An error value missing from the table goes out as #N/A.
constexpr ErrorCode kErrorCodes[] = {{ErrorValue::Null, 2000},  {ErrorValue::Div0, 2007},
                                     {ErrorValue::Value, 2015}, {ErrorValue::Ref, 2023},
                                     {ErrorValue::Name, 2029},  {ErrorValue::Num, 2036},
                                     {ErrorValue::NA, 2042},    {ErrorValue::GettingData, 2043}};

/// How many of a row's cells (ordered by column) stand in columns `first`..`last`.
size_t CellsWithin(const std::vector<Cell>& cells, int first, int last) {
  // Two binary searches give the answer, the second starting where the first ended, so the cells
  // must be in column order. With cells in columns 2, 5 and 9, the span 3..9 counts 2.
  auto byColumn = [](const Cell& cell, int col) { return cell.col < col; };
  auto begin = std::lower_bound(cells.begin(), cells.end(), first, byColumn);
  auto end = std::lower_bound(begin, cells.end(), last + 1, byColumn);
  return size_t(end - begin);
}

/// Fetches a text value's characters into the cache ahead of their use: the texts of a block
/// stand anywhere in the heap.
void PrefetchText(const Variant& value) {
  // A prefetch is only a hint to the processor: it changes no result and may be dropped without
  // harm.
  if (value.Type() == VarType::String) __builtin_prefetch(value.Str().Data());
}

// Builds the code from the table: Div0 is 2007, or 0x7D7, and becomes 0x800A07D7. A value without
// a table entry falls back to #N/A.
Variant ErrorVariant(ErrorValue e) {
  for (const auto& x : kErrorCodes)
    if (x.value == e) return Variant::Error(int32_t(0x800A0000u | uint32_t(x.code)));
  return Variant::Error(kErrorBase + 42);
}

// Undoes ErrorVariant by keeping the low 16 bits, so 0x800A07D7 yields 2007 and thus Div0. The
// upper half is not checked, and a number outside the table gives nullopt, which PutOne turns into
// #N/A.
std::optional<ErrorValue> ErrorOfVariant(int32_t scode) {
  int code = int(uint32_t(scode) & 0xFFFF);
  for (const auto& x : kErrorCodes)
    if (x.code == code) return x.value;
  return std::nullopt;
}

// Widened to 64 bits before multiplying, because the rows times the columns of a large range can
// pass the 32-bit range.
int64_t CellCount(const RangeRef& r) { return int64_t(r.rowCount()) * r.colCount(); }

// Called before the block is touched, so an oversized request fails with nothing read or written.
// `what` is the verb put into the message, such as "fill" or "read".
void CheckSize(const RangeRef& r, const char* what) {
  if (CellCount(r) > kMaxCellsPerCall)
    throw AppError(std::string("the range ") + formatRangeRef(r) + " is too large to " + what + " at once (" +
                   std::to_string(CellCount(r)) + " cells)");
}

// Replaces what `out` held and does not add to it: the resize below cuts the string to the length
// of the ASCII prefix. Callers rely on that when they reuse the scratch string utf8_ from cell to
// cell without clearing it, keeping its capacity.
void AppendUtf8(std::string& out, std::u16string_view in) {
  size_t ascii = 0;
  while (ascii < in.size() && in[ascii] < 0x80) ++ascii;
  // The leading ASCII run is copied unit for unit, since each unit is one byte in UTF-8. The
  // general loop then appends from the first unit that is not ASCII.
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = char(in[i]);
  for (size_t i = ascii; i < in.size(); ++i) {
    uint32_t c = in[i];
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    // Joins a high and a low surrogate into one code point and steps over the second unit. D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character stands in
      // for it and the output stays valid UTF-8.
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
    }
    // The final continuation byte is common to the two-, three- and four-byte forms; the branches
    // above write only the bytes before it. U+00E9 becomes C3 in the first branch and A9 here.
    out += char(0x80 | (c & 0x3F));
  }
}

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// It serves the readers whose texts must not depend on the user's locale.
const automation::Locale& InvariantLocale() {
  static const automation::Locale locale("en_US");
  return locale;
}

}  // namespace

// ---------------------------------------------------------------- writing

CellWriter::CellWriter(BookEntry& entry, Worksheet& sheet, FormulaNotation notation,
                       const automation::Locale& locale)
    : entry_(entry),
      sheet_(sheet),
      notation_(notation),
      reader_(notation == FormulaNotation::ValueInput || notation == FormulaNotation::R1C1
                  ? locale
                  : InvariantLocale()) {
  // Looks once for a text format among the workbook's cell formats. When there is none, PutText
  // skips the format lookup for each text. The flag is not refreshed, so a text format added
  // during the writer's life goes unnoticed.
  for (const Xf& xf : sheet.workbook().styles().cellXfs)
    textFormats_ = textFormats_ || xf.numFmtId == kFormatText;
  sheet_.markModified();  // the fast path below writes cells without marking each
}

namespace {

// An existing cell (one that AutoFill gave a format) cleared as the sheet clears it; nullptr
// when there is none or it holds a formula (whose slot is the sheet's to free).
Cell* ClearedCell(Row& r, int col) {
  // Only the content is reset; the style stays, so a value written over a formatted cell keeps its
  // format.
  Cell* c = r.find(col);
  if (!c || c->type == CellType::Formula) return nullptr;
  c->type = CellType::Empty;
  c->small = 0;
  c->number = 0;
  return c;
}

}  // namespace

// Returns an empty cell, with its style in place, for the caller to give a type and a value, or
// nullptr when the caller must go through the sheet's own setter. The pointer leads into the row's
// vector, so use it before another cell is added to that row.
Cell* CellWriter::CellForValue(int row, int col) {
  Row& r = sheet_.rowForLoad(row);
  // Appending keeps the row in column order only when `col` lies beyond its last cell. Otherwise
  // an existing cell is reused, and a gap between cells gives nullptr, leaving the insertion to
  // the sheet.
  if (!r.cells.empty() && r.cells.back().col >= col) return ClearedCell(r, col);
  // A new cell starts with the format that already covers its place. The row's own format wins
  // over the column's, and 0 stands when neither is set.
  uint32_t inherited = r.customFormat ? r.style : 0;
  if (!r.customFormat && !sheet_.columns().empty())
    if (const ColumnInfo* ci = sheet_.column(col)) inherited = ci->style;
  Cell& c = r.cells.emplace_back();
  c.col = uint16_t(col);
  c.style = inherited;
  return &c;
}

// An array is spread over the block by position, while a single value is repeated in each cell of
// it.
void CellWriter::Put(const RangeRef& cells, const Variant& value) {
  const Variant& v = value.Resolved();
  if (v.IsArray()) {
    const SafeArray* a = v.HeldArray();
    if (!a) throw AppError("the array is missing");
    return PutArray(cells, *a);
  }
  CheckSize(cells, "fill");
  for (int r = cells.first.row; r <= cells.last.row; ++r)
    for (int c = cells.first.col; c <= cells.last.col; ++c) PutOne(r, c, v);
}

// Elements are matched to cells by their distance from the top-left corner of each; a cell beyond
// the array's extent receives #N/A. Elements beyond the block are ignored.
void CellWriter::PutArray(const RangeRef& cells, const SafeArray& a) {
  if (a.Dims() > 2) throw AppError("only arrays of one or two dimensions can be put into cells");
  CheckSize(cells, "fill");
  const bool twoDims = a.Dims() == 2;
  const int64_t rows = twoDims ? a.Count(1) : 1;
  const int64_t cols = twoDims ? a.Count(2) : a.Count(1);
  const bool variants = a.ElementType() == VarType::Variant;
  const Variant na = ErrorVariant(ErrorValue::NA);
  // Must come before the first text is interned: the cache takes its size on the first call and
  // keeps it.
  MakeRecentTexts(CellCount(cells));
  sheet_.reserveRowsForLoad(cells.last.row);
  for (int r = cells.first.row; r <= cells.last.row; ++r) {
    std::vector<Cell>& rowCells = sheet_.editRow(r).cells;
    // Reserves the row's final size: the cells it has, less those inside the block, plus one for
    // each column of the block. A row of 5 cells, 2 of them inside a 4-column block, needs at most
    // 7, so it does not regrow while filling.
    rowCells.reserve(rowCells.size() - CellsWithin(rowCells, cells.first.col, cells.last.col) +
                     size_t(cells.colCount()));
  }
  // In tiles of rows, column by column inside a tile: the array keeps its first index
  // fastest, so a tile's column is read in order, the tile's rows stay in the cache, and
  // each row still receives its cells in column order.
  constexpr int kTile = 256;
  constexpr int64_t kAhead = 8;  // the text a few rows down a column is fetched ahead of its use
  for (int top = cells.first.row; top <= cells.last.row; top += kTile) {
    const int bottom = std::min(cells.last.row, top + kTile - 1);
    for (int c = cells.first.col; c <= cells.last.col; ++c) {
      const int64_t j = c - cells.first.col;
      for (int r = top; r <= bottom; ++r) {
        const int64_t i = r - cells.first.row;
        if (i >= rows || j >= cols) {
          PutOne(r, c, na);
          continue;
        }
        // The first index runs fastest, so a column's elements are adjacent. In an array of 3 rows
        // and 2 columns, the element at i = 1, j = 1 has offset 1 + 3 * 1 = 4.
        size_t offset = size_t(twoDims ? i + rows * j : j);
        // The bound on i keeps the element looked at inside the same array column, and so inside
        // the array.
        if (variants && twoDims && i + kAhead < rows) PrefetchText(a.Data<Variant>()[offset + kAhead]);
        if (variants)
          PutOne(r, c, a.Data<Variant>()[offset]);
        else
          PutOne(r, c, a.ElementAt(offset));
      }
    }
  }
}

// Chooses the write by the variant's type. Numbers of type R8 and I4 and most texts can take the
// direct path through CellForValue; the other kinds go through the sheet's setters.
void CellWriter::PutOne(int row, int col, const Variant& value) {
  const Variant& v = value.IsByRef() ? value.Resolved() : value;
  switch (v.Type()) {
    case VarType::String:
      return PutText(row, col, v.Str().View());
    case VarType::Empty:
    case VarType::Null:
      return ClearContent(row, col);
    case VarType::Bool:
      return sheet_.setBoolean(row, col, v.BoolValue());
    case VarType::Error: {
      // An omitted argument arrives as an error variant, so it must be recognised before the error
      // codes are looked up; otherwise it would be stored as #N/A.
      if (v.IsMissing()) return ClearContent(row, col);
      auto e = ErrorOfVariant(v.ErrorCode());
      return e ? sheet_.setError(row, col, *e) : sheet_.setError(row, col, ErrorValue::NA);
    }
    case VarType::Date:
      // The number goes in first and the format is examined afterwards. A cell that already shows
      // dates keeps its own date format; another one gets the default date format.
      sheet_.setNumber(row, col, v.DateValue());
      if (!IsDateFormat(sheet_.workbook().styles(), NumberFormatOf(row, col)))
        ApplyNumberFormat(row, col, kFormatDate);
      return;
    case VarType::R8:
    case VarType::I4:
      if (Cell* c = CellForValue(row, col)) {
        c->type = CellType::Number;
        c->number = v.Type() == VarType::R8 ? v.R8() : v.I4();
        return;
      }
      return sheet_.setNumber(row, col, v.Type() == VarType::R8 ? v.R8() : v.I4());
    // The remaining types are accepted if they convert to a double. A failed conversion throws,
    // and the cells of the block written before it keep their new values.
    default: {
      double d = 0;
      if (automation::Failed(automation::ToDouble(v, &d)))
        throw AppError(std::string("a value of type ") + automation::VarTypeName(v.Type()) +
                       " cannot be put into a cell");
      return sheet_.setNumber(row, col, d);
    }
  }
}

void CellWriter::PutText(int row, int col, std::u16string_view text) {
  // In a cell with the text format the characters are stored as they are, without being read as
  // input, so "=1+2" or "007" stays text. An empty text goes on to the reader instead, which lets
  // it clear the cell.
  if (textFormats_ && !text.empty() && NumberFormatOf(row, col) == kFormatText) {
    AppendUtf8(utf8_, text);
    return sheet_.setText(row, col, utf8_);
  }
  TypedInput in = reader_.Read(text);
  switch (in.kind) {
    case TypedInput::Kind::Empty:
      return ClearContent(row, col);
    case TypedInput::Kind::Text:
      if (Cell* c = CellForValue(row, col)) {
        c->type = CellType::Text;
        c->text = InternCached(in.text);
        return;
      }
      return sheet_.setTextId(row, col, InternCached(in.text));
    case TypedInput::Kind::Boolean:
      return sheet_.setBoolean(row, col, in.boolean);
    case TypedInput::Kind::Error:
      return sheet_.setError(row, col, in.error);
    case TypedInput::Kind::Formula:
      return PutFormula(row, col, in.text);
    case TypedInput::Kind::Number:
      if (Cell* c = CellForValue(row, col)) {
        c->type = CellType::Number;
        c->number = in.number;
      } else {
        sheet_.setNumber(row, col, in.number);
      }
      // A format suggested by the typed text applies only where the cell still has format 0,
      // General. A format already chosen for the cell is kept.
      if (in.numberFormat && NumberFormatOf(row, col) == 0) ApplyNumberFormat(row, col, in.numberFormat);
      return;
  }
}

// Sizes the cache on the first call only: 2048 slots for a block of 4096 cells or more, otherwise
// 64. Both are powers of two, which InternCached needs because it picks a slot by masking the hash
// with size - 1.
void CellWriter::MakeRecentTexts(int64_t cells) {
  constexpr int64_t kLargeBlock = 4096;
  if (recent_.empty()) recent_.resize(cells >= kLargeBlock ? 2048 : 64);
}

// Saves the UTF-8 conversion and the pool lookup for texts that repeat. Each hash leads to exactly
// one slot, so a newer text simply replaces the one there. The hash only narrows the search: the
// characters are compared before the stored id is trusted.
StringId CellWriter::InternCached(std::u16string_view text) {
  MakeRecentTexts(0);
  uint32_t h = 2166136261u;
  for (char16_t u : text) h = (h ^ u) * 16777619u;
  RecentText& slot = recent_[(h ^ (h >> 11)) & (recent_.size() - 1)];
  const bool keepable = text.size() <= kRecentUnits;
  if (keepable && slot.used && slot.hash == h && std::u16string_view(slot.units, slot.length) == text)
    return slot.id;
  AppendUtf8(utf8_, text);
  StringPool& pool = sheet_.workbook().strings();
  const size_t known = pool.size();
  const StringId id = pool.intern(utf8_);
  // An unchanged pool size means the text was already in the pool, and only such texts take a
  // slot. A text new to the workbook is therefore interned on its first use, cached on its second
  // and found here from the third on, while a column of unique texts leaves the cache undisturbed.
  if (keepable && pool.size() == known) {
    slot.hash = h;
    slot.id = id;
    slot.length = uint16_t(text.size());
    slot.used = true;
    std::copy(text.begin(), text.end(), slot.units);
  }
  return id;
}

// Expects a text that begins with "=", which is cut off. Blank or unreadable formulas throw before
// setFormula is reached, so the cell keeps its former content.
void CellWriter::PutFormula(int row, int col, std::u16string_view text) {
  AppendUtf8(utf8_, text.substr(1));
  if (utf8_.find_first_not_of(" \t\r\n") == std::string::npos)
    throw AppError("'" + std::string("=") + utf8_ + "' is no formula");
  switch (notation_) {
    case FormulaNotation::A1:
      formula::Offset(utf8_, 0, 0);  // reads the text: refuses what it cannot read
      formula_ = utf8_;
      break;
    case FormulaNotation::R1C1:
      formula::ToA1(utf8_, row, col, formula_);
      break;
    case FormulaNotation::ValueInput:
      try {
        // R1C1 is tried first, so a text readable in both notations is taken as R1C1. Row and
        // column are needed because relative references count from the cell that holds the
        // formula.
        formula::ToA1(utf8_, row, col, formula_);
      } catch (const formula::FormulaError&) {
        formula::Offset(utf8_, 0, 0);  // not R1C1: A1, or the error of reading it as A1
        formula_ = utf8_;
      }
      break;
  }
  // The formula is stored before AddCell, which receives only the cell's position and not the
  // text.
  sheet_.setFormula(row, col, formula_);
  entry_.formulas.AddCell(sheet_, row, col);
}

// A formatted cell stays as an empty one so that its format survives. An unformatted cell is
// removed altogether, and a missing cell is left uncreated.
void CellWriter::ClearContent(int row, int col) {
  const Cell* c = sheet_.cell(row, col);
  if (!c) return;
  if (c->style)
    sheet_.setEmpty(row, col);
  else
    sheet_.removeCell(row, col);
}

uint32_t CellWriter::NumberFormatOf(int row, int col) const {
  const StyleSheet& styles = sheet_.workbook().styles();
  return styles.cellXf(sheet_.style(row, col)).numFmtId;
}

// Gives the cell a copy of its format that differs only in the number format. `formatted_`
// remembers the result for each pair of old format and number format, so a column of a thousand
// dates in one style adds one format, not a thousand.
void CellWriter::ApplyNumberFormat(int row, int col, uint32_t numFmtId) {
  uint32_t xf = sheet_.style(row, col);
  auto [it, added] = formatted_.try_emplace({xf, numFmtId}, 0);
  if (added) {
    Xf styled = sheet_.workbook().styles().cellXf(xf);
    styled.numFmtId = numFmtId;
    styled.applyNumberFormat = 1;
    it->second = sheet_.workbook().styles().addCellXf(styled);
  }
  sheet_.setStyle(row, col, it->second);
}

// ---------------------------------------------------------------- reading

namespace {

// A formula yields its cached result; nothing is calculated here, and a formula without a cached
// result reads as empty. A number becomes a date variant purely because of the cell's number
// format.
Variant ValueOf(const Worksheet& sheet, const Cell& c) {
  switch (c.type) {
    case CellType::Empty:
      return Variant();
    case CellType::Number:
      if (IsDateFormat(sheet.workbook().styles(), sheet.workbook().styles().cellXf(c.style).numFmtId))
        return Variant::Date(c.number);
      return Variant(c.number);
    case CellType::Text:
      return Variant(String::FromUtf8(sheet.text(c)));
    case CellType::Boolean:
      return Variant(c.boolean());
    case CellType::Error:
      return ErrorVariant(c.error());
    case CellType::Formula: {
      const CachedValue& v = sheet.formula(c).cached;
      switch (v.type) {
        case CachedValue::Type::None:
          return Variant();
        case CachedValue::Type::Number:
          if (IsDateFormat(sheet.workbook().styles(), sheet.workbook().styles().cellXf(c.style).numFmtId))
            return Variant::Date(v.number);
          return Variant(v.number);
        case CachedValue::Type::Text:
          return Variant(String::FromUtf8(v.text));
        case CachedValue::Type::Boolean:
          return Variant(v.boolean);
        case CachedValue::Type::Error:
          return ErrorVariant(v.error);
      }
    }
  }
  return Variant();
}

// Gives the content as text to be typed in, not the displayed result: a formula comes back with
// its "=" in the notation `kind` asks for. Its row is passed in because a cell knows only its
// column.
String InputTextOf(const Worksheet& sheet, const Cell& c, int row, ReadKind kind,
                   const TypedInputReader& reader) {
  switch (c.type) {
    case CellType::Empty:
      return String::EmptyString();
    case CellType::Number: {
      bool date = IsDateFormat(sheet.workbook().styles(), sheet.workbook().styles().cellXf(c.style).numFmtId);
      return String(reader.NumberText(c.number, date));
    }
    case CellType::Text: {
      std::u16string t = automation::Utf8ToUtf16(sheet.text(c));
      return String(reader.TextForText(t));
    }
    case CellType::Boolean:
      return String(c.boolean() ? u"TRUE" : u"FALSE");
    case CellType::Error:
      return String::FromUtf8(errorText(c.error()));
    case CellType::Formula: {
      const std::string& a1 = sheet.formula(c).text;
      if (kind == ReadKind::Formula) return String::FromUtf8("=" + a1);
      try {
        return String::FromUtf8("=" + formula::ToR1C1(a1, row, c.col));
      } catch (const formula::FormulaError& e) {
        throw AppError("the formula of " + formatCellRef({row, c.col}) + " (=" + a1 +
                       ") cannot be written in R1C1 notation: " + e.what());
      }
    }
  }
  return String::EmptyString();
}

}  // namespace

// A single cell comes back as a plain value, a larger block as a two-dimensional array with both
// lower bounds at 1. The locale matters only for FormulaR1C1Local; the other kinds read with the
// fixed one.
Variant ReadBlock(const Worksheet& sheet, const RangeRef& cells, ReadKind kind,
                  const automation::Locale& locale) {
  CheckSize(cells, "read");
  TypedInputReader reader(kind == ReadKind::FormulaR1C1Local ? locale : InvariantLocale());
  auto one = [&](const Cell* c, int row) -> Variant {
    if (kind == ReadKind::Value) return c ? ValueOf(sheet, *c) : Variant();
    return c ? Variant(InputTextOf(sheet, *c, row, kind, reader)) : Variant(String::EmptyString());
  };
  if (CellCount(cells) == 1) return one(sheet.cell(cells.first.row, cells.first.col), cells.first.row);
  const uint32_t rows = uint32_t(cells.rowCount()), cols = uint32_t(cells.colCount());
  SafeArray a(VarType::Variant, {{1, rows}, {1, cols}});
  Variant* data = a.Data<Variant>();
  // Cells that do not exist are not visited by the loop below, so their elements need their final
  // value now. For ReadKind::Value the array's default, an empty variant, is already right.
  if (kind != ReadKind::Value) {
    const Variant empty(String::EmptyString());  // one buffer, shared by every empty cell
    for (size_t i = 0; i < a.ElementCount(); ++i) data[i] = empty;
  }
  // Stops at the sheet's last row, because the loop dereferences sheet.row(r) unchecked. The
  // elements for rows further down keep their prefilled value.
  int last = std::min(cells.last.row, sheet.lastRow());
  for (int r = cells.first.row; r <= last; ++r) {
    const auto& rowCells = sheet.row(r)->cells;
    // Starts at the first cell in or after the block's first column. The element index is
    // column-major: reading B2:C4, cell C3 lands at (3 - 2) + 3 * (3 - 2) = 4.
    auto it = std::lower_bound(rowCells.begin(), rowCells.end(), cells.first.col,
                               [](const Cell& c, int v) { return c.col < v; });
    for (; it != rowCells.end() && it->col <= cells.last.col; ++it)
      data[size_t(r - cells.first.row) + size_t(rows) * size_t(it->col - cells.first.col)] = one(&*it, r);
  }
  return Variant(std::move(a));
}

// ---------------------------------------------------------------- End, outline

int EndUp(const Worksheet& sheet, int row, int col) {
  // A formula counts as filled whatever its result, even an empty text; a cell that has only a
  // format does not.
  auto filled = [&](int r) {
    const Cell* c = sheet.cell(r, col);
    return c && c->type != CellType::Empty;
  };
  if (row <= 1) return 1;
  // Inside a filled run the answer is the run's top. With rows 3 to 7 filled and a start at 7, the
  // climb goes from 6 to 3.
  if (filled(row) && filled(row - 1)) {
    int r = row - 1;
    while (r > 1 && filled(r - 1)) --r;
    return r;
  }
  int r = sheet.lastValueRowInColumn(col, row);
  return r >= 1 ? r : 1;
}

namespace {

int LevelOf(const Worksheet& sheet, int row) {
  const Row* r = sheet.row(row);
  return r ? r->outlineLevel : 0;
}

}  // namespace

// The detail of a row is the unbroken run of deeper rows next to it: above it when summaries stand
// below, else beneath it. With summaries below, rows 2 to 4 at level 1 and row 5 at level 0, row 5
// yields {2, 4}. A row of equal or lower level ends the run, and nullopt means there is no detail.
std::optional<std::pair<int, int>> DetailRows(const Worksheet& sheet, int row) {
  const int level = LevelOf(sheet, row);
  const bool below = sheet.outline().summaryBelow;
  int first = row, last = row;
  if (below) {
    while (first > 1 && LevelOf(sheet, first - 1) > level) --first;
    if (first == row) return std::nullopt;
    return std::make_pair(first, row - 1);
  }
  while (last < sheet.lastRow() && LevelOf(sheet, last + 1) > level) ++last;
  if (last == row) return std::nullopt;
  return std::make_pair(row + 1, last);
}

// Judges by the detail row nearest the summary row alone. A row without detail reports true.
bool RowShowsDetail(const Worksheet& sheet, int row) {
  auto detail = DetailRows(sheet, row);
  if (!detail) return true;
  int next = sheet.outline().summaryBelow ? row - 1 : row + 1;
  const Row* r = sheet.row(next);
  return !(r && r->hidden);
}

void SetRowShowsDetail(Worksheet& sheet, int row, bool show) {
  auto detail = DetailRows(sheet, row);
  if (!detail) return;
  // Hiding leaves the collapsed flags of inner summary rows alone; the second pass below needs
  // them to restore the nested state when the group is shown again.
  for (int r = detail->first; r <= detail->second; ++r) sheet.editRow(r).hidden = !show;
  sheet.editRow(row).collapsed = !show;
  if (!show) return;
  // The first loop has unhidden the whole run, including groups that were closed within it. This
  // pass hides the detail of each inner row still marked collapsed, so it must run after that
  // loop.
  for (int r = detail->first; r <= detail->second; ++r) {
    const Row* inner = sheet.row(r);
    if (!inner || !inner->collapsed) continue;
    if (auto d = DetailRows(sheet, r))
      for (int k = d->first; k <= d->second; ++k) sheet.editRow(k).hidden = true;
  }
}

// ---------------------------------------------------------------- insert, copy, fill

namespace {

/// The last row at or below `row` holding a value, a formula or part of a merged range; 0 when
/// there is none.
int LastContentRow(const Worksheet& sheet, int row) {
  int last = 0;
  // Climbs from the bottom and ends at the first row with content, so the cost is mostly that of
  // trailing format-only rows. Those do not count, and formats near the end of the sheet do not
  // block an insertion.
  for (int r = std::min(sheet.lastRow(), kMaxRows); r >= row && last == 0; --r)
    for (const Cell& c : sheet.row(r)->cells)
      if (c.type != CellType::Empty) last = r;
  for (const RangeRef& m : sheet.mergedRanges())
    if (m.last.row >= row) last = std::max(last, m.last.row);
  return last;
}

/// Inserting never pushes content off the sheet: it fails instead, naming the rows needed.
void CheckRowsFit(const Worksheet& sheet, int row, int count) {
  // Only content from `row` down moves. If it ends 5 rows short of kMaxRows, inserting 5 rows
  // passes and inserting 6 throws. The sum is 64-bit so that a huge count cannot overflow.
  int last = LastContentRow(sheet, row);
  if (last == 0 || int64_t(last) + count <= kMaxRows) return;
  throw AppError("the sheet is full: inserting " + std::to_string(count) + " rows at row " +
                 std::to_string(row) + " needs " + std::to_string(int64_t(last) + count) +
                 " rows, and a sheet has " + std::to_string(kMaxRows));
}

}  // namespace

void InsertRows(BookEntry& entry, Worksheet& sheet, int row, int count) {
  if (count < 1) return;
  if (row < 1 || row > kMaxRows) throw AppError("there is no row " + std::to_string(row));
  CheckRowsFit(sheet, row, count);
  // Both checks stand before this call, so a refused insertion changes nothing. The code after it
  // only formats the new rows after the row above them, and row 1 has no such row.
  entry.formulas.InsertRows(sheet, row, count);
  if (row == 1) return;
  const Row* above = sheet.row(row - 1);
  if (!above) return;
  Row pattern = *above;  // copied: editing the rows below may move the vector
  // Cell formats are copied into at most kMaxCellsPerCall cells: inserting most of a sheet
  // below a formatted row takes the row format only.
  const bool cellStyles = int64_t(count) * int64_t(pattern.cells.size()) <= kMaxCellsPerCall;
  for (int r = row; r < row + count && r <= kMaxRows; ++r) {
    Row& target = sheet.editRow(r);
    // Format, outline level and height are taken over. The hidden and collapsed flags are not
    // copied from the row above.
    target.style = pattern.style;
    target.customFormat = pattern.customFormat;
    target.outlineLevel = pattern.outlineLevel;
    target.hasHeight = pattern.hasHeight;
    target.height = pattern.height;
    target.customHeight = pattern.customHeight;
    if (!cellStyles) continue;
    for (const Cell& c : pattern.cells)
      if (c.style) sheet.setStyle(r, c.col, c.style);
  }
}

void CopyBlock(const Worksheet& source, const RangeRef& from, BookEntry& destEntry, Worksheet& dest,
               CellRef to) {
  CopyOptions options;
  // Row properties go along only when the block spans the full width of the sheet, and column
  // widths only when it spans the full height; a partial block leaves the target's sizes alone.
  options.rowProperties = from.first.col == 1 && from.last.col == kMaxColumns;
  options.columnWidths = from.first.row == 1 && from.last.row == kMaxRows;
  options.translateFormula = [](std::string_view a1, int dRow, int dCol) {
    return formula::Offset(a1, dRow, dCol);
  };
  Workbook& book = dest.workbook();
  book.copyCells(source, from, dest, to, options);
  copyComments(source, from, dest, to);  // a paste carries notes and rules with the cells
  copyRules(source, from, dest, to);
  const RangeRef target{to, {to.row + from.rowCount() - 1, to.col + from.colCount() - 1}};
  // The copied formulas are registered from the destination as it stands after the copy, so this
  // pass must come last. It covers only the target's columns and stops at the sheet's last row.
  int last = std::min(target.last.row, dest.lastRow());
  for (int r = target.first.row; r <= last; ++r)
    for (const Cell& c : dest.row(r)->cells)
      if (c.type == CellType::Formula && c.col >= target.first.col && c.col <= target.last.col)
        destEntry.formulas.AddCell(dest, r, c.col);
}

namespace {

/// Row `r`'s formats for columns first..last when the row has no cell there nor after (rows
/// below the used ones): the styled cells appended in one go, as setStyle would have made
/// them one by one. False, and nothing done, when the row has such cells.
template <class StyleOf>
bool AppendFormats(Worksheet& sheet, int r, int first, int last, StyleOf styleOf) {
  const Row* existing = sheet.row(r);
  // Cells are in column order, so looking at the last one is enough to know that nothing stands at
  // or after `first`.
  if (existing && !existing->cells.empty() && existing->cells.back().col >= first) return false;
  size_t styled = 0;
  for (int c = first; c <= last; ++c) styled += styleOf(c) != 0;
  // Leaves before editRow, so a row that would receive no format is not touched. An empty span,
  // with first greater than last, also ends here.
  if (styled == 0) return true;
  std::vector<Cell>& cells = sheet.editRow(r).cells;
  cells.reserve(cells.size() + styled);
  for (int c = first; c <= last; ++c) {
    if (uint32_t style = styleOf(c)) {
      Cell& cell = cells.emplace_back();
      cell.col = uint16_t(c);
      cell.style = style;
    }
  }
  return true;
}

}  // namespace

// Repeats the source's formats, conditional or other rules and merged ranges across the
// destination. The destination must start at the source's top-left cell and may grow in one
// direction only.
void FillFormats(Worksheet& sheet, const RangeRef& source, const RangeRef& destination) {
  if (!destination.contains(source) || destination.first != source.first ||
      (destination.rowCount() != source.rowCount() && destination.colCount() != source.colCount()))
    throw AppError("the destination of AutoFill must extend the source down or to the right");
  CheckSize(destination, "fill");
  const int rows = source.rowCount(), cols = source.colCount();
  // The source's styles are read before anything is written, as a grid stored row by row.
  std::vector<uint32_t> styles(size_t(rows) * size_t(cols));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      styles[size_t(i) * cols + j] = sheet.style(source.first.row + i, source.first.col + j);
  std::vector<RangeRef> merges;
  for (const auto& m : sheet.mergedRanges())
    if (source.contains(m)) merges.push_back(m);
  for (int r = destination.first.row; r <= destination.last.row; ++r) {
    // The source shares the destination's top-left cell: in its rows the filled columns
    // start after it, below it at the destination's first column.
    const bool sourceRow = r <= source.last.row;
    const int firstCol = sourceRow ? source.last.col + 1 : destination.first.col;
    // The remainder repeats the source. For source A1:A2 and destination A1:A6, row 5 gives (5 -
    // 1) % 2 = 0 and so takes the format of A1.
    const uint32_t* rowStyles = &styles[size_t((r - source.first.row) % rows) * cols];
    auto styleOf = [&](int c) { return rowStyles[size_t((c - source.first.col) % cols)]; };
    if (AppendFormats(sheet, r, firstCol, destination.last.col, styleOf)) continue;
    for (int c = firstCol; c <= destination.last.col; ++c) {
      uint32_t style = styleOf(c);
      const Cell* existing = sheet.cell(r, c);
      // A style of 0 is still written to an existing cell, to remove its old format, but does not
      // create a missing one.
      if (style || existing) sheet.setStyle(r, c, style);
    }
  }
  fillRules(sheet, source, destination);
  if (merges.empty()) return;
  // The repeated merged ranges replace those of the filled part, in one pass over the list.
  std::vector<RangeRef>& list = sheet.editMergedRanges();
  std::erase_if(list, [&](const RangeRef& m) { return destination.intersects(m) && !source.intersects(m); });
  // Merged ranges are repeated only where a whole copy of the source fits. With 2 source rows and
  // 5 destination rows, the step at 2 fits and the one at 4 does not. Only one of these two loops
  // can do anything, since the destination grows in one direction.
  for (int dr = rows; dr + rows <= destination.rowCount(); dr += rows)
    for (const auto& m : merges)
      list.push_back({{m.first.row + dr, m.first.col}, {m.last.row + dr, m.last.col}});
  for (int dc = cols; dc + cols <= destination.colCount(); dc += cols)
    for (const auto& m : merges)
      list.push_back({{m.first.row, m.first.col + dc}, {m.last.row, m.last.col + dc}});
}

// ---------------------------------------------------------------- fonts and heights

namespace {

// A missing name or a size of 0 leaves the measuring font's own default in place.
text::Font MeasuredFont(const Font& f) {
  text::Font measured;
  if (!f.name.empty()) measured.name = f.name;
  if (f.size > 0) measured.sizePt = f.size;
  measured.bold = f.bold;
  measured.italic = f.italic;
  return measured;
}

// The text serves only to measure height, so "0" stands for whatever takes a single line. A
// formula counts with its cached text when it has one.
std::string DisplayText(const Worksheet& sheet, const Cell& c) {
  switch (c.type) {
    case CellType::Text:
      return std::string(sheet.text(c));
    case CellType::Formula: {
      const CachedValue& v = sheet.formula(c).cached;
      return v.type == CachedValue::Type::Text ? v.text : "0";
    }
    case CellType::Empty:
      return {};
    default:
      return "0";  // numbers, Booleans and errors take one line
  }
}

}  // namespace

void AutoFitRows(Worksheet& sheet, int first, int last, text::TextMeasurer& measurer) {
  const StyleSheet& styles = sheet.workbook().styles();
  const text::Font defaultFont = MeasuredFont(styles.fontOfXf(0));
  const double digit = measurer.MaxDigitWidthPx(defaultFont.name, defaultFont.sizePt);
  // Keeps a request for the whole sheet from running past the last used row, while still handling
  // at least the row `first`.
  last = std::min(last, std::max(sheet.lastRow(), first));
  std::set<std::pair<int, int>> merged;  // cells of merged ranges: they do not fit their rows
  for (const auto& m : sheet.mergedRanges())
    if (m.last.row >= first && m.first.row <= last && CellCount(m) <= 4096)
      for (int r = m.first.row; r <= m.last.row; ++r)
        for (int c = m.first.col; c <= m.last.col; ++c) merged.emplace(r, c);
  std::vector<std::string> texts;
  std::vector<text::CellText> cells;
  for (int r = first; r <= last; ++r) {
    texts.clear();
    cells.clear();
    if (const Row* row = sheet.row(r)) {
      texts.reserve(row->cells.size());
      for (const Cell& c : row->cells) {
        if (!merged.empty() && merged.count({r, c.col})) continue;
        const Xf& xf = styles.cellXf(c.style);
        texts.push_back(DisplayText(sheet, c));
        text::CellText cell;
        cell.font = MeasuredFont(styles.font(xf.fontId));
        cell.wrap = xf.wrapText();
        cell.columnWidthPx = text::ColumnWidthPx(sheet.columnWidth(c.col), digit);
        cells.push_back(cell);
      }
      // Assigned once `texts` is complete, since adding to a vector can move its strings and would
      // upset a cell that merely refers to its text.
      for (size_t i = 0; i < cells.size(); ++i) cells[i].text = texts[i];
    }
    double height = measurer.RowHeightPt(cells, defaultFont);
    const Row* row = sheet.row(r);
    // A row already at this automatic height is left untouched. One with a custom height is not
    // skipped, so it returns to the automatic height.
    if (row && row->hasHeight && !row->customHeight && row->height == height) continue;
    // A row that does not exist and would get the default height is not created.
    if (!row && height == sheet.format().defaultRowHeight) continue;
    sheet.setRowHeight(r, height, false);
  }
}

void SetFontSize(Worksheet& sheet, const RangeRef& cells, double size) {
  // Written as a negated range test so that NaN, which fails each comparison, is refused too.
  if (!(size >= 1 && size <= 409)) throw AppError("a font size is from 1 to 409 points");
  StyleSheet& styles = sheet.workbook().styles();
  std::map<uint32_t, uint32_t> resized;
  // Changes the size and keeps the rest of the font and format. Each distinct format is converted
  // once and remembered, so cells that shared a format before share one afterwards.
  auto restyle = [&](uint32_t xf) {
    auto [it, added] = resized.try_emplace(xf, 0);
    if (added) {
      Font f = styles.fontOfXf(xf);
      f.size = size;
      it->second = styles.withFont(xf, f);
    }
    return it->second;
  };
  const bool wholeRows = cells.first.col == 1 && cells.last.col == kMaxColumns;
  const bool wholeColumns = cells.first.row == 1 && cells.last.row == kMaxRows;
  // Whole rows or columns are exempt from the limit, because cells missing from them are not
  // created one by one.
  if (!wholeRows && !wholeColumns) CheckSize(cells, "format");
  // Existing cells of the block.
  int last = std::min(cells.last.row, sheet.lastRow());
  for (int r = cells.first.row; r <= last; ++r) {
    std::vector<int> cols;
    // The columns are gathered first because setStyle edits the row whose cells are being walked.
    for (const Cell& c : sheet.row(r)->cells)
      if (c.col >= cells.first.col && c.col <= cells.last.col) cols.push_back(c.col);
    for (int c : cols) sheet.setStyle(r, c, restyle(sheet.cell(r, c)->style));
    if (wholeRows) {
      Row& row = sheet.editRow(r);
      row.style = restyle(row.customFormat ? row.style : 0);
      row.customFormat = true;
    }
  }
  if (wholeColumns) {
    // Column formats cover the cells that do not exist yet.
    std::vector<ColumnInfo> out;
    // `next` is the first column of the block not yet covered, which relies on the column entries
    // coming in ascending order. For block columns 2 to 6 and one entry 4 to 5, the result is a
    // new entry 2 to 3, the entry 4 to 5 restyled, and a new entry 6 to 6.
    int next = cells.first.col;
    for (ColumnInfo ci : sheet.columns()) {
      if (ci.max < cells.first.col || ci.min > cells.last.col) {
        out.push_back(ci);
        continue;
      }
      if (ci.min > next) {
        ColumnInfo gap;
        gap.min = next, gap.max = ci.min - 1, gap.style = restyle(0);
        out.push_back(gap);
      }
      ci.style = restyle(ci.style);
      out.push_back(ci);
      next = ci.max + 1;
    }
    if (next <= cells.last.col) {
      ColumnInfo gap;
      gap.min = next, gap.max = cells.last.col, gap.style = restyle(0);
      out.push_back(gap);
    }
    // The closing gap is appended after entries that lie to the right of the block, so the order
    // has to be restored before the list replaces the sheet's.
    std::sort(out.begin(), out.end(), [](const ColumnInfo& a, const ColumnInfo& b) { return a.min < b.min; });
    sheet.editColumns() = std::move(out);
  } else if (!wholeRows) {
    // The first pass reached existing cells only. Here the missing ones are created, each starting
    // from the style the sheet reports for its position.
    for (int r = cells.first.row; r <= cells.last.row; ++r)
      for (int c = cells.first.col; c <= cells.last.col; ++c)
        if (!sheet.cell(r, c)) sheet.setStyle(r, c, restyle(sheet.style(r, c)));
  }
}

}  // namespace spreadsheet::app
