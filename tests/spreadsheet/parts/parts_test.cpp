// The parts that hang off a sheet (pictures, charts, shapes, comments, tables, header pictures)
// through sheet copies and inserted rows: workbooks made by openpyxl are changed by the model,
// saved, and read back by openpyxl and by an independent check of the package (every
// relationship reaches a part, every part has a content type, table names and ids are unique).
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "spreadsheet/model/attached_parts.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/zip.h"
#include "tests/support/support.h"

namespace spreadsheet {
namespace {

using nlohmann::json;
using tarpan::test::TempDir;

std::string fixture(const std::string& name) { return tarpan::test::FixturePath("parts", name).string(); }

// What openpyxl and the package check read from a saved workbook ("--package": the check only).
json dump(const std::string& path, const std::string& option = "") {
  std::string script =
      (tarpan::test::SourceDir() / "tests/spreadsheet/parts/fixtures/parts_dump.py").string();
  std::string cmd = "/usr/bin/python3 '" + script + "' " + option + " '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = pclose(p);
  if (rc != 0) ADD_FAILURE() << "openpyxl could not read " << path << ":\n" << out;
  return rc == 0 ? json::parse(out) : json{};
}

const json& sheetOf(const json& d, const std::string& title) {
  for (const auto& s : d["sheets"])
    if (s["title"] == title) return s;
  static const json none;
  ADD_FAILURE() << "no sheet " << title;
  return none;
}

const json kRed = {200, 30, 30};

// Where the template's items stand after `moved` rows were inserted above row `at` (as a
// spreadsheet program moves them), for a sheet named `name` holding table `table`.
struct Placement {
  std::string picture = "E1", comment = "A1", table = "A2:B6", chartFrom = "D8", chartTo = "I20";
  std::string values = "$B$3:$B$6", categories = "$A$3:$A$6", box = "D3", boxTo = "F6";
  std::string validation = "C3:C6", conditional = "B3:B6 B3>100", link = "A8", titles = "1:2";
  std::string total = "D2";  // =SUM(Sales[Amount])
};

void expectTemplateItems(const json& d, const std::string& name, const std::string& table, const Placement& p,
                         const json& pixel = kRed) {
  SCOPED_TRACE("sheet " + name);
  const json& s = sheetOf(d, name);
  ASSERT_EQ(s["images"].size(), 1u);
  EXPECT_EQ(s["images"][0]["from"], p.picture);
  EXPECT_EQ(s["images"][0]["pixel"], pixel);
  ASSERT_EQ(s["charts"].size(), 1u);
  EXPECT_EQ(s["charts"][0]["from"], p.chartFrom);
  EXPECT_EQ(s["charts"][0]["to"], p.chartTo);
  std::vector<std::string> refs;  // quotes around a plain sheet name are optional
  for (std::string r : s["charts"][0]["refs"]) {
    std::erase(r, '\'');
    refs.push_back(r);
  }
  EXPECT_EQ(refs, std::vector<std::string>({name + "!" + p.values, name + "!" + p.categories}));
  EXPECT_EQ(s["comments"], json({{p.comment, "Logo note"}}));
  EXPECT_EQ(s["tables"], json({{table, p.table}}));
  EXPECT_EQ(s["validations"], json({p.validation}));
  EXPECT_EQ(s["conditional"], json({p.conditional}));
  EXPECT_EQ(s["hyperlinks"], json({{p.link, "https://example.com/"}}));
  EXPECT_EQ(s["print_titles"], p.titles);
  const json& raw = d["raw"][name];
  ASSERT_EQ(raw["anchors"].size(), 3u);
  EXPECT_EQ(raw["anchors"][2],
            json({{"kind", "twoCellAnchor"}, {"cells", {p.box, p.boxTo}}, {"object", "sp"}}));
  EXPECT_EQ(raw["header_pictures"], 1);
  EXPECT_EQ(s["values"][p.total], "=SUM(" + table + "[Amount])") << "formulas follow the table's name";
}

int partsIn(const std::string& path, std::string_view folder) {
  auto bytes = xlsx::detail::readFileBytes(path, 1 << 26);
  xlsx::detail::ZipReader zip(path, bytes, xlsx::Limits{});
  int n = 0;
  for (const auto& e : zip.entries())
    n += e.name.starts_with(folder) && e.name.find("/_rels/") == std::string::npos;
  return n;
}

TEST(SheetParts, ACopyWithinTheWorkbookHasItsOwnDrawingChartCommentsAndTable) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  Worksheet& copy = wb->copySheet(*wb->findSheet("Template"), 0);
  wb->renameSheet(copy, "Report");
  const std::string out = (dir / "out.xlsx").string();
  xlsx::save(*wb, out);
  json d = dump(out);
  EXPECT_EQ(d["problems"], json::array());
  expectTemplateItems(d, "Report", "Sales2", {});
  expectTemplateItems(d, "Template", "Sales", {});
  EXPECT_EQ(partsIn(out, "xl/media/"), 2) << "pictures are shared within a workbook";
  EXPECT_EQ(partsIn(out, "xl/charts/"), 2);
  EXPECT_EQ(partsIn(out, "xl/tables/"), 2);
  auto bytes = xlsx::detail::readFileBytes(out, 1 << 26);
  xlsx::detail::ZipReader zip(out, bytes, xlsx::Limits{});
  int revisionIds = 0;
  for (const auto& e : zip.entries())
    if (e.name.starts_with("xl/tables/")) revisionIds += zip.read(e).find("xr:uid") != std::string::npos;
  EXPECT_EQ(revisionIds, 1) << "the copy's table does not repeat its source's revision id";
  // The copy's form control names a shape of the copy's own legacy drawing.
  auto reloaded = xlsx::load(out);
  const Worksheet& back = reloaded->sheet(0);
  std::string controls;
  for (const auto& el : back.rawElements())
    if (el.name == "controls") controls = el.xml;
  const size_t at = controls.find("shapeId=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string shape = "_x0000_s" + controls.substr(at + 9, controls.find('"', at + 9) - at - 9);
  EXPECT_NE(shape, "_x0000_s1026");
  std::string vml;
  for (const auto& r : back.origin().relationships)
    if (r.target.ends_with(".vml") && r.target.find("HF") == std::string::npos)  // the notes' drawing
      vml = zip.read(*zip.find(xlsx::detail::resolvePartName(back.origin().partName, r.target)));
  EXPECT_NE(vml.find(shape), std::string::npos) << shape;
}

// Worksheet.Copy into another workbook the way the report sheet is made: before the sheet it
// replaces, which is then deleted, and the copy takes its name.
Worksheet& replaceSheet(Workbook& target, const Worksheet& source, const std::string& replaced) {
  size_t at = *target.indexOf(*target.findSheet(replaced));
  Worksheet& copy = target.copySheet(source, at);
  target.deleteSheet(at + 1);
  target.renameSheet(copy, replaced);
  return copy;
}

TEST(SheetParts, ACopyIntoAnotherWorkbookTakesItsPartsAlongUnderFreshNames) {
  struct Case {
    const char* target;  // empty: a new workbook
    const char* replaced;
    const char* table;
  } cases[] = {{"", "Sheet1", "Sales"}, {"existing.xlsx", "Report", "Sales2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replaced);
    TempDir dir;
    auto templ = xlsx::load(fixture("template.xlsx"));
    auto target = *c.target ? xlsx::load(fixture(c.target)) : std::make_unique<Workbook>("Book1");
    replaceSheet(*target, *templ->findSheet("Template"), c.replaced);
    const std::string out = (dir / "out.xlsx").string();
    xlsx::save(*target, out);
    json d = dump(out);
    EXPECT_EQ(d["problems"], json::array());
    expectTemplateItems(d, c.replaced, c.table, {});
    EXPECT_EQ(partsIn(out, "xl/theme/"), 1)
        << "charts draw in the theme's colours: a new workbook takes the template's";
    if (*c.target) {
      EXPECT_EQ(sheetOf(d, "Keep")["comments"], json({{"A1", "Kept note"}}));
      // the replaced sheet's parts went with it
      EXPECT_EQ(partsIn(out, "xl/media/"), 2);
      EXPECT_EQ(partsIn(out, "xl/charts/"), 1);
      EXPECT_EQ(partsIn(out, "xl/tables/"), 1);
    }
    // The report is read back by our loader too, and copied once more.
    auto back = xlsx::load(out);
    Worksheet& again = back->copySheet(*back->findSheet(c.replaced), 0);
    back->renameSheet(again, "Again");
    xlsx::save(*back, out);
    d = dump(out);
    EXPECT_EQ(d["problems"], json::array());
    expectTemplateItems(d, "Again", std::string(c.table) == "Sales" ? "Sales2" : "Sales3", {});
  }
}

TEST(SheetParts, InsertedRowsMoveAnchorsCommentsTablesAndChartSeries) {
  struct Case {
    int row, count;
    Placement moved;
  } cases[] = {
      // inside the table, the text box and the chart's series; the chart stands below
      {4,
       2,
       {"E1", "A1", "A2:B8", "D10", "I22", "$B$3:$B$8", "$A$3:$A$8", "D3", "F8", "C3:C8", "B3:B8 B3>100",
        "A10", "1:2"}},
      // above everything
      {1,
       1,
       {"E2", "A2", "A3:B7", "D9", "I21", "$B$4:$B$7", "$A$4:$A$7", "D4", "F7", "C4:C7", "B4:B7 B4>100", "A9",
        "2:3", "D3"}},
      // below everything but the chart, whose anchor spans row 12 and grows
      {12,
       3,
       {"E1", "A1", "A2:B6", "D8", "I23", "$B$3:$B$6", "$A$3:$A$6", "D3", "F6", "C3:C6", "B3:B6 B3>100", "A8",
        "1:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("rows at " + std::to_string(c.row));
    TempDir dir;
    auto wb = xlsx::load(fixture("template.xlsx"));
    // on a copy (parts held in memory) and on the loaded sheet (parts in the file)
    Worksheet& copy = replaceSheet(*wb, *wb->findSheet("Template"), "Other");
    copy.insertRows(c.row, c.count);
    wb->findSheet("Template")->insertRows(c.row, c.count);
    const std::string out = (dir / "out.xlsx").string();
    xlsx::save(*wb, out);
    json d = dump(out);
    EXPECT_EQ(d["problems"], json::array());
    expectTemplateItems(d, "Template", "Sales", c.moved);
    expectTemplateItems(d, "Other", "Sales2", c.moved);
  }
}

TEST(SheetParts, TheAutofilterMovesWithInsertedRows) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  wb->findSheet("Other")->insertRows(2, 3);  // inside: it grows
  Worksheet& copy = wb->copySheet(*wb->findSheet("Other"), 2);
  copy.insertRows(1, 1);  // above: it moves
  const std::string out = (dir / "out.xlsx").string();
  xlsx::save(*wb, out);
  json d = dump(out);
  EXPECT_EQ(sheetOf(d, "Other")["auto_filter"], "A1:B5");
  EXPECT_EQ(sheetOf(d, copy.name())["auto_filter"], "A2:B6");
}

TEST(SheetParts, FormControlsMoveWithTheCellsTheyStandOn) {
  struct Case {
    int row, count;
    const char *from, *to;  // the anchor's rows, counted from 0
  } cases[] = {{4, 2, "11", "12"}, {11, 1, "9", "10"}, {10, 3, "12", "13"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto wb = xlsx::load(fixture("template.xlsx"));
    Worksheet& ws = wb->sheet(0);
    ws.insertRows(c.row, c.count);
    std::string controls;
    for (const auto& el : ws.rawElements())
      if (el.name == "controls") controls = el.xml;
    EXPECT_NE(
        controls.find(std::string("<from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>") + c.from),
        std::string::npos)
        << controls;
    EXPECT_NE(
        controls.find(std::string("<to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>") + c.to),
        std::string::npos)
        << controls;
  }
}

TEST(SheetParts, TheCommentShapeMovesWithItsCell) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  wb->sheet(0).insertRows(1, 2);
  const std::string out = (dir / "out.xlsx").string();
  xlsx::save(*wb, out);
  auto bytes = xlsx::detail::readFileBytes(out, 1 << 26);
  xlsx::detail::ZipReader zip(out, bytes, xlsx::Limits{});
  std::string vml = zip.read(*zip.find("xl/drawings/commentsDrawing1.vml"));
  EXPECT_NE(vml.find("Row>2</"), std::string::npos) << vml;
}

TEST(SheetParts, ARelationshipToAMissingPartIsLeftOutOfTheCopy) {
  TempDir dir;
  auto templ = xlsx::load(fixture("dangling.xlsx"));
  Workbook target("Book1");
  replaceSheet(target, *templ->findSheet("Template"), "Sheet1");
  const std::string out = (dir / "out.xlsx").string();
  xlsx::save(target, out);
  json d = dump(out);
  EXPECT_EQ(d["problems"], json::array());
  const json& s = sheetOf(d, "Sheet1");
  EXPECT_TRUE(s["images"].empty());
  EXPECT_TRUE(s["charts"].empty());
  EXPECT_EQ(s["comments"], json({{"A1", "Logo note"}}));
  EXPECT_EQ(s["tables"], json({{"Sales", "A2:B6"}}));
}

// Parts that are not XML are copied as they are and left alone by the rewrites; a cycle of
// relationships is copied once; targets outside the package or missing are not followed.
TEST(SheetParts, HostilePartsAreCarriedWithoutHarm) {
  TempDir dir;
  auto templ = xlsx::load(fixture("hostile.xlsx"));
  Workbook target("Book1");
  Worksheet& copy = replaceSheet(target, *templ->findSheet("Template"), "Sheet1");
  copy.insertRows(1, 3);
  target.renameSheet(copy, "Renamed");
  templ->findSheet("Template")->insertRows(2, 1);
  const std::string out = (dir / "out.xlsx").string(), again = (dir / "again.xlsx").string();
  xlsx::save(target, out);
  xlsx::save(*templ, again);
  EXPECT_EQ(dump(out, "--package")["problems"], json::array());
  EXPECT_EQ(xlsx::load(out)->sheet(0).value(4, 1).text, "Sales report");
  EXPECT_EQ(xlsx::load(again)->sheet(0).value(3, 1).text, "Region");
  EXPECT_EQ(partsIn(out, "xl/drawings/drawing"), 1);
  EXPECT_LT(partsIn(out, "xl/chain/"), 20) << "a long chain of parts is cut";
  // the deeply nested chart's series followed the inserted rows and the rename
  auto bytes = xlsx::detail::readFileBytes(out, 1 << 26);
  xlsx::detail::ZipReader zip(out, bytes, xlsx::Limits{});
  std::string deep;
  for (const auto& e : zip.entries())
    if (e.name.starts_with("xl/charts/") && e.size > 100000) deep = zip.read(e);
  EXPECT_NE(deep.find("<c:f>Renamed!$B$6:$B$9</c:f>"), std::string::npos);
}

// Threaded comments name their authors in the workbook's persons part: a workbook without
// one gets the template's, a workbook that has one keeps it.
TEST(SheetParts, ThreadedCommentsBringTheirPersons) {
  TempDir dir;
  auto templ = xlsx::load(fixture("threaded.xlsx"));
  Workbook target("Book1");
  replaceSheet(target, *templ->findSheet("Template"), "Sheet1");
  replaceSheet(target, *templ->findSheet("Template"), "Sheet1");  // a second copy: persons once
  Worksheet& same = templ->copySheet(*templ->findSheet("Template"), 0);
  const std::string out = (dir / "out.xlsx").string(), own = (dir / "own.xlsx").string();
  xlsx::save(target, out);
  xlsx::save(*templ, own);
  for (const auto& path : {out, own}) {
    SCOPED_TRACE(path);
    json d = dump(path);
    EXPECT_EQ(d["problems"], json::array());
    EXPECT_EQ(partsIn(path, "xl/persons/"), 1);
  }
  EXPECT_EQ(partsIn(out, "xl/threadedComments/"), 1);
  EXPECT_EQ(partsIn(own, "xl/threadedComments/"), 2);
  EXPECT_EQ(sheetOf(dump(own), same.name())["comments"], json({{"A1", "Logo note"}}));
}

TEST(SheetParts, SavingAgainWritesEachPartOnce) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  wb->copySheet(*wb->findSheet("Template"), 2);
  const std::string first = (dir / "first.xlsx").string(), second = (dir / "second.xlsx").string();
  xlsx::save(*wb, first);
  xlsx::save(*wb, second);
  EXPECT_EQ(xlsx::detail::readFileBytes(first, 1 << 26).size(),
            xlsx::detail::readFileBytes(second, 1 << 26).size());
  json d = dump(second);
  EXPECT_EQ(d["problems"], json::array());
  expectTemplateItems(d, "Template (2)", "Sales2", {});
}

// The block copies of report bands: comments repeat at every copy, validations and conditional
// formats extend over the copies (joined into the rule they came from).
TEST(SheetParts, BlockCopiesRepeatCommentsAndExtendRules) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  Worksheet& ws = *wb->findSheet("Template");
  auto copy = [&](const char* from, const char* to) {
    RangeRef block = *parseRangeRef(from);
    CellRef at = *parseCellRef(to);
    wb->copyCells(ws, block, ws, at);
    copyComments(ws, block, ws, at);
    copyRules(ws, block, ws, at);
  };
  copy("A1:C1", "A10");
  copy("A1:C1", "A11");
  copy("A1:C1", "A11");  // again onto the same place: still one comment there
  copy("A3:C3", "A7");   // next to the rules' ranges: they grow
  copy("A3:C3", "A14");  // apart from them: a second range of the same rule
  const std::string out = (dir / "out.xlsx").string();
  xlsx::save(*wb, out);
  json d = dump(out);
  EXPECT_EQ(d["problems"], json::array());
  const json& s = sheetOf(d, "Template");
  EXPECT_EQ(s["comments"], json({{"A1", "Logo note"}, {"A10", "Logo note"}, {"A11", "Logo note"}}));
  EXPECT_EQ(d["raw"]["Template"]["note_shapes"], json({"A1", "A10", "A11"}));
  EXPECT_EQ(s["validations"], json({"C3:C7 C14"}));
  EXPECT_EQ(s["conditional"], json({"B3:B7 B14 B3>100"}));
}

TEST(SheetParts, CommentsCopiedToASheetWithoutAnyGetTheirOwnParts) {
  TempDir dir;
  auto templ = xlsx::load(fixture("template.xlsx"));
  Workbook wb("Book1");
  const RangeRef block = *parseRangeRef("A1:B3");
  wb.copyCells(templ->sheet(0), block, wb.sheet(0), {5, 3});
  copyComments(templ->sheet(0), block, wb.sheet(0), {5, 3});
  copyRules(templ->sheet(0), block, wb.sheet(0), {5, 3});
  const std::string out = (dir / "out.xlsx").string();
  xlsx::save(wb, out);
  json d = dump(out);
  EXPECT_EQ(d["problems"], json::array());
  const json& s = sheetOf(d, "Sheet1");
  EXPECT_EQ(s["comments"], json({{"C5", "Logo note"}}));
  EXPECT_EQ(d["raw"]["Sheet1"]["note_shapes"], json({"C5"}));
  EXPECT_EQ(s["conditional"], json({"D7 D7>100"}));
}

TEST(SheetParts, ClearingCellsRemovesTheirComments) {
  TempDir dir;
  auto wb = xlsx::load(fixture("template.xlsx"));
  wb->sheet(0).clearRange(*parseRangeRef("A1:B2"), Worksheet::Clear::Contents);
  wb->sheet(1).clearRange(*parseRangeRef("A1:B2"));  // a sheet without comments
  const std::string kept = (dir / "kept.xlsx").string(), cleared = (dir / "cleared.xlsx").string();
  xlsx::save(*wb, kept);
  EXPECT_EQ(sheetOf(dump(kept), "Template")["comments"], json({{"A1", "Logo note"}}));
  wb->sheet(0).clearRange(*parseRangeRef("A1:B2"));
  xlsx::save(*wb, cleared);
  json d = dump(cleared);
  EXPECT_EQ(d["problems"], json::array());
  EXPECT_EQ(sheetOf(d, "Template")["comments"], json::object());
  EXPECT_EQ(d["raw"]["Template"]["note_shapes"], json::array());
}

}  // namespace
}  // namespace spreadsheet
