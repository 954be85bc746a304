// Loading and saving .xlsx files: openpyxl-made fixtures loaded, changed, saved and read back by
// our loader and by openpyxl; untouched parts byte-identical; deterministic output; bad input.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/zip.h"
#include "tests/spreadsheet/xlsx/packages.h"
#include "tests/support/support.h"

namespace spreadsheet {
namespace {

namespace fs = std::filesystem;
using tarpan::test::FixturePath;
using tarpan::test::TempDir;
using test_packages::kCT;
using test_packages::kRootRels;
using test_packages::kWb;
using test_packages::kWbRels;
using test_packages::makeZip;
using test_packages::package;

std::string fixture(const std::string& name) { return FixturePath("xlsx", name).string(); }

// The file is read in binary, as the tests compare bytes. A file that cannot be opened gives an
// empty string and no error.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The inflated parts of an archive by name.
std::map<std::string, std::string> partsOf(const std::string& path) {
  xlsx::detail::ZipReader zip(path, readAll(path), xlsx::Limits{});
  std::map<std::string, std::string> parts;
  // Callers look parts up with the index operator, which gives empty text for a name that is not
  // there. Where it matters that a part exists or is gone, they ask with count instead.
  for (const auto& e : zip.entries()) parts[e.name] = zip.read(e);
  return parts;
}

nlohmann::json openpyxlDump(const std::string& path) {
  std::string script = (tarpan::test::SourceDir() / "tests/spreadsheet/fixtures/openpyxl_dump.py").string();
  // Error output is joined to normal output so that a Python traceback shows up in the failure
  // message. It also means that on success the script may print nothing but its JSON. The path is
  // put in single quotes and so may not contain one.
  std::string cmd = "/usr/bin/python3 '" + script + "' '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  // The output is read to its end before pclose waits for the process. Otherwise a script that
  // fills the pipe could stay blocked and never finish.
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // A failed script marks the test as failed but does not stop it; the caller gets a null value,
  // and the output is not parsed.
  if (rc != 0) ADD_FAILURE() << "openpyxl could not read " << path << ":\n" << out;
  return rc == 0 ? nlohmann::json::parse(out) : nlohmann::json{};
}

// The result refers into the dump, so the dump must outlive it.
const nlohmann::json& sheetOf(const nlohmann::json& dump, const std::string& title) {
  for (const auto& s : dump["sheets"])
    if (s["title"] == title) return s;
  // A static value is returned for a missing title because the function returns a reference, which
  // must stay valid after the call.
  static const nlohmann::json none;
  ADD_FAILURE() << "no sheet " << title;
  return none;
}

// Every feature of the template as the fixture script made it (rows shifted by `extra` below
// row 8 when rows were inserted there).
void expectTemplate(const Worksheet& ws) {
  // The same checks serve for the loaded fixture, for a copy saved without changes and for the
  // sheet copied into another workbook, so whatever a load, a save or a copy loses is found here.
  EXPECT_EQ(ws.value(1, 1).text, "Sales report");
  EXPECT_EQ(ws.value(3, 3).number, 120.5);
  EXPECT_EQ(ws.value(11, 1).type, CellType::Boolean);
  EXPECT_EQ(ws.value(11, 2).number, 3.14159);
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the c after \xAF would be read as part of the number.
  EXPECT_EQ(ws.value(10, 1).text,
            "\xC3\x9cn\xC3\xAF"
            "c\xC3\xB6"
            "d\xC3\xA9 text & <markup>");
  EXPECT_EQ(ws.value(9, 3).type, CellType::Formula);
  EXPECT_EQ(ws.value(9, 3).text, "SUM(C3:C7)");
  EXPECT_EQ(ws.value(9, 4).text, "IF(C9>0,\"ok\",\"none\")");
  // The question is asked for B1, which lies inside the merged range but is not its corner. An
  // assertion that fails here ends only this helper, so the calling test goes on.
  ASSERT_NE(ws.mergedRangeAt(1, 2), nullptr);
  EXPECT_EQ(formatRangeRef(*ws.mergedRangeAt(1, 2)), "A1:D1");
  EXPECT_EQ(ws.rowHeight(1), 24.75);
  EXPECT_TRUE(ws.row(1)->customHeight);
  EXPECT_EQ(ws.row(3)->outlineLevel, 1);
  EXPECT_EQ(ws.row(5)->outlineLevel, 2);
  EXPECT_TRUE(ws.row(5)->hidden);
  EXPECT_TRUE(ws.row(7)->collapsed);
  // The model marks the row below a break, so the break between rows 8 and 9 belongs to row 9.
  // openpyxl names the row above it, which is why the dumps further down list 8 for the same
  // break.
  EXPECT_TRUE(ws.row(9)->pageBreak);
  // Row 8 may have no record of its own, so the pointer is tested before the flag is read.
  EXPECT_FALSE(ws.row(8) && ws.row(8)->pageBreak);
  EXPECT_TRUE(ws.outline().summaryBelow);
  auto header = splitHeaderFooter(ws.headerFooter().oddHeader);
  EXPECT_NE(header.center.find("Sales"), std::string::npos);
  EXPECT_EQ(header.left, "Tarpan");
  EXPECT_NE(splitHeaderFooter(ws.headerFooter().oddFooter).right.find("Page"), std::string::npos);
  EXPECT_TRUE(ws.protection().sheet);
  EXPECT_TRUE(ws.protection().objects);
  EXPECT_EQ(ws.columnWidth(1), 18.5);
  EXPECT_EQ(ws.pageSetup().get("orientation"), "landscape");
  EXPECT_EQ(ws.margins().left, 0.5);
  ASSERT_EQ(ws.dataValidations().size(), 1u);
  EXPECT_EQ(formatRangeList(ws.dataValidations()[0].ranges), "A3:A7");
  ASSERT_EQ(ws.conditionalFormats().size(), 1u);
  EXPECT_EQ(ws.conditionalFormats()[0].rules[0].formulas.at(0), "100");
  ASSERT_EQ(ws.hyperlinks().size(), 1u);
  EXPECT_EQ(ws.hyperlinks()[0].target, "https://example.org/report");
  ASSERT_EQ(ws.names().size(), 1u);
  EXPECT_EQ(ws.names()[0].name, "_xlnm.Print_Area");
  // A cell holds only a style index. The font is found by way of the format with that index, so
  // this also checks that index and tables still fit together after a save or a copy.
  const Font& title = ws.workbook().styles().fontOfXf(ws.cell(1, 1)->style);
  EXPECT_EQ(title.name, "Arial");
  EXPECT_EQ(title.size, 14);
  EXPECT_TRUE(title.bold);
  EXPECT_EQ(
      ws.workbook().styles().numberFormatCode(ws.workbook().styles().cellXf(ws.cell(3, 3)->style).numFmtId),
      "#,##0.00");
}

TEST(XlsxLoad, ReadsEveryFeatureOfTheTemplate) {
  auto wb = xlsx::load(fixture("template.xlsx"));
  ASSERT_EQ(wb->sheetCount(), 3u);
  EXPECT_EQ(wb->name(), "template.xlsx");
  // A workbook just loaded counts as saved, and its sheets as not modified. A save depends on this
  // state to decide which sheet parts can stay as they are.
  EXPECT_TRUE(wb->saved());
  EXPECT_EQ(wb->sheet(0).name(), "Template");
  EXPECT_EQ(wb->sheet(2).state(), SheetState::Hidden);
  expectTemplate(wb->sheet(0));
  EXPECT_FALSE(wb->sheet(0).modified());
  // The drawing is kept as a raw element of the sheet. Its place in the list is not fixed here, so
  // the whole list is searched.
  bool drawing = false;
  for (const auto& raw : wb->sheet(0).rawElements()) drawing |= raw.name == "drawing";
  EXPECT_TRUE(drawing);
  EXPECT_EQ(wb->sheet(0).views().at(0).paneXml.empty(), false);  // frozen panes kept
}

TEST(XlsxLoad, ExpandsSharedFormulasAndReadsEveryCellType) {
  auto wb = xlsx::load(fixture("shared.xlsx"));
  const Worksheet& ws = wb->sheet(0);
  // One formula is seen from three rows: the relative parts move with the row, the ones with
  // dollar signs stay. In row 5 the sum therefore runs from $A$2 to A5.
  EXPECT_EQ(ws.value(2, 2).text, "A2*$B$1+SUM($A$2:A2)");
  EXPECT_EQ(ws.value(3, 2).text, "A3*$B$1+SUM($A$2:A3)");
  EXPECT_EQ(ws.value(5, 2).text, "A5*$B$1+SUM($A$2:A5)");
  EXPECT_EQ(ws.value(4, 2).cached.number, 7.5);
  // A formula cell without a stored result must say so by its type and must not pass for one whose
  // result is 0.
  EXPECT_EQ(ws.value(5, 2).cached.type, CachedValue::Type::None);
  EXPECT_EQ(ws.value(1, 1).text, "plain");
  EXPECT_EQ(ws.value(1, 3).text, "bold and plain");
  // The text of the cell is the key under which the string table finds the runs. The plain value
  // above is the text of the runs joined together.
  ASSERT_NE(wb->strings().rich(ws.cell(1, 3)->text), nullptr);
  EXPECT_EQ(wb->strings().rich(ws.cell(1, 3)->text)->runs.size(), 2u);
  // An XML parser turns a raw carriage return into a line feed, so this character can only come
  // from an escaped form in the file, which the loader must resolve.
  EXPECT_EQ(ws.value(1, 4).text, "line\rbreak");
  EXPECT_EQ(ws.value(2, 3).text, "inline");
  EXPECT_TRUE(ws.value(2, 4).boolean);
  EXPECT_EQ(ws.value(3, 4).error, ErrorValue::NA);
  EXPECT_EQ(ws.value(4, 3).cached.text, "x3");
  const Formula& array = ws.formula(*ws.cell(6, 1));
  EXPECT_EQ(array.kind, Formula::Kind::Array);
  EXPECT_EQ(formatRangeRef(array.arrayRef), "A6:B6");
  EXPECT_EQ(ws.value(6, 3).number, 0.001);
  ASSERT_EQ(wb->names().size(), 1u);
  EXPECT_EQ(wb->names()[0].formula, "Calc!$B$1");
}

// Load, change, save, read back with both readers; untouched parts stay byte-identical.
TEST(XlsxRoundTrip, ChangedTemplateKeepsEverythingAndUntouchedPartsAreIdentical) {
  TempDir dir;
  const std::string out = (dir / "report.xlsx").string();
  // The changes are made before the sheet is copied, so that the copy must carry them too. The
  // checks after the save are then the same for both sheets.
  auto wb = xlsx::load(fixture("template.xlsx"));
  Worksheet& ws = wb->sheet(0);
  ws.setNumber(3, 3, 200);
  ws.setFormula(9, 5, "C9*2");  // no cached value: recalculation requested
  ws.setText(12, 2, "changed");
  ws.setRowHeight(11, 33);
  ws.select(RangeRef::cell(4, 2), {4, 2});
  ws.setScrollPosition({3, 1});
  // The copy goes in at index 1, so the fixture's second and third sheet move to 2 and 3, where
  // they are looked up below.
  Worksheet& copy = wb->copySheet(ws, 1);
  EXPECT_FALSE(wb->saved());
  xlsx::save(*wb, out);
  // Saving sets the workbook's state and also its full name, which is now the path of the new file
  // and no longer that of the fixture.
  EXPECT_TRUE(wb->saved());
  EXPECT_EQ(wb->fullName(), out);

  // Our loader.
  auto back = xlsx::load(out);
  ASSERT_EQ(back->sheetCount(), 4u);
  EXPECT_EQ(back->sheet(1).name(), "Template (2)");
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const Worksheet& s = back->sheet(i);
    EXPECT_EQ(s.value(3, 3).number, 200);
    EXPECT_EQ(s.value(9, 5).text, "C9*2");
    EXPECT_EQ(s.value(12, 2).text, "changed");
    EXPECT_EQ(s.rowHeight(11), 33);
    s.value(3, 3);
  }
  const Worksheet& s0 = back->sheet(0);
  EXPECT_EQ(s0.activeCell(), (CellRef{4, 2}));
  EXPECT_EQ(s0.scrollPosition(), (CellRef{3, 1}));
  // The formula put in E9 has no result yet, so the saved file has to ask the application that
  // opens it to recalculate everything.
  EXPECT_EQ(back->calc().attributes.get("fullCalcOnLoad"), "1");
  // The print area of the copy must point to the copy itself. The sheet name is in quotes because
  // it contains a space and parentheses.
  EXPECT_EQ(back->sheet(1).names().at(0).formula, "'Template (2)'!$A$1:$D$12");
  EXPECT_EQ(back->sheet(3).state(), SheetState::Hidden);
  EXPECT_EQ(back->sheet(2).value(5, 1).text, "K005");
  (void)copy;

  // openpyxl.
  auto dump = openpyxlDump(out);
  // A second, independent reader guards against a mistake that our writer and our loader might
  // share. openpyxl gives formulas with a leading equals sign, which the model leaves out.
  for (const char* title : {"Template", "Template (2)"}) {
    SCOPED_TRACE(title);
    const auto& s = sheetOf(dump, title);
    EXPECT_EQ(s["cells"]["A1"], "Sales report");
    EXPECT_EQ(s["cells"]["C3"], 200);
    EXPECT_EQ(s["cells"]["C9"], "=SUM(C3:C7)");
    EXPECT_EQ(s["cells"]["E9"], "=C9*2");
    EXPECT_EQ(s["cells"]["A11"], true);
    EXPECT_EQ(s["cells"]["A10"],
              "\xC3\x9cn\xC3\xAF"
              "c\xC3\xB6"
              "d\xC3\xA9 text & <markup>");
    EXPECT_EQ(s["merged"], nlohmann::json::array({"A1:D1"}));
    EXPECT_EQ(s["rows"]["1"]["height"], 24.75);
    EXPECT_EQ(s["rows"]["11"]["height"], 33);
    EXPECT_EQ(s["rows"]["3"]["outline"], 1);
    EXPECT_EQ(s["rows"]["5"]["outline"], 2);
    EXPECT_EQ(s["rows"]["5"]["hidden"], true);
    EXPECT_EQ(s["rows"]["7"]["collapsed"], true);
    EXPECT_EQ(s["row_breaks"], nlohmann::json::array({8}));
    EXPECT_EQ(s["odd_header"]["left"], "Tarpan");
    EXPECT_EQ(s["protected"], true);
    EXPECT_EQ(s["cols"]["A"]["width"], 18.5);
    EXPECT_EQ(s["validations"], nlohmann::json::array({"A3:A7"}));
    EXPECT_EQ(s["conditional"], nlohmann::json::array({"C3:C7"}));
    EXPECT_EQ(s["orientation"], "landscape");
    EXPECT_EQ(s["fonts"]["A1"]["name"], "Arial");
    EXPECT_EQ(s["fonts"]["A1"]["bold"], true);
    EXPECT_EQ(s["number_formats"]["C3"], "#,##0.00");
  }
  // The chart, the hyperlink and the print area are asked only of the original sheet, not of the
  // copy.
  EXPECT_EQ(sheetOf(dump, "Template")["charts"], 1);
  EXPECT_EQ(sheetOf(dump, "Template")["hyperlinks"]["F2"], "https://example.org/report");
  EXPECT_NE(sheetOf(dump, "Template")["print_area"].dump().find("$A$1:$D$12"), std::string::npos);
  EXPECT_EQ(sheetOf(dump, "Hidden")["state"], "hidden");

  // Untouched parts: byte-identical.
  auto before = partsOf(fixture("template.xlsx"));
  auto after = partsOf(out);
  for (const char* part : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml", "xl/charts/chart1.xml",
                           "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                           "xl/theme/theme1.xml", "docProps/core.xml", "docProps/app.xml"}) {
    SCOPED_TRACE(part);
    // Presence is asserted first, since the index operator would put an empty entry in the map for
    // a part that was lost.
    ASSERT_TRUE(after.count(part));
    EXPECT_EQ(before[part], after[part]);
  }
  // The edited sheet must differ, which shows that the save wrote the changes and did not just
  // pass every part through.
  EXPECT_NE(before["xl/worksheets/sheet1.xml"], after["xl/worksheets/sheet1.xml"]);
}

TEST(XlsxRoundTrip, UnchangedWorkbookKeepsEverySheetPart) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  xlsx::save(*wb, (dir / "same.xlsx").string());
  auto before = partsOf(fixture("template.xlsx"));
  auto after = partsOf((dir / "same.xlsx").string());
  for (const auto& [name, bytes] : before) {
    // The workbook part, the styles, the content types and the two relationship parts may be
    // written anew on a save. Everything else has to come through byte by byte, and a part that
    // was lost compares as empty text.
    if (name == "xl/workbook.xml" || name == "xl/styles.xml" || name == "[Content_Types].xml" ||
        name == "xl/_rels/workbook.xml.rels" || name == "_rels/.rels")
      continue;
    EXPECT_EQ(after[name], bytes) << name;
  }
  expectTemplate(xlsx::load((dir / "same.xlsx").string())->sheet(0));
}

TEST(XlsxRoundTrip, OutputIsDeterministic) {
  TempDir dir;
  auto a = xlsx::load(fixture("template.xlsx"));
  auto b = xlsx::load(fixture("template.xlsx"));
  // The two workbooks are loaded separately and changed in the same way, so nothing that differs
  // between objects or file names, such as addresses, times or the path, may get into the bytes.
  for (Workbook* wb : {a.get(), b.get()}) {
    wb->sheet(0).setText(20, 1, "same");
    wb->copySheet(wb->sheet(1), 0);
  }
  xlsx::save(*a, (dir / "a.xlsx").string());
  xlsx::save(*b, (dir / "b.xlsx").string());
  EXPECT_EQ(readAll((dir / "a.xlsx").string()), readAll((dir / "b.xlsx").string()));
  // Saving again without changes gives the same bytes.
  xlsx::save(*a, (dir / "c.xlsx").string());
  EXPECT_EQ(readAll((dir / "a.xlsx").string()), readAll((dir / "c.xlsx").string()));
}

TEST(XlsxRoundTrip, NewWorkbookWithEveryCellType) {
  TempDir dir;
  const std::string path = (dir / "new.xlsx").string();
  Workbook wb("Book1", 2);
  Worksheet& ws = wb.sheet(0);
  // One third has no exact decimal form. It is compared for equality after loading, so the writer
  // must give enough digits to restore the same double; the tiny negative number checks the
  // exponent as well.
  ws.setNumber(1, 1, 1.0 / 3);
  ws.setNumber(1, 2, -1e-300);
  // Leading spaces, markup characters, quotes and a line break would each be lost or break the XML
  // if written without care.
  ws.setText(1, 3, "  spaced & <tagged> \"quoted\"\nline");
  // Character 1 is not allowed in XML, and the format writes such a character as _x0001_. Text
  // that already looks like an escape must then be protected too, or _x0041_ would come back as
  // the letter A.
  ws.setText(1, 4, std::string("ctl\x01") + "_x0041_");
  ws.setBoolean(2, 1, false);
  ws.setError(2, 2, ErrorValue::Div0);
  // The braces give type, truth value, error, number and text of the stored result. Only the field
  // that belongs to the type counts; the error value in the first two formulas is mere filler.
  ws.setFormula(2, 3, "A1*3", {CachedValue::Type::Number, false, ErrorValue::NA, 1, {}});
  ws.setFormula(2, 4, "\"a\"&\"b\"", {CachedValue::Type::Text, false, ErrorValue::NA, 0, "ab"});
  ws.setFormula(2, 5, "1/0", {CachedValue::Type::Error, false, ErrorValue::Div0, 0, {}});
  // The new style starts from format 0 with a changed copy of font 0, and the index that comes
  // back is given to the cell. A3 has no value, so a cell with only a style must be written as
  // well.
  ws.setStyle(3, 1, wb.styles().withFont(0, [&] {
    Font f = wb.styles().fonts[0];
    f.size = 1;
    return f;
  }()));
  // Rows 4 and 6 have no cells. They must still reach the file, because they carry settings of
  // their own.
  ws.editRow(4).hidden = true;
  ws.setOutlineLevel(4, 3);
  ws.editRow(6).pageBreak = true;
  ws.editHeaderFooter().oddFooter = "&LTarpan 4.0&RPage &P";
  ws.editProtection().sheet = true;
  ws.editOutline().summaryBelow = false;
  ws.editColumnBreaks().push_back({3, true});
  wb.renameSheet(wb.sheet(1), "Zweite Übersicht");
  // The name is added after the renaming and already uses the new sheet name, in quotes for its
  // space. The letter outside ASCII has to come through in both places.
  wb.sheet(1).editNames().push_back({"_xlnm.Print_Area", "'Zweite Übersicht'!$A$1:$B$2", {}});
  wb.sheet(1).setState(SheetState::VeryHidden);
  xlsx::save(wb, path);
  EXPECT_EQ(wb.name(), "new.xlsx");

  auto back = xlsx::load(path);
  const Worksheet& r = back->sheet(0);
  EXPECT_EQ(r.value(1, 1).number, 1.0 / 3);
  EXPECT_EQ(r.value(1, 2).number, -1e-300);
  EXPECT_EQ(r.value(1, 3).text, "  spaced & <tagged> \"quoted\"\nline");
  EXPECT_EQ(r.value(1, 4).text, std::string("ctl\x01") + "_x0041_");
  EXPECT_FALSE(r.value(2, 1).boolean);
  EXPECT_EQ(r.value(2, 1).type, CellType::Boolean);
  EXPECT_EQ(r.value(2, 2).error, ErrorValue::Div0);
  EXPECT_EQ(r.value(2, 3).cached.number, 1);
  EXPECT_EQ(r.value(2, 4).cached.text, "ab");
  EXPECT_EQ(r.value(2, 5).cached.error, ErrorValue::Div0);
  EXPECT_EQ(back->styles().fontOfXf(r.cell(3, 1)->style).size, 1);
  EXPECT_TRUE(r.row(4)->hidden);
  EXPECT_EQ(r.row(4)->outlineLevel, 3);
  EXPECT_TRUE(r.row(6)->pageBreak);
  EXPECT_EQ(r.headerFooter().oddFooter, "&LTarpan 4.0&RPage &P");
  EXPECT_TRUE(r.protection().sheet);
  EXPECT_FALSE(r.outline().summaryBelow);
  ASSERT_EQ(r.columnBreaks().size(), 1u);
  EXPECT_EQ(r.columnBreaks()[0].col, 3);
  EXPECT_EQ(back->sheet(1).name(), "Zweite Übersicht");
  EXPECT_EQ(back->sheet(1).state(), SheetState::VeryHidden);
  EXPECT_EQ(back->sheet(1).names().at(0).formula, "'Zweite Übersicht'!$A$1:$B$2");
  // Every formula here was given a result, so no recalculation is asked for, unlike in the changed
  // template above.
  EXPECT_FALSE(back->calc().attributes.get("fullCalcOnLoad"));

  auto dump = openpyxlDump(path);
  const auto& s = dump["sheets"][0];
  EXPECT_EQ(s["cells"]["C2"], "=A1*3");
  EXPECT_EQ(s["rows"]["4"]["hidden"], true);
  // The break set on row 6 of the model is the one after row 5 for openpyxl.
  EXPECT_EQ(s["row_breaks"], nlohmann::json::array({5}));
  EXPECT_EQ(s["odd_footer"]["left"], "Tarpan 4.0");
}

TEST(XlsxRoundTrip, CellReferencesEverywhereByDefaultOrOnlyWhereNeeded) {
  TempDir dir;
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  // The cells are chosen for their gaps: A2 and B2 follow on from the start of the row, D2 skips
  // C, and C3 is the first in its row but not in column A. In the short form only D2 and C3 need a
  // reference.
  ws.setNumber(2, 1, 1);
  ws.setNumber(2, 2, 2);
  ws.setNumber(2, 4, 4);
  ws.setNumber(3, 3, 3);
  const std::string compact = (dir / "compact.xlsx").string(), full = (dir / "full.xlsx").string();
  xlsx::SaveOptions shortForm;
  shortForm.allCellReferences = false;
  xlsx::save(wb, compact, shortForm);
  // Sheets without changes keep their part as it is, so the sheet is marked to have it written
  // again. Otherwise the second save could bring back the short form.
  wb.sheet(0).markModified();
  xlsx::save(wb, full);
  std::string xml = partsOf(compact)["xl/worksheets/sheet1.xml"];
  EXPECT_NE(xml.find(R"(<row r="2"><c><v>1</v></c><c><v>2</v></c><c r="D2"><v>4</v></c></row>)"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(<row r="3"><c r="C3"><v>3</v></c></row>)"), std::string::npos) << xml;
  EXPECT_NE(partsOf(full)["xl/worksheets/sheet1.xml"].find(R"(<c r="B2"><v>2</v></c>)"), std::string::npos);
  // Both forms have to mean the same to our loader and to openpyxl, which must work out the column
  // of B2 from its place in the row.
  for (const auto& path : {compact, full}) {
    auto back = xlsx::load(path);
    EXPECT_EQ(back->sheet(0).value(2, 1).number, 1);
    EXPECT_EQ(back->sheet(0).value(2, 2).number, 2);
    EXPECT_EQ(back->sheet(0).value(2, 4).number, 4);
    EXPECT_EQ(back->sheet(0).value(3, 3).number, 3);
    auto dump = openpyxlDump(path);
    EXPECT_EQ(dump["sheets"][0]["cells"]["B2"], 2);
    EXPECT_EQ(dump["sheets"][0]["cells"]["D2"], 4);
    EXPECT_EQ(dump["sheets"][0]["cells"]["C3"], 3);
  }
}

TEST(XlsxRoundTrip, SheetCopiedIntoAnotherWorkbookKeepsItsStyles) {
  TempDir dir;
  auto tmpl = xlsx::load(fixture("template.xlsx"));
  Workbook report("Book1");
  // The copy comes from another workbook, so its styles must be carried over into the tables of
  // this one. It goes in at index 0 and moves the workbook's own sheet to index 1, which is then
  // deleted.
  Worksheet& copy = report.copySheet(tmpl->sheet(0), 0);
  report.deleteSheet(1);
  report.renameSheet(copy, "Report");
  const std::string path = (dir / "other.xlsx").string();
  xlsx::save(report, path);
  auto back = xlsx::load(path);
  ASSERT_EQ(back->sheetCount(), 1u);
  EXPECT_EQ(back->sheet(0).name(), "Report");
  expectTemplate(back->sheet(0));
  // The print area has followed both the copying and the renaming. Report is a plain name and
  // needs no quotes.
  EXPECT_EQ(back->sheet(0).names().at(0).formula, "Report!$A$1:$D$12");
  auto dump = openpyxlDump(path);
  EXPECT_EQ(dump["sheets"][0]["fonts"]["A1"]["name"], "Arial");
  EXPECT_EQ(dump["sheets"][0]["rows"]["7"]["collapsed"], true);
}

TEST(XlsxRoundTrip, MacroAndTemplateFormatsFollowTheExtension) {
  TempDir dir;
  Workbook wb("Book1");
  wb.sheet(0).setNumber(1, 1, 1);
  // One workbook is saved under three extensions in turn, so the type must follow the target of
  // each save and not stick from the one before.
  for (const char* name : {"t.xltx", "m.xlsm", "tm.xltm"}) {
    std::string path = (dir / name).string();
    xlsx::save(wb, path);
    auto ct = partsOf(path)["[Content_Types].xml"];
    std::string ext = fs::path(name).extension();
    const char* type = ext == ".xltx"   ? "spreadsheetml.template.main+xml"
                       : ext == ".xlsm" ? "sheet.macroEnabled.main+xml"
                                        : "template.macroEnabled.main+xml";
    EXPECT_NE(ct.find(type), std::string::npos) << name;
    EXPECT_EQ(xlsx::load(path)->sheet(0).value(1, 1).number, 1);
  }
}

// ---------------------------------------------------------------- saving never damages a file

TEST(XlsxSave, AFailedSaveLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::string path = (dir / "keep.xlsx").string();
  Workbook small("Book1");
  small.sheet(0).setText(1, 1, "old");
  xlsx::save(small, path);
  const std::string oldBytes = readAll(path);

  // The big workbook is built before the fork, so the child has it ready and meets the size limit
  // only while saving.
  Workbook big("Book2");
  for (int r = 1; r <= 20000; ++r) big.sheet(0).setText(r, 1, "row " + std::to_string(r));
  // The limit is set in a child process because it holds for the whole process: in the test
  // itself, it would hit every later test that writes files.
  pid_t pid = fork();
  if (pid == 0) {
    // By default, passing the limit would kill the process with this signal. Once it is ignored,
    // the write fails with an error instead, which save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{32 * 1024, 32 * 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      xlsx::save(big, path);
    } catch (const FileError& e) {
      // The exit code tells the parent what happened: 42 for an error that names the path, 2 for
      // one that does not, 1 for a save that went through. _exit skips the destructors, so the
      // child does not remove the temporary folder the parent still needs.
      _exit(std::string(e.what()).find(path) != std::string::npos ? 42 : 2);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(readAll(path), oldBytes);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left behind
  // A target whose folder does not exist must give a FileError as well.
  EXPECT_THROW(xlsx::save(small, (dir / "missing/folder/x.xlsx").string()), FileError);
}

// ---------------------------------------------------------------- bad input

std::string sheetXml(const std::string& data) {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         data + "</sheetData></worksheet>";
}

// Every error must begin with the name given to the load and contain the fragment. An exception of
// another type is not caught, and so fails the test that calls this.
void expectLoadError(const std::string& bytes, const std::string& fragment, const xlsx::Limits& limits = {}) {
  try {
    xlsx::loadFromMemory(bytes, "bad.xlsx", {limits});
    ADD_FAILURE() << "loaded without error; expected: " << fragment;
  } catch (const FileError& e) {
    std::string what = e.what();
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // message begins.
    EXPECT_EQ(what.rfind("bad.xlsx: ", 0), 0u) << what;
    EXPECT_NE(what.find(fragment), std::string::npos) << what;
  }
}

TEST(XlsxBadInput, AMinimalPackageLoads) {
  // This is the base case: the package itself loads, so a refusal in the tests below comes from
  // what they change in it.
  auto wb =
      xlsx::loadFromMemory(package(sheetXml(R"(<row r="2"><c r="B2" s="99"><v>7</v></c></row>)")), "ok.xlsx");
  EXPECT_EQ(wb->sheet(0).value(2, 2).number, 7);
  EXPECT_EQ(wb->sheet(0).cell(2, 2)->style, 0u);  // no such format: the default one
}

TEST(XlsxBadInput, UnreadableSharedFormulaLeavesMembersTheirValues) {
  // A2 would take its formula from A1 shifted by one row, but A1's formula cannot be read for
  // that. A2 and B2 therefore become plain numbers with the values stored in the file, and the
  // load goes on.
  auto wb = xlsx::loadFromMemory(
      package(sheetXml(
          R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="3">@B1:B3</f><v>1</v></c></row>)"
          R"(<row r="2"><c r="A2"><f t="shared" si="3"/><v>5</v></c><c r="B2"><f t="shared" si="9"/><v>6</v></c></row>)")),
      "odd.xlsx");
  const Worksheet& ws = wb->sheet(0);
  EXPECT_EQ(ws.value(1, 1).text, "@B1:B3");  // the master is kept as written
  EXPECT_EQ(ws.value(2, 1).type, CellType::Number);
  EXPECT_EQ(ws.value(2, 1).number, 5);
  EXPECT_EQ(ws.value(2, 2).number, 6);  // a member of a group without a master
}

TEST(XlsxBadInput, ClearErrorsNamingFileAndProblem) {
  // The inputs get further into the loader one after another: not an archive, a missing part,
  // malformed XML, then values outside their range. Row 1048577 and column XFE are each one past
  // the last of a sheet.
  expectLoadError("", "not a zip");
  expectLoadError("PK\x03\x04 garbage garbage garbage garbage", "zip");
  expectLoadError(makeZip({{"a.txt", "x"}}), "[Content_Types].xml is missing");
  expectLoadError(makeZip({{"[Content_Types].xml", kCT},
                           {"_rels/.rels", kRootRels},
                           {"xl/workbook.xml", kWb},
                           {"xl/_rels/workbook.xml.rels", kWbRels}}),
                  "xl/worksheets/sheet1.xml of sheet 'S' is missing");
  expectLoadError(package("<worksheet><sheetData><row>"), "malformed XML");
  expectLoadError(package(sheetXml(R"(<row r="1048577"><c><v>1</v></c></row>)")), "beyond the sheet");
  expectLoadError(package(sheetXml(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")), "XFE1");
  expectLoadError(package(sheetXml(R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)")), "shared string 5");
  expectLoadError(package(sheetXml(R"(<row r="1"><c r="A1"><v>abc</v></c></row>)")), "not a number");
  expectLoadError(package(sheetXml(R"(<row r="1" ht="-1"/>)")), "row height");  // too high: clamped
  // The declaration is refused as such, before entities that are built from each other could grow.
  expectLoadError(
      package(R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]><worksheet/>)"),
      "document type declaration");
  std::string twice = kWb;
  // Replacing nothing at this position inserts a second sheet before the end tag. Its name is s
  // where the first is S, so names that differ only in case count as equal.
  twice.replace(twice.find("</sheets>"), 0, R"(<sheet name="s" sheetId="2" r:id="rId1"/>)");
  expectLoadError(makeZip({{"[Content_Types].xml", kCT},
                           {"_rels/.rels", kRootRels},
                           {"xl/workbook.xml", twice},
                           {"xl/_rels/workbook.xml.rels", kWbRels},
                           {"xl/worksheets/sheet1.xml", sheetXml("")}}),
                  "two sheets are named 's'");
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<x>";
  expectLoadError(package(sheetXml(deep)), "nested");
}

TEST(XlsxBadInput, ZipBombsAreRefused) {
  // This is 64 MiB of zeros, which shrink to a tiny part of their size. The sheet below is
  // different: its 1 MiB of spaces is refused only because the limit is set to 512 KiB.
  std::string zeros(64 << 20, '\0');
  std::string bytes = package(
      sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><!--" + std::string(1 << 20, ' ') + "-->"));
  xlsx::Limits limits;
  limits.maxPartBytes = 512 * 1024;
  expectLoadError(bytes, "more than the limit", limits);
  std::string bomb = makeZip({{"[Content_Types].xml", kCT},
                              {"_rels/.rels", kRootRels},
                              {"xl/workbook.xml", kWb},
                              {"xl/_rels/workbook.xml.rels", kWbRels},
                              {"xl/worksheets/sheet1.xml", zeros}});
  expectLoadError(bomb, "zip bomb");
  xlsx::Limits few;
  // The row holds three cells, one more than allowed, so the limit is met while the sheet is being
  // read.
  few.maxCells = 2;
  expectLoadError(
      package(
          sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>1</v></c><c r="C1"><v>1</v></c></row>)")),
      "more cells", few);
}

TEST(XlsxBadInput, ManyDirectoryEndsAreRefusedBeforeTheArchiveIsOpened) {
  // Thousands of copies of the end-of-directory record in the archive comment: each would make
  // the zip library read the whole central directory once more.
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 0; i < 2000; ++i) parts.push_back({"f" + std::to_string(i), ""});
  std::string bytes = makeZip(parts);
  // An end-of-directory record without a comment is exactly 22 bytes long and stands at the very
  // end of the archive.
  const std::string end = bytes.substr(bytes.size() - 22);
  // The comment's length is a 16-bit field, so it may not pass 65535 bytes. The loop stops at 2977
  // copies, which make 65494 bytes.
  std::string comment;
  while (comment.size() + 22 <= 65535 - 22) comment += end;
  // The last two bytes of the real record hold the length of the comment, low byte first: 65494 is
  // stored as D6 FF. Without this the bytes added behind would not count as a comment.
  bytes[bytes.size() - 2] = char(comment.size() & 0xFF);
  bytes[bytes.size() - 1] = char(comment.size() >> 8);
  expectLoadError(bytes + comment, "end-of-directory records");
}

TEST(XlsxRoundTrip, MacrosStayInMacroFormatsOnlyAndTheCalcChainGoes) {
  const char* ct =
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.ms-excel.sheet.macroEnabled.main+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)";
  const char* rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)";
  std::string bytes =
      makeZip({{"[Content_Types].xml", ct},
               {"_rels/.rels", kRootRels},
               {"xl/workbook.xml", kWb},
               {"xl/_rels/workbook.xml.rels", rels},
               {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)")},
               {"xl/vbaProject.bin", "macro bytes"},
               {"xl/calcChain.xml", "<calcChain/>"}});
  TempDir dir;
  auto wb = xlsx::loadFromMemory(bytes, "m.xlsm");
  xlsx::save(*wb, (dir / "kept.xlsm").string());
  // The same workbook is saved first with and then without macros, so what is left out depends on
  // the target of the save.
  xlsx::save(*wb, (dir / "dropped.xlsx").string());
  auto kept = partsOf((dir / "kept.xlsm").string());
  auto dropped = partsOf((dir / "dropped.xlsx").string());
  EXPECT_EQ(kept["xl/vbaProject.bin"], "macro bytes");
  // The part and the relationship that points to it must go together, since a relationship to a
  // missing part would leave the package broken.
  EXPECT_FALSE(dropped.count("xl/vbaProject.bin"));
  EXPECT_EQ(dropped["xl/_rels/workbook.xml.rels"].find("vbaProject"), std::string::npos);
  // The calculation chain is dropped even where macros stay, and its content type goes with it.
  // The formula itself is still there when the file is loaded again.
  EXPECT_FALSE(kept.count("xl/calcChain.xml"));
  EXPECT_EQ(kept["[Content_Types].xml"].find("calcChain"), std::string::npos);
  EXPECT_EQ(xlsx::load((dir / "dropped.xlsx").string())->sheet(0).value(1, 1).text, "1+1");
}

TEST(XlsxBadInput, MissingFileIsAFileError) {
  EXPECT_THROW(xlsx::load("/nonexistent/x.xlsx"), FileError);
  // The statement above settles the type of the exception; this second load is there to look at
  // the message, which must name the path.
  try {
    xlsx::load("/nonexistent/x.xlsx");
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/x.xlsx"), std::string::npos);
  }
}

}  // namespace
}  // namespace spreadsheet
