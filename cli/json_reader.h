// JSON data: a table as an array of objects (one record each; the names are the members in the
// order they are first seen, a member a record lacks is Empty) or as an array of arrays (the
// first array holds the names); and a set of values as one object.
//
// JSON types are kept: a whole number that fits 32 bits becomes a Long (I4), any other number a
// Double, strings Strings, true/false Booleans, null Null. Nested arrays or objects as values,
// arrays of other widths and malformed JSON are InputErrors naming the file.
//
// Example:
//   std::istringstream in(R"([{"Region": "North", "Amount": 10}])");
//   Table t = ReadJsonTable(in, "sales.json").table;   // Region Amount / North 10
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "cli/table.h"

namespace tarpan::cli {

/// The names and values of a no-table array, in order.
using NamedValues = std::vector<std::pair<automation::String, automation::Variant>>;

struct JsonTable {
  Table table;
  bool fromObjects = false;  // an array of objects: the names are always in the first row
};

JsonTable ReadJsonTable(std::istream& in, const std::string& name);
/// An object whose members are the values:  {"Title": "March", "Rate": 0.2}.
NamedValues ReadJsonValues(std::istream& in, const std::string& name);

}  // namespace tarpan::cli
