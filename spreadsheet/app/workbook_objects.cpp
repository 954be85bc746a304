// The Workbooks collection, the Workbook object and its Sheets collection.
#include <cmath>
#include <filesystem>

#include "spreadsheet/app/failure.h"
#include "spreadsheet/app/objects.h"
#include "spreadsheet/xlsx/xlsx.h"

namespace spreadsheet::app {

using automation::E_POINTER;
using automation::VarType;

namespace {

// Carries the members here that hand back a value. The null check comes first because the lambda
// writes through out. The value is assigned only after read() has returned, so an AppError thrown
// inside it leaves *out as it was. The assignment also lets read() return another type that
// converts to T.
template <class T, class F>
HRESULT Read(const char* member, T* out, F&& read) {
  if (!out) return E_POINTER;
  return Guarded(member, [&] { *out = read(); });
}

// Missing and Empty both count as "not given" and yield the fallback. Any other value must convert
// to a Boolean, or the call fails instead of quietly using the fallback.
bool OptionalBool(const Variant& v, bool fallback) {
  if (v.IsMissing() || v.Resolved().IsEmpty()) return fallback;
  bool b = false;
  if (automation::Failed(automation::ToBool(v, &b))) throw AppError("expected True or False");
  return b;
}

// A whole number from an index argument, or nullopt when it is a text.
std::optional<int> IndexNumber(const Variant& index) {
  const Variant& v = index.Resolved();
  // A text is never read as a number here, so the index "2" means the sheet or book named 2, while
  // 2 means the second one.
  if (v.Type() == VarType::String) return std::nullopt;
  double d = 0;
  // The 1e9 bound keeps the cast to int below in range and also turns away infinity, which equals
  // its own floor; NaN fails the floor comparison. So 3.0 gives 3 and 2.5 is a type mismatch. Zero
  // and negative numbers pass, and the position is checked where it is used.
  if (automation::Failed(automation::ToDouble(v, &d)) || d != std::floor(d) || std::fabs(d) > 1e9)
    throw AppError("the index must be a whole number or a name", automation::DISP_E_TYPEMISMATCH);
  return int(d);
}

// Shared by SaveAs, Save and Close. The checks for a read-only book or one without a file name
// belong to those callers; this one only settles the path and the file type.
void SaveBook(AppState& state, BookEntry& entry, const std::string& path) {
  std::string full = AbsoluteFileName(path);
  std::string ext = std::filesystem::path(full).extension().string();
  // Only this copy of the extension is lowered, so "Report.XLSX" is accepted and keeps its
  // spelling in full. The cast matters because tolower is undefined for negative char values,
  // which non-ASCII bytes can be.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".xlsx" && ext != ".xlsm" && ext != ".xltx" && ext != ".xltm")
    throw AppError("'" + full + "' cannot be saved: only .xlsx, .xlsm, .xltx and .xltm files are written");
  state.PrepareForSave(entry);
  xlsx::save(*entry.book, full);
  // Reached only when the save did not throw. Clearing the flag lets a book that was opened
  // read-only and then stored with SaveAs go through a plain Save afterwards.
  entry.readOnly = false;
}

class WorkbooksObject final : public Object<WorkbooksObject, DispatchImpl<IWorkbooks, &WorkbooksInfo>>,
                              AppChild {
 public:
  explicit WorkbooksObject(ComPtr<ApplicationObject> app) : AppChild(std::move(app)) {}

  HRESULT get_Count(int32_t* out) override {
    return Read("Workbooks.Count", out, [&] { return int32_t(State().Books().size()); });
  }
  HRESULT get_Item(const Variant& index, IDispatch** out) override {
    return Read("Workbooks.Item", out, [&] {
      AppState& s = State();
      // IndexNumber returns nullopt only for a text, so Str() further down is reached only with a
      // string.
      if (auto n = IndexNumber(index)) return NewWorkbook(App(), s.BookAt(*n));
      std::string name = index.Resolved().Str().ToUtf8();
      auto book = s.FindBook(name);
      if (!book) throw AppError("no workbook '" + name + "' is open", automation::DISP_E_BADINDEX);
      return NewWorkbook(App(), book);
    });
  }
  HRESULT Add(const Variant& templateName, IDispatch** out) override {
    return Read("Workbooks.Add", out, [&] {
      // A template is refused rather than ignored, so a caller never gets an empty book in place
      // of the one asked for.
      if (!templateName.IsMissing() && !templateName.Resolved().IsEmpty())
        throw AppError("new workbooks are made empty; a template argument is not supported");
      return NewWorkbook(App(), State().AddBook());
    });
  }
  HRESULT Open(const String& fileName, const Variant& updateLinks, const Variant& readOnly,
               IDispatch** out) override {
    (void)updateLinks;  // the model keeps external links as they are; there is nothing to update
    return Read("Workbooks.Open", out, [&] {
      // Converted before the file is opened, so a bad ReadOnly argument fails without adding a
      // book.
      bool ro = OptionalBool(readOnly, false);
      return NewWorkbook(App(), State().OpenBook(fileName.ToUtf8(), ro));
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }
};

// A thin wrapper that shares the BookEntry with the application state and keeps no workbook data
// of its own. Several wrappers can stand for one book, since get_Item and Open make a new one on
// each call.
class WorkbookObject final : public Object<WorkbookObject, DispatchImpl<IWorkbook, &WorkbookInfo>>, AppChild {
 public:
  WorkbookObject(ComPtr<ApplicationObject> app, std::shared_ptr<BookEntry> entry)
      : AppChild(std::move(app)), book_{std::move(entry)} {}

  HRESULT get_Name(String* out) override {
    return Read("Workbook.Name", out, [&] { return Text(Book().name()); });
  }
  HRESULT get_FullName(String* out) override {
    return Read("Workbook.FullName", out, [&] { return Text(Book().fullName()); });
  }
  HRESULT get_Path(String* out) override {
    return Read("Workbook.Path", out, [&] {
      const Workbook& b = Book();
      // A full name equal to the plain name marks a book that has no file yet; Save and Close use
      // the same test. Such a book has no folder, while "/data/a.xlsx" gives "/data".
      if (b.fullName() == b.name()) return String::EmptyString();
      return Text(std::filesystem::path(b.fullName()).parent_path().string());
    });
  }
  HRESULT get_Saved(bool* out) override {
    return Read("Workbook.Saved", out, [&] { return Book().saved(); });
  }
  HRESULT put_Saved(bool v) override {
    return Guarded("Workbook.Saved", [&] { Book().setSaved(v); });
  }
  HRESULT get_ReadOnly(bool* out) override {
    return Read("Workbook.ReadOnly", out, [&] {
      State();
      return book_.Get().readOnly;
    });
  }
  HRESULT get_Sheets(const Variant& index, Variant* out) override {
    return Read("Workbook.Sheets", out, [&]() -> Variant {
      State();
      book_.Get();
      // Without an index the result is the whole collection, otherwise one sheet. NewSheets and
      // NewWorksheet return a pointer that already carries a reference, so it is attached; taking
      // another reference here would leak the object.
      if (index.IsMissing()) return Variant(ComPtr<IDispatch>::Attach(NewSheets(App(), book_.entry)));
      Worksheet& sheet = SheetByIndex(Book(), index);
      return Variant(ComPtr<IDispatch>::Attach(NewWorksheet(App(), SheetRef{book_.entry, &sheet})));
    });
  }
  HRESULT get_ActiveSheet(IDispatch** out) override {
    return Read("Workbook.ActiveSheet", out, [&] {
      Workbook& b = Book();
      return NewWorksheet(App(), SheetRef{book_.entry, &b.sheet(b.activeSheetIndex())});
    });
  }
  HRESULT SaveAs(const String& fileName) override {
    return Guarded("Workbook.SaveAs", [&] {
      State();
      // Made absolute before the comparison, because a relative name would not match the full name
      // of an open book. The book's own entry is skipped, so saving under its current name is
      // allowed.
      std::string full = AbsoluteFileName(fileName.ToUtf8());
      for (const auto& other : State().Books())
        if (other != book_.entry && other->book->fullName() == full)
          throw AppError("'" + full + "' is open as another workbook; close it first");
      SaveBook(State(), book_.Get(), full);
    });
  }
  HRESULT Save() override {
    return Guarded("Workbook.Save", [&] {
      State();
      BookEntry& e = book_.Get();
      if (e.readOnly)
        throw AppError("'" + e.book->name() + "' is read-only; save it under another name with SaveAs");
      if (e.book->fullName() == e.book->name())
        throw AppError("'" + e.book->name() + "' has never been saved; give it a file name with SaveAs");
      SaveBook(State(), e, e.book->fullName());
    });
  }
  HRESULT Activate() override {
    return Guarded("Workbook.Activate", [&] { State().Activate(book_.Get()); });
  }
  HRESULT Close(const Variant& saveChanges, const Variant& fileName) override {
    return Guarded("Workbook.Close", [&] {
      AppState& s = State();
      BookEntry& e = book_.Get();
      // Without SaveChanges the book closes and unsaved changes are dropped, with no question
      // asked. With True, an explicit file name wins over the book's own, and a book already
      // marked saved is not written at all, even when a file name is given.
      bool save = OptionalBool(saveChanges, false);
      if (save && !e.book->saved()) {
        if (!fileName.IsMissing())
          SaveBook(State(), e, fileName.Resolved().Str().ToUtf8());
        else if (e.book->fullName() != e.book->name())
          SaveBook(State(), e, e.book->fullName());
        else
          throw AppError("'" + e.book->name() + "' has never been saved; give Close a file name");
      }
      // Closing comes last, so an error while saving leaves the book open with its changes.
      // Close(True) on a new book without a file name ends that way.
      s.CloseBook(e);
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  // State() runs before the book reference is resolved; members that use book_ directly call it
  // themselves for the same reason.
  Workbook& Book() const {
    State();
    return book_.Book();
  }
  static String Text(const std::string& s) { return String::FromUtf8(s); }
  BookRef book_;
};

class SheetsObject final : public Object<SheetsObject, DispatchImpl<ISheets, &SheetsInfo>>, AppChild {
 public:
  SheetsObject(ComPtr<ApplicationObject> app, std::shared_ptr<BookEntry> entry)
      : AppChild(std::move(app)), book_{std::move(entry)} {}

  HRESULT get_Count(int32_t* out) override {
    return Read("Sheets.Count", out, [&] { return int32_t(Book().sheetCount()); });
  }
  HRESULT get_Item(const Variant& index, IDispatch** out) override {
    return Read("Sheets.Item", out, [&] {
      Worksheet& sheet = SheetByIndex(Book(), index);
      return NewWorksheet(App(), SheetRef{book_.entry, &sheet});
    });
  }
  HRESULT Add(const Variant& before, const Variant& after, IDispatch** out) override {
    return Read("Sheets.Add", out, [&] {
      Workbook& b = Book();
      // Positions count from 0. With neither argument the new sheet goes in front of the active
      // one, and before wins when both are given. With three sheets, after = 3 gives 2 + 1 = 3,
      // the end of the book. SheetByIndex returns a sheet of b, so indexOf has a value to
      // dereference.
      size_t at = b.activeSheetIndex();
      if (!before.IsMissing())
        at = *b.indexOf(SheetByIndex(b, before));
      else if (!after.IsMissing())
        at = *b.indexOf(SheetByIndex(b, after)) + 1;
      Worksheet& sheet = b.addSheet({}, at);
      // The new sheet now stands at this position, so the same number makes it the active one.
      b.setActiveSheet(at);
      return NewWorksheet(App(), SheetRef{book_.entry, &sheet});
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  Workbook& Book() const {
    State();
    return book_.Book();
  }
  BookRef book_;
};

}  // namespace

// Finds a sheet by its position, counted from 1, or by its name, and throws instead of returning
// nothing. Worksheet.Copy also relies on it to find its target.
Worksheet& SheetByIndex(Workbook& book, const Variant& index) {
  if (auto n = IndexNumber(index)) {
    // Zero has to be caught by the first test: it would pass the comparison with the sheet count
    // and then index at -1. A valid 1 becomes position 0.
    if (*n < 1 || size_t(*n) > book.sheetCount())
      throw AppError("'" + book.name() + "' has no sheet " + std::to_string(*n) + " (it has " +
                         std::to_string(book.sheetCount()) + ")",
                     automation::DISP_E_BADINDEX);
    return book.sheet(size_t(*n - 1));
  }
  std::string name = index.Resolved().Str().ToUtf8();
  Worksheet* sheet = book.findSheet(name);
  if (!sheet)
    throw AppError("'" + book.name() + "' has no sheet named '" + name + "'", automation::DISP_E_BADINDEX);
  return *sheet;
}

// Detach passes the object's one reference to the caller, who must release it or attach it to a
// ComPtr. The other New functions follow the same rule.
IDispatch* NewWorkbooks(ComPtr<ApplicationObject> app) {
  return automation::MakeObject<WorkbooksObject>(std::move(app)).Detach();
}
IDispatch* NewWorkbook(ComPtr<ApplicationObject> app, std::shared_ptr<BookEntry> entry) {
  return automation::MakeObject<WorkbookObject>(std::move(app), std::move(entry)).Detach();
}
IDispatch* NewSheets(ComPtr<ApplicationObject> app, std::shared_ptr<BookEntry> entry) {
  return automation::MakeObject<SheetsObject>(std::move(app), std::move(entry)).Detach();
}

}  // namespace spreadsheet::app
