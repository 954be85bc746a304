// Workbooks as other programs write them (prefixed and Strict namespaces, rich text after plain
// text, literal escapes, metadata attributes, manual calculation, a custom palette ...): loaded,
// saved unchanged and after a change, and read back by our loader, by a strict namespace-aware
// XML parser and by openpyxl (tests/spreadsheet/fixtures/inspect_package.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "spreadsheet/xlsx/xlsx.h"
#include "tests/support/support.h"

namespace spreadsheet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarpan::test::FixturePath;
using tarpan::test::TempDir;

std::string fixture(const std::string& name) { return FixturePath("xlsx_real", name).string(); }

json inspect(const std::string& path) {
  std::string script = (tarpan::test::SourceDir() / "tests/spreadsheet/fixtures/inspect_package.py").string();
  std::string cmd = "/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  return json::parse(out, nullptr, false);
}

// Every XML part well-formed and namespace-correct, our parts in the spreadsheet namespace,
// openpyxl able to read the file.
void expectSound(const json& view, const std::string& what) {
  EXPECT_TRUE(view["malformed"].empty()) << what << ": " << view["malformed"].dump();
  for (const char* part :
       {"xl/workbook.xml", "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    if (!view["namespaces"].contains(part)) continue;
    const json& found = view["namespaces"][part];
    auto has = [&](const char* ns) { return std::find(found.begin(), found.end(), ns) != found.end(); };
    EXPECT_TRUE(has("http://schemas.openxmlformats.org/spreadsheetml/2006/main")) << what << " " << part;
    EXPECT_FALSE(has("")) << what << " " << part << ": an element in no namespace";
    EXPECT_FALSE(has("http://purl.oclc.org/ooxml/spreadsheetml/main")) << what << " " << part;
  }
  EXPECT_FALSE(view.contains("openpyxl_error")) << what << ": " << view.value("openpyxl_error", "");
}

// The fixture saved as it was loaded and after one cell changed (in a new row, so that every
// other cell stays), each inspected. `check` runs on our reload and on the inspection.
struct Saved {
  std::unique_ptr<Workbook> reloaded;
  json view;
};

std::vector<Saved> saveBothWays(const std::string& name, const TempDir& dir) {
  std::vector<Saved> out;
  for (bool change : {false, true}) {
    auto wb = xlsx::load(fixture(name));
    if (change) wb->sheet(0).setText(50, 1, "changed");
    std::string path = (dir / ((change ? "changed_" : "same_") + name)).string();
    xlsx::save(*wb, path);
    Saved s{xlsx::load(path), inspect(path)};
    expectSound(s.view, path);
    out.push_back(std::move(s));
  }
  return out;
}

std::string runsOf(const json& si) {
  std::string out;
  for (const auto& r : si["runs"]) {
    out += "[" + r["text"].get<std::string>();
    for (const auto& p : r["props"]) out += " " + p.get<std::string>();
    out += "]";
  }
  return out;
}

TEST(XlsxRealWorld, PrefixedNamespacesAreReadAndWrittenInTheDefaultNamespace) {
  TempDir dir;
  for (const Saved& s : saveBothWays("prefixed.xlsx", dir)) {
    const Worksheet& ws = s.reloaded->sheet(0);
    EXPECT_EQ(ws.value(1, 1).text, "Plain");
    EXPECT_EQ(ws.value(2, 1).text, "Bold and plain");
    const json& o = s.view["openpyxl"];
    EXPECT_EQ(o["cells"]["A2"], "Bold and plain");
    EXPECT_EQ(o["number_formats"]["B1"], "0.000");  // styles.xml stayed in its namespace
    EXPECT_EQ(o["bold"]["B1"], true);
    ASSERT_EQ(o["indexed_colors"].size(), 64u);  // the custom palette
    EXPECT_EQ(o["indexed_colors"][10], "FF0A0A0A");
    EXPECT_EQ(runsOf(s.view["shared_strings"][1]), "[Bold b sz rFont][ and plain]");
    // The extension list kept its own namespaces.
    EXPECT_EQ(s.view["namespaces"]["xl/worksheets/sheet1.xml"].size(), 2u);
  }
}

TEST(XlsxRealWorld, StrictPackagesAreReadAndSavedAsTransitional) {
  TempDir dir;
  for (const Saved& s : saveBothWays("strict.xlsx", dir)) {
    const Worksheet& ws = s.reloaded->sheet(0);
    EXPECT_EQ(ws.value(1, 1).text, "Strict text");
    EXPECT_EQ(ws.value(1, 2).number, 42);
    EXPECT_EQ(ws.value(1, 3).text, "B1*2");
    ASSERT_EQ(ws.hyperlinks().size(), 1u);
    EXPECT_EQ(ws.hyperlinks()[0].target, "https://example.org/strict");
    const json& o = s.view["openpyxl"];
    EXPECT_EQ(o["cells"]["A1"], "Strict text");
    EXPECT_EQ(o["hyperlinks"][0][1], "https://example.org/strict");
    EXPECT_EQ(s.view["strict_relationship_types"], 0);  // also in the parts copied as they were
    EXPECT_EQ(s.view["relationships"]["xl/drawings/_rels/drawing1.xml.rels"][0][1], "image");
  }
}

TEST(XlsxRealWorld, TextsAreKeptExactly) {
  TempDir dir;
  for (const Saved& s : saveBothWays("texts.xlsx", dir)) {
    const Worksheet& ws = s.reloaded->sheet(0);
    EXPECT_EQ(ws.value(1, 1).text, "tvalrval1rval2");
    EXPECT_EQ(ws.value(1, 2).text, "_X0000_");
    EXPECT_EQ(ws.value(1, 3).text, "_x0041_");
    EXPECT_EQ(ws.value(1, 4).text, "\xE6\xBC\xA2\xE5\xAD\x97");
    EXPECT_EQ(ws.value(1, 5).text, "tab\tend");
    EXPECT_EQ(ws.value(1, 6).text, "inline rich");
    const json& o = s.view["openpyxl"]["cells"];
    EXPECT_EQ(o["A1"], "tvalrval1rval2");
    EXPECT_EQ(o["B1"], "_X0000_");
    EXPECT_EQ(o["C1"], "_x0041_");
    EXPECT_EQ(o["F1"], "inline rich");
    // Runs, phonetic parts and the escapes as written.
    std::vector<std::string> runs;
    for (const auto& si : s.view["shared_strings"]) runs.push_back(runsOf(si));
    auto has = [&](const std::string& r) { return std::find(runs.begin(), runs.end(), r) != runs.end(); };
    EXPECT_TRUE(has("[tval][rval1 b][rval2 i]"));
    EXPECT_TRUE(has("[_X0000_]"));
    EXPECT_TRUE(has("[_x005F_x0041_]"));
    EXPECT_TRUE(has("[inline b sz][ rich]"));
    int phonetic = 0;
    for (const auto& si : s.view["shared_strings"]) phonetic += si["phonetic"].get<int>();
    EXPECT_EQ(phonetic, 2);
  }
}

TEST(XlsxRealWorld, AttributesThatAreNotModelledAreKept) {
  TempDir dir;
  for (const Saved& s : saveBothWays("attributes.xlsx", dir)) {
    const json& v = s.view;
    EXPECT_EQ(v["sheet_cells"]["B1"]["cm"], "1");  // still a dynamic-array formula
    EXPECT_EQ(v["sheet_cells"]["D1"]["vm"], "1");  // still a picture in a cell
    EXPECT_EQ(v["sheet_cells"]["A6"]["ph"], "1");
    EXPECT_EQ(v["formulas"]["C1"]["text"], "SUM(A1,\n  A1)");
    const json& o = v["openpyxl"];
    EXPECT_EQ(o["calc_mode"], "manual");
    EXPECT_EQ(o["outline_level_row"], 1);
    EXPECT_EQ(o["row_breaks"], json::parse("[[3, 0, 9]]"));
    EXPECT_EQ(o["col_breaks"], json::parse("[[2, 1, 5]]"));
    EXPECT_EQ(o["protection"]["algorithmName"], "SHA-512");
    EXPECT_EQ(o["protection"]["hashValue"], "aGFzaA==");
    EXPECT_EQ(o["protection"]["spinCount"], 100000);
    EXPECT_EQ(o["protection"]["formatColumns"], false);
    EXPECT_EQ(o["protection"]["sort"], false);
    EXPECT_EQ(o["odd_header"], "Title\rtwo");
    EXPECT_EQ(o["odd_footer"], "Page &P of &N");
    EXPECT_EQ(o["margins"], json::parse("[0.25, 0.3, 0.8, 0.9, 0.2, 0.1]"));
    EXPECT_EQ(o["hyperlinks"][0], json::parse(R"(["A6", "https://example.org/a?b=1&c=2"])"));
    // The sheet's relationships: the drawing and the hyperlink.
    std::set<std::string> kinds;
    for (const auto& r : v["relationships"]["xl/worksheets/_rels/sheet1.xml.rels"]) kinds.insert(r[1]);
    EXPECT_EQ(kinds, (std::set<std::string>{"drawing", "hyperlink"}));
    EXPECT_NE(std::find(v["parts"].begin(), v["parts"].end(), "xl/metadata.xml"), v["parts"].end());
  }
}

TEST(XlsxRealWorld, LenientInputLoadsAsSpreadsheetProgramsReadIt) {
  TempDir dir;
  for (const Saved& s : saveBothWays("lenient.xlsx", dir)) {
    const Worksheet& ws = s.reloaded->sheet(0);
    EXPECT_EQ(ws.value(1, 1).number, 7);               // s=""
    EXPECT_EQ(ws.value(1, 2).type, CellType::Empty);   // t="s" with <v/>
    EXPECT_DOUBLE_EQ(ws.value(1, 3).number, 45351.5);  // 2024-02-29T12:00
    EXPECT_DOUBLE_EQ(ws.value(1, 4).number, 45322);    // 2024-01-31
    EXPECT_DOUBLE_EQ(ws.rowHeight(1), 409.5);
    EXPECT_DOUBLE_EQ(ws.columnWidth(1), 255);
    EXPECT_EQ(s.view["openpyxl"]["cells"]["A1"], 7);
    EXPECT_EQ(ws.value(1, 5).text, "utf-16 \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.view["openpyxl"]["number_formats"]["C1"], "mm-dd-yy");  // the UTF-16 styles
  }
}

TEST(XlsxRealWorld, RefusedFilesSayWhy) {
  struct Case {
    std::string bytes, message;
  };
  std::ifstream in(fixture("encrypted.xlsx"), std::ios::binary);
  std::stringstream encrypted;
  encrypted << in.rdbuf();
  std::string xls = encrypted.str();
  xls.replace(xls.find('E'), 1, "X");  // no EncryptionInfo stream: an old binary workbook
  for (const Case& c : std::vector<Case>{{encrypted.str(), "encrypted"}, {xls, "old binary format"}}) {
    try {
      xlsx::loadFromMemory(c.bytes, "book.xlsx");
      ADD_FAILURE() << "loaded; expected " << c.message;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("book.xlsx"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace spreadsheet

namespace spreadsheet {
namespace {

// Every class of code point in a cell text, a formula's cached text and a header: the saved
// parts stay well-formed XML 1.0 (characters XML cannot hold go as _xHHHH_) and read back as
// they were written.
TEST(XlsxRealWorld, EveryCodePointClassIsWrittenAsWellFormedXml) {
  struct Case {
    const char* what;
    std::string text, readBack;  // readBack empty: the text itself
  };
  const std::vector<Case> cases = {
      {"NUL", std::string("a\0b", 3), {}},
      {"C0 controls", "\x01\x08\x0B\x0C\x1F", {}},
      {"tab, line feed, carriage return", "a\tb\nc\rd", {}},
      {"DEL and C1 controls", "\x7F\xC2\x80\xC2\x9F", {}},
      {"U+FFFE and U+FFFF", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", {}},
      {"U+FFFD and U+FFFC", "\xEF\xBF\xBD\xEF\xBF\xBC", {}},
      {"a lone high surrogate", "h\xED\xA0\x80", {}},
      {"a lone low surrogate", "l\xED\xBF\xBF", {}},
      {"characters beyond the basic plane", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", {}},
      {"private use and noncharacters inside the plane", "\xEE\x80\x80\xEF\xB7\x90", {}},
      {"bytes that are not UTF-8", "a\xFF\xC0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"a literal escape", "_x0041_ and _x005F_", {}},
      {"the escape is case-sensitive", "_X0041_ _x004g_", {}},
      {"markup", "<a href=\"x\">&amp;</a>", {}},
  };
  TempDir dir;
  Workbook wb("Book1", 1);
  Worksheet& ws = wb.sheet(0);
  for (size_t i = 0; i < cases.size(); ++i) {
    int row = int(i) + 1;
    ws.setText(row, 1, cases[i].text);
    ws.setFormula(row, 2, "A" + std::to_string(row),
                  {CachedValue::Type::Text, false, ErrorValue::NA, 0, cases[i].text});
  }
  ws.editHeaderFooter().oddHeader = "&C" + cases[4].text + cases[1].text;
  const std::string path = (dir / "codepoints.xlsx").string();
  xlsx::save(wb, path);
  expectSound(inspect(path), path);
  auto back = xlsx::load(path);
  const Worksheet& bs = back->sheet(0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string& want = cases[i].readBack.empty() ? cases[i].text : cases[i].readBack;
    EXPECT_EQ(bs.value(int(i) + 1, 1).text, want) << cases[i].what;
    EXPECT_EQ(bs.value(int(i) + 1, 2).cached.text, want) << cases[i].what;
  }
  EXPECT_EQ(bs.headerFooter().oddHeader, "&C" + cases[4].text + cases[1].text);
}

}  // namespace
}  // namespace spreadsheet

namespace spreadsheet {
namespace {

// Rich texts (shared and inline) keep their runs when their cells are copied, within the
// workbook and into another one, and saved.
TEST(XlsxRealWorld, RichTextKeepsItsRunsThroughCopies) {
  TempDir dir;
  auto wb = xlsx::load(fixture("texts.xlsx"));
  Workbook other("Book1", 1);
  const Worksheet& source = wb->sheet(0);
  wb->copySheet(source, 1);
  other.copySheet(source, 0);
  const RangeRef row1 = *parseRangeRef("A1:F1");
  wb->copyCells(source, row1, wb->sheet(0), {10, 1});
  other.copyCells(source, row1, other.sheet(0), {10, 1});
  for (Workbook* book : {wb.get(), &other}) {
    const std::string path = (dir / (book == wb.get() ? "same.xlsx" : "other.xlsx")).string();
    xlsx::save(*book, path);
    json view = inspect(path);
    expectSound(view, path);
    std::map<std::string, int> runs;
    for (const auto& si : view["shared_strings"]) ++runs[runsOf(si)];
    // Every sheet's copies point at rich entries: the runs are written once per entry.
    EXPECT_GE(runs["[tval][rval1 b][rval2 i]"], 1) << path;
    EXPECT_GE(runs["[inline b sz][ rich]"], 1) << path;
    auto back = xlsx::load(path);
    for (size_t i = 0; i < back->sheetCount(); ++i)
      for (int row : {1, 10}) {
        const Worksheet& ws = back->sheet(i);
        if (ws.value(row, 1).type == CellType::Empty) continue;
        EXPECT_EQ(ws.value(row, 1).text, "tvalrval1rval2") << path << " " << ws.name() << " row " << row;
        const Cell* c = ws.cell(row, 6);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(back->strings().rich(c->text), nullptr) << path << " " << ws.name() << " row " << row;
        EXPECT_EQ(back->strings().rich(c->text)->runs.size(), 2u);
      }
  }
}

}  // namespace
}  // namespace spreadsheet
