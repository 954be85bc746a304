// Choosing the reader by extension and shaping the no-table array.
#include "cli/data_source.h"

#include <array>
#include <cctype>
#include <fstream>
#include <iostream>

#include "automation/safearray.h"
#include "cli/csv_reader.h"
#include "cli/errors.h"
#include "cli/xlsx_reader.h"
#include "engine/plover.h"

namespace tarpan::cli {

namespace {

using automation::SafeArray;
using automation::String;
using automation::Variant;

// Turns the command's data options into what the engine takes: a Table from a query, a file or
// standard input, and named values as a two-line array. FormatOf maps the file extension to a
// Format, which picks the reader and the default delimiter. LoadValues and ParseSetting yield
// names with their values, and NoTableArray lays such pairs out to match the names position that
// LayoutFlag reports to the engine. Bad options raise UsageError, while unreadable or misshapen
// files raise InputError.
enum class Format { Csv, Tsv, Json, Xlsx };

std::string LowerExtension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

Format FormatOf(const std::filesystem::path& file) {
  if (file == "-") return Format::Csv;
  std::string ext = LowerExtension(file);
  if (ext == ".csv") return Format::Csv;
  if (ext == ".tsv" || ext == ".tab") return Format::Tsv;
  if (ext == ".json") return Format::Json;
  if (ext == ".xlsx") return Format::Xlsx;
  throw UsageError("'" + file.string() +
                   "': unknown data format (use .csv, .tsv, .json, .xlsx or - for CSV on standard input)");
}

std::ifstream OpenInput(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a failed lookup, like a
  // directory, ends in this InputError.
  if (!std::filesystem::is_regular_file(file, ec)) throw InputError(file.string() + ": no such file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError(file.string() + ": cannot be opened");
  return in;
}

char DelimiterOf(const DataSpec& spec, Format format) {
  if (spec.delimiter) return *spec.delimiter;
  return format == Format::Tsv ? '\t' : ',';
}

}  // namespace

NamesAt ParseNamesAt(const std::string& text) {
  if (text == "first-row") return NamesAt::FirstRow;
  if (text == "last-row") return NamesAt::LastRow;
  if (text == "first-column") return NamesAt::FirstColumn;
  if (text == "last-column") return NamesAt::LastColumn;
  throw UsageError("--names: '" + text + "' is not one of first-row, last-row, first-column, last-column");
}

int32_t LayoutFlag(NamesAt names) {
  switch (names) {
    case NamesAt::LastRow:
      return plover::ploverFlagNamesInLastRow;
    case NamesAt::FirstColumn:
      return plover::ploverFlagNamesInFirstColumn;
    case NamesAt::LastColumn:
      return plover::ploverFlagNamesInLastColumn;
    case NamesAt::FirstRow:
      break;
  }
  return plover::ploverFlagNamesInFirstRow;
}

char ParseDelimiter(const std::string& text) {
  if (text == "tab" || text == "\\t" || text == "\t") return '\t';
  // The size counts bytes, so a character that takes several in UTF-8 is refused. Quotes and line
  // breaks are refused because they already have a meaning in CSV.
  if (text.size() == 1 && text[0] != '"' && text[0] != '\n' && text[0] != '\r') return text[0];
  throw UsageError("--delimiter: '" + text + "' is not one character (or \"tab\")");
}

Table LoadTable(const DataSpec& spec, const automation::LateBound& application) {
  // A query wins before the extension is looked at, so spec.file may be empty here.
  if (spec.query) return RunQuery(*spec.query, FetchWatch{});
  Format format = FormatOf(spec.file);
  if (spec.file == "-") return ReadCsv(std::cin, DelimiterOf(spec, format), "standard input", spec.encoding);
  switch (format) {
    case Format::Csv:
    case Format::Tsv: {
      // The stream is dropped at once; the call is made for its checks, which report a missing or
      // unopenable file before the reader starts.
      OpenInput(spec.file);
      return ReadCsvFile(spec.file, DelimiterOf(spec, format), spec.file.string(), spec.encoding);
    }
    case Format::Json: {
      std::ifstream in = OpenInput(spec.file);
      JsonTable json = ReadJsonTable(in, spec.file.string());
      if (json.fromObjects && spec.names != NamesAt::FirstRow)
        throw UsageError("--names: " + spec.file.string() +
                         " is an array of objects, whose names are always the first row");
      return std::move(json.table);
    }
    case Format::Xlsx:
      OpenInput(spec.file);
      return ReadXlsxTable(application, spec.file, spec.sheet);
  }
  return {};
}

NamedValues LoadValues(const std::filesystem::path& file, const std::string& encoding) {
  Format format = FormatOf(file);
  std::ifstream in = OpenInput(file);
  if (format == Format::Json) return ReadJsonValues(in, file.string());
  if (format == Format::Xlsx) throw UsageError("--values: use a JSON object or a two-row CSV file");
  Table t = ReadCsv(in, format == Format::Tsv ? '\t' : ',', file.string(), encoding);
  // Blank lines are skipped by the reader, so they do not count towards the two rows.
  if (t.rows != 2)
    throw InputError(file.string() + ": a values file has two rows, names and values; this one has " +
                     std::to_string(t.rows));
  NamedValues values;
  for (size_t c = 0; c < t.columns; ++c) {
    String name;
    // The reader leaves an empty field Empty rather than a String, so Str() is called only on the
    // others; a missing name stays an empty text.
    if (!t.At(0, c).IsEmpty()) name = t.At(0, c).Str();
    values.emplace_back(name, std::move(t.At(1, c)));
  }
  return values;
}

std::pair<String, Variant> ParseSetting(const std::string& text) {
  // The first "=" splits the text, so "A=b=c" sets A to "b=c" and "A=" sets A to an empty text. A
  // text that starts with "=" has no name and is refused.
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--set: '" + text + "' is not NAME=VALUE");
  return {String::FromUtf8(text.substr(0, eq)), Variant(String::FromUtf8(text.substr(eq + 1)))};
}

Variant NoTableArray(const NamedValues& values, NamesAt names) {
  bool columns = names == NamesAt::FirstColumn || names == NamesAt::LastColumn;
  bool namesLast = names == NamesAt::LastRow || names == NamesAt::LastColumn;
  uint32_t n = static_cast<uint32_t>(values.size());
  // The array is planned as two rows of n and turned round for the column layouts. For the second
  // pair, FirstRow puts the name at (1, 2) and the value at (2, 2); LastColumn puts the name at
  // (2, 2) and the value at (2, 1).
  std::array<automation::ArrayBound, 2> bounds{{{1, 2}, {1, n}}};
  if (columns) std::swap(bounds[0], bounds[1]);
  SafeArray array(automation::VarType::Variant, bounds);
  int32_t namesAt = namesLast ? 2 : 1, valuesAt = namesLast ? 1 : 2;
  auto put = [&](int32_t side, int32_t i, const Variant& v) {
    std::array<int32_t, 2> index{side, i};
    // This swap must match the swap of the bounds above, or the indexes would fall outside the
    // array.
    if (columns) std::swap(index[0], index[1]);
    array.Put(index, v);
  };
  for (int32_t i = 1; i <= static_cast<int32_t>(n); ++i) {
    put(namesAt, i, Variant(values[i - 1].first));
    put(valuesAt, i, values[i - 1].second);
  }
  return Variant(std::move(array));
}

}  // namespace tarpan::cli
