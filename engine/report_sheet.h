// The report sheet: preparing it in the outermost run (the report workbook found, opened or
// created; the template sheet copied in under the wanted name; the template's markup wiped
// from the copy), the page mark, and the finishing of the report.
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "engine/plover.h"
#include "engine/spreadsheet/report_mode.h"
#include "engine/spreadsheet/session.h"

namespace plover {

class Gannet;

/// The vendor address written after the product in the page mark.
String PageMarkAddress();

/// What one outermost run holds while it works.
struct RunObjects {
  ploverFilesStruct files;
  String openWorkbooksList;
  LateBound application;
  LateBound templateWorkbook;
  LateBound templateSheet;
  LateBound reportWorkbook;
  String reportIdentity;
  ReportMode mode;
};

/// Finds, opens or creates the report workbook and puts the template copy in it as
/// Shared().ReportSheet. Failed with the failure in the last-error record.
Status PrepareReportSheet(Gannet& component, RunObjects& run);

/// Copies `templateSheet` into `workbook` in place of `sheet` (or before its first sheet when
/// `sheet` is empty); `sheet` becomes the copy. Failed with the failure in the last-error record.
Status CopyTemplateSheet(const LateBound& workbook, LateBound& sheet, const LateBound& templateSheet);

/// Writes the product mark into an empty page header or, failing that, footer; never fails.
void WritePageMark(const LateBound& sheet);

/// The finishing of the outermost run. Failed with the failure in the last-error record.
Status FinishReport(Gannet& component, RunObjects& run);

/// After a cancelled outermost run: closes, without saving, the workbooks the run opened (not
/// on its open-workbooks list) and hands the application back visible and not minimized.
void HandBackCancelled(RunObjects& run);

}  // namespace plover
