// An ordered list of XML attributes, for records whose many rarely used attributes the model
// keeps as they were read (page setup, print options, view settings ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spreadsheet {

class AttributeList {
 public:
  using Entry = std::pair<std::string, std::string>;

  const std::string* find(std::string_view name) const;
  std::optional<std::string_view> get(std::string_view name) const;
  std::optional<double> getNumber(std::string_view name) const;
  // "1"/"true" -> true, "0"/"false" -> false; `fallback` when absent or unreadable.
  bool getBool(std::string_view name, bool fallback) const;

  // Replaces the value when present, else appends.
  void set(std::string_view name, std::string_view value);
  void setNumber(std::string_view name, double value);
  void setBool(std::string_view name, bool value);
  void erase(std::string_view name);
  void clear() { entries_.clear(); }

  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  friend bool operator==(const AttributeList&, const AttributeList&) = default;

 private:
  std::vector<Entry> entries_;
};

// Shortest text that reads back as the same double ("15", "12.75", "1E-3" style avoided).
std::string formatNumber(double value);
void appendNumber(std::string& out, double value);

}  // namespace spreadsheet
