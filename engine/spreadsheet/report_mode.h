// ReportMode: the one owner of the application settings an outermost report run changes and
// puts back. Switch turns off the status bar, events, automatic calculation and alerts and
// sets A1 references, keeping what it found (SavedSettings); the finishing puts each back at its
// point of the finishing; the error exit puts back only the status bar, and the application is
// then shown to the user (ShowApplication) or handed back after a cancel.
//
// Invariants: the settings are read before they are changed, once per outermost run; a
// each switch and restore returns the latest failure of its calls, for the caller to test or
// ignore.
//
// Example:
//   ReportMode mode;
//   mode.Switch(application, templateWorkbook).Ignore();
//   ... the report ...
//   latest.Keep(mode.RestoreCalculation(application));
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "engine/failure.h"

namespace plover {

/// The application settings a report run switches off and restores.
struct SavedSettings {
  bool DisplayStatusBar = false;  // the status bar was on
  bool EnableEvents = false;      // events were on
  bool TemplateSaved = false;     // the template workbook had no unsaved changes
  int32_t Calculation = 0;        // the calculation mode
  int32_t ReferenceStyle = 0;     // the reference style
};

class ReportMode {
 public:
  /// Switches `application` into report mode, saving what it changes; the template workbook
  /// keeps its saved state.
  Failure Switch(const automation::LateBound& application, const automation::LateBound& templateWorkbook);

  const SavedSettings& Saved() const { return saved_; }

  /// Automatic calculation again when it was automatic; otherwise one Calculate.
  Failure RestoreCalculation(const automation::LateBound& application) const;
  /// Events, the status bar and the reference style as they were.
  Failure RestoreEventsStatusBarAndStyle(const automation::LateBound& application) const;
  /// The application visible, with screen updating on.
  Failure RestoreView(const automation::LateBound& application) const;
  /// Alerts on; a minimized window normal again unless `stayMinimized`.
  Failure RestoreAlertsAndWindow(const automation::LateBound& application, bool stayMinimized) const;
  /// On the error exit: the status bar as it was.
  Failure RestoreStatusBar(const automation::LateBound& application) const;

 private:
  SavedSettings saved_;
};

}  // namespace plover
