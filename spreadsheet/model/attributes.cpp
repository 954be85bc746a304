/*
 * Looks up and edits XML attributes by linear scan over one vector of name/value pairs, and turns
 * numbers into text. The typed getters go through find, whose pointer holds only until the list is
 * next changed. Replacing a value keeps its place, so the order survives such edits.
 */
#include "spreadsheet/model/attributes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace spreadsheet {

const std::string* AttributeList::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.first == name) return &e.second;
  return nullptr;
}

std::optional<std::string_view> AttributeList::get(std::string_view name) const {
  if (const std::string* v = find(name)) return std::string_view(*v);
  return std::nullopt;
}

std::optional<double> AttributeList::getNumber(std::string_view name) const {
  const std::string* v = find(name);
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  // Trailing text is ignored, so "12pt" gives 12; text without a leading number, "nan" or an
  // overflow to infinity gives nullopt.
  if (end == v->c_str() || !std::isfinite(d)) return std::nullopt;
  return d;
}

bool AttributeList::getBool(std::string_view name, bool fallback) const {
  const std::string* v = find(name);
  if (!v) return fallback;
  if (*v == "1" || *v == "true") return true;
  if (*v == "0" || *v == "false") return false;
  return fallback;
}

void AttributeList::set(std::string_view name, std::string_view value) {
  for (auto& e : entries_)
    if (e.first == name) {
      e.second = value;
      return;
    }
  entries_.emplace_back(std::string(name), std::string(value));
}

void AttributeList::setNumber(std::string_view name, double value) { set(name, formatNumber(value)); }
void AttributeList::setBool(std::string_view name, bool value) { set(name, value ? "1" : "0"); }

void AttributeList::erase(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->first == name) {
      // Erasing invalidates the iterator, so the loop must not go on after this.
      entries_.erase(it);
      return;
    }
}

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  // Below 1e15 the cast to long long is exact: 15.0 is written as "15" and -0.0 as "0", while
  // 12.75 falls through to the general form.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    out.append(buf, r.ptr);
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);  // shortest round-trip form
  out.append(buf, r.ptr);
}

std::string formatNumber(double value) {
  std::string s;
  appendNumber(s, value);
  return s;
}

}  // namespace spreadsheet
