// Type information of the application's interfaces: member names, dispatch ids and the
// optional arguments of each member, in slot order. Dispatch id 0 (the default member) is the
// collections' Item and the range's Value.
#include "automation/dispatch.h"
#include "spreadsheet/app/interfaces.h"

namespace spreadsheet::app {

using automation::Optional;
using automation::Required;
using automation::TypeInfo;
using automation::TypeInfoBuilder;

// Builds the tables through which clients reach the application's interfaces by member name or
// dispatch id. Each function chains Get, Put and Method calls on a TypeInfoBuilder, tying an
// accessor of its interface to a name, an id and, where needed, a list of arguments; Build
// completes the table. The table is a function-local static: the first call builds it, later calls
// return the same object, and the functions share no state. A property that can be read and
// written appears twice under one name and one id, so both entries must change together.
const TypeInfo& ApplicationInfo() {
  using I = IApplication;
  // The member pointers are template arguments, so a renamed or removed accessor shows up as a
  // compile error, not at run time. The ids are literals and not counted from the position in the
  // chain: moving an entry leaves its id alone, and a new member needs an id the interface does
  // not use yet. Here the highest taken is 18, by Quit.
  static const TypeInfo info = TypeInfoBuilder<I>("Application", I::kIID, "The spreadsheet application")
                                   .Get<&I::get_Name>("Name", 1)
                                   .Get<&I::get_Version>("Version", 2)
                                   .Get<&I::get_Visible>("Visible", 3)
                                   .Put<&I::put_Visible>("Visible", 3)
                                   .Get<&I::get_ScreenUpdating>("ScreenUpdating", 4)
                                   .Put<&I::put_ScreenUpdating>("ScreenUpdating", 4)
                                   .Get<&I::get_DisplayStatusBar>("DisplayStatusBar", 5)
                                   .Put<&I::put_DisplayStatusBar>("DisplayStatusBar", 5)
                                   .Get<&I::get_EnableEvents>("EnableEvents", 6)
                                   .Put<&I::put_EnableEvents>("EnableEvents", 6)
                                   .Get<&I::get_DisplayAlerts>("DisplayAlerts", 7)
                                   .Put<&I::put_DisplayAlerts>("DisplayAlerts", 7)
                                   .Get<&I::get_WindowState>("WindowState", 8)
                                   .Put<&I::put_WindowState>("WindowState", 8)
                                   .Get<&I::get_Calculation>("Calculation", 9)
                                   .Put<&I::put_Calculation>("Calculation", 9)
                                   .Method<&I::Calculate>("Calculate", 10)
                                   .Get<&I::get_ReferenceStyle>("ReferenceStyle", 11)
                                   .Put<&I::put_ReferenceStyle>("ReferenceStyle", 11)
                                   .Get<&I::get_SheetsInNewWorkbook>("SheetsInNewWorkbook", 12)
                                   .Put<&I::put_SheetsInNewWorkbook>("SheetsInNewWorkbook", 12)
                                   .Get<&I::get_ActiveWindow>("ActiveWindow", 13)
                                   .Get<&I::get_ActiveWorkbook>("ActiveWorkbook", 14)
                                   .Get<&I::get_ActiveSheet>("ActiveSheet", 15)
                                   .Get<&I::get_Workbooks>("Workbooks", 16, {Optional("Index")})
                                   .Get<&I::get_Application>("Application", 17)
                                   .Method<&I::Quit>("Quit", 18)
                                   .Build();
  // The reference outlives the call, since the static lives until the program ends; callers may
  // keep it and must not free it. C++ also guarantees that concurrent first calls build the table
  // only once.
  return info;
}

// Ids count within one interface only: WindowState is 3 here and 8 on the application, Application
// is 4 here and 17 there. An id taken from one table means nothing in another.
const TypeInfo& WindowInfo() {
  using I = IWindow;
  // Application has a Get but no Put, so this table offers no way to assign it; the other three
  // properties can be set.
  static const TypeInfo info = TypeInfoBuilder<I>("Window", I::kIID, "The application's window")
                                   .Get<&I::get_ScrollRow>("ScrollRow", 1)
                                   .Put<&I::put_ScrollRow>("ScrollRow", 1)
                                   .Get<&I::get_ScrollColumn>("ScrollColumn", 2)
                                   .Put<&I::put_ScrollColumn>("ScrollColumn", 2)
                                   .Get<&I::get_WindowState>("WindowState", 3)
                                   .Put<&I::put_WindowState>("WindowState", 3)
                                   .Get<&I::get_Application>("Application", 4)
                                   .Build();
  return info;
}

// Item carries DISPID_VALUE, the id automation uses when a call names no member, so an indexed
// call on the collection itself, as in Workbooks(1), lands in get_Item with 1 as Index.
const TypeInfo& WorkbooksInfo() {
  using I = IWorkbooks;
  // Item stands between Count and Add without using up a number: Count is 1 and Add is 2. Open's
  // arguments are listed in call order, so the third positional value is ReadOnly; a caller who
  // wants only that one leaves out UpdateLinks, which is optional.
  static const TypeInfo info =
      TypeInfoBuilder<I>("Workbooks", I::kIID, "The open workbooks")
          .Get<&I::get_Count>("Count", 1)
          .Get<&I::get_Item>("Item", automation::DISPID_VALUE, {Required("Index")})
          .Method<&I::Add>("Add", 2, {Optional("Template")})
          .Method<&I::Open>("Open", 3, {Required("FileName"), Optional("UpdateLinks"), Optional("ReadOnly")})
          .Get<&I::get_Application>("Application", 4)
          .Build();
  return info;
}

// Sheets and Worksheets are two names, with ids 6 and 7, for the same accessor get_Sheets. A
// change in that method shows under both names.
const TypeInfo& WorkbookInfo() {
  using I = IWorkbook;
  // Saved is the only property here with a Put; Name, FullName and Path can only be read. SaveAs
  // cannot be called without its Filename, while Close may omit both of its arguments.
  static const TypeInfo info =
      TypeInfoBuilder<I>("Workbook", I::kIID, "A workbook")
          .Get<&I::get_Name>("Name", 1)
          .Get<&I::get_FullName>("FullName", 2)
          .Get<&I::get_Path>("Path", 3)
          .Get<&I::get_Saved>("Saved", 4)
          .Put<&I::put_Saved>("Saved", 4)
          .Get<&I::get_ReadOnly>("ReadOnly", 5)
          .Get<&I::get_Sheets>("Sheets", 6, {Optional("Index")})
          .Get<&I::get_Sheets>("Worksheets", 7, {Optional("Index")})
          .Get<&I::get_ActiveSheet>("ActiveSheet", 8)
          .Method<&I::SaveAs>("SaveAs", 9, {Required("Filename")})
          .Method<&I::Save>("Save", 10)
          .Method<&I::Activate>("Activate", 11)
          .Method<&I::Close>("Close", 12, {Optional("SaveChanges"), Optional("Filename")})
          .Get<&I::get_Application>("Application", 13)
          .Build();
  return info;
}

// Item needs its Index, where the Sheets member of a workbook can be called without one.
const TypeInfo& SheetsInfo() {
  using I = ISheets;
  // Add takes Before first and After second, so a single positional argument is Before; giving
  // After alone means leaving out Before. The Copy method of a worksheet lists the same two in the
  // same order.
  static const TypeInfo info = TypeInfoBuilder<I>("Sheets", I::kIID, "The sheets of a workbook")
                                   .Get<&I::get_Count>("Count", 1)
                                   .Get<&I::get_Item>("Item", automation::DISPID_VALUE, {Required("Index")})
                                   .Method<&I::Add>("Add", 2, {Optional("Before"), Optional("After")})
                                   .Get<&I::get_Application>("Application", 3)
                                   .Build();
  return info;
}

// The members that yield cells differ in what they demand: Range needs Cell1 and may take Cell2,
// Cells may take a row and a column, Rows may take one index, and UsedRange takes nothing.
const TypeInfo& WorksheetInfo() {
  using I = IWorksheet;
  // ProtectContents, ProtectDrawingObjects and ProtectScenarios have no Put: through this table
  // protection is changed by calling Protect or Unprotect, not by assigning to the flags. No entry
  // uses DISPID_VALUE, so a worksheet, unlike a range, has no default member.
  static const TypeInfo info =
      TypeInfoBuilder<I>("Worksheet", I::kIID, "A worksheet")
          .Get<&I::get_Name>("Name", 1)
          .Put<&I::put_Name>("Name", 1)
          .Get<&I::get_Index>("Index", 2)
          .Get<&I::get_Visible>("Visible", 3)
          .Put<&I::put_Visible>("Visible", 3)
          .Method<&I::Copy>("Copy", 4, {Optional("Before"), Optional("After")})
          .Method<&I::Delete>("Delete", 5)
          .Method<&I::Select>("Select", 6, {Optional("Replace")})
          .Method<&I::Activate>("Activate", 7)
          .Get<&I::get_Cells>("Cells", 8, {Optional("RowIndex"), Optional("ColumnIndex")})
          .Get<&I::get_Range>("Range", 9, {Required("Cell1"), Optional("Cell2")})
          .Get<&I::get_Rows>("Rows", 10, {Optional("Index")})
          .Get<&I::get_UsedRange>("UsedRange", 11)
          .Method<&I::Protect>(
              "Protect", 12,
              {Optional("Password"), Optional("DrawingObjects"), Optional("Contents"), Optional("Scenarios")})
          .Method<&I::Unprotect>("Unprotect", 13, {Optional("Password")})
          .Get<&I::get_ProtectContents>("ProtectContents", 14)
          .Get<&I::get_ProtectDrawingObjects>("ProtectDrawingObjects", 15)
          .Get<&I::get_ProtectScenarios>("ProtectScenarios", 16)
          .Method<&I::PrintOut>("PrintOut", 17, {Optional("From"), Optional("To"), Optional("Copies")})
          .Method<&I::ResetAllPageBreaks>("ResetAllPageBreaks", 18)
          .Get<&I::get_DisplayPageBreaks>("DisplayPageBreaks", 19)
          .Put<&I::put_DisplayPageBreaks>("DisplayPageBreaks", 19)
          .Get<&I::get_Outline>("Outline", 20)
          .Get<&I::get_PageSetup>("PageSetup", 21)
          .Get<&I::get_Parent>("Parent", 22)
          .Get<&I::get_Application>("Application", 23)
          .Build();
  return info;
}

const TypeInfo& OutlineInfo() {
  using I = IOutline;
  // SummaryRow needs both entries: without the Put line clients could only read it, and the
  // program would still compile.
  static const TypeInfo info = TypeInfoBuilder<I>("Outline", I::kIID, "A sheet's outline")
                                   .Get<&I::get_SummaryRow>("SummaryRow", 1)
                                   .Put<&I::put_SummaryRow>("SummaryRow", 1)
                                   .Get<&I::get_Application>("Application", 2)
                                   .Build();
  return info;
}

// Headers and footers are six separate properties with ids 2 to 7: the headers first, and left,
// center, right within each group.
const TypeInfo& PageSetupInfo() {
  using I = IPageSetup;
  // PrintQuality is the only property in these tables whose Put has an argument list: Index may be
  // left out, and the assigned value comes last and is required. The other Puts name no arguments
  // besides the value they assign.
  static const TypeInfo info =
      TypeInfoBuilder<I>("PageSetup", I::kIID, "A sheet's page setup")
          .Get<&I::get_PrintQuality>("PrintQuality", 1, {Optional("Index")})
          .Put<&I::put_PrintQuality>("PrintQuality", 1, {Optional("Index"), Required("Value")})
          .Get<&I::get_LeftHeader>("LeftHeader", 2)
          .Put<&I::put_LeftHeader>("LeftHeader", 2)
          .Get<&I::get_CenterHeader>("CenterHeader", 3)
          .Put<&I::put_CenterHeader>("CenterHeader", 3)
          .Get<&I::get_RightHeader>("RightHeader", 4)
          .Put<&I::put_RightHeader>("RightHeader", 4)
          .Get<&I::get_LeftFooter>("LeftFooter", 5)
          .Put<&I::put_LeftFooter>("LeftFooter", 5)
          .Get<&I::get_CenterFooter>("CenterFooter", 6)
          .Put<&I::put_CenterFooter>("CenterFooter", 6)
          .Get<&I::get_RightFooter>("RightFooter", 7)
          .Put<&I::put_RightFooter>("RightFooter", 7)
          .Get<&I::get_Application>("Application", 8)
          .Build();
  return info;
}

// Value has DISPID_VALUE, so an assignment to a range without a member name goes to put_Value and
// a plain read to get_Value. The three formula properties have ids and accessor pairs of their
// own.
const TypeInfo& RangeInfo() {
  using I = IRange;
  // Type of AutoFill is the only optional argument in these tables declared with a second value,
  // 0; the others give just a name. MergeCells has no Put, so cells are merged through the Merge
  // method.
  static const TypeInfo info =
      TypeInfoBuilder<I>("Range", I::kIID, "A range of cells")
          .Get<&I::get_Value>("Value", automation::DISPID_VALUE)
          .Put<&I::put_Value>("Value", automation::DISPID_VALUE)
          .Get<&I::get_Formula>("Formula", 1)
          .Put<&I::put_Formula>("Formula", 1)
          .Get<&I::get_FormulaR1C1>("FormulaR1C1", 2)
          .Put<&I::put_FormulaR1C1>("FormulaR1C1", 2)
          .Get<&I::get_FormulaR1C1Local>("FormulaR1C1Local", 3)
          .Put<&I::put_FormulaR1C1Local>("FormulaR1C1Local", 3)
          .Get<&I::get_NumberFormat>("NumberFormat", 4)
          .Put<&I::put_NumberFormat>("NumberFormat", 4)
          .Get<&I::get_Address>("Address", 5)
          .Get<&I::get_Row>("Row", 6)
          .Get<&I::get_Column>("Column", 7)
          .Get<&I::get_Count>("Count", 8)
          .Get<&I::get_Rows>("Rows", 9, {Optional("Index")})
          .Get<&I::get_Cells>("Cells", 10, {Optional("RowIndex"), Optional("ColumnIndex")})
          .Get<&I::get_EntireRow>("EntireRow", 11)
          .Method<&I::Clear>("Clear", 12)
          .Method<&I::ClearContents>("ClearContents", 13)
          .Method<&I::Select>("Select", 14)
          .Method<&I::Copy>("Copy", 15, {Optional("Destination")})
          .Get<&I::get_End>("End", 16, {Required("Direction")})
          .Method<&I::Insert>("Insert", 17, {Optional("Shift"), Optional("CopyOrigin")})
          .Method<&I::AutoFit>("AutoFit", 18)
          .Method<&I::AutoFill>("AutoFill", 19, {Required("Destination"), Optional("Type", 0)})
          .Get<&I::get_ShowDetail>("ShowDetail", 20)
          .Put<&I::put_ShowDetail>("ShowDetail", 20)
          .Get<&I::get_Hidden>("Hidden", 21)
          .Put<&I::put_Hidden>("Hidden", 21)
          .Get<&I::get_RowHeight>("RowHeight", 22)
          .Put<&I::put_RowHeight>("RowHeight", 22)
          .Get<&I::get_OutlineLevel>("OutlineLevel", 23)
          .Put<&I::put_OutlineLevel>("OutlineLevel", 23)
          .Get<&I::get_PageBreak>("PageBreak", 24)
          .Put<&I::put_PageBreak>("PageBreak", 24)
          .Get<&I::get_MergeCells>("MergeCells", 25)
          .Method<&I::Merge>("Merge", 26)
          .Get<&I::get_WrapText>("WrapText", 27)
          .Put<&I::put_WrapText>("WrapText", 27)
          .Get<&I::get_ColumnWidth>("ColumnWidth", 28)
          .Put<&I::put_ColumnWidth>("ColumnWidth", 28)
          .Get<&I::get_Font>("Font", 29)
          .Get<&I::get_Worksheet>("Worksheet", 30)
          .Get<&I::get_Application>("Application", 31)
          .Build();
  // Font has a table of its own, so setting the Size of a range's Font takes two calls: id 29
  // here, then id 1 in the font's table.
  return info;
}

const TypeInfo& FontInfo() {
  using I = IFont;
  // A further property would take id 5, the next one free, with the same id on its Get and its
  // Put. Reusing a taken id for another member would leave callers that work by id with two
  // candidates.
  static const TypeInfo info = TypeInfoBuilder<I>("Font", I::kIID, "The font of a range")
                                   .Get<&I::get_Size>("Size", 1)
                                   .Put<&I::put_Size>("Size", 1)
                                   .Get<&I::get_Name>("Name", 2)
                                   .Put<&I::put_Name>("Name", 2)
                                   .Get<&I::get_Bold>("Bold", 3)
                                   .Put<&I::put_Bold>("Bold", 3)
                                   .Get<&I::get_Application>("Application", 4)
                                   .Build();
  return info;
}

}  // namespace spreadsheet::app
