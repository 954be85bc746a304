// Loading and saving Office Open XML workbooks (.xlsx, .xlsm, .xltx, .xltm).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "spreadsheet/model/errors.h"
#include "spreadsheet/model/workbook.h"

namespace spreadsheet::xlsx {

struct Limits {
  uint64_t maxPartBytes = uint64_t(2) << 30;   // inflated size of one part
  uint64_t maxTotalBytes = uint64_t(4) << 30;  // inflated size of all parts read
  uint64_t maxRatio = 1000;                    // inflated / compressed, for parts over 1 MiB
  uint64_t maxEntries = 100000;                // entries of the archive
  uint64_t maxCells = uint64_t(200) << 20;     // cells of all sheets
  uint64_t maxStrings = uint64_t(64) << 20;    // shared strings
  uint64_t maxSheets = 10000;                  // sheets of the workbook
};

struct LoadOptions {
  Limits limits;
};

struct SaveOptions {
  int sheetCompression = 1;  // zlib level for re-written sheets (1 is fast and close to 6 in size)
  int partCompression = 6;   // zlib level for the other parts we write
  // Every cell is written with its reference, which every reader understands. false leaves
  // it out on a cell that directly follows the previous cell of its row (the file format allows
  // it, and Excel, LibreOffice and openpyxl read it; some libraries do not): a third smaller
  // and faster to read.
  bool allCellReferences = true;
};

// Throws FileError naming the file and what is wrong.
std::unique_ptr<Workbook> load(const std::string& path, const LoadOptions& options = {});
// The same from bytes in memory; `name` is the full name the workbook gets (and the errors name).
std::unique_ptr<Workbook> loadFromMemory(std::string_view bytes, const std::string& name,
                                         const LoadOptions& options = {});

// Writes the workbook to `path` (beside it first, then renamed over it: on failure the old file
// is untouched). The format follows the extension (.xlsm/.xltm keep macros, .xltx/.xltm are
// templates). Afterwards the workbook's full name is `path`, it is saved, and its sheets count as
// unmodified. Throws FileError.
void save(Workbook& wb, const std::string& path, const SaveOptions& options = {});

}  // namespace spreadsheet::xlsx
