// The Application object: the settings, the Workbooks collection, the active window, Quit,
// and the application's entry in the running-object table.
//
// The table holds a reference to what is registered. Registering the application itself would
// keep it alive for ever, so a small RunningEntry is registered instead: it knows the
// application without owning it and answers a query for IDispatch with the application (a new
// reference to it). The application revokes the entry on Quit and when its last reference goes.
#include <atomic>

#include "automation/rot.h"
#include "spreadsheet/app/failure.h"
#include "spreadsheet/app/ids.h"
#include "spreadsheet/app/objects.h"

namespace spreadsheet::app {

using automation::E_NOINTERFACE;
using automation::E_POINTER;
using automation::S_OK;

// Implements the application object and the window object that shares its state. Member bodies run
// inside Guarded or Read, which turn an exception into an HRESULT, and State() refuses work once
// Quit has set the flag. Child objects hold a counted reference from Self() and reach the same
// AppState through AppChild, while BookRef and SheetRef check on use that their target is still
// there. The constructor registers the running entry, and Quit or the destructor, whichever comes
// first, withdraws it.
automation::ModuleLockCount& ModuleLocks() {
  static automation::ModuleLockCount locks;
  return locks;
}

// A client may still hold the entry after the application is gone, so it counts its own references
// and its back pointer can become null.
struct ApplicationObject::RunningEntry final : automation::IUnknown {
  explicit RunningEntry(ApplicationObject* owner) : app(owner) {}
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The identity query is answered by the entry itself; forwarding it would hand out a counted
    // reference to the application instead.
    if (iid == IUnknown::kIID) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (!app) return E_NOINTERFACE;
    return app->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return refs.fetch_add(1) + 1; }
  uint32_t Release() override {
    // fetch_sub returns the count before the decrement, so a count of 1 gives n = 0. The result is
    // kept in a local because refs no longer exists after the delete.
    uint32_t n = refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }
  ApplicationObject* app;
  // Starts at 1 for the creator: running_ holds that reference until EndRegistration releases it.
  std::atomic<uint32_t> refs{1};
  automation::ModuleLock lock{ModuleLocks()};  // its code must stay while anyone holds it
};

ApplicationObject::ApplicationObject() : running_(new RunningEntry(this)) {
  // A failed registration does not stop the application from starting. Cookie 0 then tells
  // EndRegistration that there is nothing to revoke.
  if (automation::Failed(automation::RegisterActiveObject(kApplicationClsid, running_, &cookie_)))
    cookie_ = 0;
}

ApplicationObject::~ApplicationObject() { EndRegistration(); }

// Quit and the destructor both come here; the null running_ left by the first call makes the
// second one do nothing.
void ApplicationObject::EndRegistration() {
  if (!running_) return;
  // Cut the link before anything else, so that a query on an entry somebody still holds gets
  // E_NOINTERFACE and not a call through a dead pointer.
  running_->app = nullptr;
  if (cookie_) automation::RevokeActiveObject(cookie_);
  running_->Release();
  running_ = nullptr;
  cookie_ = 0;
}

// Throws, so it must be called inside Guarded or Read. Quit sets the flag through state_ directly.
AppState& ApplicationObject::State() {
  if (state_.HasQuit()) throw AppError("the application has quit", automation::E_UNEXPECTED);
  return state_;
}

ComPtr<ApplicationObject> ApplicationObject::Self() { return ComPtr<ApplicationObject>(this); }

namespace {

// The assignment happens only after read() has returned, so a body that throws leaves *out as it
// was. A null out fails before the body runs.
template <class T, class F>
HRESULT Read(const char* member, T* out, F&& read) {
  if (!out) return E_POINTER;
  return Guarded(member, [&] { *out = read(); });
}

// With 5 as a window state the text is "5 is no valid window state", under the default application
// error number.
void CheckOneOf(const char* what, int32_t v, std::initializer_list<int32_t> allowed) {
  for (int32_t a : allowed)
    if (a == v) return;
  throw AppError(std::to_string(v) + " is no valid " + what);
}

}  // namespace

HRESULT ApplicationObject::get_Name(String* out) {
  return Read("Application.Name", out, [&] {
    // Called only for its check: even a constant answer is refused after Quit.
    State();
    return String(u"Microsoft Excel");
  });
}
HRESULT ApplicationObject::get_Version(String* out) {
  return Read("Application.Version", out, [&] {
    State();
    return String(u"16.0");
  });
}

// Makes a getter and setter pair: SETTING(Visible, visible, bool) defines get_Visible and
// put_Visible over settings.visible and reports failures as "Application.Visible". The setter only
// stores the value.
#define SETTING(Member, field, Type)                                                  \
  HRESULT ApplicationObject::get_##Member(Type* out) {                                \
    return Read("Application." #Member, out, [&] { return State().settings.field; }); \
  }                                                                                   \
  HRESULT ApplicationObject::put_##Member(Type v) {                                   \
    return Guarded("Application." #Member, [&] { State().settings.field = v; });      \
  }
SETTING(Visible, visible, bool)
SETTING(ScreenUpdating, screenUpdating, bool)
SETTING(DisplayStatusBar, displayStatusBar, bool)
SETTING(EnableEvents, enableEvents, bool)
SETTING(DisplayAlerts, displayAlerts, bool)
#undef SETTING

HRESULT ApplicationObject::get_WindowState(int32_t* out) {
  return Read("Application.WindowState", out, [&] { return State().settings.windowState; });
}
HRESULT ApplicationObject::put_WindowState(int32_t v) {
  return Guarded("Application.WindowState", [&] {
    CheckOneOf("window state", v, {xlMinimized, xlNormal, xlMaximized});
    State().settings.windowState = v;
  });
}
HRESULT ApplicationObject::get_Calculation(int32_t* out) {
  return Read("Application.Calculation", out, [&] { return State().settings.calculation; });
}
HRESULT ApplicationObject::put_Calculation(int32_t v) {
  return Guarded("Application.Calculation", [&] {
    CheckOneOf("calculation mode", v,
               {xlCalculationAutomatic, xlCalculationManual, xlCalculationSemiautomatic});
    AppState& s = State();
    s.settings.calculation = v;
    // CheckOneOf has let just three modes through, so the last branch can only be
    // xlCalculationSemiautomatic.
    const char* mode = v == xlCalculationManual      ? "manual"
                       : v == xlCalculationAutomatic ? "auto"
                                                     : "autoNoTable";
    for (const auto& b : s.Books()) {
      // The saved flag is read first and put back last, so that switching the mode leaves each
      // workbook's saved state unchanged.
      bool saved = b->book->saved();
      b->book->calc().present = true;
      b->book->calc().setCalcMode(mode);
      b->book->setSaved(saved);
    }
    // Runs after the loop, when all open books already carry the new mode. Manual mode skips it,
    // leaving calculation to an explicit request.
    if (v != xlCalculationManual) s.CalculateChanged();
  });
}
HRESULT ApplicationObject::Calculate() {
  return Guarded("Application.Calculate", [&] { State().CalculateAll(); });
}
HRESULT ApplicationObject::get_ReferenceStyle(int32_t* out) {
  return Read("Application.ReferenceStyle", out, [&] { return State().settings.referenceStyle; });
}
HRESULT ApplicationObject::put_ReferenceStyle(int32_t v) {
  return Guarded("Application.ReferenceStyle", [&] {
    CheckOneOf("reference style", v, {xlA1, xlR1C1});
    State().settings.referenceStyle = v;
  });
}
HRESULT ApplicationObject::get_SheetsInNewWorkbook(int32_t* out) {
  return Read("Application.SheetsInNewWorkbook", out, [&] { return State().settings.sheetsInNewWorkbook; });
}
HRESULT ApplicationObject::put_SheetsInNewWorkbook(int32_t v) {
  return Guarded("Application.SheetsInNewWorkbook", [&] {
    // Both ends are allowed: 1 and 255 pass, 0 and 256 are refused and the old setting stays.
    if (v < 1 || v > 255) throw AppError("a new workbook has from 1 to 255 sheets, not " + std::to_string(v));
    State().settings.sheetsInNewWorkbook = v;
  });
}

HRESULT ApplicationObject::get_ActiveWindow(IDispatch** out) {
  return Read("Application.ActiveWindow", out, [&]() -> IDispatch* {
    // Without a workbook this is an error, whereas ActiveWorkbook and ActiveSheet succeed with a
    // null pointer.
    if (!State().ActiveBook()) throw AppError("there is no window: no workbook is open");
    return NewWindow(Self());
  });
}
HRESULT ApplicationObject::get_ActiveWorkbook(IDispatch** out) {
  return Read("Application.ActiveWorkbook", out, [&]() -> IDispatch* {
    auto book = State().ActiveBook();
    return book ? NewWorkbook(Self(), book) : nullptr;
  });
}
HRESULT ApplicationObject::get_ActiveSheet(IDispatch** out) {
  return Read("Application.ActiveSheet", out, [&]() -> IDispatch* {
    auto book = State().ActiveBook();
    if (!book) return nullptr;
    Workbook& wb = *book->book;
    // The sheet is passed as its book entry plus an address, which SheetRef::Get looks up again
    // before use.
    return NewWorksheet(Self(), SheetRef{book, &wb.sheet(wb.activeSheetIndex())});
  });
}
HRESULT ApplicationObject::get_Workbooks(const Variant& index, Variant* out) {
  return Read("Application.Workbooks", out, [&]() -> Variant {
    State();
    // Attach takes over the reference that NewWorkbooks returns; adding another would leak the
    // collection.
    ComPtr<IDispatch> books = ComPtr<IDispatch>::Attach(NewWorkbooks(Self()));
    if (index.IsMissing()) return Variant(books);
    Variant item;
    std::vector<Variant> args{index.CopyResolved()};
    // An index is passed on to the collection's default member, so the lookup rules live in one
    // place.
    HRESULT hr = books->Invoke(automation::DISPID_VALUE, automation::InvokeKind::PropertyGet, args, &item);
    if (automation::Failed(hr)) {
      // Takes the inner call's error text off the thread and throws it again with the same hr, so
      // the failure is reported under Application.Workbooks.
      auto info = automation::TakeErrorInfo();
      throw AppError(info ? info->description.ToUtf8() : "no such workbook", hr);
    }
    return item;
  });
}
HRESULT ApplicationObject::get_Application(IDispatch** out) {
  return Read("Application.Application", out, [&]() -> IDispatch* {
    State();
    return Self().Detach();
  });
}
HRESULT ApplicationObject::Quit() {
  return Guarded("Application.Quit", [&] {
    // If closing throws, the flag is not set and the application stays registered and usable. A
    // second Quit fails in State().
    State().CloseAll();
    state_.SetQuit();
    EndRegistration();
  });
}

// ----- child objects' access to the application

AppState& AppChild::State() const { return app_->State(); }

HRESULT AppChild::GetApplication(IDispatch** out) const {
  if (!out) return E_POINTER;
  return Guarded("Application", [&] {
    // Checks for Quit before a new reference is given out, as get_Application of the application
    // does.
    app_->State();
    *out = ComPtr<ApplicationObject>(app_).Detach();
  });
}

BookEntry& BookRef::Get() const {
  // An entry can still be held after its workbook closes, so the open flag is tested on each use.
  if (!entry || !entry->open) throw AppError("the workbook has been closed");
  return *entry;
}

BookEntry& SheetRef::Entry() const {
  if (!entry || !entry->open) throw AppError("the workbook of this sheet has been closed");
  return *entry;
}

Worksheet& SheetRef::Get() const {
  Workbook& book = *Entry().book;
  // Compares addresses only: the stored pointer may belong to a deleted sheet and must not be
  // followed until the book is found to contain it.
  for (size_t i = 0; i < book.sheetCount(); ++i)
    if (&book.sheet(i) == sheet) return *sheet;
  throw AppError("the sheet has been deleted");
}

// ----- the window

namespace {

// Keeps no sheet or position of its own. Each scroll call looks up the active sheet again, so one
// window object follows a change of active workbook.
class WindowObject final : public Object<WindowObject, DispatchImpl<IWindow, &WindowInfo>>, AppChild {
 public:
  explicit WindowObject(ComPtr<ApplicationObject> app) : AppChild(std::move(app)) {}

  HRESULT get_ScrollRow(int32_t* out) override {
    return Read("Window.ScrollRow", out, [&] { return Sheet().scrollPosition().row; });
  }
  HRESULT put_ScrollRow(int32_t v) override {
    return Guarded("Window.ScrollRow", [&] {
      CheckRange("row", v, kMaxRows);
      Worksheet& s = Sheet();
      // Row and column are set as one position, so the current column is passed back unchanged.
      s.setScrollPosition({v, s.scrollPosition().col});
    });
  }
  HRESULT get_ScrollColumn(int32_t* out) override {
    return Read("Window.ScrollColumn", out, [&] { return Sheet().scrollPosition().col; });
  }
  HRESULT put_ScrollColumn(int32_t v) override {
    return Guarded("Window.ScrollColumn", [&] {
      CheckRange("column", v, kMaxColumns);
      Worksheet& s = Sheet();
      s.setScrollPosition({s.scrollPosition().row, v});
    });
  }
  HRESULT get_WindowState(int32_t* out) override {
    return Read("Window.WindowState", out, [&] { return State().settings.windowState; });
  }
  HRESULT put_WindowState(int32_t v) override {
    return Guarded("Window.WindowState", [&] {
      CheckOneOf("window state", v, {xlMinimized, xlNormal, xlMaximized});
      // The same setting that Application.WindowState reads and writes.
      State().settings.windowState = v;
    });
  }
  HRESULT get_Application(IDispatch** out) override { return GetApplication(out); }

 private:
  // Positions count from 1 and the limit itself is valid; row 0 fails with "there is no row 0".
  static void CheckRange(const char* what, int32_t v, int limit) {
    if (v < 1 || v > limit) throw AppError(std::string("there is no ") + what + " " + std::to_string(v));
  }
  // The active sheet of the active workbook: the one the window shows.
  Worksheet& Sheet() const {
    auto book = State().ActiveBook();
    if (!book) throw AppError("no workbook is open");
    return book->book->sheet(book->book->activeSheetIndex());
  }
};

}  // namespace

// Makes a new object on each call; Detach passes its reference to the caller.
IDispatch* NewWindow(ComPtr<ApplicationObject> app) {
  return automation::MakeObject<WindowObject>(std::move(app)).Detach();
}

}  // namespace spreadsheet::app
