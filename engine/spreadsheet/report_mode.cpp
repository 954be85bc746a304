// The report mode's settings: switched, kept, put back.
#include "engine/spreadsheet/report_mode.h"

#include "engine/spreadsheet/session.h"
#include "engine/spreadsheet/xl.h"

namespace plover {

// Each setting is read before it is written, because the value found is what the restoring methods
// go by. A failed call does not stop the later ones; Keep passes the value on and remembers the
// failure.
Failure ReportMode::Switch(const LateBound& a, const LateBound& templateWorkbook) {
  Failure latest;
  saved_.DisplayStatusBar = XlBool(latest.Keep(XlGet(a, u"DisplayStatusBar")));
  if (saved_.DisplayStatusBar) latest.Keep(XlPut(a, u"DisplayStatusBar", false));
  saved_.EnableEvents = XlBool(latest.Keep(XlGet(a, u"EnableEvents")));
  if (saved_.EnableEvents) latest.Keep(XlPut(a, u"EnableEvents", false));
  saved_.TemplateSaved = XlBool(latest.Keep(XlGet(templateWorkbook, u"Saved")));
  saved_.Calculation = XlInt(latest.Keep(XlGet(a, u"Calculation")));
  if (saved_.Calculation != xlCalculationManual) latest.Keep(XlPut(a, u"Calculation", xlCalculationManual));
  // Changing the calculation mode can mark the template as changed, so its saved state is read
  // before that step and set again after it.
  if (saved_.TemplateSaved) latest.Keep(XlPut(templateWorkbook, u"Saved", true));
  latest.Keep(XlPut(a, u"DisplayAlerts", false));
  saved_.ReferenceStyle = XlInt(latest.Keep(XlGet(a, u"ReferenceStyle")));
  latest.Keep(XlPut(a, u"ReferenceStyle", xlA1));
  return latest;
}

Failure ReportMode::RestoreCalculation(const LateBound& a) const {
  if (saved_.Calculation == xlCalculationAutomatic) return XlPut(a, u"Calculation", xlCalculationAutomatic);
  return XlCall(a, u"Calculate");
}

Failure ReportMode::RestoreEventsStatusBarAndStyle(const LateBound& a) const {
  Failure latest;
  // Events are written only if they were on; when they were off, Switch did not touch them.
  if (saved_.EnableEvents) latest.Keep(XlPut(a, u"EnableEvents", true));
  latest.Keep(RestoreStatusBar(a));
  latest.Keep(XlPut(a, u"ReferenceStyle", saved_.ReferenceStyle));
  return latest;
}

Failure ReportMode::RestoreView(const LateBound& a) const {
  Failure latest = XlPut(a, u"Visible", true);
  latest.Keep(XlPut(a, u"ScreenUpdating", true));
  return latest;
}

Failure ReportMode::RestoreAlertsAndWindow(const LateBound& a, bool stayMinimized) const {
  Failure latest = XlPut(a, u"DisplayAlerts", true);
  // A maximized or normal window is left as it is.
  if (XlInt(latest.Keep(XlGet(a, u"WindowState"))) == xlMinimized && !stayMinimized)
    latest.Keep(XlPut(a, u"WindowState", xlNormal));
  return latest;
}

// Until Switch has run the saved value is false and nothing is written, so the error exit may call
// this however early the run failed.
Failure ReportMode::RestoreStatusBar(const LateBound& a) const {
  if (saved_.DisplayStatusBar) return XlPut(a, u"DisplayStatusBar", true);
  return {};
}

}  // namespace plover
