// Printing through the operating system's print queues (CUPS command-line tools): finding the
// default queue and printing a sheet on it. A sheet is printed by saving it alone into a
// temporary workbook, converting that to PDF with headless LibreOffice and handing the PDF to
// `lp` with the number of copies.
//
// Without the CUPS tools, without a default queue or without LibreOffice these fail with an
// AppError that says which piece is missing; every program run has a time limit.
//
// Example:
//   Printer p = DefaultPrinter();
//   if (p.available) PrintSheet(sheet, 2, p);
#pragma once

#include <string>
#include <vector>

#include "spreadsheet/model/worksheet.h"

namespace spreadsheet::app {

struct Printer {
  bool available = false;
  std::string name;  // the default queue
  std::string why;   // when not available: what is missing
};

/// The default print queue as `lpstat -d` names it.
Printer DefaultPrinter();

/// Prints `sheet` on `printer` with `copies` copies (1 to 999). Throws AppError.
void PrintSheet(const Worksheet& sheet, int copies, const Printer& printer);

/// Runs a program (looked up on PATH) with arguments, without a shell; its standard output
/// goes to `output`. Returns the exit status, or -1 when it could not be started or was ended
/// after `timeoutSeconds`.
int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds);

}  // namespace spreadsheet::app
