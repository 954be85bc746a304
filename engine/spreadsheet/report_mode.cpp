// The report mode's settings: switched, kept, put back.
#include "engine/spreadsheet/report_mode.h"

#include "engine/spreadsheet/session.h"
#include "engine/spreadsheet/xl.h"

namespace plover {

void ReportMode::Switch(const LateBound& a, const LateBound& templateWorkbook) {
  saved_.DisplayStatusBar = XlBool(XlGet(a, u"DisplayStatusBar"));
  if (saved_.DisplayStatusBar) XlPut(a, u"DisplayStatusBar", false);
  saved_.EnableEvents = XlBool(XlGet(a, u"EnableEvents"));
  if (saved_.EnableEvents) XlPut(a, u"EnableEvents", false);
  saved_.TemplateSaved = XlBool(XlGet(templateWorkbook, u"Saved"));
  saved_.Calculation = XlInt(XlGet(a, u"Calculation"));
  if (saved_.Calculation != xlCalculationManual) XlPut(a, u"Calculation", xlCalculationManual);
  if (saved_.TemplateSaved) XlPut(templateWorkbook, u"Saved", true);
  XlPut(a, u"DisplayAlerts", false);
  saved_.ReferenceStyle = XlInt(XlGet(a, u"ReferenceStyle"));
  XlPut(a, u"ReferenceStyle", xlA1);
}

void ReportMode::RestoreCalculation(const LateBound& a) const {
  if (saved_.Calculation == xlCalculationAutomatic)
    XlPut(a, u"Calculation", xlCalculationAutomatic);
  else
    XlCall(a, u"Calculate");
}

void ReportMode::RestoreEventsStatusBarAndStyle(const LateBound& a) const {
  if (saved_.EnableEvents) XlPut(a, u"EnableEvents", true);
  RestoreStatusBar(a);
  XlPut(a, u"ReferenceStyle", saved_.ReferenceStyle);
}

void ReportMode::RestoreView(const LateBound& a) const {
  XlPut(a, u"Visible", true);
  XlPut(a, u"ScreenUpdating", true);
}

void ReportMode::RestoreAlertsAndWindow(const LateBound& a, bool stayMinimized) const {
  XlPut(a, u"DisplayAlerts", true);
  if (XlInt(XlGet(a, u"WindowState")) == xlMinimized && !stayMinimized) XlPut(a, u"WindowState", xlNormal);
}

void ReportMode::RestoreStatusBar(const LateBound& a) const {
  if (saved_.DisplayStatusBar) XlPut(a, u"DisplayStatusBar", true);
}

}  // namespace plover
