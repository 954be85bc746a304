// fuzz-libs: spreadsheet_xlsx
// The sheet reader in pieces against one parse: the input is loaded once with one parser per
// part and once with the rows cut into pieces parsed on worker threads, with cuts every few bytes
// (the input's first byte picks how many). Both loads must give the same workbook (the same sheet
// and shared-strings XML written back) or fail with the same message; the target aborts if not.
// The rest of the input is an archive or a list of parts (see fuzz_package.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "spreadsheet/model/errors.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/xml_reader.h"
#include "tests/fuzz/fuzz_package.h"

namespace {

using spreadsheet::xlsx::detail::PieceParsing;
using spreadsheet::xlsx::detail::pieceParsing;

std::string outcome(const std::string& bytes, PieceParsing tuning) {
  pieceParsing() = tuning;
  spreadsheet::xlsx::LoadOptions options;
  options.limits.maxPartBytes = 32 << 20;
  options.limits.maxTotalBytes = 128 << 20;
  options.limits.maxCells = 1 << 20;
  options.limits.maxStrings = 1 << 20;
  try {
    auto wb = spreadsheet::xlsx::loadFromMemory(bytes, "fuzz.xlsx", options);
    std::string out;
    auto sink = [&](std::string_view text) { out += text; };
    for (size_t s = 0; s < wb->sheetCount(); ++s) {
      const spreadsheet::Worksheet& ws = wb->sheet(s);
      std::vector<std::string> ids(ws.hyperlinks().size(), "rId9");
      spreadsheet::xlsx::detail::writeSheet(ws, ids, true, sink);
    }
    spreadsheet::xlsx::detail::writeSharedStrings(wb->strings(), sink);
    return out;
  } catch (const spreadsheet::FileError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t pieceBytes = 1 + data[0] % 64;
  std::string bytes = tarpan::fuzz::archiveOf({reinterpret_cast<const char*>(data) + 1, size - 1});
  const std::string one = outcome(bytes, {1, 1, 0});
  const std::string pieces = outcome(bytes, {3, pieceBytes, 0});
  if (one == pieces) return 0;
  std::fprintf(stderr, "one parse:\n%.3000s\n\nin pieces of %zu bytes:\n%.3000s\n", one.c_str(), pieceBytes,
               pieces.c_str());
  std::abort();
}
