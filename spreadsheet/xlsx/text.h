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
// Plain XML escaping: & < > always, in attributes also " and line breaks (as character
// references); characters XML 1.0 cannot hold are dropped.
void appendXml(std::string& out, std::string_view text, bool attribute = false);
inline void appendAttr(std::string& out, std::string_view text) { appendXml(out, text, true); }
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

// ASCII letters lowered (part names compare without regard to case).
std::string lowerAscii(std::string_view text);

}  // namespace spreadsheet::xlsx::detail
