// The Range object and its Font. A Range names a block of cells of one sheet; the Rows view
// of a range (Range.Rows, Sheet.Rows) names the same block but counts and fits rows.
#include <cmath>

#include "automation/locale.h"
#include "spreadsheet/app/failure.h"
#include "spreadsheet/app/objects.h"
#include "spreadsheet/app/range_ops.h"

namespace spreadsheet::app {

using automation::E_POINTER;
using automation::VarType;

namespace {

// Turns property reads and writes on a block of cells into operations on the worksheet and its
// style tables. Apart from get_Application, getters go through Read, which refuses a null out
// pointer and assigns the result only if the body returns without throwing; setters and actions
// use Guarded directly. Bodies reach the sheet through Ws(), which checks the application and the
// sheet on use. Contents take the common paths ReadAs and WriteAs, while formatting gives cells
// new style indexes. Ranges derived from a range are new objects with the same sheet reference and
// other coordinates.
template <class T, class F>
HRESULT Read(const char* member, T* out, F&& read) {
  if (!out) return E_POINTER;
  return Guarded(member, [&] { *out = read(); });
}

// True when the block spans all columns, whatever its rows; a block covering the entire sheet
// satisfies both this test and WholeColumns.
bool WholeRows(const RangeRef& r) { return r.first.col == 1 && r.last.col == kMaxColumns; }
bool WholeColumns(const RangeRef& r) { return r.first.row == 1 && r.last.row == kMaxRows; }

// Accepts 2.0 but not 2.5. NaN fails the floor comparison and infinity fails the limit of 1e8,
// which also keeps the callers' additions within int. Zero and negative numbers pass, so callers
// must check the resulting position themselves.
int Position(const Variant& v, const char* what) {
  double d = 0;
  if (automation::Failed(automation::ToDouble(v, &d)) || d != std::floor(d) || std::fabs(d) > 1e8)
    throw AppError(std::string("the ") + what + " must be a whole number", automation::DISP_E_TYPEMISMATCH);
  return int(d);
}

// One value for all rows of the block, or Null when they differ.
template <class F>
Variant CommonOverRows(const RangeRef& r, F&& valueOfRow) {
  Variant first = valueOfRow(r.first.row);
  for (int row = r.first.row + 1; row <= r.last.row; ++row) {
    Variant v = valueOfRow(row);
    // Comparing as numbers lets the same loop serve flags, levels and heights. The value returned
    // keeps the type that valueOfRow gave for the first row.
    double a = 0, b = 0;
    automation::ToDouble(first, &a);
    automation::ToDouble(v, &b);
    if (a != b) return Variant::Null();
  }
  return first;
}

void CheckRows(const RangeRef& r) {
  if (r.rowCount() > kMaxRows) throw AppError("too many rows");
}

// Holds coordinates and a sheet reference but no cell contents, so two ranges over the same cells
// see each other's changes. Nothing here changes the members after construction; another block
// means another object.
class RangeObject final : public Object<RangeObject, DispatchImpl<IRange, &RangeInfo>>, AppChild {
 public:
  RangeObject(ComPtr<ApplicationObject> app, SheetRef sheet, const RangeRef& cells, bool rowsView)
      : AppChild(std::move(app)), sheet_(std::move(sheet)), cells_(cells), rowsView_(rowsView) {}

  const SheetRef& Sheet() const { return sheet_; }
  const RangeRef& Cells() const { return cells_; }

  HRESULT get_Value(Variant* out) override { return ReadAs("Range.Value", ReadKind::Value, out); }
  HRESULT put_Value(const Variant& v) override {
    return WriteAs("Range.Value", FormulaNotation::ValueInput, v);
  }
  HRESULT get_Formula(Variant* out) override { return ReadAs("Range.Formula", ReadKind::Formula, out); }
  HRESULT put_Formula(const Variant& v) override { return WriteAs("Range.Formula", FormulaNotation::A1, v); }
  HRESULT get_FormulaR1C1(Variant* out) override {
    return ReadAs("Range.FormulaR1C1", ReadKind::FormulaR1C1, out);
  }
  HRESULT put_FormulaR1C1(const Variant& v) override {
    return WriteAs("Range.FormulaR1C1", FormulaNotation::R1C1, v);
  }
  HRESULT get_FormulaR1C1Local(Variant* out) override {
    return ReadAs("Range.FormulaR1C1Local", ReadKind::FormulaR1C1Local, out);
  }
  HRESULT put_FormulaR1C1Local(const Variant& v) override {
    return WriteAs("Range.FormulaR1C1Local", FormulaNotation::R1C1, v);
  }
  HRESULT get_NumberFormat(Variant* out) override {
    return Read("Range.NumberFormat", out, [&]() -> Variant {
      const Worksheet& s = Ws();
      const StyleSheet& styles = s.workbook().styles();
      auto code = [&](int r, int c) {
        // Format id 0 is answered as "General" directly, without a lookup in the style tables;
        // put_NumberFormat maps the same name back to 0.
        uint32_t id = styles.cellXf(s.style(r, c)).numFmtId;
        return id == 0 ? std::string("General") : styles.numberFormatCode(id);
      };
      std::string first = code(cells_.first.row, cells_.first.col);
      // Cells are compared only up to 65,536 of them, for example 256 by 256. A larger block
      // reports the format of its first cell without looking at the others.
      if (int64_t(cells_.rowCount()) * cells_.colCount() <= 65536)
        for (int r = cells_.first.row; r <= cells_.last.row; ++r)
          for (int c = cells_.first.col; c <= cells_.last.col; ++c)
            if (code(r, c) != first) return Variant::Null();
      return Variant(String::FromUtf8(first));
    });
  }
  HRESULT put_NumberFormat(const String& v) override {
    return Guarded("Range.NumberFormat", [&] {
      Worksheet& s = Ws();
      // The product is taken in 64 bits because the row and column counts of a large block can
      // overflow int when multiplied.
      if (int64_t(cells_.rowCount()) * cells_.colCount() > kMaxCellsPerCall)
        throw AppError("the range is too large to format at once");
      StyleSheet& styles = s.workbook().styles();
      std::string code = v.ToUtf8();
      uint32_t id = code == "General" ? 0 : styles.numberFormatId(code);
      // Maps each old style index to its replacement. A block of 1,000 cells that uses two styles
      // adds two new ones, and each cell keeps its other formatting because the new style starts
      // as a copy of its old one.
      std::map<uint32_t, uint32_t> done;
      for (int r = cells_.first.row; r <= cells_.last.row; ++r)
        for (int c = cells_.first.col; c <= cells_.last.col; ++c) {
          uint32_t xf = s.style(r, c);
          auto [it, added] = done.try_emplace(xf, 0);
          if (added) {
            Xf x = styles.cellXf(xf);
            x.numFmtId = id;
            x.applyNumberFormat = 1;
            it->second = styles.addCellXf(x);
          }
          s.setStyle(r, c, it->second);
        }
    });
  }
  HRESULT get_Address(String* out) override {
    return Read("Range.Address", out, [&] {
      // Called only for its checks: the address needs just the stored coordinates, but a range
      // whose sheet is gone must fail rather than answer. The same bare call serves this purpose
      // in other members.
      Ws();
      auto abs = [](CellRef c) { return "$" + columnLetters(c.col) + "$" + std::to_string(c.row); };
      std::string text = abs(cells_.first);
      // B2 to D5 gives "$B$2:$D$5"; a single cell gives only "$B$2".
      if (cells_.first != cells_.last) text += ":" + abs(cells_.last);
      return String::FromUtf8(text);
    });
  }
  HRESULT get_Row(int32_t* out) override {
    return Read("Range.Row", out, [&] {
      Ws();
      return int32_t(cells_.first.row);
    });
  }
  HRESULT get_Column(int32_t* out) override {
    return Read("Range.Column", out, [&] {
      Ws();
      return int32_t(cells_.first.col);
    });
  }
  HRESULT get_Count(int32_t* out) override {
    return Read("Range.Count", out, [&] {
      Ws();
      // For A1:C10 this is 30, but 10 for its Rows view. The count is kept in 64 bits so that one
      // too large for the result is reported and not wrapped.
      int64_t n = rowsView_ ? cells_.rowCount() : int64_t(cells_.rowCount()) * cells_.colCount();
      if (n > INT32_MAX)
        throw AppError("the range has more cells than Count can tell (" + std::to_string(n) + ")");
      return int32_t(n);
    });
  }
  HRESULT get_Rows(const Variant& index, IDispatch** out) override {
    return Read("Range.Rows", out, [&] {
      Ws();
      if (index.IsMissing()) return NewView(cells_, true);
      int i = Position(index, "row");
      // The index counts from 1 within the range: for A5:C7, Rows(2) is row 5 + 2 - 1 = 6. The
      // upper limit is the sheet's, not the range's, so Rows(10) gives row 14.
      int row = cells_.first.row + i - 1;
      if (i < 1 || row > kMaxRows) throw AppError("the range has no row " + std::to_string(i));
      return NewView({{row, cells_.first.col}, {row, cells_.last.col}}, false);
    });
  }
  HRESULT get_Cells(const Variant& row, const Variant& column, IDispatch** out) override {
    return Read("Range.Cells", out, [&] {
      Ws();
      if (row.IsMissing() && column.IsMissing()) return NewView(cells_, false);
      if (row.IsMissing() || column.IsMissing()) throw AppError("Cells of a range needs a row and a column");
      // Positions are relative to the top left cell and may leave the block in either direction.
      // In a range starting at row 5, position 0 means row 4; only leaving the sheet is an error.
      int r = cells_.first.row + Position(row, "row") - 1;
      int c = cells_.first.col + Position(column, "column") - 1;
      if (r < 1 || r > kMaxRows || c < 1 || c > kMaxColumns)
        throw AppError("the cell lies outside the sheet");
      return NewView(RangeRef::cell(r, c), false);
    });
  }
  HRESULT get_EntireRow(IDispatch** out) override {
    return Read("Range.EntireRow", out, [&] {
      Ws();
      // Keeps the rows and widens the block to full rows, the shape that Insert demands.
      return NewView(RangeRef::rows(cells_.first.row, cells_.last.row), false);
    });
  }
  HRESULT Clear() override {
    return Guarded("Range.Clear", [&] { Ws().clearRange(cells_, Worksheet::Clear::All); });
  }
  HRESULT ClearContents() override {
    return Guarded("Range.ClearContents", [&] { Ws().clearRange(cells_, Worksheet::Clear::Contents); });
  }
  HRESULT Select() override {
    return Guarded("Range.Select", [&] {
      Worksheet& s = Ws();
      if (s.state() != SheetState::Visible) throw AppError("cells of a hidden sheet cannot be selected");
      // The index can be dereferenced because Ws() has just confirmed that the sheet belongs to
      // its workbook. The sheet is made active and given its selection before the workbook itself
      // is activated.
      s.workbook().setActiveSheet(*s.workbook().indexOf(s));
      s.select(cells_, cells_.first);
      State().Activate(sheet_.Entry());
    });
  }
  HRESULT Copy(const Variant& destination) override {
    return Guarded("Range.Copy", [&] {
      const Worksheet& source = Ws();
      const Variant& d = destination.Resolved();
      SheetRef target;
      RangeRef to;
      // The type test must come before ObjectValue, and RangeOf then accepts only ranges of this
      // application. It fills target and to, which are used only when it succeeds.
      if (destination.IsMissing() || d.Type() != VarType::Object || !RangeOf(d.ObjectValue(), &target, &to))
        throw AppError("Copy needs a destination range (there is no clipboard)");
      // Only the top left cell of the destination matters; the size comes from the source. Copying
      // A1:B2 to a destination of D4:Z9 passes just D4.
      CopyBlock(source, cells_, target.Entry(), target.Get(), to.first);
    });
  }
  HRESULT get_End(int32_t direction, IDispatch** out) override {
    return Read("Range.End", out, [&] {
      const Worksheet& s = Ws();
      if (direction != xlUp && direction != xlUpAlternative)
        throw AppError("End supports the direction up (" + std::to_string(xlUp) + ") only, not " +
                       std::to_string(direction));
      // The search starts from the top left cell of the range, whatever its size, and the result
      // is a single cell in the same column.
      int row = EndUp(s, cells_.first.row, cells_.first.col);
      return NewView(RangeRef::cell(row, cells_.first.col), false);
    });
  }
  HRESULT Insert(const Variant& shift, const Variant& copyOrigin) override {
    (void)copyOrigin;
    return Guarded("Range.Insert", [&] {
      Worksheet& s = Ws();
      if (!WholeRows(cells_)) throw AppError("only entire rows can be inserted (use EntireRow.Insert)");
      if (!shift.IsMissing()) {
        int32_t v = 0;
        automation::ToInt32(shift, &v);
        if (v != -4121) throw AppError("entire rows are inserted by moving the cells down");
      }
      // Inserts as many rows as the range has, at its first row: a range over rows 5 to 7 inserts
      // three rows at row 5. The copyOrigin argument has no influence.
      InsertRows(sheet_.Entry(), s, cells_.first.row, cells_.rowCount());
    });
  }
  HRESULT AutoFit() override {
    return Guarded("Range.AutoFit", [&] {
      Worksheet& s = Ws();
      // Only a plain range of whole columns is refused. The entire sheet and a Rows view pass,
      // since for them fitting rows is a sensible reading of the call.
      if (WholeColumns(cells_) && !WholeRows(cells_) && !rowsView_)
        throw AppError("fitting column widths is not supported; fit the rows (Rows.AutoFit)");
      AutoFitRows(s, cells_.first.row, cells_.last.row, State().Measurer());
    });
  }
  HRESULT AutoFill(IDispatch* destination, const Variant& type) override {
    return Guarded("Range.AutoFill", [&] {
      Worksheet& s = Ws();
      SheetRef target;
      RangeRef to;
      // Comparing the sheet pointers is enough to tell whether both ranges lie on one sheet, as
      // each Worksheet is a distinct object.
      if (!RangeOf(destination, &target, &to) || target.sheet != sheet_.sheet)
        throw AppError("the destination must be a range of the same sheet");
      int32_t kind = xlFillDefault;
      if (!type.IsMissing()) automation::ToInt32(type, &kind);
      if (kind == xlFillFormats) return FillFormats(s, cells_, to);
      if (kind == xlFillCopy || kind == xlFillDefault) {
        FillFormats(s, cells_, to);  // checks the shape first
        // Repeats the source as tiles after itself. Filling A1:A3 to A1:A9 copies to rows 4 and 7;
        // the column loop does not run then, because it starts at column 2 and the destination
        // ends at column 1.
        for (int r = cells_.first.row + cells_.rowCount(); r <= to.last.row; r += cells_.rowCount())
          CopyBlock(s, cells_, sheet_.Entry(), s, {r, cells_.first.col});
        for (int c = cells_.first.col + cells_.colCount(); c <= to.last.col; c += cells_.colCount())
          CopyBlock(s, cells_, sheet_.Entry(), s, {cells_.first.row, c});
        return;
      }
      throw AppError("AutoFill supports xlFillFormats (3) and xlFillCopy (1), not " + std::to_string(kind));
    });
  }
  HRESULT get_ShowDetail(Variant* out) override {
    // Only the first row of the range is asked, while the setter applies its value to each row.
    return Read("Range.ShowDetail", out, [&] { return Variant(RowShowsDetail(Ws(), cells_.first.row)); });
  }
  HRESULT put_ShowDetail(const Variant& v) override {
    return Guarded("Range.ShowDetail", [&] {
      Worksheet& s = Ws();
      bool show = false;
      if (automation::Failed(automation::ToBool(v, &show))) throw AppError("expected True or False");
      CheckRows(cells_);
      for (int r = cells_.first.row; r <= cells_.last.row; ++r) SetRowShowsDetail(s, r, show);
    });
  }
  HRESULT get_Hidden(Variant* out) override {
    return Read("Range.Hidden", out, [&] {
      const Worksheet& s = Ws();
      return CommonOverRows(cells_, [&](int r) {
        const Row* row = s.row(r);
        return Variant(row && row->hidden);
      });
    });
  }
  HRESULT put_Hidden(bool v) override {
    return Guarded("Range.Hidden", [&] {
      Worksheet& s = Ws();
      CheckRows(cells_);
      // A row without a record is not hidden, so showing rows touches only those that have one;
      // hiding goes through editRow for each row.
      for (int r = cells_.first.row; r <= cells_.last.row; ++r)
        if (v || s.row(r)) s.editRow(r).hidden = v;
    });
  }
  HRESULT get_RowHeight(Variant* out) override {
    return Read("Range.RowHeight", out, [&] {
      const Worksheet& s = Ws();
      return CommonOverRows(cells_, [&](int r) { return Variant(s.rowHeight(r)); });
    });
  }
  HRESULT put_RowHeight(double v) override {
    return Guarded("Range.RowHeight", [&] {
      Worksheet& s = Ws();
      // Written as a negated range test so that NaN is refused as well, which v < 0 || v > 409
      // would let through.
      if (!(v >= 0 && v <= 409)) throw AppError("a row height is from 0 to 409 points");
      if (WholeColumns(cells_)) {
        // For whole columns the height becomes the sheet's default, rather than being stored on
        // each row of the sheet one by one.
        s.editFormat().defaultRowHeight = v;
        s.editFormat().customHeight = true;
        s.editFormat().present = true;
        for (int r = 1; r <= s.lastRow(); ++r)
          if (s.row(r)->hasHeight) s.setRowHeight(r, v);
        return;
      }
      for (int r = cells_.first.row; r <= cells_.last.row; ++r) {
        s.setRowHeight(r, v);
        // A height of 0 also sets the hidden flag, so get_Hidden answers True for such a row.
        if (v == 0) s.editRow(r).hidden = true;
      }
    });
  }
  HRESULT get_OutlineLevel(Variant* out) override {
    return Read("Range.OutlineLevel", out, [&] {
      const Worksheet& s = Ws();
      return CommonOverRows(cells_, [&](int r) {
        const Row* row = s.row(r);
        // Levels are stored from 0 but shown from 1: a stored 2 reads as 3, and a row without a
        // record reads as 1.
        return Variant(int32_t(row ? row->outlineLevel + 1 : 1));
      });
    });
  }
  HRESULT put_OutlineLevel(int32_t v) override {
    return Guarded("Range.OutlineLevel", [&] {
      Worksheet& s = Ws();
      if (v < 1 || v > 8) throw AppError("an outline level is from 1 to 8, not " + std::to_string(v));
      CheckRows(cells_);
      // The shown levels 1 to 8 are stored as 0 to 7. Level 1 is what a row without a record has
      // anyway, so such rows are left alone.
      for (int r = cells_.first.row; r <= cells_.last.row; ++r)
        if (v > 1 || s.row(r)) s.setOutlineLevel(r, v - 1);
    });
  }
  HRESULT get_PageBreak(Variant* out) override {
    return Read("Range.PageBreak", out, [&] {
      const Worksheet& s = Ws();
      return CommonOverRows(cells_, [&](int r) {
        const Row* row = s.row(r);
        return Variant(row && row->pageBreak ? xlPageBreakManual : xlPageBreakNone);
      });
    });
  }
  HRESULT put_PageBreak(int32_t v) override {
    return Guarded("Range.PageBreak", [&] {
      Worksheet& s = Ws();
      if (v != xlPageBreakManual && v != xlPageBreakNone)
        throw AppError("a page break is xlPageBreakManual (-4135) or xlPageBreakNone (-4142), not " +
                       std::to_string(v));
      CheckRows(cells_);
      // Removing breaks edits only the rows that have one; setting a break edits each row of the
      // range.
      for (int r = cells_.first.row; r <= cells_.last.row; ++r)
        if (v == xlPageBreakManual || (s.row(r) && s.row(r)->pageBreak))
          s.editRow(r).pageBreak = v == xlPageBreakManual;
    });
  }
  HRESULT get_MergeCells(Variant* out) override {
    return Read("Range.MergeCells", out, [&]() -> Variant {
      const Worksheet& s = Ws();
      bool any = false;
      for (const auto& m : s.mergedRanges()) {
        // True needs one merged block that contains the entire range. With A1:B2 merged, A1 gives
        // True, A1:C1 overlaps it partly and gives Null, and C1 gives False.
        if (m.contains(cells_)) return Variant(true);
        any = any || m.intersects(cells_);
      }
      return any ? Variant::Null() : Variant(false);
    });
  }
  HRESULT Merge() override {
    return Guarded("Range.Merge", [&] {
      // A single cell has nothing to merge with, so no merged range is recorded for it.
      if (cells_.first != cells_.last) Ws().addMergedRange(cells_);
    });
  }
  HRESULT get_WrapText(Variant* out) override {
    return Read("Range.WrapText", out, [&] {
      const Worksheet& s = Ws();
      // Answers for the top left cell alone; differing cells do not give Null here.
      return Variant(s.workbook().styles().cellXf(s.style(cells_.first.row, cells_.first.col)).wrapText());
    });
  }
  HRESULT put_WrapText(bool v) override {
    return Guarded("Range.WrapText", [&] {
      Worksheet& s = Ws();
      if (int64_t(cells_.rowCount()) * cells_.colCount() > kMaxCellsPerCall)
        throw AppError("the range is too large to format at once");
      StyleSheet& styles = s.workbook().styles();
      std::map<uint32_t, uint32_t> done;
      for (int r = cells_.first.row; r <= cells_.last.row; ++r)
        for (int c = cells_.first.col; c <= cells_.last.col; ++c) {
          uint32_t xf = s.style(r, c);
          auto [it, added] = done.try_emplace(xf, 0);
          if (added) {
            Xf x = styles.cellXf(xf);
            x.alignment.setBool("wrapText", v);
            // The two marks go with the new value: one says that the style carries an alignment,
            // the other that it is applied.
            x.hasAlignment = true;
            x.applyAlignment = 1;
            it->second = styles.addCellXf(x);
          }
          s.setStyle(r, c, it->second);
        }
    });
  }
  HRESULT get_ColumnWidth(Variant* out) override {
    return Read("Range.ColumnWidth", out, [&]() -> Variant {
      const Worksheet& s = Ws();
      double w = s.columnWidth(cells_.first.col);
      // Widths are compared exactly, and a single column that differs turns the answer into Null.
      for (int c = cells_.first.col + 1; c <= cells_.last.col; ++c)
        if (s.columnWidth(c) != w) return Variant::Null();
      return Variant(w);
    });
  }
  HRESULT put_ColumnWidth(double v) override {
    return Guarded("Range.ColumnWidth", [&] {
      Worksheet& s = Ws();
      if (!(v >= 0 && v <= 255)) throw AppError("a column width is from 0 to 255 characters");
      for (int c = cells_.first.col; c <= cells_.last.col; ++c) s.setColumnWidth(c, v);
    });
  }
  HRESULT get_Font(IDispatch** out) override {
    return Read("Range.Font", out, [&] {
      Ws();
      return NewFont(App(), sheet_, cells_);
    });
  }
  HRESULT get_Worksheet(IDispatch** out) override {
    return Read("Range.Worksheet", out, [&] {
      Ws();
      return NewWorksheet(App(), sheet_);
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  // State() is called for its AppError once the application has quit, and its result is not
  // needed. The sheet reference then checks that its workbook is open and the sheet still exists.
  Worksheet& Ws() const {
    State();
    return sheet_.Get();
  }
  IDispatch* NewView(const RangeRef& r, bool rowsView) const {
    // Detach gives the object's only reference to the caller, who must release it. Without it the
    // temporary pointer would destroy the object at the end of the statement.
    return automation::MakeObject<RangeObject>(App(), sheet_, r, rowsView).Detach();
  }
  HRESULT ReadAs(const char* member, ReadKind kind, Variant* out) {
    return Read(member, out, [&] {
      // Only values need the workbook prepared, and this must happen before the block is read; the
      // formula kinds are read without it.
      if (kind == ReadKind::Value) State().PrepareForReading(sheet_.Entry());
      return ReadBlock(Ws(), cells_, kind, automation::Locale::User());
    });
  }
  HRESULT WriteAs(const char* member, FormulaNotation notation, const Variant& v) {
    return Guarded(member, [&] {
      Worksheet& s = Ws();
      // The notation decides how the input is taken: Value, Formula and the R1C1 members differ
      // only in the argument they pass here. The user's locale applies to writing as it does to
      // reading.
      CellWriter writer(sheet_.Entry(), s, notation, automation::Locale::User());
      writer.Put(cells_, v);
    });
  }

  SheetRef sheet_;
  RangeRef cells_;
  bool rowsView_;
};

// Covers the font of the same block as the range that created it, but stands on its own and stays
// usable after that range is released. Getters answer for the top left cell; setters change the
// whole block.
class FontObject final : public Object<FontObject, DispatchImpl<IFont, &FontInfo>>, AppChild {
 public:
  FontObject(ComPtr<ApplicationObject> app, SheetRef sheet, const RangeRef& cells)
      : AppChild(std::move(app)), sheet_(std::move(sheet)), cells_(cells) {}

  HRESULT get_Size(Variant* out) override {
    return Read("Font.Size", out, [&] {
      const Font& f = FirstFont();
      // A size that is not positive is answered as 11 points.
      return Variant(f.size > 0 ? f.size : 11.0);
    });
  }
  HRESULT put_Size(double v) override {
    return Guarded("Font.Size", [&] { SetFontSize(Ws(), cells_, v); });
  }
  HRESULT get_Name(Variant* out) override {
    return Read("Font.Name", out, [&] { return Variant(String::FromUtf8(FirstFont().name)); });
  }
  HRESULT put_Name(const String& v) override {
    return Guarded("Font.Name", [&] {
      std::string name = v.ToUtf8();
      if (name.empty() || name.size() > 31) throw AppError("a font name has 1 to 31 characters");
      Restyle([&](Font& f) { f.name = name; });
    });
  }
  HRESULT get_Bold(Variant* out) override {
    return Read("Font.Bold", out, [&] { return Variant(FirstFont().bold); });
  }
  HRESULT put_Bold(bool v) override {
    return Guarded("Font.Bold", [&] { Restyle([&](Font& f) { f.bold = v; }); });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  Worksheet& Ws() const {
    State();
    return sheet_.Get();
  }
  // The reference points into the workbook's style tables, so callers take what they need from it
  // at once and do not keep it.
  const Font& FirstFont() const {
    const Worksheet& s = Ws();
    return s.workbook().styles().fontOfXf(s.style(cells_.first.row, cells_.first.col));
  }
  // Applies one change to the fonts of all cells in the block, computing it once for each distinct
  // style. Making a block of Arial and Courier cells bold thus keeps both names, since change
  // edits a copy of each old font.
  template <class F>
  void Restyle(F&& change) {
    Worksheet& s = Ws();
    if (int64_t(cells_.rowCount()) * cells_.colCount() > kMaxCellsPerCall)
      throw AppError("the range is too large to format at once");
    StyleSheet& styles = s.workbook().styles();
    std::map<uint32_t, uint32_t> done;
    for (int r = cells_.first.row; r <= cells_.last.row; ++r)
      for (int c = cells_.first.col; c <= cells_.last.col; ++c) {
        uint32_t xf = s.style(r, c);
        auto [it, added] = done.try_emplace(xf, 0);
        if (added) {
          // A copy is needed: other cells, also outside the block, may use the same font entry and
          // must not change with it.
          Font f = styles.fontOfXf(xf);
          change(f);
          it->second = styles.withFont(xf, f);
        }
        s.setStyle(r, c, it->second);
      }
  }
  SheetRef sheet_;
  RangeRef cells_;
};

}  // namespace

bool RangeOf(IDispatch* object, SheetRef* sheet, RangeRef* cells) {
  if (!object) return false;
  ComPtr<IRange> range;
  // This query is the type test on which the cast below rests: an object without IRange ends here,
  // and the outputs stay untouched.
  if (automation::Failed(object->QueryInterface(IRange::kIID, range.PutVoid())) || !range) return false;
  auto* r = static_cast<RangeObject*>(range.Get());
  *sheet = r->Sheet();
  *cells = r->Cells();
  return true;
}

IDispatch* NewRange(ComPtr<ApplicationObject> app, SheetRef sheet, const RangeRef& cells, bool rowsView) {
  // The new object is returned with a single reference that belongs to the caller, as NewFont does
  // too.
  return automation::MakeObject<RangeObject>(std::move(app), std::move(sheet), cells, rowsView).Detach();
}
IDispatch* NewFont(ComPtr<ApplicationObject> app, SheetRef sheet, const RangeRef& cells) {
  return automation::MakeObject<FontObject>(std::move(app), std::move(sheet), cells).Detach();
}

}  // namespace spreadsheet::app
