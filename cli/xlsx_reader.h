// .xlsx data, read through the spreadsheet application ("Excel.Application"): the used range of
// one sheet (the first one unless named), its first row the names. Values keep the types the
// application gives them (numbers, texts, Booleans, dates); empty cells are Empty.
//
// Example:
//   LateBound app = CreateLateBound(u"Excel.Application");
//   Table t = ReadXlsxTable(app, "/data/sales.xlsx", "");   // the first sheet
#pragma once

#include <filesystem>
#include <string>

#include "automation/latebound.h"
#include "cli/table.h"

namespace tarpan::cli {

/// Opens the workbook read-only, reads the sheet and closes the workbook again. A missing
/// sheet or a workbook the application cannot open is an InputError.
Table ReadXlsxTable(const automation::LateBound& application, const std::filesystem::path& file,
                    const std::string& sheetName);

}  // namespace tarpan::cli
