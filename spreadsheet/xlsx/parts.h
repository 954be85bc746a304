// Readers and writers of the single parts of an .xlsx package.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/workbook.h"
#include "spreadsheet/xlsx/namespaces.h"
#include "spreadsheet/xlsx/ordered_blocks.h"
#include "spreadsheet/xlsx/zip.h"

namespace spreadsheet::xlsx::detail {

// The children of <worksheet> in the order the file format requires.
extern const std::vector<std::string_view> kSheetChildren;
// The children of <workbook> in their required order.
extern const std::vector<std::string_view> kWorkbookChildren;
int childOrder(const std::vector<std::string_view>& order, std::string_view localName);  // -1: unknown

struct LoadBudget {
  uint64_t cellsLeft;
};

// True when the part had to be read leniently (an empty style or shared-string reference, a row
// height or column width beyond the limits): such a sheet is written anew rather than copied.
bool readSheet(ZipReader& zip, const ZipEntry& entry, Worksheet& sheet, LoadBudget& budget);
void readSharedStrings(ZipReader& zip, const ZipEntry& entry, StringPool& pool, const Limits& limits);
void readStyles(ZipReader& zip, const std::string& partName, const std::string& xml, StyleSheet& styles);
std::vector<Relationship> readRelationships(ZipReader& zip, const std::string& partName,
                                            const std::string& xml);

// Hand the part's XML to `sink` in pieces, in order; a large part's rows or entries are written
// on every core (ordered_blocks.h), the same bytes as on one.
// `hyperlinkIds` holds the relationship id of each hyperlink of the sheet (empty: internal).
void writeSheet(const Worksheet& sheet, const std::vector<std::string>& hyperlinkIds, bool allCellReferences,
                const TextSink& sink);
void writeSharedStrings(const StringPool& pool, const TextSink& sink);
void writeStyles(const StyleSheet& styles, std::string& out);
void writeRelationships(const std::vector<Relationship>& rels, std::string& out);

// Relationship types.
inline constexpr std::string_view kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view kRelChartsheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
inline constexpr std::string_view kRelDialogsheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet";
inline constexpr std::string_view kRelMacrosheet =
    "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";
inline constexpr std::string_view kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view kRelCalcChain =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";
inline constexpr std::string_view kRelHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
inline constexpr std::string_view kRelVba =
    "http://schemas.microsoft.com/office/2006/relationships/vbaProject";

// The lower-case names of the parts reached from `start` (included) through relationships,
// held parts first, then the package source's.
std::set<std::string> reachableParts(const Package& pkg, const std::vector<std::string>& start);

// Hands the model's operations on a sheet's attached parts (copy, rename, inserted rows,
// cleared comments) to this layer, which knows their formats (sheet_parts.cpp).
void installAttachedParts();

// Part names: "xl/worksheets/sheet1.xml" + "../media/a.png" -> "xl/media/a.png".
std::string resolvePartName(std::string_view basePart, std::string_view target);
std::string relationshipsPartOf(std::string_view part);  // "xl/_rels/workbook.xml.rels"
// The target of `part` relative to `basePart`'s folder.
std::string relativeTarget(std::string_view basePart, std::string_view part);

}  // namespace spreadsheet::xlsx::detail
