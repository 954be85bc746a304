// The Worksheet object with its Outline and PageSetup.
#include <cmath>

#include "spreadsheet/app/failure.h"
#include "spreadsheet/app/objects.h"
#include "spreadsheet/app/printing.h"

namespace spreadsheet::app {

using automation::E_POINTER;
using automation::VarType;

namespace {

// Checks the out pointer, then runs read() inside Guarded under the member's name. *out is written
// only once read() has returned, so a throw leaves it unchanged.
template <class T, class F>
HRESULT Read(const char* member, T* out, F&& read) {
  if (!out) return E_POINTER;
  return Guarded(member, [&] { *out = read(); });
}

// Gives the fallback for a missing or Empty argument; a value that does not convert to a Boolean
// is an error, not a fallback.
bool OptionalBool(const Variant& v, bool fallback) {
  if (v.IsMissing() || v.Resolved().IsEmpty()) return fallback;
  bool b = false;
  if (automation::Failed(automation::ToBool(v, &b))) throw AppError("expected True or False");
  return b;
}

// Counts each comparison as 0 or 1, so hidden and very hidden sheets add nothing. Visible and
// Delete use it to keep at least one visible sheet in the book.
int CountVisible(const Workbook& book) {
  int n = 0;
  for (size_t i = 0; i < book.sheetCount(); ++i) n += book.sheet(i).state() == SheetState::Visible;
  return n;
}

// A row or column number from a Variant: a whole number, or for columns also letters ("B").
int Coordinate(const Variant& v, bool column, const char* what) {
  const Variant& r = v.Resolved();
  // A text column is read as letters only and never falls through to the number path: "B" gives 2,
  // and a result of 0 means the text names no column.
  if (column && r.Type() == VarType::String) {
    int c = columnFromLetters(r.Str().ToUtf8());
    if (c == 0) throw AppError("'" + r.Str().ToUtf8() + "' is no column");
    return c;
  }
  double d = 0;
  if (automation::Failed(automation::ToDouble(r, &d)) || d != std::floor(d))
    throw AppError(std::string("the ") + what + " must be a whole number", automation::DISP_E_TYPEMISMATCH);
  int limit = column ? kMaxColumns : kMaxRows;
  // Tested while still a double, so a huge number is refused before the cast to int could
  // overflow.
  if (d < 1 || d > limit)
    throw AppError(std::string("there is no ") + what + " " + std::to_string(int64_t(d)));
  return int(d);
}

// A cell range named by a text ("A1", "B2:C7", "3:5", "A:C") or a range object.
RangeRef RangeArgument(const Variant& v, const SheetRef& sheet) {
  const Variant& r = v.Resolved();
  if (r.Type() == VarType::String) {
    std::string text = r.Str().ToUtf8();
    // The text carries no sheet of its own here; the caller applies the parsed cells to its own
    // sheet.
    auto parsed = parseRangeRef(text);
    if (!parsed) throw AppError("'" + text + "' is no cell reference");
    return *parsed;
  }
  SheetRef other;
  RangeRef cells;
  if (r.Type() == VarType::Object && RangeOf(r.ObjectValue(), &other, &cells)) {
    // Only the cell coordinates are returned, so a range from another sheet would silently turn
    // into the same cells of this one. Comparing the Worksheet pointers rules that out.
    if (other.sheet != sheet.sheet) throw AppError("the cells lie on another sheet");
    return cells;
  }
  throw AppError("expected a cell reference or a range", automation::DISP_E_TYPEMISMATCH);
}

// The smallest rectangle that covers both ranges, whatever their order. B5 and D2 give rows 2 to 5
// and columns 2 to 4, that is B2:D5.
RangeRef Bounding(const RangeRef& a, const RangeRef& b) {
  return {{std::min(a.first.row, b.first.row), std::min(a.first.col, b.first.col)},
          {std::max(a.last.row, b.last.row), std::max(a.last.col, b.last.col)}};
}

// Rows and columns count from 1, and both ends belong to the range.
constexpr RangeRef kWholeSheet{{1, 1}, {kMaxRows, kMaxColumns}};

// Wraps one sheet through a SheetRef, which pairs the shared book entry with the sheet. Members
// reach the sheet through Sheet(), including those that only pass sheet_ on to a new object and
// drop the result.
class WorksheetObject final : public Object<WorksheetObject, DispatchImpl<IWorksheet, &WorksheetInfo>>,
                              AppChild {
 public:
  WorksheetObject(ComPtr<ApplicationObject> app, SheetRef sheet)
      : AppChild(std::move(app)), sheet_(std::move(sheet)) {}

  // Lets SheetOf recover the sheet behind an object that a caller passes as an argument, as Copy
  // does for its target.
  const SheetRef& Ref() const { return sheet_; }

  HRESULT get_Name(String* out) override {
    return Read("Worksheet.Name", out, [&] { return String::FromUtf8(Sheet().name()); });
  }
  HRESULT put_Name(const String& v) override {
    return Guarded("Worksheet.Name", [&] {
      Worksheet& s = Sheet();
      s.workbook().renameSheet(s, v.ToUtf8());
    });
  }
  HRESULT get_Index(int32_t* out) override {
    return Read("Worksheet.Index", out, [&] {
      Worksheet& s = Sheet();
      // The workbook counts sheets from 0, the property from 1.
      return int32_t(*s.workbook().indexOf(s) + 1);
    });
  }
  HRESULT get_Visible(int32_t* out) override {
    return Read("Worksheet.Visible", out, [&] {
      switch (Sheet().state()) {
        case SheetState::Visible:
          return xlSheetVisible;
        case SheetState::Hidden:
          return xlSheetHidden;
        case SheetState::VeryHidden:
          return xlSheetVeryHidden;
      }
      // Covers a state outside the three enumerators, so that the lambda returns a value on every
      // path.
      return xlSheetVisible;
    });
  }
  HRESULT put_Visible(const Variant& v) override {
    return Guarded("Worksheet.Visible", [&] {
      Worksheet& s = Sheet();
      int32_t n = 0;
      if (automation::Failed(automation::ToInt32(v, &n))) throw AppError("expected True, False or 2");
      // 2 has to be tested first, since it is nonzero too. Zero, and so False, hides the sheet;
      // any other nonzero number shows it, which covers True as -1 as well as 1.
      SheetState state = n == xlSheetVeryHidden ? SheetState::VeryHidden
                         : n != 0               ? SheetState::Visible
                                                : SheetState::Hidden;
      // The count matters only when a visible sheet is about to be hidden. Changing a hidden sheet
      // to very hidden leaves the number of visible sheets alone and always passes.
      if (state != SheetState::Visible && s.state() == SheetState::Visible && CountVisible(s.workbook()) == 1)
        throw AppError("'" + s.name() + "' is the only visible sheet; a workbook keeps at least one");
      s.setState(state);
    });
  }
  HRESULT Copy(const Variant& before, const Variant& after) override {
    return Guarded("Worksheet.Copy", [&] {
      Worksheet& source = Sheet();
      // With no target the copy goes into a workbook of its own.
      if (before.IsMissing() && after.IsMissing()) return CopyToNewBook(source);
      bool isBefore = !before.IsMissing();
      SheetRef target = TargetSheet(isBefore ? before : after);
      Worksheet& anchor = target.Get();
      // Taken from the anchor, not from this sheet, because the target may belong to another open
      // book. With sheets A, B, C, copying after B gives 1 + 1 = 2, between B and C.
      Workbook& dest = anchor.workbook();
      size_t at = *dest.indexOf(anchor) + (isBefore ? 0 : 1);
      Worksheet& copy = dest.copySheet(source, at);
      // The copy is registered with the formulas of the book that received it, which need not be
      // the source's book.
      target.Entry().formulas.AddSheet(copy);
    });
  }
  HRESULT Delete() override {
    return Guarded("Worksheet.Delete", [&] {
      Worksheet& s = Sheet();
      Workbook& book = s.workbook();
      // Deleting a hidden sheet is always allowed here, as it does not lower the number of visible
      // ones.
      if (s.state() == SheetState::Visible && CountVisible(book) == 1)
        throw AppError("'" + s.name() + "' is the only visible sheet; a workbook keeps at least one");
      // The formulas let go of the sheet while s still refers to a sheet of the book; after
      // deleteSheet the reference must not be used.
      sheet_.Entry().formulas.ForgetSheet(s);
      book.deleteSheet(*book.indexOf(s));
    });
  }
  HRESULT Select(const Variant& replace) override {
    (void)replace;
    // The replace argument has no effect, so Select does the same as Activate.
    return Guarded("Worksheet.Select", [&] { MakeActive(); });
  }
  HRESULT Activate() override {
    return Guarded("Worksheet.Activate", [&] { MakeActive(); });
  }
  HRESULT get_Cells(const Variant& row, const Variant& column, IDispatch** out) override {
    return Read("Worksheet.Cells", out, [&] {
      Sheet();
      if (row.IsMissing() && column.IsMissing()) return Range(kWholeSheet);
      if (column.IsMissing()) {
        // Cells(n): the n-th cell, counted along the rows.
        double n = 0;
        // The cell count is multiplied as double, because the product could overflow int.
        // Fractions and numbers below 1 are refused here, before the conversion to a position.
        if (automation::Failed(automation::ToDouble(row, &n)) || n < 1 ||
            n > double(kMaxRows) * kMaxColumns || n != std::floor(n))
          throw AppError("there is no cell " + std::to_string(int64_t(n)));
        // Counting from 0 makes the division work at the row ends: n = kMaxColumns gives row 1 and
        // the last column, n = kMaxColumns + 1 gives row 2 and column 1.
        int64_t k = int64_t(n) - 1;
        return Range(RangeRef::cell(int(k / kMaxColumns) + 1, int(k % kMaxColumns) + 1));
      }
      if (row.IsMissing()) throw AppError("Cells needs a row with its column");
      return Range(RangeRef::cell(Coordinate(row, false, "row"), Coordinate(column, true, "column")));
    });
  }
  HRESULT get_Range(const Variant& cell1, const Variant& cell2, IDispatch** out) override {
    return Read("Worksheet.Range", out, [&] {
      Sheet();
      RangeRef r = RangeArgument(cell1, sheet_);
      // Two arguments are opposite corners in either order, and each may itself be a range of
      // several cells.
      if (!cell2.IsMissing()) r = Bounding(r, RangeArgument(cell2, sheet_));
      return Range(r);
    });
  }
  HRESULT get_Rows(const Variant& index, IDispatch** out) override {
    return Read("Worksheet.Rows", out, [&] {
      Sheet();
      // Rows pass true as the fourth argument of NewRange, which the Range() helper leaves out, so
      // these calls do not go through it.
      if (index.IsMissing()) return NewRange(App(), sheet_, kWholeSheet, true);
      int r = Coordinate(index, false, "row");
      return NewRange(App(), sheet_, RangeRef::rows(r, r), true);
    });
  }
  HRESULT get_UsedRange(IDispatch** out) override {
    return Read("Worksheet.UsedRange", out,
                [&] { return Range(Sheet().usedRange().value_or(RangeRef::cell(1, 1))); });
  }
  HRESULT Protect(const Variant& password, const Variant& drawingObjects, const Variant& contents,
                  const Variant& scenarios) override {
    return Guarded("Worksheet.Protect", [&] {
      Worksheet& s = Sheet();
      ValuesUnchanged unchanged(sheet_.Entry());
      // A missing, Empty or zero-length password means protection without one. Anything else is
      // refused before the flags are touched, so the caller is not left believing that a password
      // was set.
      if (!password.IsMissing() && !password.Resolved().IsEmpty() &&
          !(password.Resolved().Type() == VarType::String && password.Resolved().Str().IsEmpty()))
        throw AppError("protection with a password is not supported");
      SheetProtection& p = s.editProtection();
      // Each part that is not mentioned becomes protected. Calling Protect again with contents =
      // False therefore clears that flag and sets the other two, unless they are given as well.
      p.sheet = OptionalBool(contents, true);
      p.objects = OptionalBool(drawingObjects, true);
      p.scenarios = OptionalBool(scenarios, true);
    });
  }
  HRESULT Unprotect(const Variant& password) override {
    (void)password;
    return Guarded("Worksheet.Unprotect", [&] {
      SheetProtection& p = Sheet().editProtection();
      // The password can be stored in either of two fields, so both must be empty. Otherwise the
      // flags stay as they are, whatever password the caller passed.
      if (!p.password.empty() || !p.hashValue.empty())
        throw AppError("the sheet is protected with a password, which is not supported");
      p.sheet = p.objects = p.scenarios = false;
    });
  }
  HRESULT get_ProtectContents(bool* out) override {
    return Read("Worksheet.ProtectContents", out, [&] { return Sheet().protection().sheet; });
  }
  HRESULT get_ProtectDrawingObjects(bool* out) override {
    return Read("Worksheet.ProtectDrawingObjects", out, [&] { return Sheet().protection().objects; });
  }
  HRESULT get_ProtectScenarios(bool* out) override {
    return Read("Worksheet.ProtectScenarios", out, [&] { return Sheet().protection().scenarios; });
  }
  HRESULT PrintOut(const Variant& from, const Variant& to, const Variant& copies) override {
    return Guarded("Worksheet.PrintOut", [&] {
      const Worksheet& s = Sheet();
      if (!from.IsMissing() || !to.IsMissing()) throw AppError("printing a range of pages is not supported");
      // One copy when the argument is missing.
      int32_t n = 1;
      if (!copies.IsMissing() && automation::Failed(automation::ToInt32(copies, &n)))
        throw AppError("the number of copies must be a whole number");
      PrintSheet(s, n, DefaultPrinter());
    });
  }
  HRESULT ResetAllPageBreaks() override {
    return Guarded("Worksheet.ResetAllPageBreaks", [&] {
      Worksheet& s = Sheet();
      // Edit access is requested only for rows that have a break, and for the column breaks only
      // when there are some, so a sheet without page breaks goes through unedited.
      for (int r = 1; r <= s.lastRow(); ++r)
        if (s.row(r)->pageBreak) s.editRow(r).pageBreak = false;
      if (!s.columnBreaks().empty()) s.editColumnBreaks().clear();
    });
  }
  HRESULT get_DisplayPageBreaks(bool* out) override {
    return Read("Worksheet.DisplayPageBreaks", out, [&] { return Sheet().displayPageBreaks(); });
  }
  HRESULT put_DisplayPageBreaks(bool v) override {
    return Guarded("Worksheet.DisplayPageBreaks", [&] { Sheet().setDisplayPageBreaks(v); });
  }
  HRESULT get_Outline(IDispatch** out) override {
    return Read("Worksheet.Outline", out, [&] {
      Sheet();
      return NewOutline(App(), sheet_);
    });
  }
  HRESULT get_PageSetup(IDispatch** out) override {
    return Read("Worksheet.PageSetup", out, [&] {
      Sheet();
      return NewPageSetup(App(), sheet_);
    });
  }
  HRESULT get_Parent(IDispatch** out) override {
    return Read("Worksheet.Parent", out, [&] {
      Sheet();
      return NewWorkbook(App(), sheet_.entry);
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  Worksheet& Sheet() const {
    State();
    return sheet_.Get();
  }
  IDispatch* Range(const RangeRef& r) const { return NewRange(App(), sheet_, r); }

  // Works on two levels: the sheet becomes the active one of its workbook, then that workbook
  // becomes the active one of the application. Activating a sheet of a background book thus brings
  // its book forward too. A hidden sheet is refused before either step.
  void MakeActive() {
    Worksheet& s = Sheet();
    if (s.state() != SheetState::Visible)
      throw AppError("'" + s.name() + "' is hidden and cannot be selected");
    s.workbook().setActiveSheet(*s.workbook().indexOf(s));
    State().Activate(sheet_.Entry());
  }

  // A sheet object may come from any open book, and its own reference is returned. A name or
  // number is looked up in the book of this sheet only, so copying to another book needs an
  // object.
  SheetRef TargetSheet(const Variant& v) const {
    const Variant& r = v.Resolved();
    SheetRef target;
    if (r.Type() == VarType::Object && SheetOf(r.ObjectValue(), &target)) return target;
    if (r.Type() == VarType::String || automation::IsNumeric(r)) {
      Worksheet& anchor = SheetByIndex(*sheet_.Entry().book, r);
      return SheetRef{sheet_.entry, &anchor};
    }
    throw AppError("expected a sheet to copy before or after", automation::DISP_E_TYPEMISMATCH);
  }

  void CopyToNewBook(const Worksheet& source) {
    AppState& state = State();
    int keep = state.settings.sheetsInNewWorkbook;
    // Set to 1 for this AddBook call, so the new book starts with exactly one blank sheet whatever
    // the user's setting is.
    state.settings.sheetsInNewWorkbook = 1;
    auto entry = state.AddBook();
    state.settings.sheetsInNewWorkbook = keep;
    // The copy goes in at 0 and pushes the blank sheet to 1, where it is deleted. Copying first
    // means that the book is never without a sheet.
    Worksheet& copy = entry->book->copySheet(source, 0);
    entry->book->deleteSheet(1);
    // Renamed only after the blank sheet is gone, since that sheet could carry the same name as
    // the source.
    entry->book->renameSheet(copy, source.name());
    entry->formulas.AddSheet(copy);
  }

  SheetRef sheet_;
};

// Holds the same kind of SheetRef as the worksheet object, so changes go straight to the sheet's
// outline settings.
class OutlineObject final : public Object<OutlineObject, DispatchImpl<IOutline, &OutlineInfo>>, AppChild {
 public:
  OutlineObject(ComPtr<ApplicationObject> app, SheetRef sheet)
      : AppChild(std::move(app)), sheet_(std::move(sheet)) {}

  HRESULT get_SummaryRow(int32_t* out) override {
    return Read("Outline.SummaryRow", out,
                [&] { return Sheet().outline().summaryBelow ? xlSummaryBelow : xlSummaryAbove; });
  }
  HRESULT put_SummaryRow(int32_t v) override {
    return Guarded("Outline.SummaryRow", [&] {
      // Checked before the assignment, because the comparison there would take any unknown number
      // as "above".
      if (v != xlSummaryAbove && v != xlSummaryBelow)
        throw AppError(std::to_string(v) + " is no summary position (0 above, 1 below)");
      Sheet().editOutline().summaryBelow = v == xlSummaryBelow;
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  Worksheet& Sheet() const {
    State();
    return sheet_.Get();
  }
  SheetRef sheet_;
};

// Reads and writes the page settings stored with the sheet. Print quality also demands an
// available default printer, while the header and footer texts do not.
class PageSetupObject final : public Object<PageSetupObject, DispatchImpl<IPageSetup, &PageSetupInfo>>,
                              AppChild {
 public:
  PageSetupObject(ComPtr<ApplicationObject> app, SheetRef sheet)
      : AppChild(std::move(app)), sheet_(std::move(sheet)) {}

  HRESULT get_PrintQuality(const Variant& index, Variant* out) override {
    return Read("PageSetup.PrintQuality", out, [&]() -> Variant {
      Sheet();
      RequirePrinter();
      // The sheet's own setting, or 600 when it has none. The vertical value falls back to the
      // horizontal one: with only horizontalDpi = 300 stored, both read as 300.
      double dpi = Sheet().pageSetup().getNumber("horizontalDpi").value_or(600);
      if (index.IsMissing()) {
        // Without an index the answer is an array of two Variants, element 1 horizontal and
        // element 2 vertical, matching the numbers that the index takes.
        automation::SafeArray a(VarType::Variant, {{1, 2}});
        a.Put({1}, Variant(dpi));
        a.Put({2}, Variant(Sheet().pageSetup().getNumber("verticalDpi").value_or(dpi)));
        return Variant(std::move(a));
      }
      int32_t i = 0;
      if (automation::Failed(automation::ToInt32(index, &i)) || (i != 1 && i != 2))
        throw AppError("the print quality index is 1 (horizontal) or 2 (vertical)");
      return Variant(i == 1 ? dpi : Sheet().pageSetup().getNumber("verticalDpi").value_or(dpi));
    });
  }
  HRESULT put_PrintQuality(const Variant& index, const Variant& v) override {
    return Guarded("PageSetup.PrintQuality", [&] {
      Sheet();
      RequirePrinter();
      double dpi = 0;
      if (automation::Failed(automation::ToDouble(v, &dpi)) || dpi < 1 || dpi > 10000)
        throw AppError("the print quality is a number of dots per inch");
      // Without an index only the horizontal value is written. A stored verticalDpi keeps its
      // number; if there is none, reading it gives the new horizontal value.
      int32_t i = 1;
      if (!index.IsMissing()) automation::ToInt32(index, &i);
      Sheet().editPageSetup().setNumber(i == 2 ? "verticalDpi" : "horizontalDpi", dpi);
    });
  }

// Generates a getter and a setter for one section of a header or footer. The left, center and
// right sections share one stored string, so the setter splits it, replaces its own section and
// joins all three again. With left "Draft" and center "Report", setting the center to "Q3" keeps
// "Draft" and whatever stands on the right.
#define SECTION(Member, part, section)                                                                     \
  HRESULT get_##Member(String* out) override {                                                             \
    return Read("PageSetup." #Member, out,                                                                 \
                [&] { return String::FromUtf8(splitHeaderFooter(Sheet().headerFooter().part).section); }); \
  }                                                                                                        \
  HRESULT put_##Member(const String& v) override {                                                         \
    return Guarded("PageSetup." #Member, [&] {                                                             \
      Worksheet& s = Sheet();                                                                              \
      HeaderFooterSections sections = splitHeaderFooter(s.headerFooter().part);                            \
      sections.section = v.ToUtf8();                                                                       \
      s.editHeaderFooter().part = joinHeaderFooter(sections);                                              \
    });                                                                                                    \
  }
  // The third argument must name a member of HeaderFooterSections, the second a member of the
  // sheet's header and footer settings.
  SECTION(LeftHeader, oddHeader, left)
  SECTION(CenterHeader, oddHeader, center)
  SECTION(RightHeader, oddHeader, right)
  SECTION(LeftFooter, oddFooter, left)
  SECTION(CenterFooter, oddFooter, center)
  SECTION(RightFooter, oddFooter, right)
#undef SECTION

  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  Worksheet& Sheet() const {
    State();
    return sheet_.Get();
  }
  // Raises the printer's own explanation as the error text when no printer is available.
  static void RequirePrinter() {
    Printer p = DefaultPrinter();
    if (!p.available) throw AppError(p.why);
  }
  SheetRef sheet_;
};

}  // namespace

// Tells whether an object is a worksheet and, if so, fills in its sheet reference. For null or any
// other kind of object it returns false and leaves *sheet unchanged, so callers can go on to try
// other readings of the argument.
bool SheetOf(IDispatch* object, SheetRef* sheet) {
  if (!object) return false;
  ComPtr<IWorksheet> ws;
  if (automation::Failed(object->QueryInterface(IWorksheet::kIID, ws.PutVoid())) || !ws) return false;
  *sheet = static_cast<WorksheetObject*>(ws.Get())->Ref();
  return true;
}

// The returned pointer carries one reference that belongs to the caller; get_Outline and
// get_PageSetup pass theirs straight on through out.
IDispatch* NewWorksheet(ComPtr<ApplicationObject> app, SheetRef sheet) {
  return automation::MakeObject<WorksheetObject>(std::move(app), std::move(sheet)).Detach();
}
IDispatch* NewOutline(ComPtr<ApplicationObject> app, SheetRef sheet) {
  return automation::MakeObject<OutlineObject>(std::move(app), std::move(sheet)).Detach();
}
IDispatch* NewPageSetup(ComPtr<ApplicationObject> app, SheetRef sheet) {
  return automation::MakeObject<PageSetupObject>(std::move(app), std::move(sheet)).Detach();
}

}  // namespace spreadsheet::app
