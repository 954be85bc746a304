// Data texts longer than a cell of the report holds: the engine writes the first
// kCellTextLimit characters of each. The command notes them while it loads the data and, after
// the run, says once how many were cut and where the first stands, counting only the fields
// the template uses (a text the report never shows is not cut).
//
// Example:
//   CutTexts cuts;
//   cuts.NoteTable(table, NamesAt::FirstRow, "sales.csv");
//   std::string w = cuts.Warning({"Region", "Notes"});
//   // "2 data texts are longer than ... the first: sales.csv, record 4, \"Notes\""
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/data_source.h"
#include "cli/parallel_work.h"
#include "cli/table.h"

namespace tarpan::cli {

/// The characters (UTF-16 units) a report cell takes from one data text.
inline constexpr size_t kCellTextLimit = 1820;

class CutTexts {
 public:
  /// Notes the long texts of a data table whose names stand as `names`; `source` names it. A
  /// large table is searched in pieces on several threads as `split` says, noted in its order.
  void NoteTable(const Table& table, NamesAt names, const std::string& source, const WorkSplit& split = {});
  /// Notes the long texts among values outside the table.
  void NoteValues(const NamedValues& values, const std::string& source);

  bool Any() const { return !fields_.empty(); }
  /// The warning for the noted texts of fields in `templateFields` (names compared without
  /// surrounding blanks and case); "" when none of them is cut.
  std::string Warning(const std::vector<std::string>& templateFields) const;

 private:
  struct Field {
    size_t count = 0;
    std::string first;  // "sales.csv, record 4, \"Notes\""
  };
  void Note(const automation::Variant& value, const automation::Variant& name, const std::string& where);

  std::vector<std::pair<std::string, Field>> fields_;  // by clean name, in the order first seen
  std::unordered_map<std::string, size_t> index_;
};

/// A field name as the template and the data are matched: no surrounding blanks, lower case.
std::string CleanFieldName(const std::string& name);

}  // namespace tarpan::cli
