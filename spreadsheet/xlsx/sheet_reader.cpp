// Streaming reader of worksheet parts and of the shared strings part.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/translate.h"
#include "spreadsheet/model/errors.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/text.h"
#include "spreadsheet/xlsx/xml_reader.h"

namespace spreadsheet::xlsx::detail {

// Turns the XML of one worksheet, or of the shared strings table, into the in-memory model while
// the parser streams it, without building a tree first. readSheet and readSharedStrings each build
// a reader, whose onStart, onText and onEnd callbacks are driven by parse. Both readers steer by a
// nesting depth and a few flags, and hand markup they do not model to a raw capture that takes
// precedence until its element ends. Cells name shared strings and cell formats by index, so the
// string pool and the style table must be filled before a worksheet is read.
const std::vector<std::string_view> kSheetChildren = {"sheetPr",
                                                      "dimension",
                                                      "sheetViews",
                                                      "sheetFormatPr",
                                                      "cols",
                                                      "sheetData",
                                                      "sheetCalcPr",
                                                      "sheetProtection",
                                                      "protectedRanges",
                                                      "scenarios",
                                                      "autoFilter",
                                                      "sortState",
                                                      "dataConsolidate",
                                                      "customSheetViews",
                                                      "mergeCells",
                                                      "phoneticPr",
                                                      "conditionalFormatting",
                                                      "dataValidations",
                                                      "hyperlinks",
                                                      "printOptions",
                                                      "pageMargins",
                                                      "pageSetup",
                                                      "headerFooter",
                                                      "rowBreaks",
                                                      "colBreaks",
                                                      "customProperties",
                                                      "cellWatches",
                                                      "ignoredErrors",
                                                      "smartTags",
                                                      "drawing",
                                                      "legacyDrawing",
                                                      "legacyDrawingHF",
                                                      "drawingHF",
                                                      "picture",
                                                      "oleObjects",
                                                      "controls",
                                                      "webPublishItems",
                                                      "tableParts",
                                                      "extLst"};

// Position of a name in the list, or -1 when it is absent. The position stands for the place a
// child takes inside its parent, so the entries of the list must stay in document order: "cols"
// gives 4 and "sheetData" gives 5.
int childOrder(const std::vector<std::string_view>& order, std::string_view name) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == name) return int(i);
  return -1;
}

namespace {

constexpr double kMaxRowHeight = 409.5;  // points
constexpr double kMaxColumnWidth = 255;  // characters

// Days from 1970-01-01 for a civil date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last and
  // lets the month formula below ignore leap years.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted by 399 first to make the
  // 400-year era round down.
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  // Months are renumbered from March = 0 to February = 11. For 2024-01-31 the month becomes 10, so
  // doy = (153 * 10 + 2) / 5 + 30 = 336.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and the last term moves day zero to 1970-01-01. For 2024-01-31: era 5,
  // yoe 23, doe 8736, result 19753.
  return era * 146097 + (long long)doe - 719468;
}

// "2024-01-31T12:00:00" -> spreadsheet serial number (1900 date system).
std::optional<double> isoDateToSerial(std::string_view t) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  // Three matched fields are enough, so a bare date is read as midnight because h, mi and s keep
  // their zeros. Fewer than three means the text may be a time of day.
  if (std::sscanf(std::string(t).c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s) < 3) {
    if (std::sscanf(std::string(t).c_str(), "%d:%d:%lf", &h, &mi, &s) < 2) return std::nullopt;
    // A time without a date is a fraction of a day: "12:30:00" gives 45000 / 86400, about 0.5208.
    return (h * 3600 + mi * 60 + s) / 86400.0;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  // The offset is the serial number of 1970-01-01. "2024-01-31T12:00:00" gives 19753 + 25569 =
  // 45322, and the time adds 0.5.
  long long days = daysFromCivil(y, unsigned(mo), unsigned(d)) + 25569;
  return double(days) + (h * 3600 + mi * 60 + s) / 86400.0;
}

// Reads "B12" quickly; false when malformed or beyond the sheet.
bool parseRef(const char* p, int& row, int& col) {
  int c = 0, n = 0;
  for (;; ++p) {
    char u = (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
    if (u < 'A' || u > 'Z') break;
    // Column letters are digits 1 to 26 in base 26, with no zero: "AB" is 1 * 26 + 2 = 28.
    c = c * 26 + (u - 'A' + 1);
    if (++n > 3) return false;
  }
  long r = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    r = r * 10 + (*p - '0');
    // The digit limit stops the loop long before r could overflow, even for a very long run of
    // digits.
    if (++digits > 7) return false;
    ++p;
  }
  // A character left over after the digits fails here, as do missing letters, missing digits, row
  // 0 and positions past the sheet limits.
  if (*p || !n || !digits || c > kMaxColumns || r < 1 || r > kMaxRows) return false;
  row = int(r);
  col = c;
  return true;
}

// Reads an integer from 0 to max inclusive. On failure out is left untouched, and some callers
// depend on that to keep a default.
bool parseUInt(const char* p, long long max, long long& out) {
  auto v = parseInt(p);
  if (!v || *v < 0 || *v > max) return false;
  out = *v;
  return true;
}

// Reads one worksheet into ws_. Children of the root are dispatched by section_, while sheetData
// has its own path through startData, onValueText and endData, because rows and cells make up the
// bulk of a large sheet. An object serves one parse, since counters and flags are not reset
// between documents.
class SheetReader : public XmlReader {
 public:
  // The number of cell formats is taken once here, so the style table has to be complete by now.
  // The relationships must be in place too, and must stay where they are while reading, because
  // rels_ points at them. If an id occurs twice, emplace keeps the first.
  SheetReader(ZipReader& zip, const std::string& part, Worksheet& sheet, LoadBudget& budget)
      : XmlReader(zip, part),
        ws_(sheet),
        pool_(sheet.workbook().strings()),
        budget_(budget),
        xfCount_(sheet.workbook().styles().cellXfs.size()) {
    for (const auto& rel : sheet.origin().relationships) rels_.emplace(rel.id, &rel);
  }

  // True when reading replaced or dropped something in the file: a height or width over its limit,
  // an empty style attribute, or an empty shared string value.
  bool repaired() const { return repaired_; }

  // Does the work that needs the whole sheet to have been read: puts row breaks on their rows and
  // makes the column ranges sorted and disjoint. Must run after parse.
  void finish() {
    for (const auto& b : rowBreaks_) {
      Row& row = ws_.rowForLoad(b.row);
      row.pageBreak = true;
      // readBreak has already limited both ends to kMaxColumns - 1.
      row.breakMin = uint16_t(b.min);
      row.breakMax = uint16_t(b.max);
    }
    auto& cols = ws_.editColumns();
    // A stable sort keeps file order among ranges with the same start, so the one that came first
    // in the file wins the overlap below.
    std::stable_sort(cols.begin(), cols.end(),
                     [](const ColumnInfo& a, const ColumnInfo& b) { return a.min < b.min; });
    std::vector<ColumnInfo> clean;
    for (auto c : cols) {
      // An overlapping range loses the columns already taken. Ranges 1-5 and 3-8 become 1-5 and
      // 6-8; for 1-10 and 5-7 the second would start at 11, past its end, and is dropped.
      if (!clean.empty() && c.min <= clean.back().max) c.min = clean.back().max + 1;
      if (c.min <= c.max) clean.push_back(c);
    }
    cols = std::move(clean);
  }

 protected:
  // The depth is raised before anything else, so here <worksheet> is 1, a section is 2 and its
  // children are 3. The order of the tests matters: a running capture must see its nested elements
  // first, also inside sheetData, where run properties are captured.
  void onStart(const char* name, const char** attrs) override {
    ++depth_;
    if (raw_.active()) {
      raw_.start(name, attrs);
      return;
    }
    if (inData_) {  // the hot path: rows and cells
      startData(fastLocal(name), attrs);
      return;
    }
    if (depth_ == 1) return startRoot(name, attrs);
    // An element of a foreign namespace can share a local name with one we read, so it is forced
    // to Other before the dispatch.
    Tag tag = scope_.foreignElement ? Tag::Other : tagOf(name);
    if (depth_ == 2) return startSection(tag, name, attrs);
    switch (section_) {
      case Tag::SheetPr:
        if (depth_ == 3) startSheetPrChild(tag, name, attrs);
        return;
      case Tag::SheetViews:
        return startViewChild(tag, name, attrs);
      case Tag::Cols:
        if (tag == Tag::Col) readColumn(attrs);
        return;
      case Tag::MergeCells:
        if (tag == Tag::MergeCell) readMergeCell(attrs);
        return;
      case Tag::ConditionalFormatting:
        return startConditionalFormatChild(tag, name, attrs);
      case Tag::DataValidations:
        return startValidationChild(tag, attrs);
      case Tag::Hyperlinks:
        if (tag == Tag::Hyperlink) readHyperlink(attrs);
        return;
      case Tag::HeaderFooter:
        if (depth_ == 3) collect();
        return;
      case Tag::RowBreaks:
      case Tag::ColBreaks:
        if (tag == Tag::Brk) readBreak(attrs);
        return;
      default:
        return;
    }
  }

  // The depth is lowered first, so an element ends with a depth one less than it started with: <c>
  // starts at 4 and ends at 3. The tests here and in endData use the lower number.
  void onEnd(const char* name) override {
    --depth_;
    if (raw_.active()) {
      raw_.end(name);
      return;
    }
    if (inData_) {
      // Back at depth 1 inside the data means that </sheetData> itself has ended. Other end tags
      // in the data go to endData.
      if (depth_ == 1) {
        inData_ = false;
        section_ = Tag::Other;
      } else {
        endData(fastLocal(name));
      }
      return;
    }
    if (collecting_) {
      collecting_ = false;
      endCollected(tagOf(name));
      return;
    }
    if (depth_ == 1) {
      // The captured XML is complete only when <sheetPr> closes, so it is handed over here rather
      // than when the child starts.
      if (section_ == Tag::SheetPr && !tabColor_.empty()) ws_.setTabColorXml(std::move(tabColor_));
      section_ = Tag::Other;
    }
  }

  // Text may come in several pieces, so the destinations append. Text that no flag asks for, such
  // as the white space between elements, is dropped.
  void onText(const char* s, int len) override {
    if (raw_.active()) {
      raw_.text(s, len);
      return;
    }
    if (inData_) {
      onValueText(s, len);
      return;
    }
    if (collecting_) text_.append(s, size_t(len));
  }

 private:
  // ----- the elements outside sheetData
  enum class Tag : uint8_t {
    // The result for any name missing from the table in tagOf, and for foreign elements. The tags
    // up to ColBreaks are sections of the worksheet; those after it are elements nested in
    // sections.
    Other,
    SheetPr,
    Dimension,
    SheetViews,
    SheetFormatPr,
    Cols,
    SheetData,
    SheetProtection,
    MergeCells,
    ConditionalFormatting,
    DataValidations,
    Hyperlinks,
    PrintOptions,
    PageMargins,
    PageSetup,
    HeaderFooter,
    RowBreaks,
    ColBreaks,
    OutlinePr,
    PageSetUpPr,
    SheetView,
    Selection,
    Pane,
    Col,
    MergeCell,
    CfRule,
    Formula,
    DataValidation,
    Formula1,
    Formula2,
    Hyperlink,
    Brk,
    OddHeader,
    OddFooter,
    EvenHeader,
    EvenFooter,
    FirstHeader,
    FirstFooter,
  };

  // The table is built once on first use. Its keys are views of string literals, which live as
  // long as the program. The lookup is exact, including case.
  static Tag tagOf(std::string_view name) {
    static const std::unordered_map<std::string_view, Tag> tags = {
        {"sheetPr", Tag::SheetPr},
        {"dimension", Tag::Dimension},
        {"sheetViews", Tag::SheetViews},
        {"sheetFormatPr", Tag::SheetFormatPr},
        {"cols", Tag::Cols},
        {"sheetData", Tag::SheetData},
        {"sheetProtection", Tag::SheetProtection},
        {"mergeCells", Tag::MergeCells},
        {"conditionalFormatting", Tag::ConditionalFormatting},
        {"dataValidations", Tag::DataValidations},
        {"hyperlinks", Tag::Hyperlinks},
        {"printOptions", Tag::PrintOptions},
        {"pageMargins", Tag::PageMargins},
        {"pageSetup", Tag::PageSetup},
        {"headerFooter", Tag::HeaderFooter},
        {"rowBreaks", Tag::RowBreaks},
        {"colBreaks", Tag::ColBreaks},
        {"outlinePr", Tag::OutlinePr},
        {"pageSetUpPr", Tag::PageSetUpPr},
        {"sheetView", Tag::SheetView},
        {"selection", Tag::Selection},
        {"pane", Tag::Pane},
        {"col", Tag::Col},
        {"mergeCell", Tag::MergeCell},
        {"cfRule", Tag::CfRule},
        {"formula", Tag::Formula},
        {"dataValidation", Tag::DataValidation},
        {"formula1", Tag::Formula1},
        {"formula2", Tag::Formula2},
        {"hyperlink", Tag::Hyperlink},
        {"brk", Tag::Brk},
        {"oddHeader", Tag::OddHeader},
        {"oddFooter", Tag::OddFooter},
        {"evenHeader", Tag::EvenHeader},
        {"evenFooter", Tag::EvenFooter},
        {"firstHeader", Tag::FirstHeader},
        {"firstFooter", Tag::FirstFooter},
    };
    auto it = tags.find(name);
    return it == tags.end() ? Tag::Other : it->second;
  }

  void startRoot(const char* name, const char** attrs) {
    if (scope_.foreignElement || std::string_view(name) != "worksheet")
      fail("the root element is <" + std::string(name) + ">, not <worksheet>");
    AttributeList root = declarationsHere();
    const AttributeList own = toAttributes(attrs);
    // The attributes of the root are set after the namespace declarations, so both end up in the
    // list kept for the sheet.
    for (const auto& [k, v] : own.entries()) root.set(k, v);
    ws_.editOrigin().rootAttributes = std::move(root);
  }

  // A child of <worksheet>: the ones we model are read, every other is kept as XML.
  void startSection(Tag tag, const char* name, const char** attrs) {
    section_ = tag;
    // Foreign elements get no position of their own even if their name is in the list.
    int order = scope_.foreignElement ? -1 : childOrder(kSheetChildren, name);
    // Remembers where we are among the known children. An unknown element that follows <cols> is
    // then kept with order 4, next to its neighbour; one that precedes every known child gets -1.
    if (order >= 0) lastOrder_ = order;
    switch (tag) {
      case Tag::SheetData:
        // From here until </sheetData> the callbacks bypass the section switch.
        inData_ = true;
        return;
      case Tag::SheetPr:
        ws_.editSheetProperties() = toAttributes(attrs);
        return;
      case Tag::Dimension:  // a size hint for the row table
        // The reference is a claim made by the file, so a malformed one is ignored and the hint is
        // capped at 1 << 18 = 262144 rows. Larger sheets still load; they just get a smaller
        // reservation.
        if (const char* ref = findAttr(attrs, "ref"))
          if (auto r = parseRangeRef(ref)) ws_.reserveRowsForLoad(std::min(r->last.row, 1 << 18));
        return;
      case Tag::SheetViews:
      case Tag::Cols:
      case Tag::MergeCells:
      case Tag::Hyperlinks:
      case Tag::RowBreaks:
      case Tag::ColBreaks:
        return;
      case Tag::SheetFormatPr:
        return readFormat(attrs);
      case Tag::SheetProtection:
        return readProtection(attrs);
      // The entry is added at the start tag because its rules and formulas, which arrive later,
      // attach to the last entry of the list.
      case Tag::ConditionalFormatting: {
        ConditionalFormat cf;
        cf.ranges = ranges(findAttr(attrs, "sqref"), "conditional format");
        if (const char* p = findAttr(attrs, "pivot")) cf.pivot = parseBool(p, false);
        ws_.editConditionalFormats().push_back(std::move(cf));
        return;
      }
      case Tag::DataValidations:
        // The count just repeats the length of the list and would go stale once the list changes,
        // so it is not kept with the other attributes.
        ws_.editDataValidationsAttributes() = toAttributes(attrs, {"count"});
        return;
      case Tag::PrintOptions:
        ws_.editPrintOptions() = toAttributes(attrs);
        return;
      case Tag::PageSetup:
        ws_.editPageSetup() = toAttributes(attrs);
        return;
      case Tag::PageMargins:
        return readMargins(attrs);
      case Tag::HeaderFooter:
        return readHeaderFooterAttrs(attrs);
      default:
        // The tag may be a nested name such as "pane" found directly under the root, so section_
        // is reset explicitly. It must be done now, because the end tag goes to the capture and
        // onEnd returns before its own reset.
        section_ = Tag::Other;
        return captureRaw(name, attrs, order >= 0 ? order : lastOrder_);
    }
  }

  // Outline settings are parsed into fields and page setup properties are kept as an attribute
  // list. Any other child is captured as XML into tabColor_, which onEnd stores when the section
  // closes.
  void startSheetPrChild(Tag tag, const char* name, const char** attrs) {
    if (tag == Tag::OutlinePr) {
      auto& o = ws_.editOutline();
      if (const char* p = findAttr(attrs, "summaryBelow")) o.summaryBelow = parseBool(p, true);
      if (const char* p = findAttr(attrs, "summaryRight")) o.summaryRight = parseBool(p, true);
      if (const char* p = findAttr(attrs, "applyStyles")) o.applyStyles = parseBool(p, false);
      if (const char* p = findAttr(attrs, "showOutlineSymbols")) o.showOutlineSymbols = parseBool(p, true);
    } else if (tag == Tag::PageSetUpPr) {
      ws_.editPageSetupProperties() = toAttributes(attrs);
    } else {
      raw_.begin(&tabColor_, name, attrs);  // tabColor
    }
  }

  // A <sheetView> at depth 3 adds a view, and elements at depth 4 belong to the view added last.
  // The top left cell is left out of the attribute list because it has a field of its own.
  void startViewChild(Tag tag, const char* name, const char** attrs) {
    if (depth_ == 3 && tag == Tag::SheetView) {
      SheetView& v = ws_.editViews().emplace_back();
      v.attributes = toAttributes(attrs, {"topLeftCell"});
      if (const char* p = findAttr(attrs, "topLeftCell")) v.topLeftCell = parseCellRef(p);
      return;
    }
    // Guards the call to back() below: a child can turn up before any view has been read.
    if (depth_ != 4 || ws_.views().empty()) return;
    SheetView& v = ws_.editViews().back();
    if (tag != Tag::Selection) {
      // The capture writes through this pointer until the element ends. That works because no view
      // can be added meanwhile: while the capture is active, onStart passes it every start tag.
      raw_.begin(tag == Tag::Pane ? &v.paneXml : &v.otherXml, name, attrs);
      return;
    }
    // Unreadable values are not errors here. The field keeps its default, or 0 for the cell id,
    // and the selection is still added.
    Selection sel;
    if (const char* p = findAttr(attrs, "pane")) sel.pane = p;
    if (const char* p = findAttr(attrs, "activeCell"))
      if (auto c = parseCellRef(p)) sel.activeCell = *c;
    if (const char* p = findAttr(attrs, "activeCellId")) sel.activeCellId = int(parseInt(p).value_or(0));
    if (const char* p = findAttr(attrs, "sqref"))
      if (auto l = parseRangeList(p)) sel.sqref = *l;
    v.selections.push_back(std::move(sel));
  }

  void readMergeCell(const char** attrs) {
    const char* ref = findAttr(attrs, "ref");
    auto r = ref ? parseRangeRef(ref) : std::nullopt;
    // A missing reference fails like a malformed one, with an empty text in the message. The
    // dereference below relies on fail not returning.
    if (!r) fail(std::string("merged range '") + (ref ? ref : "") + "' is not a valid range");
    ws_.editMergedRanges().push_back(*r);
  }

  void startConditionalFormatChild(Tag tag, const char* name, const char** attrs) {
    // The list cannot be empty, since startSection adds an entry before any child of this section
    // arrives.
    auto& cf = ws_.editConditionalFormats().back();
    if (depth_ == 3 && tag == Tag::CfRule) {
      cf.rules.emplace_back().attributes = toAttributes(attrs);
    } else if (depth_ == 4 && !cf.rules.empty()) {
      if (tag == Tag::Formula)
        collect();
      else
        raw_.begin(&cf.rules.back().otherXml, name, attrs);
    }
  }

  // Formula text is collected here and assigned to its slot in endCollected, which picks formula1
  // or formula2 by the name of the end tag. The sqref attribute is kept as parsed ranges instead
  // of text.
  void startValidationChild(Tag tag, const char** attrs) {
    if (depth_ == 3 && tag == Tag::DataValidation) {
      DataValidation& dv = ws_.editDataValidations().emplace_back();
      dv.attributes = toAttributes(attrs, {"sqref"});
      dv.ranges = ranges(findAttr(attrs, "sqref"), "data validation");
    } else if (depth_ == 4 && (tag == Tag::Formula1 || tag == Tag::Formula2)) {
      collect();
    }
  }

  // The end of an element whose text was collected.
  void endCollected(Tag tag) {
    switch (section_) {
      case Tag::ConditionalFormatting:
        // Both back() calls have an element, because in this section collect() runs only when the
        // last format has a rule.
        ws_.editConditionalFormats().back().rules.back().formulas.push_back(text_);
        return;
      case Tag::DataValidations:
        // A formula can be collected without a validation around it, as startValidationChild
        // checks just depth and name, so the list may still be empty.
        if (!ws_.dataValidations().empty()) {
          auto& dv = ws_.editDataValidations().back();
          (tag == Tag::Formula1 ? dv.formula1 : dv.formula2) = text_;
        }
        return;
      case Tag::HeaderFooter:
        // Header and footer texts are unescaped, while the formulas above are stored as they came.
        // A null slot means the child is not one of the six texts.
        if (std::string* slot = headerFooterText(tag)) *slot = decodeEscapes(text_);
        return;
      default:
        return;
    }
  }

  std::string* headerFooterText(Tag tag) {
    HeaderFooter& hf = ws_.editHeaderFooter();
    switch (tag) {
      case Tag::OddHeader:
        return &hf.oddHeader;
      case Tag::OddFooter:
        return &hf.oddFooter;
      case Tag::EvenHeader:
        return &hf.evenHeader;
      case Tag::EvenFooter:
        return &hf.evenFooter;
      case Tag::FirstHeader:
        return &hf.firstHeader;
      case Tag::FirstFooter:
        return &hf.firstFooter;
      default:
        return nullptr;
    }
  }

  // Keeps an element as XML together with its order among the children of the root. The element
  // must be in the list before the capture starts, because the capture writes straight into it.
  void captureRaw(const char* name, const char** attrs, int order) {
    RawElement& el = ws_.editRawElements().emplace_back();
    el.name = name;
    el.order = order;
    raw_.begin(&el.xml, name, attrs);
  }

  void collect() {
    collecting_ = true;
    text_.clear();
  }

  std::vector<RangeRef> ranges(const char* sqref, const char* what) {
    // A missing attribute gives an empty list, while one that is present but malformed fails the
    // load.
    if (!sqref) return {};
    auto l = parseRangeList(sqref);
    if (!l) fail(std::string("the range list '") + sqref + "' of a " + what + " is not valid");
    return *l;
  }

  // A cell format index; one the style table does not have falls back to the default format.
  uint32_t styleIndex(long long s) const { return s >= 0 && uint64_t(s) < xfCount_ ? uint32_t(s) : 0; }

  // ----- sheetData
  static std::string_view fastLocal(const char* name) {
    // One-letter names cover nearly all elements in the data, so they skip the search for a
    // prefix. The view points into the parser's name and is valid just for the current callback.
    if (name[0] && !name[1]) return {name, 1};  // "c", "v", "f"
    return localName(name);
  }

  // Levels inside the data: 3 is a row, 4 a cell, 5 its value, formula or inline string, and
  // deeper ones matter only inside an inline string. Unknown names set no state.
  void startData(std::string_view n, const char** attrs) {
    switch (depth_) {
      case 3:
        if (n == "row") startRow(attrs);
        return;
      case 4:
        if (n.size() == 1 && n[0] == 'c') startCell(attrs);
        return;
      case 5:
        if (n.size() == 1 && n[0] == 'v') {
          collectValue_ = true;
          // Set by the tag and not by the text, so an empty <v/> can be told from a cell without a
          // value.
          hasValue_ = true;
        } else if (n.size() == 1 && n[0] == 'f') {
          startFormula(attrs);
        } else if (n == "is") {
          inInline_ = true;
          hasValue_ = true;
          // The rich text is replaced as a whole, because inlineText moves the old one away and
          // its state cannot be relied on afterwards.
          value_.clear();
          inlineRich_ = RichText();
        }
        return;
      default:
        if (inInline_) startInlinePiece(n, attrs);
    }
  }

  void startRow(const char** attrs) {
    // A row without a number follows the previous one: after row 5 it is row 6.
    int r = rowNumber_ + 1;
    if (const char* p = findAttr(attrs, "r")) {
      long long v;
      if (!parseUInt(p, kMaxRows, v) || v < 1)
        fail(std::string("row number '") + p + "' is beyond the sheet");
      r = int(v);
    }
    // Catches the counted case, where an unnumbered row comes after the last row of the sheet. An
    // explicit number has been checked already.
    if (r > kMaxRows) fail("more rows than a sheet has");
    rowNumber_ = r;
    // The cell counter starts over, so the first cell without a reference lands in column 1.
    colNumber_ = 0;
    Row& row = ws_.rowForLoad(r);
    // Neighbouring rows tend to be equally long, so the size of the previous row is a cheap guess
    // that avoids regrowth. A wrong guess costs memory or a reallocation, not correctness.
    row.cells.reserve(lastRowCells_);
    for (int i = 0; attrs[i]; i += 2) {
      std::string_view a = attrs[i];
      const char* v = attrs[i + 1];
      if (a == "ht") {
        // A height beyond what a row can have is the largest one, as spreadsheet programs read it.
        auto h = parseDouble(v);
        if (!h || *h < 0) fail(std::string("row height '") + v + "' is not valid");
        // The cap is applied quietly but recorded, so the caller learns that the loaded height
        // differs from the file.
        repaired_ |= *h > kMaxRowHeight;
        row.height = std::min(*h, kMaxRowHeight);
        row.hasHeight = true;
      } else if (a == "customHeight")
        row.customHeight = parseBool(v, false);
      else if (a == "hidden")
        row.hidden = parseBool(v, false);
      else if (a == "outlineLevel")
        row.outlineLevel = uint8_t(std::clamp<long long>(parseInt(v).value_or(0), 0, 7));
      else if (a == "collapsed")
        row.collapsed = parseBool(v, false);
      else if (a == "s")
        row.style = styleIndex(parseInt(v).value_or(0));
      else if (a == "customFormat")
        row.customFormat = parseBool(v, false);
      else if (a == "thickTop")
        row.thickTop = parseBool(v, false);
      else if (a == "thickBot")
        row.thickBot = parseBool(v, false);
      else if (a == "ph")
        row.phonetic = parseBool(v, false);
    }
  }

  void startCell(const char** attrs) {
    // Tested before the decrement, so the counter cannot pass zero. The budget is held by
    // reference, and what this sheet uses is gone for whoever shares it.
    if (budget_.cellsLeft == 0) fail("more cells than the limit allows");
    --budget_.cellsLeft;
    // The expected position, used when the cell has no reference. In row 4, a cell without one
    // that follows C4 becomes D4.
    int r = rowNumber_, c = colNumber_ + 1;
    // The state of the previous cell is cleared here, since the members are reused from cell to
    // cell. A missing type attribute means a number.
    type_ = 'n';
    style_ = 0;
    hasValue_ = false;
    hasFormula_ = false;
    value_.clear();
    cellExtra_.clear();
    for (int i = 0; attrs[i]; i += 2) {
      const char* a = attrs[i];
      const char* v = attrs[i + 1];
      if (a[0] == 'r' && !a[1]) {
        if (!parseRef(v, r, c))
          fail(std::string("cell reference '") + v + "' is not valid or beyond the sheet");
      } else if (a[0] == 't' && !a[1]) {
        std::string_view t = v;
        // The types become single letters, switched on in readValue and cachedValue. Note the
        // case: 's' is an index into the shared strings, 'S' is text written in the cell itself.
        // Unknown types are read as numbers.
        type_ = t == "s"           ? 's'
                : t == "str"       ? 'S'
                : t == "inlineStr" ? 'i'
                : t == "b"         ? 'b'
                : t == "e"         ? 'e'
                : t == "d"         ? 'd'
                                   : 'n';
      } else if (a[0] == 's' && !a[1]) {
        long long s;
        // Text that is not an index fails, but an index beyond the style table becomes 0 through
        // styleIndex. When the attribute is empty the parse is skipped and s stays unset, so the
        // next line must test *v again.
        if (*v && !parseUInt(v, 0xFFFFFFF, s)) fail(std::string("style index '") + v + "' is not valid");
        style_ = *v ? styleIndex(s) : 0;  // s="" is the default style
        repaired_ |= !*v;
      } else if (std::strcmp(a, "cm") == 0 || std::strcmp(a, "vm") == 0 || std::strcmp(a, "ph") == 0) {
        appendAttr(cellExtra_, a, v);  // cell and value metadata, phonetic display
      }
    }
    // A reference may move the column but not the row: r="B7" inside row 6 is an error.
    if (r != rowNumber_)
      fail("cell " + formatCellRef({r, c}) + " lies outside its row " + std::to_string(rowNumber_));
    cellRow_ = r;
    cellCol_ = c;
    colNumber_ = c;
  }

  // Resets the formula state, which outlives a single cell. An index of -1 stands for no shared
  // index given; attributes not interpreted here go to fExtra_ and are stored with the formula.
  void startFormula(const char** attrs) {
    hasFormula_ = true;
    collectFormula_ = true;
    formula_.clear();
    fType_ = 'n';
    fRef_.reset();
    fShared_ = -1;
    fExtra_.clear();
    for (int i = 0; attrs[i]; i += 2) {
      std::string_view a = attrs[i];
      const char* v = attrs[i + 1];
      if (a == "t") {
        std::string_view t = v;
        // Plain formulas and unknown types both give 'n', which endCell stores as written.
        fType_ = t == "shared" ? 's' : t == "array" ? 'a' : t == "dataTable" ? 'd' : 'n';
      } else if (a == "ref") {
        fRef_ = parseRangeRef(v);
        if (!fRef_) fail(std::string("formula range '") + v + "' is not valid");
      } else if (a == "si") {
        long long si;
        if (!parseUInt(v, 0x7FFFFFFF, si)) fail(std::string("shared formula index '") + v + "' is not valid");
        fShared_ = int(si);
      } else {
        appendAttr(fExtra_, a, v);
      }
    }
  }

  // Inside <is>: plain <t>, rich runs <r> with their <rPr> and <t>, phonetic parts kept as XML.
  void startInlinePiece(std::string_view n, const char** attrs) {
    // Children of <is> are at depth 6 and children of a run at depth 7. Text of all pieces is
    // gathered in value_, and offsets mark where the parts begin.
    if (depth_ == 6) {
      if (n == "t") {
        collectValue_ = true;
      } else if (n == "r") {
        inRun_ = true;
        // Fixed at the first run, when value_ holds just the plain text. For "Hi " followed by a
        // run "you", plainEnd_ and runStart_ are both 3 and value_ ends as "Hi you".
        if (inlineRich_.runs.empty()) plainEnd_ = value_.size();
        inlineRich_.runs.emplace_back();
        runStart_ = value_.size();
      } else {
        raw_.begin(&inlineRich_.phoneticXml, n.data(), attrs);  // rPh, phoneticPr
      }
    } else if (depth_ == 7 && inRun_) {
      if (n == "t")
        collectValue_ = true;
      else
        raw_.begin(&inlineRich_.runs.back().propertiesXml, n.data(), attrs);
    }
  }

  // The depth here is that of the parent: 2 when a row ends, 3 for a cell, 4 for its value,
  // formula or inline string, and 5 or more within an inline string.
  void endData(std::string_view n) {
    if (depth_ == 2) {
      // The row table may be shorter than the current number, so the bound is checked before the
      // lookup.
      if (rowNumber_ > 0 && rowNumber_ <= ws_.lastRow()) lastRowCells_ = ws_.row(rowNumber_)->cells.size();
      return;
    }
    if (depth_ == 4 && ((n.size() == 1 && (n[0] == 'v' || n[0] == 'f')) || n == "is")) {
      collectValue_ = collectFormula_ = false;
      inInline_ = false;
      return;
    }
    if (depth_ >= 5) {
      if (n == "t") collectValue_ = false;
      if (n == "r" && inRun_ && depth_ == 5) {
        inRun_ = false;
        // Decoding waits until the run is complete, because an escape sequence may be split over
        // several text callbacks. The run's text is whatever was added to value_ since runStart_.
        inlineRich_.runs.back().text = decodeEscapes(std::string_view(value_).substr(runStart_));
      }
      return;
    }
    if (depth_ == 3 && n.size() == 1 && n[0] == 'c') endCell();
  }

  void onValueText(const char* s, int len) {
    if (collectValue_)
      value_.append(s, size_t(len));
    else if (collectFormula_)
      formula_.append(s, size_t(len));
  }

  void endCell() {
    // The cell is added even without a value, so that the style of an empty cell survives. All
    // parts of the cell have been read by now, which makes the order of its value and formula
    // irrelevant.
    Cell& c = ws_.appendCellForLoad(cellRow_, cellCol_);
    c.style = style_;
    if (hasFormula_) {
      Formula f;
      bool isFormula = true;
      if (fType_ == 's') {
        if (fShared_ < 0) fail("a shared formula without an index in " + formatCellRef({cellRow_, cellCol_}));
        auto it = shared_.find(fShared_);
        // A shared formula with both a range and a text is a master. It replaces an earlier master
        // with the same index, and members that follow are derived from it.
        if (fRef_ && !formula_.empty()) {
          shared_[fShared_] = {cellRow_, cellCol_, formula_};
          f.text = formula_;
        } else if (it != shared_.end()) {
          try {
            // The master text is moved by the distance between the two cells. With the master in
            // B2, a member in B5 asks for 3 rows and 0 columns.
            f.text = formula::Offset(it->second.text, cellRow_ - it->second.row, cellCol_ - it->second.col);
          } catch (const formula::FormulaError&) {
            isFormula = false;  // a master formula we cannot read: the member keeps its value
          }
        } else {
          isFormula = false;  // a member of an unknown shared formula: keep the value
        }
      } else {
        f.text = formula_;
        // Array and data table formulas need a range; without one in the file the cell alone is
        // taken.
        if (fType_ == 'a' || fType_ == 'd') {
          f.kind = fType_ == 'a' ? Formula::Kind::Array : Formula::Kind::DataTable;
          f.arrayRef = fRef_.value_or(RangeRef::cell(cellRow_, cellCol_));
        }
      }
      f.extraAttributes = fExtra_;
      f.cellAttributes = cellExtra_;
      if (isFormula) {
        if (hasValue_) f.cached = cachedValue();
        c.type = CellType::Formula;
        c.formula = ws_.addFormulaForLoad(std::move(f));
        // Returns before the value code: a formula cell has its result in f.cached and its
        // metadata attributes in f.cellAttributes, not in the separate list below.
        return;
      }
    }
    if (!hasValue_) return;  // a styled empty cell
    readValue(c);
    // Metadata goes into a side list, not into the cell, and cells whose value turned out empty
    // are left out.
    if (!cellExtra_.empty() && c.type != CellType::Empty)
      ws_.editCellMetadataForLoad().push_back({cellRow_, cellCol_, c.type, cellExtra_});
  }

  // The value of a cell without a formula.
  void readValue(Cell& c) {
    // Returning without setting a type leaves the cell empty with its style. An unusable index,
    // date or number fails the load, while an unknown error text becomes the NA error.
    switch (type_) {
      case 's': {
        if (value_.empty()) {  // <v/>: an empty cell
          repaired_ = true;
          return;
        }
        auto id = parseInt(value_);
        // The index is checked against the pool as it is now, which is why the shared strings have
        // to be read before any sheet.
        if (!id || *id < 0 || uint64_t(*id) >= pool_.size())
          fail("cell " + formatCellRef({cellRow_, cellCol_}) + " refers to shared string " + value_ +
               ", which does not exist");
        c.type = CellType::Text;
        c.text = StringId(*id);
        break;
      }
      case 'i':
        c.type = CellType::Text;
        c.text = inlineText();
        break;
      case 'S':
        c.type = CellType::Text;
        c.text = pool_.intern(decodeEscapes(value_));
        break;
      case 'b':
        c.type = CellType::Boolean;
        c.small = parseBool(value_, false) ? 1 : 0;
        break;
      case 'e':
        c.type = CellType::Error;
        c.small = uint8_t(parseErrorText(value_).value_or(ErrorValue::NA));
        break;
      case 'd': {
        auto d = isoDateToSerial(value_);
        if (!d)
          fail("cell " + formatCellRef({cellRow_, cellCol_}) + " holds the date '" + value_ +
               "', which is not valid");
        // Dates have no cell type of their own: the cell becomes a number, and 2024-01-31 is held
        // as 45322.
        c.type = CellType::Number;
        c.number = *d;
        break;
      }
      default: {
        if (value_.empty()) return;
        auto d = parseDouble(value_);
        if (!d)
          fail("cell " + formatCellRef({cellRow_, cellCol_}) + " holds '" + value_.substr(0, 40) +
               "', which is not a number");
        c.type = CellType::Number;
        c.number = *d;
      }
    }
  }

  // An inline string: plain, or rich (its runs kept in a rich entry of the pool).
  StringId inlineText() {
    // Without runs or phonetic markup the text is an ordinary string and goes through intern, like
    // text of type 'S'.
    if (inlineRich_.runs.empty() && inlineRich_.phoneticXml.empty())
      return pool_.intern(decodeEscapes(value_));
    // Phonetic markup alone still needs a rich entry, and as there are no runs to hold the text it
    // is passed separately.
    if (inlineRich_.runs.empty()) return pool_.addRich(std::move(inlineRich_), decodeEscapes(value_));
    if (plainEnd_ > 0)  // plain text before the runs: a run without properties of its own
      inlineRich_.runs.insert(inlineRich_.runs.begin(), {decodeEscapes(value_.substr(0, plainEnd_)), {}});
    return pool_.addRich(std::move(inlineRich_));
  }

  // Parallel to readValue but lenient: a cached result that cannot be read does not fail the load,
  // because the formula itself is still there. A bad number leaves the type of the result unset.
  CachedValue cachedValue() {
    CachedValue v;
    switch (type_) {
      case 'S':
      case 's':
      case 'i':
        v.type = CachedValue::Type::Text;
        v.text = decodeEscapes(value_);
        // A shared index is replaced by the text it names. If it is out of range, the characters
        // of the value itself remain as the text.
        if (type_ == 's')
          if (auto id = parseInt(value_); id && *id >= 0 && uint64_t(*id) < pool_.size())
            v.text = pool_.text(StringId(*id));
        break;
      case 'b':
        v.type = CachedValue::Type::Boolean;
        v.boolean = parseBool(value_, false);
        break;
      case 'e':
        v.type = CachedValue::Type::Error;
        v.error = parseErrorText(value_).value_or(ErrorValue::NA);
        break;
      default:
        if (auto d = parseDouble(value_)) {
          v.type = CachedValue::Type::Number;
          v.number = *d;
        }
    }
    return v;
  }

  // ----- other sections
  void readFormat(const char** attrs) {
    SheetFormat& f = ws_.editFormat();
    // Records that the element was there at all, which the other fields cannot show when it has no
    // attributes. Attributes that are absent leave their fields as they were.
    f.present = true;
    if (const char* p = findAttr(attrs, "defaultRowHeight")) f.defaultRowHeight = parseDouble(p).value_or(15);
    if (const char* p = findAttr(attrs, "defaultColWidth")) f.defaultColWidth = parseDouble(p);
    if (const char* p = findAttr(attrs, "baseColWidth")) f.baseColWidth = int(parseInt(p).value_or(8));
    if (const char* p = findAttr(attrs, "customHeight")) f.customHeight = parseBool(p, false);
    if (const char* p = findAttr(attrs, "zeroHeight")) f.zeroHeight = parseBool(p, false);
    if (const char* p = findAttr(attrs, "thickTop")) f.thickTop = parseBool(p, false);
    if (const char* p = findAttr(attrs, "thickBottom")) f.thickBottom = parseBool(p, false);
  }

  void readProtection(const char** attrs) {
    SheetProtection& p = ws_.editProtection();
    // Pairs an attribute name with the field it sets, so a new flag needs just one more row in the
    // table.
    struct Flag {
      const char* name;
      bool SheetProtection::*member;
    };
    static const Flag flags[] = {{"sheet", &SheetProtection::sheet},
                                 {"objects", &SheetProtection::objects},
                                 {"scenarios", &SheetProtection::scenarios},
                                 {"formatCells", &SheetProtection::formatCells},
                                 {"formatColumns", &SheetProtection::formatColumns},
                                 {"formatRows", &SheetProtection::formatRows},
                                 {"insertColumns", &SheetProtection::insertColumns},
                                 {"insertRows", &SheetProtection::insertRows},
                                 {"insertHyperlinks", &SheetProtection::insertHyperlinks},
                                 {"deleteColumns", &SheetProtection::deleteColumns},
                                 {"deleteRows", &SheetProtection::deleteRows},
                                 {"selectLockedCells", &SheetProtection::selectLockedCells},
                                 {"sort", &SheetProtection::sort},
                                 {"autoFilter", &SheetProtection::autoFilter},
                                 {"pivotTables", &SheetProtection::pivotTables},
                                 {"selectUnlockedCells", &SheetProtection::selectUnlockedCells}};
    for (const auto& f : flags)
      if (const char* v = findAttr(attrs, f.name)) p.*f.member = parseBool(v, p.*f.member);
    // The password and hash fields are copied as text, the spin count included; nothing is
    // computed or checked here.
    if (const char* v = findAttr(attrs, "password")) p.password = v;
    if (const char* v = findAttr(attrs, "algorithmName")) p.algorithmName = v;
    if (const char* v = findAttr(attrs, "hashValue")) p.hashValue = v;
    if (const char* v = findAttr(attrs, "saltValue")) p.saltValue = v;
    if (const char* v = findAttr(attrs, "spinCount")) p.spinCount = v;
  }

  void readMargins(const char** attrs) {
    PageMargins& m = ws_.editMargins();
    m.present = true;
    // A margin that is missing or not a number keeps the value it had.
    auto get = [&](const char* name, double& out) {
      if (const char* v = findAttr(attrs, name)) out = parseDouble(v).value_or(out);
    };
    get("left", m.left);
    get("right", m.right);
    get("top", m.top);
    get("bottom", m.bottom);
    get("header", m.header);
    get("footer", m.footer);
  }

  void readHeaderFooterAttrs(const char** attrs) {
    HeaderFooter& hf = ws_.editHeaderFooter();
    if (const char* v = findAttr(attrs, "differentOddEven")) hf.differentOddEven = parseBool(v, false);
    if (const char* v = findAttr(attrs, "differentFirst")) hf.differentFirst = parseBool(v, false);
    if (const char* v = findAttr(attrs, "scaleWithDoc")) hf.scaleWithDoc = parseBool(v, true);
    if (const char* v = findAttr(attrs, "alignWithMargins")) hf.alignWithMargins = parseBool(v, true);
  }

  void readColumn(const char** attrs) {
    ColumnInfo c;
    long long v;
    const char* p = findAttr(attrs, "min");
    // Start and end are required and must satisfy 1 <= min <= max <= kMaxColumns. finish() counts
    // on this when it trims overlaps; ranges may arrive in any order.
    if (!p || !parseUInt(p, kMaxColumns, v) || v < 1) fail("a column range has no valid start");
    c.min = int(v);
    p = findAttr(attrs, "max");
    if (!p || !parseUInt(p, kMaxColumns, v) || v < c.min) fail("a column range has no valid end");
    c.max = int(v);
    if ((p = findAttr(attrs, "width"))) {
      auto w = parseDouble(p);
      if (!w || *w < 0) fail(std::string("column width '") + p + "' is not valid");
      // Recorded before the cap, as for row heights, so that the change is reported.
      repaired_ |= *w > kMaxColumnWidth;
      c.width = std::min(*w, kMaxColumnWidth);  // wider is the widest, as spreadsheet programs read it
      c.hasWidth = true;
    }
    if ((p = findAttr(attrs, "style"))) c.style = styleIndex(parseInt(p).value_or(0));
    if ((p = findAttr(attrs, "customWidth"))) c.customWidth = parseBool(p, false);
    if ((p = findAttr(attrs, "hidden"))) c.hidden = parseBool(p, false);
    if ((p = findAttr(attrs, "bestFit"))) c.bestFit = parseBool(p, false);
    if ((p = findAttr(attrs, "collapsed"))) c.collapsed = parseBool(p, false);
    if ((p = findAttr(attrs, "phonetic"))) c.phonetic = parseBool(p, false);
    if ((p = findAttr(attrs, "outlineLevel")))
      c.outlineLevel = uint8_t(std::clamp<long long>(parseInt(p).value_or(0), 0, 7));
    ws_.editColumns().push_back(c);
  }

  void readHyperlink(const char** attrs) {
    Hyperlink h;
    const char* ref = findAttr(attrs, "ref");
    auto r = ref ? parseRangeRef(ref) : std::nullopt;
    if (!r) fail(std::string("hyperlink range '") + (ref ? ref : "") + "' is not valid");
    h.ref = *r;
    // The link holds just an id; the target stands in the relationships of the sheet. An id that
    // is not found leaves the target unset and keeps the link with its location and texts.
    if (const char* id = findRelId(attrs)) {
      auto it = rels_.find(id);
      if (it != rels_.end()) h.target = it->second->target;
    }
    if (const char* v = findAttr(attrs, "location")) h.location = v;
    if (const char* v = findAttr(attrs, "display")) h.display = v;
    if (const char* v = findAttr(attrs, "tooltip")) h.tooltip = v;
    ws_.editHyperlinks().push_back(std::move(h));
  }

  // Row and column breaks share this code, and section_ tells which kind is being read. A missing
  // or unreadable position fails the load, whereas a bad extent falls back to 0.
  void readBreak(const char** attrs) {
    long long id;
    const char* p = findAttr(attrs, "id");
    if (!p || !parseUInt(p, kMaxRows, id)) fail("a page break has no valid position");
    const char* man = findAttr(attrs, "man");
    bool manual = man ? parseBool(man, false) : false;
    const bool rows = section_ == Tag::RowBreaks;
    // The extent across the break: columns for a row break, rows for a column break.
    const long long last = rows ? kMaxColumns - 1 : kMaxRows - 1;
    long long min = 0, max = 0;
    if ((p = findAttr(attrs, "min")) && !parseUInt(p, last, min)) min = 0;
    if ((p = findAttr(attrs, "max")) && !parseUInt(p, last, max)) max = 0;
    if (rows) {
      // The position is stored one higher: id 10 goes to row 11, and the bound keeps id + 1 within
      // the sheet. Row breaks that are not manual are dropped, while column breaks are kept with
      // their flag. Rows wait in rowBreaks_ for finish().
      if (manual && id >= 1 && id < kMaxRows) rowBreaks_.push_back({int(id) + 1, int(min), int(max)});
    } else if (id >= 1 && id < kMaxColumns) {
      ws_.editColumnBreaks().push_back({int(id) + 1, manual, int(min), int(max)});
    }
  }

  Worksheet& ws_;
  StringPool& pool_;
  LoadBudget& budget_;
  const size_t xfCount_;
  // Relationship by id, for hyperlinks. The pointers refer to entries owned by the sheet.
  std::unordered_map<std::string, const Relationship*> rels_;
  // Shares the namespace scope of the base reader. While it is active it receives the callbacks
  // before any other state is looked at.
  RawCapture raw_{scope_};
  int depth_ = 0;
  // Position of the last known child of the root, or -1 before the first; see startSection.
  int lastOrder_ = -1;
  Tag section_ = Tag::Other;  // the child of <worksheet> being read
  bool collecting_ = false;
  bool inData_ = false;
  bool repaired_ = false;
  std::string text_;
  std::string tabColor_;
  struct RowBreak {
    int row, min, max;
  };
  std::vector<RowBreak> rowBreaks_;

  // sheetData state
  int rowNumber_ = 0, colNumber_ = 0, cellRow_ = 0, cellCol_ = 0;
  // Number of cells in the row that ended last, used to reserve space for the next one.
  size_t lastRowCells_ = 0;
  char type_ = 'n';
  uint32_t style_ = 0;
  bool hasValue_ = false, hasFormula_ = false;
  bool collectValue_ = false, collectFormula_ = false, inInline_ = false, inRun_ = false;
  std::string value_, formula_, fExtra_, cellExtra_;
  RichText inlineRich_;
  size_t runStart_ = 0, plainEnd_ = 0;  // in value_: the current run's text, the plain text
  char fType_ = 'n';
  std::optional<RangeRef> fRef_;
  int fShared_ = -1;
  // A master formula with its own position, which is needed to work out how far a member is from
  // it.
  struct Shared {
    int row, col;
    std::string text;
  };
  std::unordered_map<int, Shared> shared_;
};

}  // namespace

bool readSheet(ZipReader& zip, const ZipEntry& entry, Worksheet& sheet, LoadBudget& budget) {
  SheetReader reader(zip, entry.name, sheet, budget);
  reader.parse(entry, PieceSplit{2, "sheetData", "row"});
  // Must follow parse, since row breaks and column ranges are complete only then.
  reader.finish();
  return reader.repaired();
}

// ---------------------------------------------------------------- shared strings

namespace {

// Fills the pool with one entry for each <si>, in file order. An item is gathered in plain_ and
// rich_, and onEnd decides at </si> whether it is stored as plain or rich text.
class StringsReader : public XmlReader {
 public:
  StringsReader(ZipReader& zip, const std::string& part, StringPool& pool, const Limits& limits)
      : XmlReader(zip, part), pool_(pool), limits_(limits) {}

 protected:
  void onStart(const char* name, const char** attrs) override {
    ++depth_;
    if (raw_.active()) {
      raw_.start(name, attrs);
      return;
    }
    std::string_view n = localName(name);
    if (depth_ == 1) {
      if (n != "sst") fail("the root element is <" + std::string(name) + ">, not <sst>");
      return;
    }
    if (depth_ == 2 && n == "si") {
      // These members are reused from item to item, so leftovers would leak into the next string.
      plain_.clear();
      rich_.runs.clear();
      rich_.phoneticXml.clear();
      return;
    }
    if (depth_ == 3) {
      if (n == "t")
        collect_ = true;
      else if (n == "r")
        rich_.runs.emplace_back();
      else
        raw_.begin(&rich_.phoneticXml, name, attrs);  // rPh, phoneticPr
      return;
    }
    // Children of a run: its text is collected, and its properties are captured into the run added
    // last. The pointer holds because no run can be added before the capture ends.
    if (depth_ == 4 && !rich_.runs.empty()) {
      if (n == "t")
        collect_ = true;
      else
        raw_.begin(&rich_.runs.back().propertiesXml, name, attrs);  // rPr
    }
  }

  void onEnd(const char* name) override {
    --depth_;
    if (raw_.active()) {
      raw_.end(name);
      return;
    }
    std::string_view n = localName(name);
    if (n == "t" && collect_) {
      collect_ = false;
      // The text is decoded once the element is complete, so escapes split over several callbacks
      // come out whole.
      std::string t = decodeEscapes(current_);
      current_.clear();
      // The depth is already lowered, so 3 means the text was inside a run and 2 that it stood
      // directly in the item. Text in an item without runs goes to plain_.
      if (depth_ == 3 && !rich_.runs.empty())
        rich_.runs.back().text += t;
      else if (rich_.runs.empty())
        plain_ += t;
      else  // plain text after runs: a run without properties of its own
        rich_.runs.push_back({t, {}});
      return;
    }
    if (depth_ == 1 && n == "si") {
      // Tested before the append, so the pool never grows past maxStrings through this reader.
      if (pool_.size() >= limits_.maxStrings) fail("more shared strings than the limit allows");
      if (rich_.runs.empty() && rich_.phoneticXml.empty()) {
        // Uses append and not intern: cells refer to strings by position, so a repeated text needs
        // its own entry or the later indexes would shift.
        pool_.append(plain_);
        return;
      }
      // Plain text before the runs is a run without properties of its own, so it is written back.
      if (!plain_.empty() && !rich_.runs.empty()) rich_.runs.insert(rich_.runs.begin(), {plain_, {}});
      // The joined text is stored beside the runs. Runs "Hi " and "you" give "Hi you"; an item
      // with phonetic markup alone uses its plain text.
      std::string all = rich_.runs.empty() ? plain_ : std::string();
      for (const auto& r : rich_.runs) all += r.text;
      // The rich text is copied because rich_ is used again for the next item.
      pool_.append(all, std::make_unique<RichText>(rich_));
    }
  }

  void onText(const char* s, int len) override {
    if (raw_.active())
      raw_.text(s, len);
    else if (collect_)
      current_.append(s, size_t(len));
  }

 private:
  StringPool& pool_;
  const Limits& limits_;
  RawCapture raw_{scope_};
  int depth_ = 0;
  bool collect_ = false;
  std::string current_, plain_;
  RichText rich_;
};

}  // namespace

// Run this before readSheet for any sheet of the workbook, since the cells are checked against the
// size of the pool.
void readSharedStrings(ZipReader& zip, const ZipEntry& entry, StringPool& pool, const Limits& limits) {
  StringsReader reader(zip, entry.name, pool, limits);
  reader.parse(entry, PieceSplit{1, "sst", "si"});
}

}  // namespace spreadsheet::xlsx::detail
