// fuzz-libs: tarpan_cli
// The JSON readers on arbitrary bytes: ReadJsonTable and ReadJsonValues must each end with a
// result or an InputError, never crash, hang or run out of stack (nesting, huge numbers,
// invalid UTF-8, names given twice). A table has its names in the first row and no record
// wider than the names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/errors.h"
#include "cli/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::istringstream in(text);
    tarpan::cli::JsonTable json = tarpan::cli::ReadJsonTable(in, "fuzz.json");
    if (json.table.rows == 0 || json.table.columns == 0) {
      std::fprintf(stderr, "an empty table was read\n");
      std::abort();
    }
    if (json.fromObjects)
      for (size_t c = 0; c < json.table.columns; ++c)
        if (json.table.At(0, c).IsEmpty()) {
          std::fprintf(stderr, "a names row with a hole\n");
          std::abort();
        }
  } catch (const tarpan::cli::InputError&) {}
  try {
    std::istringstream in(text);
    tarpan::cli::ReadJsonValues(in, "fuzz.json");
  } catch (const tarpan::cli::InputError&) {}
  return 0;
}
