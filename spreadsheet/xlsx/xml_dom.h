// Helpers for the small parts read with pugixml (workbook, styles, relationships, content types).
#pragma once

#include <initializer_list>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/xlsx/zip.h"

namespace spreadsheet::xlsx::detail {

// The element's name without its namespace prefix.
std::string_view localName(const pugi::xml_node& n);
// The first child element with that local name, or an empty node.
pugi::xml_node childNamed(const pugi::xml_node& n, std::string_view local);
// The element and its content as XML text.
std::string nodeXml(const pugi::xml_node& n);
AttributeList attributesOf(const pugi::xml_node& n, std::initializer_list<std::string_view> skip = {});
// Parses a part; malformed XML is a FileError naming the part.
pugi::xml_document parsePart(ZipReader& zip, const std::string& partName, const std::string& xml);

}  // namespace spreadsheet::xlsx::detail
