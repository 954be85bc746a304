// The automation objects of the application. Each is small: a reference to the application
// object (which owns the AppState and therefore the workbooks), plus what it names: a workbook
// entry, a sheet of it, a block of cells. The objects hold no model data of their own, so any
// number of them may name the same cells.
//
// Invariants:
//  - Every object keeps the application object alive; the application keeps the model.
//  - A SheetRef checks on every use that its workbook is still open and that the sheet still
//    belongs to it: an object naming a closed workbook or a deleted sheet fails with a clear
//    error and never touches freed memory.
//  - Every member runs inside Guarded: failures become automation errors with a text.
#pragma once

#include <memory>

#include "automation/component.h"
#include "automation/unknown.h"
#include "spreadsheet/app/app_state.h"
#include "spreadsheet/app/interfaces.h"
#include "spreadsheet/model/reference.h"

namespace spreadsheet::app {

using automation::ComPtr;
using automation::DispatchImpl;
using automation::Object;

class ApplicationObject;

/// The module's lock count: every application object and class factory holds one lock.
automation::ModuleLockCount& ModuleLocks();

/// The application, held by every child object.
class AppChild {
 protected:
  explicit AppChild(ComPtr<ApplicationObject> app) : app_(std::move(app)) {}
  /// The application's state; AppError when the application has quit.
  AppState& State() const;
  HRESULT GetApplication(IDispatch** out) const;
  const ComPtr<ApplicationObject>& App() const { return app_; }

 private:
  ComPtr<ApplicationObject> app_;
};

/// A workbook entry, checked on use.
struct BookRef {
  std::shared_ptr<BookEntry> entry;
  BookEntry& Get() const;
  Workbook& Book() const { return *Get().book; }
};

/// A sheet of a workbook entry, checked on use.
struct SheetRef {
  std::shared_ptr<BookEntry> entry;
  Worksheet* sheet = nullptr;
  Worksheet& Get() const;
  BookEntry& Entry() const;
};

/// Object factories; each returns a new object with one reference.
IDispatch* NewWindow(ComPtr<ApplicationObject> app);
IDispatch* NewWorkbooks(ComPtr<ApplicationObject> app);
IDispatch* NewWorkbook(ComPtr<ApplicationObject> app, std::shared_ptr<BookEntry> entry);
IDispatch* NewSheets(ComPtr<ApplicationObject> app, std::shared_ptr<BookEntry> entry);
IDispatch* NewWorksheet(ComPtr<ApplicationObject> app, SheetRef sheet);
IDispatch* NewOutline(ComPtr<ApplicationObject> app, SheetRef sheet);
IDispatch* NewPageSetup(ComPtr<ApplicationObject> app, SheetRef sheet);
/// `rowsView`: the Rows collection of the cells (Count counts rows).
IDispatch* NewRange(ComPtr<ApplicationObject> app, SheetRef sheet, const RangeRef& cells,
                    bool rowsView = false);
IDispatch* NewFont(ComPtr<ApplicationObject> app, SheetRef sheet, const RangeRef& cells);

/// The sheet and cells of a range object of this application; false for any other object.
bool RangeOf(IDispatch* object, SheetRef* sheet, RangeRef* cells);
/// The sheet of a worksheet object of this application; false for any other object.
bool SheetOf(IDispatch* object, SheetRef* sheet);

/// The workbook's sheet named by an index (1-based number) or a name; AppError when missing.
Worksheet& SheetByIndex(Workbook& book, const Variant& index);

class ApplicationObject final
    : public Object<ApplicationObject, DispatchImpl<IApplication, &ApplicationInfo>> {
 public:
  ApplicationObject();
  ~ApplicationObject() override;

  /// The state; AppError when the application has quit.
  AppState& State();

  HRESULT get_Name(String* out) override;
  HRESULT get_Version(String* out) override;
  HRESULT get_Visible(bool* out) override;
  HRESULT put_Visible(bool v) override;
  HRESULT get_ScreenUpdating(bool* out) override;
  HRESULT put_ScreenUpdating(bool v) override;
  HRESULT get_DisplayStatusBar(bool* out) override;
  HRESULT put_DisplayStatusBar(bool v) override;
  HRESULT get_EnableEvents(bool* out) override;
  HRESULT put_EnableEvents(bool v) override;
  HRESULT get_DisplayAlerts(bool* out) override;
  HRESULT put_DisplayAlerts(bool v) override;
  HRESULT get_WindowState(int32_t* out) override;
  HRESULT put_WindowState(int32_t v) override;
  HRESULT get_Calculation(int32_t* out) override;
  HRESULT put_Calculation(int32_t v) override;
  HRESULT Calculate() override;
  HRESULT get_ReferenceStyle(int32_t* out) override;
  HRESULT put_ReferenceStyle(int32_t v) override;
  HRESULT get_SheetsInNewWorkbook(int32_t* out) override;
  HRESULT put_SheetsInNewWorkbook(int32_t v) override;
  HRESULT get_ActiveWindow(IDispatch** out) override;
  HRESULT get_ActiveWorkbook(IDispatch** out) override;
  HRESULT get_ActiveSheet(IDispatch** out) override;
  HRESULT get_Workbooks(const Variant& index, Variant* out) override;
  HRESULT get_Application(IDispatch** out) override;
  HRESULT Quit() override;

 private:
  ComPtr<ApplicationObject> Self();
  void EndRegistration();

  automation::ModuleLock moduleLock_{ModuleLocks()};
  AppState state_;
  struct RunningEntry;
  RunningEntry* running_ = nullptr;
  uint32_t cookie_ = 0;
};

}  // namespace spreadsheet::app
