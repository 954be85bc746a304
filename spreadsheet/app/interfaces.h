// The dual interfaces of the spreadsheet application: the members that automation clients call
// by name. Each interface is declared here once; its type information (names, dispatch ids,
// optional arguments) is built in type_infos.cpp and its objects live in the *_object files.
//
// Conventions: arguments that a client may give as a number or a text, or omit, are Variants;
// a property whose result may be an object or a value (Workbooks, Sheets, Cells) returns a
// Variant. Constants follow the application's object model (see constants.h).
#pragma once

#include "automation/dispatch.h"
#include "automation/guid.h"

namespace spreadsheet::app {

using automation::Guid;
using automation::HRESULT;
using automation::IDispatch;
using automation::String;
using automation::Variant;

// Declares the object model as abstract dual interfaces, one for each kind of object. A client
// starts at the application and works down through workbooks, sheets and ranges to fonts,
// receiving each object as an IDispatch pointer or inside a Variant. Results travel through the
// out pointer, since the return value is the HRESULT that reports success or failure. From any
// object, get_Application leads back to the top. The order of the virtual functions fixes the
// vtable, so moving or inserting one breaks callers that were compiled against the old layout.
struct IApplication : IDispatch {
  using Base = IDispatch;
  // The identifier a client passes to QueryInterface. It stands for this exact list of members, so
  // it must differ from that of every other interface.
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002201}");
  virtual HRESULT get_Name(String* out) = 0;
  virtual HRESULT get_Version(String* out) = 0;
  // This and the next four pairs of bool properties are defined by the SETTING macro, which builds
  // the function names from the member name; a rename here must be made there too.
  virtual HRESULT get_Visible(bool* out) = 0;
  virtual HRESULT put_Visible(bool v) = 0;
  virtual HRESULT get_ScreenUpdating(bool* out) = 0;
  virtual HRESULT put_ScreenUpdating(bool v) = 0;
  virtual HRESULT get_DisplayStatusBar(bool* out) = 0;
  virtual HRESULT put_DisplayStatusBar(bool v) = 0;
  virtual HRESULT get_EnableEvents(bool* out) = 0;
  virtual HRESULT put_EnableEvents(bool v) = 0;
  virtual HRESULT get_DisplayAlerts(bool* out) = 0;
  virtual HRESULT put_DisplayAlerts(bool v) = 0;
  // Holds one of the xlMinimized, xlNormal and xlMaximized numbers; the setter refuses others.
  virtual HRESULT get_WindowState(int32_t* out) = 0;
  virtual HRESULT put_WindowState(int32_t v) = 0;
  virtual HRESULT get_Calculation(int32_t* out) = 0;
  // Besides storing the mode, this writes it into each open workbook and, unless the mode is
  // manual, recalculates what has changed.
  virtual HRESULT put_Calculation(int32_t v) = 0;
  virtual HRESULT Calculate() = 0;
  virtual HRESULT get_ReferenceStyle(int32_t* out) = 0;
  virtual HRESULT put_ReferenceStyle(int32_t v) = 0;
  virtual HRESULT get_SheetsInNewWorkbook(int32_t* out) = 0;
  // Accepts 1 to 255.
  virtual HRESULT put_SheetsInNewWorkbook(int32_t v) = 0;
  virtual HRESULT get_ActiveWindow(IDispatch** out) = 0;
  // With no workbook open this succeeds and gives a null pointer, so a caller must test the
  // pointer as well as the HRESULT. The same goes for get_ActiveSheet.
  virtual HRESULT get_ActiveWorkbook(IDispatch** out) = 0;
  virtual HRESULT get_ActiveSheet(IDispatch** out) = 0;
  // The result is a Variant because a missing index gives the collection itself, while a given
  // index gives what the collection's default member returns for it.
  virtual HRESULT get_Workbooks(const Variant& index, Variant* out) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
  // After a successful call the application's members fail with E_UNEXPECTED, including a second
  // Quit.
  virtual HRESULT Quit() = 0;
};

// A view on whatever sheet is active at the time of the call, not on a fixed workbook.
struct IWindow : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002202}");
  // Scroll rows and columns count from 1, up to the sheet's limits.
  virtual HRESULT get_ScrollRow(int32_t* out) = 0;
  virtual HRESULT put_ScrollRow(int32_t v) = 0;
  virtual HRESULT get_ScrollColumn(int32_t* out) = 0;
  virtual HRESULT put_ScrollColumn(int32_t v) = 0;
  virtual HRESULT get_WindowState(int32_t* out) = 0;
  virtual HRESULT put_WindowState(int32_t v) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// Application.Workbooks(index) calls this interface by DISPID_VALUE as a property get with one
// argument, so its default member has to keep accepting a single index.
struct IWorkbooks : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002203}");
  virtual HRESULT get_Count(int32_t* out) = 0;
  virtual HRESULT get_Item(const Variant& index, IDispatch** out) = 0;
  virtual HRESULT Add(const Variant& templateName, IDispatch** out) = 0;
  virtual HRESULT Open(const String& fileName, const Variant& updateLinks, const Variant& readOnly,
                       IDispatch** out) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// Name, path and read-only state have no setters here, so a client cannot assign them as
// properties.
struct IWorkbook : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002204}");
  virtual HRESULT get_Name(String* out) = 0;
  virtual HRESULT get_FullName(String* out) = 0;
  virtual HRESULT get_Path(String* out) = 0;
  virtual HRESULT get_Saved(bool* out) = 0;
  // Lets a client set the flag itself. A change of the application's calculation mode keeps the
  // flag as it stands.
  virtual HRESULT put_Saved(bool v) = 0;
  virtual HRESULT get_ReadOnly(bool* out) = 0;
  virtual HRESULT get_Sheets(const Variant& index, Variant* out) = 0;
  virtual HRESULT get_ActiveSheet(IDispatch** out) = 0;
  virtual HRESULT SaveAs(const String& fileName) = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT Close(const Variant& saveChanges, const Variant& fileName) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// Add hands back the new sheet through out, which IWorksheet::Copy does not do.
struct ISheets : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002205}");
  virtual HRESULT get_Count(int32_t* out) = 0;
  virtual HRESULT get_Item(const Variant& index, IDispatch** out) = 0;
  virtual HRESULT Add(const Variant& before, const Variant& after, IDispatch** out) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// An object of this kind can outlive its sheet. It is made from a SheetRef, whose Get reports a
// closed workbook or a deleted sheet as an error.
struct IWorksheet : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002206}");
  virtual HRESULT get_Name(String* out) = 0;
  virtual HRESULT put_Name(const String& v) = 0;
  virtual HRESULT get_Index(int32_t* out) = 0;
  // A number and not a bool, because there are three states: visible is -1, hidden 0 and very
  // hidden 2.
  virtual HRESULT get_Visible(int32_t* out) = 0;
  // A Variant lets a client pass a Boolean as well as a number. Automation stores True as -1 and
  // False as 0, the same numbers as visible and hidden.
  virtual HRESULT put_Visible(const Variant& v) = 0;
  virtual HRESULT Copy(const Variant& before, const Variant& after) = 0;
  virtual HRESULT Delete() = 0;
  virtual HRESULT Select(const Variant& replace) = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT get_Cells(const Variant& row, const Variant& column, IDispatch** out) = 0;
  virtual HRESULT get_Range(const Variant& cell1, const Variant& cell2, IDispatch** out) = 0;
  virtual HRESULT get_Rows(const Variant& index, IDispatch** out) = 0;
  virtual HRESULT get_UsedRange(IDispatch** out) = 0;
  // Drawing objects, contents and scenarios are separate arguments, and each has its own getter
  // below; the password has none.
  virtual HRESULT Protect(const Variant& password, const Variant& drawingObjects, const Variant& contents,
                          const Variant& scenarios) = 0;
  virtual HRESULT Unprotect(const Variant& password) = 0;
  virtual HRESULT get_ProtectContents(bool* out) = 0;
  virtual HRESULT get_ProtectDrawingObjects(bool* out) = 0;
  virtual HRESULT get_ProtectScenarios(bool* out) = 0;
  virtual HRESULT PrintOut(const Variant& from, const Variant& to, const Variant& copies) = 0;
  virtual HRESULT ResetAllPageBreaks() = 0;
  virtual HRESULT get_DisplayPageBreaks(bool* out) = 0;
  virtual HRESULT put_DisplayPageBreaks(bool v) = 0;
  virtual HRESULT get_Outline(IDispatch** out) = 0;
  virtual HRESULT get_PageSetup(IDispatch** out) = 0;
  virtual HRESULT get_Parent(IDispatch** out) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// SummaryRow uses xlSummaryAbove (0) and xlSummaryBelow (1).
struct IOutline : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002207}");
  virtual HRESULT get_SummaryRow(int32_t* out) = 0;
  virtual HRESULT put_SummaryRow(int32_t v) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

struct IPageSetup : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002208}");
  virtual HRESULT get_PrintQuality(const Variant& index, Variant* out) = 0;
  // The value comes after the index because automation takes the new value as the last argument of
  // a property put.
  virtual HRESULT put_PrintQuality(const Variant& index, const Variant& v) = 0;
  virtual HRESULT get_LeftHeader(String* out) = 0;
  virtual HRESULT put_LeftHeader(const String& v) = 0;
  virtual HRESULT get_CenterHeader(String* out) = 0;
  virtual HRESULT put_CenterHeader(const String& v) = 0;
  virtual HRESULT get_RightHeader(String* out) = 0;
  virtual HRESULT put_RightHeader(const String& v) = 0;
  virtual HRESULT get_LeftFooter(String* out) = 0;
  virtual HRESULT put_LeftFooter(const String& v) = 0;
  virtual HRESULT get_CenterFooter(String* out) = 0;
  virtual HRESULT put_CenterFooter(const String& v) = 0;
  virtual HRESULT get_RightFooter(String* out) = 0;
  virtual HRESULT put_RightFooter(const String& v) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// Several getters return a Variant where the setter takes a bool, a number or a String. A Variant
// can also be empty or null, which a plain bool or double could not express.
struct IRange : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0002209}");
  virtual HRESULT get_Value(Variant* out) = 0;
  virtual HRESULT put_Value(const Variant& v) = 0;
  virtual HRESULT get_Formula(Variant* out) = 0;
  virtual HRESULT put_Formula(const Variant& v) = 0;
  // R1C1 notation writes relative references as offsets from the cell: =SUM(B2:B4) in B5 is
  // =SUM(R[-3]C:R[-1]C).
  virtual HRESULT get_FormulaR1C1(Variant* out) = 0;
  virtual HRESULT put_FormulaR1C1(const Variant& v) = 0;
  virtual HRESULT get_FormulaR1C1Local(Variant* out) = 0;
  virtual HRESULT put_FormulaR1C1Local(const Variant& v) = 0;
  virtual HRESULT get_NumberFormat(Variant* out) = 0;
  virtual HRESULT put_NumberFormat(const String& v) = 0;
  virtual HRESULT get_Address(String* out) = 0;
  virtual HRESULT get_Row(int32_t* out) = 0;
  virtual HRESULT get_Column(int32_t* out) = 0;
  virtual HRESULT get_Count(int32_t* out) = 0;
  virtual HRESULT get_Rows(const Variant& index, IDispatch** out) = 0;
  virtual HRESULT get_Cells(const Variant& row, const Variant& column, IDispatch** out) = 0;
  virtual HRESULT get_EntireRow(IDispatch** out) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT ClearContents() = 0;
  virtual HRESULT Select() = 0;
  virtual HRESULT Copy(const Variant& destination) = 0;
  // The direction is a plain number; constants.h has two values for up and none for the other
  // directions.
  virtual HRESULT get_End(int32_t direction, IDispatch** out) = 0;
  virtual HRESULT Insert(const Variant& shift, const Variant& copyOrigin) = 0;
  virtual HRESULT AutoFit() = 0;
  // The destination is an input pointer, so by the COM rules the caller keeps its reference and
  // the callee adds one only if it stores the pointer.
  virtual HRESULT AutoFill(IDispatch* destination, const Variant& type) = 0;
  virtual HRESULT get_ShowDetail(Variant* out) = 0;
  virtual HRESULT put_ShowDetail(const Variant& v) = 0;
  virtual HRESULT get_Hidden(Variant* out) = 0;
  virtual HRESULT put_Hidden(bool v) = 0;
  virtual HRESULT get_RowHeight(Variant* out) = 0;
  virtual HRESULT put_RowHeight(double v) = 0;
  virtual HRESULT get_OutlineLevel(Variant* out) = 0;
  virtual HRESULT put_OutlineLevel(int32_t v) = 0;
  virtual HRESULT get_PageBreak(Variant* out) = 0;
  // Page break numbers overlap with others: -4135 is manual both here and as a calculation mode,
  // so a number has meaning only together with its property.
  virtual HRESULT put_PageBreak(int32_t v) = 0;
  virtual HRESULT get_MergeCells(Variant* out) = 0;
  virtual HRESULT Merge() = 0;
  virtual HRESULT get_WrapText(Variant* out) = 0;
  virtual HRESULT put_WrapText(bool v) = 0;
  virtual HRESULT get_ColumnWidth(Variant* out) = 0;
  virtual HRESULT put_ColumnWidth(double v) = 0;
  virtual HRESULT get_Font(IDispatch** out) = 0;
  virtual HRESULT get_Worksheet(IDispatch** out) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

// Follows the pattern of IRange: getters give Variants, setters take the plain type.
struct IFont : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D000220A}");
  virtual HRESULT get_Size(Variant* out) = 0;
  virtual HRESULT put_Size(double v) = 0;
  virtual HRESULT get_Name(Variant* out) = 0;
  virtual HRESULT put_Name(const String& v) = 0;
  virtual HRESULT get_Bold(Variant* out) = 0;
  virtual HRESULT put_Bold(bool v) = 0;
  virtual HRESULT get_Application(IDispatch** out) = 0;
};

/// The type information of each interface (type_infos.cpp).
const automation::TypeInfo& ApplicationInfo();
// WindowObject takes the address of this function as a template argument, so its signature must
// stay as DispatchImpl expects.
const automation::TypeInfo& WindowInfo();
const automation::TypeInfo& WorkbooksInfo();
const automation::TypeInfo& WorkbookInfo();
const automation::TypeInfo& SheetsInfo();
const automation::TypeInfo& WorksheetInfo();
const automation::TypeInfo& OutlineInfo();
const automation::TypeInfo& PageSetupInfo();
const automation::TypeInfo& RangeInfo();
const automation::TypeInfo& FontInfo();

}  // namespace spreadsheet::app
