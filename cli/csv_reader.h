// CSV and TSV data (RFC 4180): fields separated by one delimiter character, records by CRLF or
// LF, fields optionally in double quotes (a doubled quote inside stands for one; quoted fields
// may hold delimiters and line breaks). The text is UTF-8 (with or without a byte-order mark),
// UTF-16 or UTF-32 with a byte-order mark, or in the encoding named (see text_encoding.h).
//
// Invariants of the result: every record has as many fields as the first one (a record of
// another width is an InputError naming its line); blank lines are skipped; every field is a
// String, except an empty field (quoted or not), which is Empty. The result, and the error
// reported for a malformed text (the first in the text), are the same on any number of threads.
//
// Example:
//   std::istringstream in("Region,Amount\r\nNorth,10\r\n");
//   Table t = ReadCsv(in, ',', "sales.csv");   // 2 x 2, t.At(1, 1) is the text "10"
//   Table big = ReadCsvFile("sales.csv", ',', "sales.csv");   // read and parsed on every core
#pragma once

#include <filesystem>
#include <istream>
#include <string>

#include "cli/parallel_work.h"
#include "cli/table.h"

namespace tarpan::cli {

/// Reads the whole stream; `name` is the file name used in error messages, `encoding` an ICU
/// converter name or empty for Unicode. A large text is parsed in pieces on several threads as
/// `split` says; the table and the error reported (the first in the text) do not depend on it.
Table ReadCsv(std::istream& in, char delimiter, const std::string& name, const std::string& encoding = "",
              const WorkSplit& split = {});
/// ReadCsv of a file, a regular file read in slices on several threads as `split` says.
/// InputError when it cannot be opened or read.
Table ReadCsvFile(const std::filesystem::path& file, char delimiter, const std::string& name,
                  const std::string& encoding = "", const WorkSplit& split = {});

}  // namespace tarpan::cli
