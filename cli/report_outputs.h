// ReportOutputs: where a report run writes, for the command and the Python package alike: the
// workbook through its work file beside OUTPUT and, when asked for, the PDF of the report sheet
// beside its own target. OUTPUT ending in .pdf asks for the PDF alone; the workbook is then made
// only to be converted and never kept.
//
// Invariants: nothing reaches a target before Commit(), which renames the work files in one
// step; until then (and after a failure or a cancel) every target is as it was.
//
// Example:
//   CheckPdfOutput("/r/sales.pdf", "");        // before the run: LibreOffice there, target usable
//   ReportOutputs out("/r/sales.pdf", "", false);
//   RunEngineInto(out.workbook.WorkPath());
//   out.ConvertPdf(engine);
//   out.Commit();
#pragma once

#include <filesystem>
#include <optional>

#include "cli/engine_client.h"
#include "cli/output_file.h"
#include "cli/pdf_export.h"

namespace tarpan::cli {

/// The PDF a run writes, if any: OUTPUT itself, or `pdf` beside an .xlsx OUTPUT. UsageError for
/// a `pdf` beside a PDF OUTPUT or one that names no .pdf file.
std::optional<std::filesystem::path> PdfTarget(const std::filesystem::path& output, const std::string& pdf);

/// Said before a run: a missing LibreOffice or an unusable PDF target (InputError).
void CheckPdfOutput(const std::filesystem::path& output, const std::string& pdf);

struct ReportOutputs {
  /// The workbook's work file is made here (a copy of an existing OUTPUT unless `overwrite`).
  ReportOutputs(const std::filesystem::path& output, const std::string& pdf, bool overwrite);

  /// The PDF of the report sheet of the saved work file, when one is asked for; a Ctrl-C stops
  /// the conversion and throws CancelledError().
  void ConvertPdf(EngineClient& engine);
  /// The renames, in one step that a Ctrl-C does not split.
  void Commit();
  /// "tarpan: wrote ..." for each target written.
  void Tell() const;

  const PdfSettings pdfSettings = PdfSettings::FromEnvironment();
  const std::filesystem::path output;
  const std::optional<std::filesystem::path> pdfPath;
  const bool pdfOnly;
  PendingOutput workbook;
  std::optional<PendingPdf> pdf;
};

}  // namespace tarpan::cli
