// The outputs of a report run: the workbook's work file, the PDF conversion and the commit.
#include "cli/report_outputs.h"

#include <cstdio>

#include "cli/errors.h"

namespace tarpan::cli {

namespace fs = std::filesystem;

std::optional<fs::path> PdfTarget(const fs::path& output, const std::string& pdf) {
  if (IsPdfPath(output)) {
    if (!pdf.empty()) throw UsageError("--pdf goes with an .xlsx OUTPUT; OUTPUT is a PDF already");
    return output;
  }
  if (pdf.empty()) return std::nullopt;
  fs::path target = fs::absolute(pdf);
  if (!IsPdfPath(target)) throw UsageError("--pdf must name a .pdf file: " + pdf);
  return target;
}

void CheckPdfOutput(const fs::path& output, const std::string& pdf) {
  if (std::optional<fs::path> target = PdfTarget(output, pdf)) {
    FindOffice(PdfSettings::FromEnvironment());
    CheckPdfTarget(*target);
  }
}

ReportOutputs::ReportOutputs(const fs::path& target, const std::string& pdfName, bool overwrite)
    : output(target),
      pdfPath(PdfTarget(target, pdfName)),
      pdfOnly(pdfPath && *pdfPath == target),
      workbook(pdfOnly ? fs::path(target).replace_extension(".xlsx") : target, pdfOnly || overwrite) {}

void ReportOutputs::ConvertPdf(EngineClient& engine) {
  if (!pdfPath) return;
  const std::string work = workbook.WorkPath().string();
  auto writeSheet = [&](const fs::path& into) { engine.SaveReportSheetAs(work, into.string()); };
  auto interrupted = [&] {
    engine.ProcessMessages();
    return engine.Interrupted();
  };
  try {
    pdf.emplace(*pdfPath).Convert(writeSheet, pdfSettings, interrupted);
  } catch (const PendingPdf::Cancelled&) {
    throw CancelledError();
  }
}

void ReportOutputs::Commit() {
  if (pdfOnly)
    workbook.Discard();  // made for the PDF alone
  else
    workbook.Commit();
  if (pdf) pdf->Commit();
}

void ReportOutputs::Tell() const {
  if (!pdfOnly) std::fprintf(stderr, "tarpan: wrote %s\n", output.c_str());
  if (pdf) std::fprintf(stderr, "tarpan: wrote %s\n", pdfPath->c_str());
}

}  // namespace tarpan::cli
