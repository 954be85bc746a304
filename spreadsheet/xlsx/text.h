// Text helpers of the xlsx layer: XML escaping, the _xHHHH_ escapes of OOXML strings, number
// reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/model/attributes.h"

namespace spreadsheet::xlsx::detail {

// Element text of the file format's string type (cell texts, shared strings, header and footer
// texts): & < > escaped; every character XML 1.0 cannot hold (C0 controls other than tab and
// line feed, carriage return, U+FFFE, U+FFFF, surrogates) becomes _xHHHH_; a literal "_xHHHH_"
// is kept by escaping its underscore (_x005F_xHHHH_). Bytes that are not UTF-8 become U+FFFD.
void appendText(std::string& out, std::string_view text);
// ` name="value"` for an attribute of the string type (a sheet name), escaped as appendText.
void appendXstringAttr(std::string& out, std::string_view name, std::string_view value);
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
// The attributes of a part's root element as we write it: our elements in the default
// namespace, relationship ids under r:, every other declaration and attribute as read.
AttributeList rootAttributes(const AttributeList& read);

// _xHHHH_ -> the character (UTF-8; two escapes of a surrogate pair give one character);
// _x005F_ before another escape keeps it literal. Case-sensitive: "_X0041_" stays as it is.
std::string decodeEscapes(std::string_view text);

std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInt(std::string_view text);
bool parseBool(std::string_view text, bool fallback);

// ASCII letters lowered (part names compare without regard to case).
std::string lowerAscii(std::string_view text);

}  // namespace spreadsheet::xlsx::detail
