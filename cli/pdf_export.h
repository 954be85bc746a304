// PDF output of a finished report: LibreOffice in headless mode converts a workbook, and the
// PDF reaches its target the way the workbook does, through a work file beside the target that
// is renamed over it only when everything succeeded.
//
// Invariants: every conversion runs in a scratch folder of its own (a private LibreOffice
// profile, so parallel runs and a user's open LibreOffice never meet), without a shell, in its
// own process group, under a time limit; the scratch folder is removed whatever happens. Until
// Commit() the target is untouched; a failed, timed-out or cancelled conversion leaves no file.
//
// Example:
//   PendingPdf pdf("/reports/sales.pdf");
//   auto copy = [](const std::filesystem::path& into) { std::filesystem::copy_file("r.xlsx", into); };
//   pdf.Convert(copy, PdfSettings::FromEnvironment(), [] { return false; });
//   pdf.Commit();
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tarpan::cli {

/// Where LibreOffice is and how long a conversion may take.
struct PdfSettings {
  std::filesystem::path office;  // empty: "soffice", then "libreoffice", on PATH
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};

  /// TARPAN_SOFFICE names the program, TARPAN_PDF_TIMEOUT the limit in seconds.
  static PdfSettings FromEnvironment();
};

/// The LibreOffice program to run: the setting, else the first of soffice and libreoffice on
/// PATH. Throws InputError naming the Debian package to install when there is none.
std::filesystem::path FindOffice(const PdfSettings& settings);

/// A PDF on its way to `target`.
class PendingPdf {
 public:
  explicit PendingPdf(std::filesystem::path target);
  ~PendingPdf();
  PendingPdf(const PendingPdf&) = delete;
  PendingPdf& operator=(const PendingPdf&) = delete;

  /// `writeWorkbook` writes the workbook to convert into the path it is given (inside the
  /// conversion's scratch folder); it is converted into the work file beside the target.
  /// `cancelled` is asked while the conversion runs; when it answers true the conversion is
  /// stopped and Cancelled is thrown. Throws InputError when LibreOffice is missing, fails,
  /// times out or writes no PDF.
  void Convert(const std::function<void(const std::filesystem::path&)>& writeWorkbook,
               const PdfSettings& settings, const std::function<bool()>& cancelled);
  /// Renames the work file over the target; InputError when it cannot.
  void Commit();

  /// Thrown by Convert when `cancelled` said so.
  struct Cancelled {};

 private:
  std::filesystem::path target_;
  std::filesystem::path work_;
  bool committed_ = false;
};

/// Throws InputError when `target` cannot take the PDF whatever the conversion does (it is a
/// folder, or its folder is a file), so the run stops before it writes anything.
void CheckPdfTarget(const std::filesystem::path& target);

/// True when `path` names a PDF file by its extension (any case).
bool IsPdfPath(const std::filesystem::path& path);

}  // namespace tarpan::cli
