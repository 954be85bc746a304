// Writing a worksheet part and the shared strings part.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "spreadsheet/xlsx/ordered_blocks.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/text.h"
#include "spreadsheet/xlsx/xml_reader.h"

namespace spreadsheet::xlsx::detail {

namespace {

// Appends the decimal digits through a stack buffer, so no temporary string is made. The longest
// 64-bit value has 20 digits and so fits in buf.
void appendUInt(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

// A row's or a cell's element text, built in a small buffer and appended at once (the sheet's
// millions of cells make one append in place of a dozen count). Holds the longest row start
// (every attribute, none of them flushed) and the longest value cell.
class ElementText {
 public:
  // The array's size gives the length at compile time, and N - 1 leaves out the terminating zero.
  // Neither this nor addColumn checks the room left, so what is added between two calls of
  // appendTo must fit in buf_; count a new attribute against its size.
  template <size_t N>
  void add(const char (&literal)[N]) {
    std::memcpy(end_, literal, N - 1);
    end_ += N - 1;
  }
  void addUInt(uint64_t v) { end_ = std::to_chars(end_, buf_ + sizeof buf_, v).ptr; }
  // The column's letters (A .. XFD), as appendColumnLetters writes them.
  void addColumn(int col) {
    // The letters come out last first and are then copied in reverse. Column 28 gives 'B' (27 % 26
    // = 1) and leaves 27 / 26 = 1, which gives 'A', so the text is AB. Taking 1 off each time is
    // needed because the letters have no zero digit. Column 0 writes nothing.
    char letters[4];
    int n = 0;
    for (; col > 0 && n < 4; col = (col - 1) / 26) letters[n++] = char('A' + (col - 1) % 26);
    while (n > 0) *end_++ = letters[--n];
  }
  // Emptying the buffer here lets one object go on with the same element after something else has
  // been appended straight to the string.
  void appendTo(std::string& out) {
    out.append(buf_, size_t(end_ - buf_));
    end_ = buf_;
  }

 private:
  char buf_[160];
  // Points into this object's own buf_, so a copied object would still write to the buffer of the
  // one it was copied from. Use it in place.
  char* end_ = buf_;
};

// A false value writes nothing, so this suits only attributes whose absence means false.
void boolAttr(std::string& out, const char* name, bool v) {
  if (!v) return;
  out += ' ';
  out += name;
  out += "=\"1\"";
}

// Where the rows from `row` on take up the cell metadata (which is in cell order).
size_t metadataFrom(const std::vector<CellMetadata>& list, int row) {
  auto below = [](const CellMetadata& m, int r) { return m.row < r; };
  return size_t(std::lower_bound(list.begin(), list.end(), row, below) - list.begin());
}

// Writes rows of a sheet's <sheetData>; holds the cursor into the sheet's cell metadata.
class RowWriter {
 public:
  RowWriter(const Worksheet& ws, bool allCellReferences, std::string& out, size_t metadataCursor)
      : ws_(ws), allRefs_(allCellReferences), out_(out), meta_(metadataCursor) {}

  // Row i (0-based); nothing for a row without cells, properties or style.
  void row(size_t i) {
    const Row& r = ws_.rows()[i];
    // Leaving a row out loses no position, because each written row carries its own number in r.
    if (r.cells.empty() && !r.hasProperties() && !r.style) return;
    ElementText head;
    head.add("<row r=\"");
    head.addUInt(i + 1);
    head.add("\"");
    // The style index is written even when it is 0 if customFormat is set, since that flag refers
    // to the s beside it. A style without the flag writes s alone.
    if (r.customFormat || r.style) {
      head.add(" s=\"");
      head.addUInt(r.style);
      if (r.customFormat)
        head.add("\" customFormat=\"1\"");
      else
        head.add("\"");
    }
    if (r.hasHeight) {
      head.add(" ht=\"");
      // appendNumber writes to out_, so the text gathered so far has to go there first. With a
      // height of 15.5, out_ gets the row start up to ht=" and then the number, while the closing
      // quote begins the emptied buffer.
      head.appendTo(out_);
      appendNumber(out_, r.height);
      head.add("\"");
      if (r.customHeight) head.add(" customHeight=\"1\"");
    }
    if (r.hidden) head.add(" hidden=\"1\"");
    if (r.outlineLevel) {
      head.add(" outlineLevel=\"");
      head.addUInt(r.outlineLevel);
      head.add("\"");
    }
    if (r.collapsed) head.add(" collapsed=\"1\"");
    if (r.thickTop) head.add(" thickTop=\"1\"");
    if (r.thickBot) head.add(" thickBot=\"1\"");
    if (r.phonetic) head.add(" ph=\"1\"");
    // A row kept for its properties or style alone becomes a self-closing element.
    if (r.cells.empty()) {
      head.add("/>");
      head.appendTo(out_);
      return;
    }
    head.add(">");
    head.appendTo(out_);
    // Starting from 0 makes column 1 count as following on, so a row that begins in column A needs
    // no reference on its first cell.
    int previous = 0;
    for (const Cell& c : r.cells) {
      cell(int(i + 1), c, previous);
      previous = c.col;
    }
    out_ += "</row>";
  }

 private:
  // The metadata attributes of a value cell that still holds the kind of value it was read with;
  // cells come in order, so one cursor walks the sorted list.
  void metadata(int row, const Cell& c) {
    const auto& list = ws_.cellMetadata();
    auto before = [&](const CellMetadata& m) { return m.row < row || (m.row == row && m.col < c.col); };
    while (meta_ < list.size() && before(list[meta_])) ++meta_;
    if (meta_ < list.size() && list[meta_].row == row && list[meta_].col == c.col &&
        list[meta_].type == c.type)
      out_ += list[meta_].attributes;
  }

  // `previous`: the column of the row's previous cell (0 for the first).
  void cell(int row, const Cell& c, int previous) {
    ElementText head;
    // A cell without r is taken to stand right after the one before it, so the reference may go
    // only when that is true. In row 7 with cells in columns 1, 2 and 5, the first two are written
    // without r and the third gets E7, unless references are asked for on all cells.
    if (allRefs_ || c.col != previous + 1) {
      head.add("<c r=\"");
      head.addColumn(c.col);
      head.addUInt(uint64_t(row));
      head.add("\"");
    } else {
      head.add("<c");
    }
    if (c.style) {
      head.add(" s=\"");
      head.addUInt(c.style);
      head.add("\"");
    }
    // The attributes go straight to out_, so the start of the tag has to be there before them. A
    // formula cell takes its extra attributes from the formula itself. The test for an empty list
    // spares sheets without metadata the extra append for each cell.
    if (c.type != CellType::Formula && !ws_.cellMetadata().empty()) {
      head.appendTo(out_);
      metadata(row, c);
    }
    switch (c.type) {
      case CellType::Empty:
        head.add("/>");
        head.appendTo(out_);
        return;
      case CellType::Number:
        head.add("><v>");
        head.appendTo(out_);
        appendNumber(out_, c.number);
        out_ += "</v></c>";
        return;
      case CellType::Text:
        head.add(" t=\"s\"><v>");
        // The cell holds the string's id, which serves as its index in the shared strings part.
        // That holds because writeSharedStrings writes the entries in id order without leaving any
        // out.
        head.addUInt(c.text);
        head.add("</v></c>");
        head.appendTo(out_);
        return;
      case CellType::Boolean:
        // Both literals must have the same length. Then the conditional keeps its array type and
        // add can deduce N; with different lengths both would decay to pointers and the call
        // wouldn't compile.
        head.add(c.boolean() ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
        head.appendTo(out_);
        return;
      case CellType::Error:
        head.add(" t=\"e\"><v>");
        head.appendTo(out_);
        out_ += errorText(c.error());
        out_ += "</v></c>";
        return;
      case CellType::Formula: {
        head.appendTo(out_);
        const Formula& f = ws_.formula(c);
        // The tag is still open here: these attributes follow s, and formula() adds t before it
        // closes the tag.
        out_ += f.cellAttributes;
        formula(f);
        return;
      }
    }
  }

  // Finishes a cell whose start tag is still open. The type of the cached result is looked at
  // twice, because t belongs in the start tag while the value comes after the formula. An array
  // formula over A1:B2 with the cached number 3 gets no t, then an f with t="array" and
  // ref="A1:B2", then a v holding 3.
  void formula(const Formula& f) {
    using T = CachedValue::Type;
    switch (f.cached.type) {
      case T::Text:
        // A formula's text result is written out in the cell as str, not as an index into the
        // shared strings like the text of a value cell.
        out_ += " t=\"str\"";
        break;
      case T::Boolean:
        out_ += " t=\"b\"";
        break;
      case T::Error:
        out_ += " t=\"e\"";
        break;
      default:
        break;
    }
    out_ += "><f";
    if (f.kind != Formula::Kind::Normal) {
      out_ += f.kind == Formula::Kind::Array ? " t=\"array\"" : " t=\"dataTable\"";
      appendAttr(out_, "ref", formatRangeRef(f.arrayRef));
    }
    out_ += f.extraAttributes;
    // Without text the f element is still written, so its kind, range and extra attributes are
    // kept.
    if (f.text.empty()) {
      out_ += "/>";
    } else {
      out_ += '>';
      appendXml(out_, f.text);
      out_ += "</f>";
    }
    switch (f.cached.type) {
      // Without a cached result there is no v element at all, which differs from an empty text
      // result: that one writes an empty v.
      case T::None:
        break;
      case T::Number:
        out_ += "<v>";
        appendNumber(out_, f.cached.number);
        out_ += "</v>";
        break;
      case T::Text:
        out_ += "<v>";
        appendText(out_, f.cached.text);
        out_ += "</v>";
        break;
      case T::Boolean:
        out_ += f.cached.boolean ? "<v>1</v>" : "<v>0</v>";
        break;
      case T::Error:
        out_ += "<v>";
        out_ += errorText(f.cached.error);
        out_ += "</v>";
        break;
    }
    out_ += "</c>";
  }

  const Worksheet& ws_;
  const bool allRefs_;
  std::string& out_;
  size_t meta_;  // cursor into ws_.cellMetadata()
};

// Text gathers in out_ and goes to the sink at two points: before the first block of rows, and at
// the end. The object keeps references to the sheet, the ids and the sink, so these must outlive
// it.
class SheetWriter {
 public:
  SheetWriter(const Worksheet& ws, const std::vector<std::string>& hyperlinkIds, bool allCellReferences,
              const TextSink& sink)
      : ws_(ws), ids_(hyperlinkIds), allRefs_(allCellReferences), sink_(sink) {}

  void write() {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet";
    appendAttributes(out_, rootAttributes(ws_.origin().rootAttributes));
    out_ += '>';
    const auto& raw = ws_.rawElements();
    // The kept raw elements are matched by their index in kSheetChildren. Those with the same slot
    // come out in the order of the list.
    auto flushRaw = [&](int slot) {
      for (const auto& el : raw)
        if (el.order == slot) out_ += el.xml;
    };
    // Elements with a negative order have no slot, so they go before all the others.
    for (const auto& el : raw)
      if (el.order < 0) out_ += el.xml;
    // The order of the output is that of kSheetChildren, not that of the tests below. A name
    // without a branch writes just the raw elements kept for it.
    for (int slot = 0; slot < int(kSheetChildren.size()); ++slot) {
      std::string_view name = kSheetChildren[size_t(slot)];
      if (name == "sheetPr")
        sheetPr();
      else if (name == "dimension")
        dimension();
      else if (name == "sheetViews")
        views();
      else if (name == "sheetFormatPr")
        format();
      else if (name == "cols")
        cols();
      else if (name == "sheetData")
        data();
      else if (name == "sheetProtection")
        protection();
      else if (name == "mergeCells")
        merges();
      else if (name == "conditionalFormatting")
        condFormats();
      else if (name == "dataValidations")
        validations();
      else if (name == "hyperlinks")
        hyperlinks();
      else if (name == "printOptions")
        element("printOptions", ws_.printOptions());
      else if (name == "pageMargins")
        margins();
      else if (name == "pageSetup")
        element("pageSetup", ws_.pageSetup());
      else if (name == "headerFooter")
        headerFooter();
      else if (name == "rowBreaks")
        rowBreaks();
      else if (name == "colBreaks")
        colBreaks();
      // Raw elements follow what was generated for the same slot.
      flushRaw(slot);
    }
    out_ += "</worksheet>";
    flush();
  }

 private:
  void element(const char* name, const AttributeList& attrs) {
    if (attrs.empty()) return;
    out_ += '<';
    out_ += name;
    appendAttributes(out_, attrs);
    out_ += "/>";
  }

  void sheetPr() {
    const OutlineProperties& o = ws_.outline();
    // True when a setting differs from its default: the summaries and symbols are on by default,
    // applyStyles is off. The same defaults decide below which attributes are written, so the two
    // places must agree.
    bool outline = !o.summaryBelow || !o.summaryRight || o.applyStyles || !o.showOutlineSymbols;
    const auto& attrs = ws_.sheetProperties();
    if (attrs.empty() && !outline && ws_.tabColorXml().empty() && ws_.pageSetupProperties().empty()) return;
    out_ += "<sheetPr";
    appendAttributes(out_, attrs);
    out_ += '>';
    // The children must come in the order tabColor, outlinePr, pageSetUpPr, as the schema has them
    // in sequence.
    out_ += ws_.tabColorXml();
    if (outline) {
      out_ += "<outlinePr";
      if (o.applyStyles) out_ += " applyStyles=\"1\"";
      if (!o.summaryBelow) out_ += " summaryBelow=\"0\"";
      if (!o.summaryRight) out_ += " summaryRight=\"0\"";
      if (!o.showOutlineSymbols) out_ += " showOutlineSymbols=\"0\"";
      out_ += "/>";
    }
    element("pageSetUpPr", ws_.pageSetupProperties());
    out_ += "</sheetPr>";
  }

  void dimension() {
    out_ += "<dimension ref=\"";
    auto used = ws_.usedRange();
    if (used) {
      // from the first used cell
      int firstRow = 0, firstCol = kMaxColumns;
      const auto& rows = ws_.rows();
      for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].cells.empty()) {
          // 0 stands for no row found yet, as rows count from 1 here. The column is the least of
          // the rows' first cells, which relies on cells being sorted by column. With cells in C3,
          // D3 and B5 the range starts at B3, though B3 itself holds nothing.
          if (!firstRow) firstRow = int(i + 1);
          firstCol = std::min(firstCol, int(rows[i].cells.front().col));
        }
      RangeRef r{{firstRow, firstCol}, used->last};
      out_ += formatRangeRef(r);
    } else {
      out_ += "A1";
    }
    out_ += "\"/>";
  }

  void views() {
    const auto& vs = ws_.views();
    if (vs.empty()) return;
    out_ += "<sheetViews>";
    for (const auto& v : vs) {
      out_ += "<sheetView";
      appendAttributes(out_, v.attributes);
      if (v.topLeftCell) appendAttr(out_, "topLeftCell", formatCellRef(*v.topLeftCell));
      // Without children the view is closed at once. Otherwise the pane goes before the selections
      // and the remaining XML after them.
      if (v.paneXml.empty() && v.selections.empty() && v.otherXml.empty()) {
        out_ += "/>";
        continue;
      }
      out_ += '>';
      out_ += v.paneXml;
      for (const auto& s : v.selections) {
        out_ += "<selection";
        if (!s.pane.empty()) appendAttr(out_, "pane", s.pane);
        appendAttr(out_, "activeCell", formatCellRef(s.activeCell));
        if (s.activeCellId) appendAttr(out_, "activeCellId", std::to_string(s.activeCellId));
        // A selection without ranges is written as covering its active cell.
        appendAttr(out_, "sqref", s.sqref.empty() ? formatCellRef(s.activeCell) : formatRangeList(s.sqref));
        out_ += "/>";
      }
      out_ += v.otherXml;
      out_ += "</sheetView>";
    }
    out_ += "</sheetViews>";
  }

  void format() {
    const SheetFormat& f = ws_.format();
    // The outline depths are worked out anew from the rows and columns, so they match what is
    // written for these. A depth of 0 is left out.
    int rowLevel = 0, colLevel = 0;
    for (const auto& r : ws_.rows()) rowLevel = std::max(rowLevel, int(r.outlineLevel));
    for (const auto& c : ws_.columns()) colLevel = std::max(colLevel, int(c.outlineLevel));
    out_ += "<sheetFormatPr";
    if (f.baseColWidth) appendAttr(out_, "baseColWidth", std::to_string(*f.baseColWidth));
    if (f.defaultColWidth) appendAttr(out_, "defaultColWidth", formatNumber(*f.defaultColWidth));
    appendAttr(out_, "defaultRowHeight", formatNumber(f.defaultRowHeight));
    boolAttr(out_, "customHeight", f.customHeight);
    boolAttr(out_, "zeroHeight", f.zeroHeight);
    boolAttr(out_, "thickTop", f.thickTop);
    boolAttr(out_, "thickBottom", f.thickBottom);
    if (rowLevel) appendAttr(out_, "outlineLevelRow", std::to_string(rowLevel));
    if (colLevel) appendAttr(out_, "outlineLevelCol", std::to_string(colLevel));
    out_ += "/>";
  }

  void cols() {
    const auto& cs = ws_.columns();
    // The schema wants at least one col inside cols, so an empty list writes no element.
    if (cs.empty()) return;
    out_ += "<cols>";
    for (const auto& c : cs) {
      out_ += "<col min=\"";
      appendUInt(out_, uint64_t(c.min));
      out_ += "\" max=\"";
      appendUInt(out_, uint64_t(c.max));
      out_ += '"';
      if (c.hasWidth) appendAttr(out_, "width", formatNumber(c.width));
      if (c.style) appendAttr(out_, "style", std::to_string(c.style));
      boolAttr(out_, "hidden", c.hidden);
      boolAttr(out_, "bestFit", c.bestFit);
      boolAttr(out_, "customWidth", c.customWidth);
      boolAttr(out_, "phonetic", c.phonetic);
      if (c.outlineLevel) appendAttr(out_, "outlineLevel", std::to_string(c.outlineLevel));
      boolAttr(out_, "collapsed", c.collapsed);
      out_ += "/>";
    }
    out_ += "</cols>";
  }

  // The rows go in blocks of about itemsPerBlock cells, written in parallel when the sheet is
  // large; <sheetData> opens before the first row written.
  void data() {
    const auto& rows = ws_.rows();
    const std::vector<size_t> starts = blockStarts(rows);
    // The number of cells goes to writeInOrder as the measure of the work.
    size_t cells = 0;
    for (const Row& r : rows) cells += r.cells.size();
    bool any = false;
    writeInOrder(
        starts.size() - 1, cells,
        [&](size_t k, std::string& out) {
          // Each block has its own writer and metadata cursor and only reads the sheet, so blocks
          // don't depend on one another. starts holds 0-based rows and the metadata counts from 1,
          // hence the + 1.
          RowWriter w(ws_, allRefs_, out, metadataFrom(ws_.cellMetadata(), int(starts[k] + 1)));
          for (size_t i = starts[k]; i < starts[k + 1]; ++i) w.row(i);
        },
        [&](std::string_view text) {
          // A block whose rows were all left out yields no text. If that is so for all blocks, any
          // stays false and the sheet gets the self-closing sheetData below.
          if (text.empty()) return;
          if (!any) out_ += "<sheetData>";
          any = true;
          // out_ still holds the elements before the rows, which must reach the sink before the
          // block's text. After the first block it is empty and flush does nothing. This relies on
          // blocks arriving one at a time and in order.
          flush();
          sink_(text);
        });
    out_ += any ? "</sheetData>" : "<sheetData/>";
  }

  // The first row of each block, then the end of the rows (a sheet without rows: one empty
  // block).
  static std::vector<size_t> blockStarts(const std::vector<Row>& rows) {
    const size_t perBlock = std::max<size_t>(blockWriting().itemsPerBlock, 1);
    std::vector<size_t> starts{0};
    size_t cells = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      // A row without cells counts as one, so long runs of such rows are split too. With 4 per
      // block and rows of 3, 0, 2 and 5 cells, the count reaches 4 after the second row and the
      // starts are 0, 2, 4. The test on i + 1 keeps the last row from opening an empty block after
      // it. Rows are never split.
      cells += std::max<size_t>(rows[i].cells.size(), 1);
      if (cells >= perBlock && i + 1 < rows.size()) {
        starts.push_back(i + 1);
        cells = 0;
      }
    }
    starts.push_back(rows.size());
    return starts;
  }

  void flush() {
    if (out_.empty()) return;
    sink_(out_);
    out_.clear();
  }

  void protection() {
    const SheetProtection& p = ws_.protection();
    // A password or hash is written even when the sheet isn't protected, so it isn't lost on
    // saving.
    if (!p.sheet && p.password.empty() && p.hashValue.empty()) return;
    out_ += "<sheetProtection";
    if (!p.password.empty()) appendAttr(out_, "password", p.password);
    if (!p.algorithmName.empty()) appendAttr(out_, "algorithmName", p.algorithmName);
    if (!p.hashValue.empty()) appendAttr(out_, "hashValue", p.hashValue);
    if (!p.saltValue.empty()) appendAttr(out_, "saltValue", p.saltValue);
    if (!p.spinCount.empty()) appendAttr(out_, "spinCount", p.spinCount);
    // Only values that differ from def are written, so def must be the format's own default;
    // otherwise a reader would take the missing attribute for the opposite value. For example,
    // formatCells set to false writes "0", while true writes nothing.
    auto flag = [&](const char* name, bool v, bool def) {
      if (v != def) appendAttr(out_, name, v ? "1" : "0");
    };
    flag("sheet", p.sheet, false);
    flag("objects", p.objects, false);
    flag("scenarios", p.scenarios, false);
    flag("formatCells", p.formatCells, true);
    flag("formatColumns", p.formatColumns, true);
    flag("formatRows", p.formatRows, true);
    flag("insertColumns", p.insertColumns, true);
    flag("insertRows", p.insertRows, true);
    flag("insertHyperlinks", p.insertHyperlinks, true);
    flag("deleteColumns", p.deleteColumns, true);
    flag("deleteRows", p.deleteRows, true);
    flag("selectLockedCells", p.selectLockedCells, false);
    flag("sort", p.sort, true);
    flag("autoFilter", p.autoFilter, true);
    flag("pivotTables", p.pivotTables, true);
    flag("selectUnlockedCells", p.selectUnlockedCells, false);
    out_ += "/>";
  }

  void merges() {
    const auto& ms = ws_.mergedRanges();
    if (ms.empty()) return;
    out_ += "<mergeCells count=\"" + std::to_string(ms.size()) + "\">";
    for (const auto& m : ms) {
      out_ += "<mergeCell ref=\"";
      out_ += formatRangeRef(m);
      out_ += "\"/>";
    }
    out_ += "</mergeCells>";
  }

  void condFormats() {
    // These elements have no common parent, so each entry writes its own and an empty list writes
    // nothing.
    for (const auto& cf : ws_.conditionalFormats()) {
      out_ += "<conditionalFormatting";
      if (cf.pivot) out_ += " pivot=\"1\"";
      appendAttr(out_, "sqref", formatRangeList(cf.ranges));
      out_ += '>';
      for (const auto& rule : cf.rules) {
        out_ += "<cfRule";
        appendAttributes(out_, rule.attributes);
        out_ += '>';
        for (const auto& f : rule.formulas) {
          out_ += "<formula>";
          appendXml(out_, f);
          out_ += "</formula>";
        }
        out_ += rule.otherXml;
        out_ += "</cfRule>";
      }
      out_ += "</conditionalFormatting>";
    }
  }

  void validations() {
    const auto& dvs = ws_.dataValidations();
    if (dvs.empty()) return;
    out_ += "<dataValidations count=\"" + std::to_string(dvs.size()) + "\"";
    appendAttributes(out_, ws_.dataValidationsAttributes());
    out_ += '>';
    for (const auto& dv : dvs) {
      out_ += "<dataValidation";
      appendAttributes(out_, dv.attributes);
      appendAttr(out_, "sqref", formatRangeList(dv.ranges));
      out_ += '>';
      // The formulas are optional, and one that is present but empty still writes its element.
      if (dv.formula1) {
        out_ += "<formula1>";
        appendXml(out_, *dv.formula1);
        out_ += "</formula1>";
      }
      if (dv.formula2) {
        out_ += "<formula2>";
        appendXml(out_, *dv.formula2);
        out_ += "</formula2>";
      }
      out_ += "</dataValidation>";
    }
    out_ += "</dataValidations>";
  }

  void hyperlinks() {
    const auto& hs = ws_.hyperlinks();
    if (hs.empty()) return;
    out_ += "<hyperlinks>";
    for (size_t i = 0; i < hs.size(); ++i) {
      const auto& h = hs[i];
      out_ += "<hyperlink";
      appendAttr(out_, "ref", formatRangeRef(h.ref));
      // The ids run parallel to the hyperlinks by index. A link with an empty id, or one past the
      // end of the list, gets no r:id and keeps just its other attributes, such as a location.
      if (i < ids_.size() && !ids_[i].empty()) appendAttr(out_, "r:id", ids_[i]);
      if (!h.location.empty()) appendAttr(out_, "location", h.location);
      if (!h.display.empty()) appendAttr(out_, "display", h.display);
      if (!h.tooltip.empty()) appendAttr(out_, "tooltip", h.tooltip);
      out_ += "/>";
    }
    out_ += "</hyperlinks>";
  }

  void margins() {
    const PageMargins& m = ws_.margins();
    out_ += "<pageMargins";
    appendAttr(out_, "left", formatNumber(m.left));
    appendAttr(out_, "right", formatNumber(m.right));
    appendAttr(out_, "top", formatNumber(m.top));
    appendAttr(out_, "bottom", formatNumber(m.bottom));
    appendAttr(out_, "header", formatNumber(m.header));
    appendAttr(out_, "footer", formatNumber(m.footer));
    out_ += "/>";
  }

  void headerFooter() {
    const HeaderFooter& hf = ws_.headerFooter();
    // scaleWithDoc and alignWithMargins are optional values, so these tests ask whether one was
    // given. An explicit false is therefore kept and written as "0".
    if (hf.empty() && !hf.differentFirst && !hf.differentOddEven && !hf.scaleWithDoc && !hf.alignWithMargins)
      return;
    out_ += "<headerFooter";
    boolAttr(out_, "differentOddEven", hf.differentOddEven);
    boolAttr(out_, "differentFirst", hf.differentFirst);
    if (hf.scaleWithDoc) appendAttr(out_, "scaleWithDoc", *hf.scaleWithDoc ? "1" : "0");
    if (hf.alignWithMargins) appendAttr(out_, "alignWithMargins", *hf.alignWithMargins ? "1" : "0");
    out_ += '>';
    auto part = [&](const char* tag, const std::string& text) {
      if (text.empty()) return;
      out_ += '<';
      out_ += tag;
      out_ += '>';
      appendText(out_, text);
      out_ += "</";
      out_ += tag;
      out_ += '>';
    };
    // The order odd, even, first is the schema's sequence and must stay.
    part("oddHeader", hf.oddHeader);
    part("oddFooter", hf.oddFooter);
    part("evenHeader", hf.evenHeader);
    part("evenFooter", hf.evenFooter);
    part("firstHeader", hf.firstHeader);
    part("firstFooter", hf.firstFooter);
    out_ += "</headerFooter>";
  }

  void rowBreaks() {
    std::vector<size_t> rows;
    const auto& rs = ws_.rows();
    // The loop starts at 1 because a break before the first row would have no row above it. A flag
    // on rs[10], which is row 11, gives id 10.
    for (size_t i = 1; i < rs.size(); ++i)
      if (rs[i].pageBreak) rows.push_back(i);  // the break lies below row i (1-based)
    if (rows.empty()) return;
    // Row breaks are all written as manual, so both counts are the same.
    out_ += "<rowBreaks count=\"" + std::to_string(rows.size()) + "\" manualBreakCount=\"" +
            std::to_string(rows.size()) + "\">";
    // A breakMax of 0 means no limit was given, and the break then runs to the last column,
    // counted from 0.
    for (size_t i : rows)
      breakElement(int(i), rs[i].breakMin, rs[i].breakMax ? rs[i].breakMax : kMaxColumns - 1, true);
    out_ += "</rowBreaks>";
  }

  void colBreaks() {
    const auto& bs = ws_.columnBreaks();
    if (bs.empty()) return;
    // Unlike row breaks, column breaks can be automatic, so the manual ones are counted apart.
    size_t manual = std::count_if(bs.begin(), bs.end(), [](const ColumnBreak& b) { return b.manual; });
    out_ += "<colBreaks count=\"" + std::to_string(bs.size()) + "\" manualBreakCount=\"" +
            std::to_string(manual) + "\">";
    // The id is the column to the left of the break: one held at column 4 is written as 3. A max
    // of 0 extends it to the last row, counted from 0.
    for (const auto& b : bs) breakElement(b.col - 1, b.min, b.max ? b.max : kMaxRows - 1, b.manual);
    out_ += "</colBreaks>";
  }

  // <brk>: its position, its extent across (min only when one was given) and whether manual.
  void breakElement(int id, int min, int max, bool manual) {
    out_ += "<brk id=\"" + std::to_string(id) + '"';
    if (min) out_ += " min=\"" + std::to_string(min) + '"';
    out_ += " max=\"" + std::to_string(max) + '"';
    if (manual) out_ += " man=\"1\"";
    out_ += "/>";
  }

  const Worksheet& ws_;
  const std::vector<std::string>& ids_;
  const bool allRefs_;
  std::string out_;  // the text not yet handed on
  const TextSink& sink_;
};

// Space at either end, or a line feed anywhere, could be lost by a reader unless it is marked. "
// a" needs the mark, "a b" doesn't. The test for empty text comes first because front() and back()
// need a character.
bool needsPreserve(std::string_view t) {
  if (t.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return ws(t.front()) || ws(t.back()) || t.find('\n') != std::string_view::npos;
}

void appendT(std::string& out, std::string_view t) {
  out += needsPreserve(t) ? "<t xml:space=\"preserve\">" : "<t>";
  appendText(out, t);
  out += "</t>";
}

// The <si> of one entry of the shared strings.
void appendEntry(const StringPool& pool, StringId id, std::string& out) {
  out += "<si>";
  if (const RichText* rich = pool.rich(id)) {
    // Rich text without runs falls back to the pool's plain text, so the entry still has a t
    // element.
    if (rich->runs.empty()) appendT(out, pool.text(id));
    for (const auto& r : rich->runs) {
      out += "<r>";
      out += r.propertiesXml;
      // Each run is tested for itself, so a space at the end of one run is kept even when it lies
      // inside the whole text.
      appendT(out, r.text);
      out += "</r>";
    }
    out += rich->phoneticXml;
  } else {
    appendT(out, pool.text(id));
  }
  out += "</si>";
}

}  // namespace

void writeSheet(const Worksheet& sheet, const std::vector<std::string>& hyperlinkIds, bool allCellReferences,
                const TextSink& sink) {
  // The temporary lives until write() returns, so the references it keeps to the arguments stay
  // valid throughout.
  SheetWriter(sheet, hyperlinkIds, allCellReferences, sink).write();
}

void writeSharedStrings(const StringPool& pool, const TextSink& sink) {
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst";
  appendAttr(head, "xmlns", kNsMain);
  appendAttr(head, "uniqueCount", std::to_string(pool.size()));
  head += '>';
  sink(head);
  // At least 1, since the value divides below.
  const size_t perBlock = std::max<size_t>(blockWriting().itemsPerBlock, 1);
  // Rounds the number of blocks up. With 10 strings and 4 per block, (10 + 3) / 4 gives 3 blocks,
  // holding ids 0 to 3, 4 to 7 and 8 to 9; the std::min below cuts the last one short. An empty
  // pool gives no blocks.
  writeInOrder((pool.size() + perBlock - 1) / perBlock, pool.size(),
               [&](size_t k, std::string& out) {
                 const size_t end = std::min(pool.size(), (k + 1) * perBlock);
                 // Ids must be written without gaps and in order, because text cells refer to an
                 // entry by its position.
                 for (size_t id = k * perBlock; id < end; ++id) appendEntry(pool, StringId(id), out);
               },
               sink);
  sink("</sst>");
}

// Appends to out without clearing it, and keeps the order of the list.
void writeRelationships(const std::vector<Relationship>& rels, std::string& out) {
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : rels) {
    out += "<Relationship";
    appendAttr(out, "Id", r.id);
    appendAttr(out, "Type", r.type);
    appendAttr(out, "Target", r.target);
    // Without TargetMode a target is taken as internal to the package, so the attribute is needed
    // only for external ones.
    if (r.external) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
}

}  // namespace spreadsheet::xlsx::detail
