// The workbook model: addresses, cells, rows, styles, copying, sheet names.
#include <gtest/gtest.h>

#include "spreadsheet/model/errors.h"
#include "spreadsheet/model/workbook.h"

namespace spreadsheet {
namespace {

// Exercises the workbook model in memory: addresses, typed cells, rows and columns, sheet names,
// styles and copying. Tests of cells and sheets build a Workbook, change it directly or through a
// Worksheet, and read the result back through accessors; rows and columns count from 1, sheet
// positions from 0. styledSource builds a workbook whose style indexes differ from a new one's,
// and the copy tests use it to show that copied cells are remapped. The last test bounds the
// memory used per cell.
TEST(Reference, ParsesAndFormatsA1) {
  EXPECT_EQ(columnFromLetters("A"), 1);
  EXPECT_EQ(columnFromLetters("XFD"), 16384);
  // Letters past the last column give 0, which is no valid column, so callers have to test for it.
  EXPECT_EQ(columnFromLetters("XFE"), 0);
  EXPECT_EQ(columnLetters(28), "AB");
  auto c = parseCellRef("$B$7");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->row, 7);
  EXPECT_EQ(c->col, 2);
  EXPECT_FALSE(parseCellRef("A1048577"));
  EXPECT_FALSE(parseCellRef("A0"));
  auto r = parseRangeRef("C3:A1");
  ASSERT_TRUE(r);
  EXPECT_EQ(formatRangeRef(*r), "A1:C3");
  EXPECT_EQ(formatRangeRef(*parseRangeRef("3:5")), "3:5");
  EXPECT_EQ(formatRangeRef(*parseRangeRef("B:D")), "B:D");
  auto list = parseRangeList("A1:B2 D4");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(formatRangeList(*list), "A1:B2 D4");
}

TEST(Reference, ShiftsRangesForInsertedAndDeletedRows) {
  RangeRef r{{3, 1}, {5, 2}};
  // The second argument is the row and the third the count, negative for deletion. Inserting at
  // the range's first row moves it, inserting inside it moves only its end, and inserting below
  // its last row leaves it alone.
  EXPECT_EQ(*shiftRangeForRows(r, 3, 2), (RangeRef{{5, 1}, {7, 2}}));
  EXPECT_EQ(*shiftRangeForRows(r, 4, 2), (RangeRef{{3, 1}, {7, 2}}));  // grows
  EXPECT_EQ(*shiftRangeForRows(r, 6, 2), r);
  EXPECT_EQ(*shiftRangeForRows(r, 1, -1), (RangeRef{{2, 1}, {4, 2}}));
  // Deleting rows 3 to 5 takes the whole range away and gives an empty result, while deleting only
  // row 4 shrinks it to rows 3 to 4.
  EXPECT_FALSE(shiftRangeForRows(r, 3, -3));
  EXPECT_EQ(*shiftRangeForRows(r, 4, -1), (RangeRef{{3, 1}, {4, 2}}));
}

TEST(Cells, StoresEveryTypeInSixteenBytes) {
  // Text and formulas of any length cannot fit in 16 bytes, so a cell has to refer to entries kept
  // elsewhere; the check on equal text below shows this for strings.
  EXPECT_EQ(sizeof(Cell), 16u);
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  ws.setNumber(1, 1, 2.5);
  ws.setText(1, 2, "hello");
  ws.setBoolean(1, 3, true);
  ws.setError(1, 4, ErrorValue::Div0);
  ws.setFormula(2, 1, "A1*2", CachedValue{CachedValue::Type::Number, false, ErrorValue::NA, 5, {}});
  ws.setText(3, 1, "hello");
  EXPECT_EQ(ws.value(1, 1).number, 2.5);
  EXPECT_EQ(ws.value(1, 2).text, "hello");
  EXPECT_TRUE(ws.value(1, 3).boolean);
  EXPECT_EQ(ws.value(1, 4).error, ErrorValue::Div0);
  // A formula cell reports Formula as its type whatever its result is; text holds the formula and
  // cached the last result.
  EXPECT_EQ(ws.value(2, 1).type, CellType::Formula);
  EXPECT_EQ(ws.value(2, 1).text, "A1*2");
  EXPECT_EQ(ws.value(2, 1).cached.number, 5);
  EXPECT_EQ(ws.cell(1, 2)->text, ws.cell(3, 1)->text);  // one shared entry
  EXPECT_EQ(wb.strings().size(), 1u);
  EXPECT_EQ(ws.cell(9, 9), nullptr);
  EXPECT_THROW(ws.setNumber(kMaxRows + 1, 1, 1), ModelError);
  EXPECT_THROW(ws.setNumber(1, kMaxColumns + 1, 1), ModelError);
  EXPECT_EQ(errorText(ErrorValue::NA), "#N/A");
  EXPECT_EQ(parseErrorText("#REF!"), ErrorValue::Ref);
}

TEST(Cells, KeepColumnOrderAndReplaceContent) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  // The columns arrive as 5, 2, 9, so the row has to insert in front as well as append, and its
  // cells must still end up sorted by column.
  ws.setNumber(1, 5, 5);
  ws.setNumber(1, 2, 2);
  ws.setNumber(1, 9, 9);
  ws.setFormula(1, 2, "1+1");
  ws.setText(1, 2, "x");  // the formula entry is released
  EXPECT_EQ(ws.formulaCount(), 0u);
  const auto& cells = ws.row(1)->cells;
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].col, 2);
  EXPECT_EQ(cells[1].col, 5);
  EXPECT_EQ(cells[2].col, 9);
  ws.setStyle(1, 5, 3);
  // setEmpty drops the content but keeps the cell and its style, unlike clearRange in its default
  // mode, which removes the cell.
  ws.setEmpty(1, 5);
  EXPECT_EQ(ws.cell(1, 5)->type, CellType::Empty);
  EXPECT_EQ(ws.cell(1, 5)->style, 3u);
}

TEST(Cells, ClearRangeRemovesContentsFormatsAndMerges) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) {
      ws.setNumber(r, c, r * 10 + c);
      ws.setStyle(r, c, 1);
    }
  ws.addMergedRange(*parseRangeRef("B2:C3"));
  ws.addMergedRange(*parseRangeRef("A4:D4"));
  ws.clearRange(*parseRangeRef("B2:C3"), Worksheet::Clear::Contents);
  EXPECT_EQ(ws.cell(2, 2)->type, CellType::Empty);
  EXPECT_EQ(ws.cell(2, 2)->style, 1u);
  EXPECT_EQ(ws.mergedRanges().size(), 2u);
  // Without a mode the cells themselves go, and the merge inside the range goes with them; A4:D4
  // lies outside and stays.
  ws.clearRange(*parseRangeRef("A1:D3"));
  EXPECT_EQ(ws.cell(2, 2), nullptr);
  EXPECT_EQ(ws.cell(1, 1), nullptr);
  EXPECT_EQ(ws.value(4, 1).number, 41);
  ASSERT_EQ(ws.mergedRanges().size(), 1u);
  // Merges count as formatting: they survive clearing contents but not clearing formats.
  ws.clearRange(*parseRangeRef("A4:D4"), Worksheet::Clear::Formats);
  EXPECT_EQ(ws.cell(4, 1)->style, 0u);
  EXPECT_TRUE(ws.mergedRanges().empty());
}

TEST(Cells, LastValueRowInColumnSkipsStyledBlanks) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  ws.setNumber(3, 1, 1);
  ws.setText(7, 1, "x");
  ws.setStyle(9, 1, 2);
  EXPECT_EQ(ws.lastValueRowInColumn(1), 7);
  // The second argument is exclusive. The search starts above it, so 7 gives 3, and 3 gives 0, the
  // result when nothing is found.
  EXPECT_EQ(ws.lastValueRowInColumn(1, 7), 3);
  EXPECT_EQ(ws.lastValueRowInColumn(1, 3), 0);
  EXPECT_EQ(ws.lastValueRowInColumn(2), 0);
}

TEST(Rows, InsertMovesCellsPropertiesMergesBreaksAndNames) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  ws.setText(2, 1, "a");
  ws.setText(5, 1, "b");
  ws.setRowHeight(5, 30);
  ws.setOutlineLevel(5, 2);
  ws.editRow(5).pageBreak = true;
  ws.editRow(5).collapsed = true;
  ws.addMergedRange(*parseRangeRef("A5:C6"));
  ws.addMergedRange(*parseRangeRef("E4:E6"));  // spans the insertion row: grows
  ws.editHyperlinks().push_back({*parseRangeRef("A5"), "https://x", "", "", ""});
  ws.editDataValidations().push_back({{}, {*parseRangeRef("A5:A9")}, "1", std::nullopt});
  ws.editNames().push_back({"_xlnm.Print_Area", "'Sheet1'!$A$1:$C$9", {}});
  wb.names().push_back({"Block", "OFFSET(Sheet1!$A$6,0,0,2,1)", {}});
  wb.names().push_back({"Elsewhere", "Sheet2!$A$9", {}});
  wb.addSheet("Sheet2");
  // Three rows inserted at 5 carry row 5 with its height, outline level, break and collapsed mark
  // to row 8. Ranges starting at row 5 move as a whole, while E4:E6 starts above and only its end
  // moves, to E9.
  ws.insertRows(5, 3);
  // A reference inside a function call is adjusted like a plain one, here from row 6 to 9. The
  // next name points to another sheet and must not move.
  EXPECT_EQ(wb.names()[0].formula, "OFFSET(Sheet1!$A$9,0,0,2,1)");
  EXPECT_EQ(wb.names()[1].formula, "Sheet2!$A$9");
  EXPECT_EQ(ws.value(2, 1).text, "a");
  EXPECT_EQ(ws.cell(5, 1), nullptr);
  EXPECT_EQ(ws.value(8, 1).text, "b");
  EXPECT_EQ(ws.rowHeight(8), 30);
  EXPECT_EQ(ws.row(8)->outlineLevel, 2);
  EXPECT_TRUE(ws.row(8)->pageBreak);
  EXPECT_TRUE(ws.row(8)->collapsed);
  // The new row 5 starts with default properties and takes nothing over from the row that was
  // pushed down.
  EXPECT_FALSE(ws.row(5)->pageBreak);
  EXPECT_EQ(ws.rowHeight(5), 15);
  EXPECT_EQ(formatRangeList(ws.mergedRanges()), "A8:C9 E4:E9");
  EXPECT_EQ(formatRangeRef(ws.hyperlinks()[0].ref), "A8");
  EXPECT_EQ(formatRangeList(ws.dataValidations()[0].ranges), "A8:A12");
  EXPECT_EQ(ws.names()[0].formula, "'Sheet1'!$A$1:$C$12");
  // Deleting the three blank rows again must restore the earlier positions, so insertion and
  // deletion have to treat ranges and names alike.
  ws.deleteRows(5, 3);
  EXPECT_EQ(ws.value(5, 1).text, "b");
  EXPECT_EQ(formatRangeList(ws.mergedRanges()), "A5:C6 E4:E6");
  EXPECT_EQ(ws.names()[0].formula, "'Sheet1'!$A$1:$C$9");
}

TEST(Rows, InsertNearTheLastRowDropsWhatFallsOff) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  ws.setNumber(kMaxRows, 1, 1);
  ws.setFormula(kMaxRows - 1, 1, "1");
  // The two cells would land on kMaxRows + 2 and kMaxRows + 1, so both are dropped. lastRow still
  // gives kMaxRows, so its result does not prove that the last row holds a cell.
  ws.insertRows(1, 2);
  EXPECT_EQ(ws.lastRow(), kMaxRows);
  EXPECT_EQ(ws.cell(kMaxRows, 1), nullptr);
}

TEST(Rows, FormulaHookVisitsEveryFormulaAndMarksChanges) {
  Workbook wb("Book1", 2);
  wb.sheet(0).setFormula(1, 1, "B1");
  wb.sheet(1).setFormula(3, 2, "Sheet1!A1");
  // The flags are cleared first so that only the visit below can set them.
  wb.sheet(0).setModifiedFlag(false);
  wb.sheet(1).setModifiedFlag(false);
  int seen = 0;
  // The callback's return value says whether it changed the formula: true marks that sheet as
  // modified, false leaves its flag alone.
  wb.forEachFormula([&](Worksheet& s, int row, int col, Formula& f) {
    ++seen;
    if (&s == &wb.sheet(1)) {
      EXPECT_EQ(row, 3);
      EXPECT_EQ(col, 2);
      f.text = "Sheet1!A2";
      return true;
    }
    return false;
  });
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(wb.sheet(0).modified());
  EXPECT_TRUE(wb.sheet(1).modified());
}

TEST(Columns, SplitRunsWhenOneColumnChanges) {
  Workbook wb("Book1");
  Worksheet& ws = wb.sheet(0);
  auto& cols = ws.editColumns();
  ColumnInfo run;
  run.min = 2;
  run.max = 6;
  run.width = 20;
  run.hasWidth = true;
  cols.push_back(run);
  // One entry covers columns 2 to 6, so changing column 4 has to split it into 2 to 3, 4, and 5 to
  // 6; otherwise the neighbours would lose their width of 20.
  ws.setColumnWidth(4, 5);
  ASSERT_EQ(ws.columns().size(), 3u);
  EXPECT_EQ(ws.columnWidth(3), 20);
  EXPECT_EQ(ws.columnWidth(4), 5);
  EXPECT_EQ(ws.columnWidth(5), 20);
  // Column 1 is in no entry and falls back to the default width.
  EXPECT_NEAR(ws.columnWidth(1), 8.43, 1e-9);
}

TEST(HeaderFooter, SplitsAndJoinsSections) {
  // A doubled ampersand is an escaped one and stays doubled in the section, so joining can write
  // it back unchanged. Font and size codes such as &12 stay inside their section, and only &L, &C
  // and &R are split off.
  auto s = splitHeaderFooter("&LLeft &&1&C&\"Arial,Bold\"&12Center&RPage &P");
  EXPECT_EQ(s.left, "Left &&1");
  EXPECT_EQ(s.center, "&\"Arial,Bold\"&12Center");
  EXPECT_EQ(s.right, "Page &P");
  EXPECT_EQ(joinHeaderFooter(s), "&LLeft &&1&C&\"Arial,Bold\"&12Center&RPage &P");
  EXPECT_EQ(splitHeaderFooter("plain").center, "plain");
}

TEST(SheetNames, ValidatesSyntaxAndUniqueness) {
  Workbook wb("Book1");
  EXPECT_EQ(checkSheetNameSyntax("Report"), "");
  EXPECT_NE(checkSheetNameSyntax(""), "");
  EXPECT_NE(checkSheetNameSyntax(std::string(32, 'x')), "");
  EXPECT_EQ(checkSheetNameSyntax(std::string(31, 'x')), "");
  // 31 characters, more bytes
  std::string umlauts;
  for (int i = 0; i < 31; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(checkSheetNameSyntax(umlauts), "");
  for (const char* bad : {"a:b", "a\\b", "a/b", "a?b", "a*b", "a[b", "a]b", "'ab", "ab'"})
    EXPECT_NE(checkSheetNameSyntax(bad), "") << bad;
  wb.addSheet("Übersicht");
  EXPECT_NE(wb.checkSheetName("übersicht", nullptr), "");
  EXPECT_NE(wb.checkSheetName("SHEET1", nullptr), "");
  // This comparison folds case beyond ASCII: ß matches SS, and the final ς matches Σ.
  // SameSheetName in the formula code folds ASCII letters only, so the two are not
  // interchangeable.
  EXPECT_TRUE(sameSheetName("Straße", "STRASSE"));
  EXPECT_TRUE(sameSheetName("ΣΊΣΥΦΟΣ", "σίσυφος"));
  EXPECT_FALSE(sameSheetName("Sheet1", "Sheet2"));
  EXPECT_EQ(foldSheetName("Straße"), foldSheetName("STRASSE"));
  EXPECT_EQ(foldSheetName("Data"), "data");
  EXPECT_THROW(wb.addSheet("sheet1"), ModelError);
  EXPECT_THROW(wb.renameSheet(wb.sheet(1), "Sheet1"), ModelError);
  EXPECT_NO_THROW(wb.renameSheet(wb.sheet(1), "ÜBERSICHT"));  // itself, other case
  EXPECT_EQ(wb.findSheet("übersicht"), &wb.sheet(1));
}

TEST(SheetNames, QuotesAndRenamesInFormulas) {
  EXPECT_EQ(quoteSheetName("Data"), "Data");
  EXPECT_EQ(quoteSheetName("My Data"), "'My Data'");
  EXPECT_EQ(quoteSheetName("A1"), "'A1'");
  EXPECT_EQ(quoteSheetName("R1C1"), "'R1C1'");
  EXPECT_EQ(quoteSheetName("it's"), "'it''s'");
  // Only references to the sheet itself may change: the quoted text, the sheet in workbook [1] and
  // the longer name Database must stay. The old name is passed in lower case to check that
  // matching ignores case.
  std::string f = "SUM(Data!A1:B2)+'Data'!C3+\"Data!x\"+[1]Data!A1+Database!A1";
  EXPECT_TRUE(renameSheetInFormula(f, "data", "New Data"));
  EXPECT_EQ(f, "SUM('New Data'!A1:B2)+'New Data'!C3+\"Data!x\"+[1]Data!A1+Database!A1");

  Workbook wb("Book1", 2);
  wb.sheet(1).setFormula(1, 1, "Sheet1!A1*2");
  wb.names().push_back({"Rate", "Sheet1!$B$1", {}});
  // Renaming reaches formulas on other sheets and the workbook's names, and the space in the new
  // name brings in quotes.
  wb.renameSheet(wb.sheet(0), "Input Data");
  EXPECT_EQ(wb.sheet(1).value(1, 1).text, "'Input Data'!A1*2");
  EXPECT_EQ(wb.names()[0].formula, "'Input Data'!$B$1");
}

TEST(Sheets, AddDeleteMoveAndActiveSheet) {
  Workbook wb("Book1", 3);
  EXPECT_EQ(wb.sheet(2).name(), "Sheet3");
  wb.setActiveSheet(2);
  EXPECT_EQ(wb.activeSheetIndex(), 2u);
  EXPECT_TRUE(wb.sheet(2).views()[0].tabSelected());
  EXPECT_FALSE(wb.sheet(0).views()[0].tabSelected());
  // Sheet3 is active at index 2; deleting a sheet before it must lower the index to 1 so that the
  // same sheet stays active.
  wb.deleteSheet(0);
  EXPECT_EQ(wb.sheetCount(), 2u);
  EXPECT_EQ(wb.activeSheetIndex(), 1u);
  wb.moveSheet(1, 0);
  EXPECT_EQ(wb.sheet(0).name(), "Sheet3");
  wb.deleteSheet(1);
  // One sheet is left by now, and a workbook must keep at least one.
  EXPECT_THROW(wb.deleteSheet(0), ModelError);
}

TEST(Styles, AddReusesEqualEntries) {
  StyleSheet st = StyleSheet::defaults();
  Font bold = st.fonts[0];
  bold.bold = true;
  uint32_t a = st.addFont(bold), b = st.addFont(bold);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, 1u);
  // 0.00 is the built-in format 2 of the xlsx format, while custom codes are numbered from 164 up.
  EXPECT_EQ(st.numberFormatId("0.00"), 2u);
  uint32_t custom = st.numberFormatId("#,##0.000");
  EXPECT_EQ(custom, 164u);
  EXPECT_EQ(st.numberFormatId("#,##0.000"), 164u);
  EXPECT_EQ(st.numberFormatCode(164), "#,##0.000");
  // withFont returns the index of a cell format that uses the given font. Asking twice must give
  // the same index, or repeated styling would keep growing the table.
  uint32_t xf = st.withFont(0, bold);
  EXPECT_EQ(st.fontOfXf(xf).bold, true);
  EXPECT_EQ(st.withFont(0, bold), xf);
}

// A source workbook whose style table differs from the target's.
std::unique_ptr<Workbook> styledSource() {
  auto src = std::make_unique<Workbook>("Source.xlsx");
  StyleSheet& st = src->styles();
  st.fonts.push_back(st.fonts[0]);  // padding so that indexes differ
  Font red = st.fonts[0];
  red.color = Color::rgb(0xFFFF0000);
  red.size = 14;
  Xf xf;
  xf.fontId = st.addFont(red);
  xf.numFmtId = st.numberFormatId("0.000%");
  xf.xfId = 0;
  xf.applyFont = 1;
  st.cellXfs.push_back(Xf{});
  st.cellXfs.push_back(xf);  // index 2
  // Two entries are needed so that the conditional rule below can use index 1, which tells a real
  // remapping apart from an index that is 0 by default.
  st.dxfs.push_back("<dxf><font><b/></font></dxf>");
  st.dxfs.push_back("<dxf><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>");
  Worksheet& ws = src->sheet(0);
  src->renameSheet(ws, "Template");
  ws.setText(1, 1, "Title");
  ws.setStyle(1, 1, 2);
  ws.setNumber(2, 1, 0.5);
  ws.setStyle(2, 1, 2);
  ws.setFormula(3, 1, "A2*2");
  ws.addMergedRange(*parseRangeRef("A1:C1"));
  ws.setRowHeight(1, 28.5);
  ws.setOutlineLevel(2, 1);
  ws.editRow(3).pageBreak = true;
  ws.setColumnWidth(1, 22);
  ws.editHeaderFooter().oddHeader = "&CReport";
  ws.editPageSetup().set("orientation", "landscape");
  // r:id names a relationship belonging to the source's own file and means nothing in another
  // workbook, so the copy has to drop it while keeping the orientation.
  ws.editPageSetup().set("r:id", "rId1");
  ConditionalFormat cf;
  cf.ranges = {*parseRangeRef("A2:A9")};
  ConditionalRule rule;
  rule.attributes.set("type", "cellIs");
  rule.attributes.set("dxfId", "1");
  rule.attributes.set("priority", "1");
  rule.formulas = {"0"};
  cf.rules.push_back(rule);
  ws.editConditionalFormats().push_back(cf);
  ws.editDataValidations().push_back({{}, {*parseRangeRef("B2:B9")}, "\"a,b\"", std::nullopt});
  ws.editNames().push_back({"_xlnm.Print_Area", "Template!$A$1:$C$9", {}});
  ws.editRawElements().push_back({"drawing", "<drawing r:id=\"rId2\"/>", -1});
  ws.editRawElements().push_back({"ignoredErrors", "<ignoredErrors/>", -1});
  return src;
}

TEST(CopySheet, IntoAnotherWorkbookRemapsStylesAndCarriesEverything) {
  auto src = styledSource();
  Workbook dst("Report.xlsx");
  Worksheet& copy = dst.copySheet(src->sheet(0), 0);
  EXPECT_EQ(copy.name(), "Template");
  EXPECT_EQ(dst.sheetCount(), 2u);
  EXPECT_EQ(dst.indexOf(copy), 0u);
  EXPECT_EQ(copy.value(1, 1).text, "Title");
  EXPECT_EQ(copy.value(3, 1).text, "A2*2");
  // The copied index is followed through the target's own tables, because only the font and number
  // format behind it have to match, not the index.
  const Xf& xf = dst.styles().cellXf(copy.cell(1, 1)->style);
  EXPECT_EQ(dst.styles().font(xf.fontId).color, Color::rgb(0xFFFF0000));
  EXPECT_EQ(dst.styles().font(xf.fontId).size, 14);
  EXPECT_EQ(dst.styles().numberFormatCode(xf.numFmtId), "0.000%");
  // Both source cells use style 2, so remapping must give them one shared entry.
  EXPECT_EQ(copy.cell(1, 1)->style, copy.cell(2, 1)->style);
  EXPECT_EQ(formatRangeList(copy.mergedRanges()), "A1:C1");
  EXPECT_EQ(copy.rowHeight(1), 28.5);
  EXPECT_EQ(copy.row(2)->outlineLevel, 1);
  EXPECT_TRUE(copy.row(3)->pageBreak);
  EXPECT_EQ(copy.columnWidth(1), 22);
  EXPECT_EQ(copy.headerFooter().oddHeader, "&CReport");
  EXPECT_EQ(copy.pageSetup().get("orientation"), "landscape");
  EXPECT_FALSE(copy.pageSetup().get("r:id"));
  ASSERT_EQ(copy.conditionalFormats().size(), 1u);
  // The source rule says 1, but the copy may hold another number as long as it leads to the same
  // text in the target's table.
  uint32_t dxf = uint32_t(*copy.conditionalFormats()[0].rules[0].attributes.getNumber("dxfId"));
  ASSERT_LT(dxf, dst.styles().dxfs.size());
  EXPECT_EQ(dst.styles().dxfs[dxf], src->styles().dxfs[1]);
  EXPECT_EQ(copy.dataValidations().size(), 1u);
  ASSERT_EQ(copy.names().size(), 1u);
  EXPECT_EQ(copy.names()[0].formula, "Template!$A$1:$C$9");
  ASSERT_EQ(copy.rawElements().size(), 1u);  // the drawing stays with its source
  EXPECT_EQ(copy.rawElements()[0].name, "ignoredErrors");
  // A second copy gets Excel's name, and renaming rewrites its print area.
  Worksheet& again = dst.copySheet(src->sheet(0), 1);
  EXPECT_EQ(again.name(), "Template (2)");
  EXPECT_EQ(again.names()[0].formula, "'Template (2)'!$A$1:$C$9");
  dst.renameSheet(again, "Report");
  EXPECT_EQ(again.names()[0].formula, "Report!$A$1:$C$9");
}

TEST(CopySheet, HiddenSourceGivesVisibleCopy) {
  Workbook wb("Book1");
  wb.sheet(0).setState(SheetState::Hidden);
  wb.sheet(0).setNumber(1, 1, 1);
  Worksheet& copy = wb.copySheet(wb.sheet(0), 0);
  EXPECT_EQ(copy.state(), SheetState::Visible);
  EXPECT_EQ(copy.name(), "Sheet1 (2)");
  EXPECT_EQ(copy.value(1, 1).number, 1);
}

TEST(CopyCells, WithinASheetAndAcrossWorkbooks) {
  auto src = styledSource();
  Workbook dst("Report.xlsx");
  Worksheet& out = dst.sheet(0);
  CopyOptions opt;
  opt.rowProperties = true;
  // This translator only appends the distances it receives, which makes them visible: from A1 to
  // row 10, column 2 they are 9 and 1.
  opt.translateFormula = [](std::string_view f, int dr, int dc) {
    return std::string(f) + "/*" + std::to_string(dr) + "," + std::to_string(dc) + "*/";
  };
  dst.copyCells(src->sheet(0), *parseRangeRef("A1:C3"), out, {10, 2}, opt);
  EXPECT_EQ(out.value(10, 2).text, "Title");
  EXPECT_EQ(out.value(11, 2).number, 0.5);
  EXPECT_EQ(out.value(12, 2).text, "A2*2/*9,1*/");
  EXPECT_EQ(formatRangeList(out.mergedRanges()), "B10:D10");
  EXPECT_EQ(out.rowHeight(10), 28.5);
  EXPECT_EQ(out.row(11)->outlineLevel, 1);
  EXPECT_TRUE(out.row(12)->pageBreak);
  EXPECT_EQ(dst.styles().font(dst.styles().cellXf(out.cell(10, 2)->style).fontId).size, 14);
  // Overlapping copy on one sheet: rows 10..12 down by one.
  dst.copyCells(out, *parseRangeRef("B10:D12"), out, {11, 2});
  EXPECT_EQ(out.value(11, 2).text, "Title");
  EXPECT_EQ(out.value(12, 2).number, 0.5);
  EXPECT_EQ(out.value(10, 2).text, "Title");
  // Two rows starting at kMaxRows would end one row past the sheet, which is an error and not a
  // shortened copy.
  EXPECT_THROW(dst.copyCells(out, *parseRangeRef("A1:B2"), out, {kMaxRows, 1}), ModelError);
}

TEST(Memory, AMillionCellsStayCompact) {
  Workbook wb("Big");
  Worksheet& ws = wb.sheet(0);
  for (int r = 1; r <= 100000; ++r)
    for (int c = 1; c <= 10; ++c) {
      // Cells are appended in rising row and column order, ten to a row.
      Cell& cell = ws.appendCellForLoad(r, c);
      cell.type = CellType::Number;
      cell.number = r * c;
    }
  double perCell = double(wb.memoryBytes()) / 1e6;
  // The cell itself takes 16 of the 40 bytes allowed, which leaves 24 for spare vector capacity
  // and for each row's own data, shared by its ten cells.
  EXPECT_LT(perCell, 40) << perCell << " bytes per cell";
  RecordProperty("bytes_per_cell", std::to_string(perCell));
}

}  // namespace
}  // namespace spreadsheet
