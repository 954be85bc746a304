// Text helpers of the xlsx layer: XML escaping, the _xHHHH_ escapes of OOXML strings, number
// reading and writing, and the shifting of A1 references that expands shared formulas.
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

// Moves the relative references of an A1 formula by (dRow, dCol), as filling a shared formula
// from its anchor cell does. References pushed off the sheet become #REF!.
std::string shiftFormula(std::string_view formula, int dRow, int dCol);

}  // namespace spreadsheet::xlsx::detail
