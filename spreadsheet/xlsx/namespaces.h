// XML namespaces of the package parts. Parts are read by namespace URI, never by prefix: the
// prefixes a writer chose (x:, none, ...) carry no meaning. Strict Open XML documents use other
// URIs (http://purl.oclc.org/ooxml/...) for the same vocabularies; they are read as their
// transitional equivalents, and everything we write is transitional.
#pragma once

#include <string>
#include <string_view>

namespace spreadsheet::xlsx::detail {

inline constexpr std::string_view kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kNsRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kNsXml = "http://www.w3.org/XML/1998/namespace";
// The prefix under which we write attributes of the relationships namespace (r:id).
inline constexpr std::string_view kRelPrefix = "r";

// The transitional form of a namespace or relationship type URI: a Strict URI
// "http://purl.oclc.org/ooxml/AREA/NAME" becomes "http://schemas.openxmlformats.org/AREA/2006/NAME";
// any other URI comes back unchanged.
std::string transitionalUri(std::string_view uri);
bool isStrictUri(std::string_view uri);

// The spreadsheet vocabulary (transitional or Strict).
bool isMainNamespace(std::string_view uri);
// The relationship-id attributes' namespace (transitional or Strict).
bool isRelNamespace(std::string_view uri);

}  // namespace spreadsheet::xlsx::detail
