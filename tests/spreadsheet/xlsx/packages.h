// Small packages written with libzip, part by part, for the loader tests: the parts of a
// one-sheet workbook, so a test gives only the sheet's XML.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/support.h"

namespace spreadsheet::test_packages {

// The fixture workbooks (set, name) that each way of reading and writing is checked on: merged
// cells, outline levels, formulas of every kind, hyperlinks, rich and phonetic shared strings,
// dynamic-array and rich-value cell metadata, lenient, prefixed and Strict packages.
inline constexpr std::pair<const char*, const char*> kFixtureWorkbooks[] = {
    {"xlsx", "template.xlsx"},    {"xlsx", "shared.xlsx"},       {"xlsx_real", "attributes.xlsx"},
    {"xlsx_real", "texts.xlsx"},  {"xlsx_real", "lenient.xlsx"}, {"xlsx_real", "prefixed.xlsx"},
    {"xlsx_real", "strict.xlsx"},
};

// A package from parts given as (name, content), deflated or, with `stored`, as they are.
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& parts,
                           bool stored = false) {
  tarpan::test::TempDir dir;
  std::string path = (dir / "z.zip").string();
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  std::vector<std::string> keep;
  keep.reserve(parts.size());
  for (const auto& [name, data] : parts) {
    keep.push_back(data);
    zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
    zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    if (stored) zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  zip_close(z);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline const char* kCT =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
inline const char* kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
inline const char* kWb =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
inline const char* kWbRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

// A workbook of one sheet whose part is `sheet`.
inline std::string package(const std::string& sheet, bool stored = false) {
  return makeZip({{"[Content_Types].xml", kCT},
                  {"_rels/.rels", kRootRels},
                  {"xl/workbook.xml", kWb},
                  {"xl/_rels/workbook.xml.rels", kWbRels},
                  {"xl/worksheets/sheet1.xml", sheet}},
                 stored);
}

// A workbook of one sheet and a shared-strings part.
inline std::string package(const std::string& sheet, const std::string& sharedStrings) {
  const std::string rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(</Relationships>)";
  return makeZip({{"[Content_Types].xml", kCT},
                  {"_rels/.rels", kRootRels},
                  {"xl/workbook.xml", kWb},
                  {"xl/_rels/workbook.xml.rels", rels},
                  {"xl/worksheets/sheet1.xml", sheet},
                  {"xl/sharedStrings.xml", sharedStrings}});
}

}  // namespace spreadsheet::test_packages
