// Compiled, not linked, by the test plover_unchecked_step_is_an_error (tests/engine/CMakeLists):
// a caller that drops the outcome of an engine step must not compile under the engine's
// -Werror=unused-result. Built with CHECKED the same callers test their outcome and compile.
// (Named .cc so that the engine's test executable does not pick it up.)
#include "engine/output/output.h"
#include "engine/report_sheet.h"
#include "engine/spreadsheet/session.h"
#include "engine/template/fields.h"
#include "engine/template/scan.h"

namespace plover {

#ifdef CHECKED
#define STEP(call) static_cast<void>((call).Failed())
#else
#define STEP(call) call
#endif

void CallerOfEachStep(Gannet& component, ploverFilesStruct& files, String& list, RunObjects& run,
                      ReportWriter& out, const automation::LateBound& templateSheet,
                      const automation::SafeArray& data) {
  STEP(TemplateScan(component, files, list));
  STEP(OpenWorkbookSheet(run.application, 0, run.templateWorkbook, run.templateSheet,
                         files.TemplateWorkbookFullName, files.TemplateSheetName, list, true, false));
  STEP(PrepareReportSheet(component, run));
  STEP(FinishReport(component, run));
  STEP(CopyTemplateSheet(run.reportWorkbook, run.templateSheet, templateSheet));
  STEP(ReadFieldCells(component, 0, 0));
  STEP(WriteLevel(component, out, templateSheet, nullptr, 0, data, nullptr));
}

}  // namespace plover
