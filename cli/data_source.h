// Where the report's data comes from: a data file chosen by its extension (.csv, .tsv, .json,
// .xlsx, or "-" for CSV on standard input) or a database query (cli/query_source.h), the
// position of the names in it, and the values outside the table (--values FILE,
// --set NAME=VALUE) as the engine's no-table array.
//
// Example:
//   DataSpec spec{"sales.csv"};
//   Variant data = ToArray(LoadTable(spec, app));
//   Variant noTable = NoTableArray({{String(u"Title"), Variant(String(u"March"))}}, NamesAt::FirstRow);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "automation/latebound.h"
#include "cli/json_reader.h"
#include "cli/query_source.h"
#include "cli/table.h"

namespace tarpan::cli {

/// Where the names stand in a data file, and the engine's layout flag for it.
enum class NamesAt { FirstRow, LastRow, FirstColumn, LastColumn };
/// "first-row", "last-row", "first-column", "last-column"; UsageError otherwise.
NamesAt ParseNamesAt(const std::string& text);
int32_t LayoutFlag(NamesAt names);

struct DataSpec {
  std::filesystem::path file;     // "-": CSV on standard input
  std::optional<char> delimiter;  // overrides the one the extension implies
  std::string sheet;              // .xlsx: the sheet (empty: the first)
  std::string encoding;           // CSV/TSV: an ICU converter name (empty: Unicode)
  NamesAt names = NamesAt::FirstRow;
  std::optional<QuerySpec> query;  // the data is this query's result (`file` unused)
};

/// The delimiter of --delimiter: one character, or "tab" / "\t"; UsageError otherwise.
char ParseDelimiter(const std::string& text);

/// Reads the data file. InputError when it is missing or malformed; UsageError for an unknown
/// extension or names placed other than in the first row of an array of JSON objects.
/// `application` is used only for .xlsx files.
Table LoadTable(const DataSpec& spec, const automation::LateBound& application);

/// A values file: a JSON object, or a CSV/TSV file of two rows (names, values) in `encoding`.
NamedValues LoadValues(const std::filesystem::path& file, const std::string& encoding = "");
/// "NAME=VALUE" of --set: the name and the value as a text; UsageError without "=".
std::pair<automation::String, automation::Variant> ParseSetting(const std::string& text);

/// The no-table array: one row (or column, for the column layouts) of names and one of values,
/// in the order the layout flag expects (names last for the last-row / last-column layouts).
automation::Variant NoTableArray(const NamedValues& values, NamesAt names);

}  // namespace tarpan::cli
