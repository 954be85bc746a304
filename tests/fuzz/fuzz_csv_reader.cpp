// fuzz-libs: tarpan_cli
// The CSV reader on arbitrary bytes: it must end with a table or an InputError, never crash or
// hang. A table it reads is written back as CSV with every field quoted and read again: the
// second reading must give the same cells (so no field is cut, joined or changed on the way).
//
// The first byte of the input picks the delimiter (comma, semicolon, tab or bar); the rest is
// the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/csv_reader.h"
#include "cli/errors.h"

namespace {

using tarpan::cli::Table;

std::string Quoted(const Table& t, char delimiter) {
  std::string out;
  for (size_t r = 0; r < t.rows; ++r) {
    for (size_t c = 0; c < t.columns; ++c) {
      if (c) out += delimiter;
      out += '"';
      if (!t.At(r, c).IsEmpty())
        for (char ch : t.At(r, c).Str().ToUtf8()) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      out += '"';
    }
    out += "\r\n";
  }
  return out;
}

bool SameCells(const Table& a, const Table& b) {
  if (a.rows != b.rows || a.columns != b.columns) return false;
  for (size_t r = 0; r < a.rows; ++r)
    for (size_t c = 0; c < a.columns; ++c) {
      if (a.At(r, c).IsEmpty() != b.At(r, c).IsEmpty()) return false;
      if (!a.At(r, c).IsEmpty() && a.At(r, c).Str() != b.At(r, c).Str()) return false;
    }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char kDelimiters[] = {',', ';', '\t', '|'};
  const char delimiter = kDelimiters[data[0] % 4];
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  Table first;
  try {
    first = tarpan::cli::ReadCsv(in, delimiter, "fuzz.csv");
  } catch (const tarpan::cli::InputError&) {
    return 0;
  }
  std::istringstream again(Quoted(first, delimiter));
  if (!SameCells(first, tarpan::cli::ReadCsv(again, delimiter, "again.csv"))) {
    std::fprintf(stderr, "the quoted table reads back differently\n");
    std::abort();
  }
  return 0;
}
