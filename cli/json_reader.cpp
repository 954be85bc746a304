// JSON tables and values on nlohmann-json.
#include "cli/json_reader.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/errors.h"

namespace tarpan::cli {

namespace {

using automation::String;
using automation::Variant;
// Members keep the order of the file.
using json = nlohmann::ordered_json;

json Parse(std::istream& in, const std::string& name) {
  try {
    return json::parse(in);
  } catch (const json::parse_error& e) {
    throw InputError(name + ": not valid JSON (" + e.what() + ")");
  }
}

Variant ValueOf(const json& v, const std::string& where) {
  switch (v.type()) {
    case json::value_t::null:
      return Variant::Null();
    case json::value_t::boolean:
      return Variant(v.get<bool>());
    case json::value_t::number_unsigned:
      if (v.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max()))
        return Variant(static_cast<int32_t>(v.get<uint64_t>()));
      return Variant(v.get<double>());
    case json::value_t::number_integer:
      if (v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
          v.get<int64_t>() <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v.get<int64_t>()));
      return Variant(v.get<double>());
    case json::value_t::number_float:
      return Variant(v.get<double>());
    case json::value_t::string:
      return Variant(String::FromUtf8(v.get_ref<const std::string&>()));
    default:
      throw InputError(where + ": a nested array or object where a value was expected");
  }
}

Table FromObjects(const json& records, const std::string& name) {
  std::vector<std::string> names;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].is_object())
      throw InputError(name + ": record " + std::to_string(i + 1) + " is not an object like the first");
    for (const auto& [key, value] : records[i].items())
      if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
  }
  if (names.empty()) throw InputError(name + ": the records have no members (no names)");
  Table table(records.size() + 1, names.size());
  for (size_t c = 0; c < names.size(); ++c) table.At(0, c) = String::FromUtf8(names[c]);
  for (size_t r = 0; r < records.size(); ++r)
    for (size_t c = 0; c < names.size(); ++c) {
      auto it = records[r].find(names[c]);
      if (it != records[r].end())
        table.At(r + 1, c) =
            ValueOf(*it, name + ": record " + std::to_string(r + 1) + ", \"" + names[c] + "\"");
    }
  return table;
}

Table FromArrays(const json& rows, const std::string& name) {
  size_t width = rows[0].size();
  if (width == 0) throw InputError(name + ": the names array is empty");
  Table table(rows.size(), width);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string where = name + ": array " + std::to_string(r + 1);
    if (!rows[r].is_array()) throw InputError(where + " is not an array like the first");
    if (rows[r].size() != width)
      throw InputError(where + " has " + std::to_string(rows[r].size()) + " values where the first has " +
                       std::to_string(width));
    for (size_t c = 0; c < width; ++c) table.At(r, c) = ValueOf(rows[r][c], where);
  }
  return table;
}

}  // namespace

JsonTable ReadJsonTable(std::istream& in, const std::string& name) {
  json doc = Parse(in, name);
  if (!doc.is_array() || doc.empty())
    throw InputError(name + ": expected a non-empty array of objects or of arrays");
  if (doc[0].is_object()) return {FromObjects(doc, name), true};
  if (doc[0].is_array()) return {FromArrays(doc, name), false};
  throw InputError(name + ": expected a non-empty array of objects or of arrays");
}

NamedValues ReadJsonValues(std::istream& in, const std::string& name) {
  json doc = Parse(in, name);
  if (!doc.is_object())
    throw InputError(name + ": expected an object of values, such as {\"Title\": \"March\"}");
  NamedValues values;
  for (const auto& [key, value] : doc.items())
    values.emplace_back(String::FromUtf8(key), ValueOf(value, name + ": \"" + key + "\""));
  return values;
}

}  // namespace tarpan::cli
