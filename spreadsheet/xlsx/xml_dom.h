// Helpers for the small parts read with pugixml (workbook, styles, relationships, content types).
//
// A parsed part is put into one namespace form first (see normalizeNamespaces): the elements of
// the part's own vocabulary carry no prefix, whatever prefix the writer chose, so they are found
// by their local name and can never be confused with a foreign element of the same local name.
#pragma once

#include <initializer_list>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/xlsx/zip.h"

namespace spreadsheet::xlsx::detail {

// The element's name: the local name for an element of the part's vocabulary, the qualified
// name ("x14:id") for any other.
std::string_view localName(const pugi::xml_node& n);
// The first child element with that local name, or an empty node.
pugi::xml_node childNamed(const pugi::xml_node& n, std::string_view local);
// The element and its content as XML text that stands on its own (the namespaces it uses are
// declared on it).
std::string nodeXml(const pugi::xml_node& n);
AttributeList attributesOf(const pugi::xml_node& n, std::initializer_list<std::string_view> skip = {});
// Parses a part and normalizes its namespaces; malformed XML is a FileError naming the part.
pugi::xml_document parsePart(ZipReader& zip, const std::string& partName, const std::string& xml);

// Elements of the root's namespace and of the spreadsheet vocabulary lose their prefix (the
// root declares that namespace as the default), relationship-id attributes are named "r:...",
// Strict namespace URIs become transitional.
void normalizeNamespaces(pugi::xml_document& doc);

}  // namespace spreadsheet::xlsx::detail
