// Text helpers of the xlsx layer: XML escaping, the _xHHHH_ escapes of OOXML strings, number
// reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/model/attributes.h"

namespace spreadsheet::xlsx::detail {

// Element text: & < > escaped; characters XML cannot hold become _xHHHH_.
void appendText(std::string& out, std::string_view text);
// Attribute value: & < > " escaped, tab/newline as character references.
void appendAttr(std::string& out, std::string_view text);
// ` name="value"`
inline void appendAttr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendAttr(out, value);
  out += '"';
}
void appendAttributes(std::string& out, const AttributeList& attrs);

// _xHHHH_ -> the character (UTF-8); _x005F_ before another escape keeps it literal.
std::string decodeEscapes(std::string_view text);

std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInt(std::string_view text);
bool parseBool(std::string_view text, bool fallback);

}  // namespace spreadsheet::xlsx::detail
