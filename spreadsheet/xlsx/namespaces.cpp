// Strict-to-transitional URI mapping and the namespace tests of the part readers.
#include "spreadsheet/xlsx/namespaces.h"

namespace spreadsheet::xlsx::detail {

namespace {
// The trailing slash matters: transitionalUri cuts off this length and expects the rest to begin
// with the area name.
constexpr std::string_view kStrictBase = "http://purl.oclc.org/ooxml/";
constexpr std::string_view kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kStrictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
}  // namespace

bool isStrictUri(std::string_view uri) { return uri.starts_with(kStrictBase); }

// Puts "/2006" after the first segment: "officeDocument/relationships/styles" becomes
// "officeDocument/2006/relationships/styles".
std::string transitionalUri(std::string_view uri) {
  if (!isStrictUri(uri)) return std::string(uri);
  std::string_view rest = uri.substr(kStrictBase.size());  // "AREA/NAME..."
  size_t slash = rest.find('/');
  // Without a non-empty area followed by a slash there is no place for the year, so the URI is
  // returned as it came.
  if (slash == std::string_view::npos || slash == 0) return std::string(uri);
  return "http://schemas.openxmlformats.org/" + std::string(rest.substr(0, slash)) + "/2006" +
         std::string(rest.substr(slash));
}

bool isMainNamespace(std::string_view uri) { return uri == kNsMain || uri == kStrictMain; }

bool isRelNamespace(std::string_view uri) { return uri == kNsRel || uri == kStrictRel; }

}  // namespace spreadsheet::xlsx::detail
