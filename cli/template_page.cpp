// Drawing the template page: the grid as an HTML table of fixed layout, then the legend, the
// reading's summary and any error below it.
#include "cli/template_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "spreadsheet/model/reference.h"
#include "spreadsheet/model/style.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/worksheet.h"

namespace tarpan::cli {

namespace {

using spreadsheet::Worksheet;

// Limits of the drawn grid, applied by DrawnArea; rows and columns past them are left out of the
// page.
constexpr int kMaxDrawnRows = 2000;
constexpr int kMaxDrawnColumns = 200;
// Both colour tables below have this many entries and are indexed by level modulo this number, so
// level 8 looks like level 0 again.
constexpr int kLevelColours = 8;
// Per level: the band's tint on its cells and its label's colour.
constexpr const char* kBandTint[kLevelColours] = {"#dcebff", "#ddf5e3", "#fff1cc", "#fbe0ee",
                                                  "#e4e2ff", "#ddf3f4", "#f3e6d8", "#ededed"};
constexpr const char* kBandLabel[kLevelColours] = {"#3b82f6", "#22a05a", "#d99a00", "#d63384",
                                                   "#6f61f0", "#1aa3ad", "#a86b32", "#777777"};
constexpr const char* kMarkColour = "#c8c8c8";
constexpr const char* kKeysColour = "#9ad0f5";
constexpr const char* kFlagsColour = "#f5b99a";
constexpr const char* kPageBreakColour = "#0050c8";

// Used for the cells and for the legend, so the two agree. The last return serves a value that is
// none of the enumerators.
const char* KindColour(MarkKind kind) {
  switch (kind) {
    case MarkKind::Field:
      return "#ffe066";
    case MarkKind::Key:
      return "#ff9f43";
    case MarkKind::Total:
      return "#7bd389";
    case MarkKind::TotalOfTotals:
      return "#2e9e5b";
    case MarkKind::Counter:
      return "#b892ff";
    case MarkKind::GlobalCounter:
      return "#ff7eb6";
  }
  return "#ffe066";
}

// The Office theme's colours, for fills and fonts given by theme index.
constexpr uint32_t kThemeColours[] = {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
                                      0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
// The default indexed palette: 0-7 and 8-15 the eight basic colours, 16-63 the rest of the
// 56 colours (indices 64 and 65 are the system's foreground and background: no colour).
constexpr uint32_t kIndexedColours[] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 0-7
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8-15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16-23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  // 24-31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32-39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  // 40-47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  // 48-55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,  // 56-63
};

// A negative tint moves each channel toward black, a positive one toward white, by that share of
// the distance: 0x40 with 0.5 becomes 0xA0, with -0.5 it becomes 0x20. The clamp keeps a tint
// outside -1 to 1 from spilling into the neighbouring channel.
uint32_t Tinted(uint32_t rgb, double tint) {
  auto channel = [&](int shift) {
    double c = (rgb >> shift) & 0xFF;
    c = tint < 0 ? c * (1 + tint) : c + (255 - c) * tint;
    return static_cast<uint32_t>(std::clamp(std::lround(c), 0L, 255L)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// "#rrggbb", or empty for a colour that is not given or automatic.
std::string Css(const spreadsheet::Color& c) {
  uint32_t rgb = 0;
  using Kind = spreadsheet::Color::Kind;
  if (c.kind == Kind::Rgb) {
    // Drops the top byte, so an ARGB value such as FF112233 leaves 112233.
    rgb = c.value & 0xFFFFFF;
  } else if (c.kind == Kind::Theme && c.value < std::size(kThemeColours)) {
    rgb = kThemeColours[c.value];
  } else if (c.kind == Kind::Indexed && c.value < std::size(kIndexedColours)) {
    rgb = kIndexedColours[c.value];
  } else {
    return "";
  }
  // Room for "#", six digits and the closing zero. The format pads with zeros, so blue is
  // "#0000ff" and not "#ff".
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", Tinted(rgb, c.tint));
  return text;
}

// Matches parts of the style name, and "dash" before "dot": "mediumDashDot" is drawn 2px dashed. A
// name that matches nothing, such as "thin", is 1px solid, and a side without a colour is black.
std::string BorderCss(const spreadsheet::BorderSide& side) {
  if (side.style.empty() || side.style == "none") return "";
  std::string width = side.style.find("thick") != std::string::npos    ? "3px"
                      : side.style.find("medium") != std::string::npos ? "2px"
                                                                       : "1px";
  std::string line = side.style == "double"                                                ? "double"
                     : side.style.find("dash") != std::string::npos                        ? "dashed"
                     : side.style.find("dot") != std::string::npos || side.style == "hair" ? "dotted"
                                                                                           : "solid";
  std::string colour = Css(side.color);
  return width + " " + (side.style == "double" ? "double" : line) + " " + (colour.empty() ? "#000" : colour);
}

std::string NumberText(double v) {
  char text[32];
  // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 shows as 0.3.
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

std::string CellText(const Worksheet& sheet, int row, int column) {
  spreadsheet::CellValue v = sheet.value(row, column);
  switch (v.type) {
    case spreadsheet::CellType::Empty:
      return "";
    case spreadsheet::CellType::Number:
      return NumberText(v.number);
    case spreadsheet::CellType::Text:
      return v.text;
    case spreadsheet::CellType::Boolean:
      return v.boolean ? "TRUE" : "FALSE";
    case spreadsheet::CellType::Error:
      return std::string(spreadsheet::errorText(v.error));
    case spreadsheet::CellType::Formula:
      // A formula is shown as its source, not its result, since the page shows the template
      // itself.
      return "=" + v.text;
  }
  return "";
}

// The style of a cell as the sheet gives it: font, fill and borders.
std::string TemplateStyle(const Worksheet& sheet, int row, int column, bool* filled) {
  const spreadsheet::StyleSheet& styles = sheet.workbook().styles();
  const spreadsheet::Xf& xf = styles.cellXf(sheet.style(row, column));
  const spreadsheet::Font& font = styles.font(xf.fontId);
  std::string css;
  if (font.bold) css += "font-weight:bold;";
  if (font.italic) css += "font-style:italic;";
  if (!font.underline.empty()) css += "text-decoration:underline;";
  // Points to pixels at 96 per inch, rounded to a tenth: 11 points give 14.7px.
  if (font.size > 0) css += "font-size:" + NumberText(std::round(font.size * 4 / 3 * 10) / 10) + "px;";
  if (std::string colour = Css(font.color); !colour.empty()) css += "color:" + colour + ";";
  *filled = false;
  // A cell whose fill or border index lies outside the style sheet's lists is drawn without one.
  if (xf.fillId < styles.fills.size()) {
    const spreadsheet::Fill& fill = styles.fills[xf.fillId];
    // For a solid pattern the foreground colour is the one that covers the cell. `filled` reports
    // this so that ReadingOf leaves out the band's tint; other patterns are not drawn and do not
    // count as filled.
    if (std::string colour = Css(fill.fgColor); fill.patternType == "solid" && !colour.empty()) {
      css += "background:" + colour + ";";
      *filled = true;
    }
  }
  if (xf.borderId < styles.borders.size()) {
    const spreadsheet::Border& b = styles.borders[xf.borderId];
    const std::pair<const char*, const spreadsheet::BorderSide*> sides[] = {
        {"left", &b.left}, {"right", &b.right}, {"top", &b.top}, {"bottom", &b.bottom}};
    for (const auto& [name, side] : sides)
      if (std::string border = BorderCss(*side); !border.empty())
        css += "border-" + std::string(name) + ":" + border + ";";
  }
  std::string horizontal(xf.alignment.get("horizontal").value_or(""));
  // Other settings add nothing, which leaves the cell at HTML's own left alignment.
  if (horizontal == "center" || horizontal == "right" || horizontal == "left")
    css += "text-align:" + horizontal + ";";
  return css;
}

// What the page knows of one drawn cell.
struct DrawnCell {
  // The texts here are raw; AppendRow escapes them when it writes the cell.
  std::string text;
  std::string title;
  // Declarations that each end in a semicolon, so that more can be appended; of two for the same
  // property the later one wins.
  std::string style;
  // Empty for a cell the engine did not mark.
  std::string kindClass;
};

// The engine's reading of a cell: its kind, colour and hover text.
void ReadingOf(const TemplateReading& r, int row, int column, const std::string& text, DrawnCell& cell,
               bool filled) {
  std::string address = spreadsheet::formatCellRef({row, column});
  auto band = r.BandOf(row);
  std::string bandText =
      band ? "level " + std::to_string(band->first) + (band->second ? ", up band" : ", down band")
           : "outside the bands";
  // A mark is tested first and ends the function, so a marked cell in the level column is drawn as
  // a mark and not as a level entry.
  if (const MarkedCell* m = r.CellAt(row, column)) {
    // Appended after the sheet's own style, so the mark's colour wins over a fill of the template.
    cell.style += std::string("background:") + KindColour(m->kind) + ";";
    if (m->kind == MarkKind::TotalOfTotals) cell.style += "color:#fff;";
    cell.kindClass = "mark-" + std::string(KindName(m->kind));
    // A blank would split the name into several HTML classes.
    std::replace(cell.kindClass.begin(), cell.kindClass.end(), ' ', '-');
    cell.title = address + ": " + KindName(m->kind) + (m->name.empty() ? "" : " '" + m->name + "'") +
                 (m->direction.empty() ? "" : ", groups in " + m->direction + " order") + " (level " +
                 std::to_string(m->level) + ")";
    return;
  }
  // Two cells below the last row have a meaning of their own in the level column: with a last row
  // of 10, row 11 holds the keys and row 12 the flags. Both are tested before the general case of
  // a level mark, which would otherwise take them.
  int last = r.LastRow();
  if (column == r.levelColumn && row == last + 1 && !text.empty()) {
    cell.style += std::string("background:") + kKeysColour + ";";
    cell.title = address + ": keys of chained reports: " + text;
  } else if (column == r.levelColumn && row == last + 2 && !text.empty()) {
    cell.style += std::string("background:") + kFlagsColour + ";";
    cell.title = address + ": the template's flags number: " + text;
  } else if (column == r.levelColumn && !text.empty()) {
    cell.style += std::string("background:") + kMarkColour + ";";
    cell.title = address + ": level column mark '" + text + "'";
  } else {
    // The tint is a background too and would hide the template's own fill, so it goes only to
    // cells without one.
    if (band && !filled)
      cell.style += std::string("background:") + kBandTint[band->first % kLevelColours] + ";";
    cell.title = address + " (" + bandText + ")" + (text.empty() ? "" : ": text '" + text + "'");
  }
}

// Counted from cell A1; the defaults let an empty sheet still show one cell.
struct Area {
  int rows = 1;
  int columns = 1;
};

// The area grows to hold the used range, the two rows below the reading's last row (keys and
// flags), the level column and the failing cells. The limits come last, so they win over all of
// these.
Area DrawnArea(const Worksheet& sheet, const TemplateReading* r,
               const std::optional<spreadsheet::RangeRef>& error) {
  Area a;
  if (auto used = sheet.usedRange()) a = {used->last.row, used->last.col};
  if (r) a = {std::max(a.rows, r->LastRow() + 2), std::max(a.columns, r->levelColumn)};
  if (error) a = {std::max(a.rows, error->last.row), std::max(a.columns, error->last.col)};
  return {std::min(a.rows, kMaxDrawnRows), std::min(a.columns, kMaxDrawnColumns)};
}

// Without a reading the label has no level part but still shows the outline level and the
// collapsed mark. `properties` is null for a row the sheet keeps no record of, hence the repeated
// tests.
std::string BandLabel(const TemplateReading* r, const Worksheet& sheet, int row) {
  std::string label, style;
  if (r) {
    if (auto band = r->BandOf(row)) {
      label = "L" + std::to_string(band->first) + (band->second ? " up" : " down");
      style = std::string("background:") + kBandLabel[band->first % kLevelColours] + ";color:#fff;";
    }
  }
  const spreadsheet::Row* properties = sheet.row(row);
  std::string title = "row " + std::to_string(row);
  if (properties && properties->outlineLevel) {
    label += " \u00b7" + std::to_string(properties->outlineLevel);
    title += ", outline level " + std::to_string(properties->outlineLevel);
  }
  if (properties && (properties->hidden || properties->collapsed)) {
    label += " \u25b8";
    title += properties->hidden ? ", hidden (collapsed)" : ", collapsed summary";
  }
  if (properties && properties->pageBreak) title += ", manual page break above";
  return "<td class=\"band\" style=\"" + style + "\" title=\"" + EscapeHtml(title) + "\">" +
         EscapeHtml(label) + "</td>";
}

// Fixed layout, clipped overflow and no wrapping keep long texts from widening the columns. The
// error frame is an outline drawn inwards, which takes no room and so shifts no cell; pre-wrap
// keeps the line breaks of an error text.
const char* kStyleSheet =
    "body{margin:0;font-family:Carlito,Calibri,'Liberation Sans',Arial,sans-serif;font-size:14.7px;"
    "background:#fff;color:#000}"
    "table.grid{border-collapse:collapse;table-layout:fixed}"
    "table.grid td,table.grid th{border:1px solid #d4d4d4;padding:0 2px;overflow:hidden;white-space:nowrap;"
    "vertical-align:bottom;box-sizing:border-box}"
    "table.grid th{background:#f0f0f0;color:#555;font-weight:normal;font-size:12px;text-align:center}"
    "table.grid td.band{font-size:11px;text-align:center}"
    "td.error{outline:3px solid #e00000;outline-offset:-3px}"
    ".below{padding:12px 16px;font-size:14px}"
    ".swatch{display:inline-block;width:14px;height:14px;border:1px solid #888;vertical-align:middle;"
    "margin:0 4px 0 12px}"
    ".failure{border:3px solid #e00000;padding:8px 12px;margin:8px 0;white-space:pre-wrap}";

void AppendColumns(std::string& out, const Worksheet& sheet, const Area& a) {
  // The sum must match the col elements, as the fixed layout spreads any difference over the
  // columns. It starts with the two leading ones: 40px for the row number and the rest of
  // kLabelWidth for the band.
  int total = kLabelWidth;
  std::string cols =
      "<col style=\"width:40px\"><col style=\"width:" + std::to_string(kLabelWidth - 40) + "px\">";
  std::string head = "<tr style=\"height:" + std::to_string(kHeaderHeight) + "px\"><th></th><th>band</th>";
  for (int c = 1; c <= a.columns; ++c) {
    int width = ColumnPixels(sheet, c);
    total += width;
    cols += "<col style=\"width:" + std::to_string(width) + "px\">";
    head += "<th>" + spreadsheet::columnLetters(c) + "</th>";
  }
  // Leaves the table body open; TemplatePage closes it after the last row.
  out += "<table class=\"grid\" style=\"width:" + std::to_string(total) + "px\"><colgroup>" + cols +
         "</colgroup><thead>" + head + "</tr></thead><tbody>\n";
}

void AppendRow(std::string& out, const Worksheet& sheet, const Area& a, int row, const TemplateReading* r,
               const std::optional<spreadsheet::RangeRef>& error, std::vector<int>& coveredUntil) {
  const spreadsheet::Row* properties = sheet.row(row);
  bool pageBreak = properties && properties->pageBreak;
  out += "<tr style=\"height:" + std::to_string(RowPixels(sheet, row)) + "px\"><th>" + std::to_string(row) +
         "</th>" + BandLabel(r, sheet, row);
  for (int c = 1; c <= a.columns; ++c) {
    // coveredUntil[c] is the last row that a merged range already covers in column c, or 0. Such a
    // place must get no td, or the cells after it would move to the right. A merge of B2:C3 sets
    // columns 2 and 3 to 3, so C2, B3 and C3 are skipped.
    if (coveredUntil[c] >= row) continue;
    DrawnCell cell;
    cell.text = CellText(sheet, row, c);
    bool filled = false;
    cell.style = TemplateStyle(sheet, row, c, &filled);
    if (r)
      ReadingOf(*r, row, c, cell.text, cell, filled);
    else
      cell.title = spreadsheet::formatCellRef({row, c}) + (cell.text.empty() ? "" : ": '" + cell.text + "'");
    // Comes after the sheet's borders so that the page break line replaces a top border of the
    // cell.
    if (pageBreak) cell.style += std::string("border-top:3px dashed ") + kPageBreakColour + ";";
    std::string span;
    // Only the top left cell of a merged range writes the span; the others are skipped through
    // coveredUntil.
    if (const spreadsheet::RangeRef* merge = sheet.mergedRangeAt(row, c);
        merge && merge->first.row == row && merge->first.col == c) {
      // The span is cut at the edge of the drawn area: with 200 columns drawn, a merge of columns
      // 199 to 203 spans 2.
      int rows = std::min(merge->last.row, a.rows) - row + 1,
          cols = std::min(merge->last.col, a.columns) - c + 1;
      if (rows > 1) span += " rowspan=\"" + std::to_string(rows) + "\"";
      if (cols > 1) span += " colspan=\"" + std::to_string(cols) + "\"";
      // Set for merges within one row as well, since the remaining columns of this same row must
      // be skipped too.
      for (int k = c; k < c + cols; ++k) coveredUntil[k] = row + rows - 1;
    }
    bool failing = error && error->contains(row, c);
    // A failing cell keeps its kind's class and gets "error" as a second one, so the red frame
    // appears on top of the mark's colour.
    std::string classes = cell.kindClass + (failing ? (cell.kindClass.empty() ? "error" : " error") : "");
    out += "<td" + span + (classes.empty() ? "" : " class=\"" + classes + "\"") + " style=\"" +
           EscapeHtml(cell.style) + "\" title=\"" + EscapeHtml(cell.title) + "\">" + EscapeHtml(cell.text) +
           "</td>";
  }
  out += "</tr>\n";
}

// The label is escaped but the colour goes in as it is, so pass one of the constants above.
std::string Swatch(const char* colour, const std::string& label) {
  return "<span class=\"swatch\" style=\"background:" + std::string(colour) + "\"></span>" +
         EscapeHtml(label);
}

void AppendLegend(std::string& out, const TemplateReading* r) {
  out += "<div class=\"below\"><p><b>Legend</b>";
  for (MarkKind k : {MarkKind::Field, MarkKind::Key, MarkKind::Total, MarkKind::TotalOfTotals,
                     MarkKind::Counter, MarkKind::GlobalCounter})
    out += Swatch(KindColour(k), KindName(k));
  out += Swatch(kMarkColour, "level mark") + Swatch(kKeysColour, "chained-report keys") +
         Swatch(kFlagsColour, "flags number") + "</p><p>";
  int levels = r ? static_cast<int>(r->levels.size()) : 0;
  // At least level 0 is listed, even without a reading, and the colours repeat just as they do in
  // the grid.
  for (int n = 0; n < std::max(levels, 1); ++n)
    out += Swatch(kBandLabel[n % kLevelColours], "level " + std::to_string(n) + " band");
  out += "<span class=\"swatch\" style=\"border-top:3px dashed " + std::string(kPageBreakColour) +
         "\"></span>manual page break &#x25b8; collapsed &#xb7;N outline level</p>";
  if (r) {
    // Column letters start at column 1, so a smaller level column is raised to it.
    out += "<p>Level column " + EscapeHtml(spreadsheet::columnLetters(std::max(r->levelColumn, 1))) +
           "; chained-report keys: " + EscapeHtml(r->nextReportKeys) + "; flags: " + EscapeHtml(r->flags) +
           "</p>";
  }
  out += "</div>\n";
}

// The UTF-8 character at text[at] appended to `out`, or U+FFFD for one HTML does not allow in
// text (C1 controls, noncharacters) or bytes that are no UTF-8; returns the bytes it took.
size_t AppendUtf8Character(std::string_view text, size_t at, std::string& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(at);
  // The length follows from the lead byte. Continuation bytes and 0xC0 and 0xC1, which could only
  // begin overlong forms, give 0; the next line does the same for 0xF5 and above, which this one
  // counts as 3.
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (lead >= 0xF5) length = 0;
  uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  // The length is checked before the loop reads on, so a character cut off at the end of the text
  // is not read past it.
  bool valid = length > 0 && at + length <= text.size();
  for (size_t k = 1; valid && k < length; ++k) {
    valid = (byte(at + k) & 0xC0) == 0x80;
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and codes past U+10FFFF: E0 80 AF decodes to 0x2F, below
  // the 0x800 that three bytes must reach.
  valid = valid && code >= kShortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  bool allowed = valid && !(code >= 0x80 && code <= 0x9F) && !(code >= 0xFDD0 && code <= 0xFDEF) &&
                 (code & 0xFFFE) != 0xFFFE;
  if (!allowed) {
    out += "\xEF\xBF\xBD";
    // A valid but disallowed character is replaced whole, by one U+FFFD. Of malformed bytes just
    // one is taken, so a good character right after it survives: E2 followed by "A" gives U+FFFD
    // and "A".
    return valid ? length : 1;
  }
  out.append(text.substr(at, length));
  return length;
}

}  // namespace

int ColumnPixels(const Worksheet& sheet, int column) {
  const spreadsheet::ColumnInfo* info = sheet.column(column);
  // A hidden column stays as a narrow strip, so its marks can still be seen and hovered over.
  if (info && info->hidden) return 8;
  // Seven pixels per character and five for padding: a width of 10 gives 75 pixels.
  return std::max(8, static_cast<int>(std::lround(sheet.columnWidth(column) * 7 + 5)));
}

int RowPixels(const Worksheet& sheet, int row) {
  const spreadsheet::Row* r = sheet.row(row);
  // The row's own height counts only when it is set and positive; otherwise the sheet's default
  // applies. 15 points give 20 pixels. A hidden row keeps its height here and is marked by
  // BandLabel instead.
  double points = r && r->hasHeight && r->height > 0 ? r->height : sheet.format().defaultRowHeight;
  return std::max(6, static_cast<int>(std::lround(points * 4 / 3)));
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\r':  // a line end, CR LF or CR alone, is one line feed
        if (i + 1 == text.size() || text[i + 1] != '\n') out += '\n';
        break;
      default:
        // Carriage returns were handled above; of the other control characters just tab and line
        // feed may stand in HTML text.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else if (c >= 0x80) {
          // One less than the bytes taken, because the loop adds one itself. At least one byte is
          // taken, so the index does not move back.
          i += AppendUtf8Character(text, i, out) - 1;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string TemplatePage(const Worksheet& sheet, const TemplateReading* reading, const CheckError* error) {
  // Stays empty without an error or when the error names no cells; no cell is framed then, but the
  // error's text still appears below the grid.
  std::optional<spreadsheet::RangeRef> failing;
  if (error && !error->cells.empty()) failing = spreadsheet::parseRangeRef(error->cells);
  Area area = DrawnArea(sheet, reading, failing);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Template " +
                    EscapeHtml(sheet.name()) + "</title><style>" + kStyleSheet + "</style></head><body>\n";
  AppendColumns(out, sheet, area);
  // One entry more than there are columns, as they count from 1. The vector is shared by all rows
  // and relies on their being drawn from top to bottom.
  std::vector<int> coveredUntil(area.columns + 1, 0);
  for (int row = 1; row <= area.rows; ++row) AppendRow(out, sheet, area, row, reading, failing, coveredUntil);
  out += "</tbody></table>\n";
  if (error) {
    out += "<div class=\"below\"><div class=\"failure\"><b>Error " + std::to_string(error->number) +
           "</b>: " + EscapeHtml(error->text) + "</div></div>\n";
  }
  AppendLegend(out, reading);
  // DrawnArea cuts the area to the limits, so a cut shows as a size equal to one of them.
  out += "<div class=\"below\">Sheet '" + EscapeHtml(sheet.name()) + "'" +
         (area.rows == kMaxDrawnRows || area.columns == kMaxDrawnColumns ? " (the first rows and columns)"
                                                                         : "") +
         "</div>\n</body></html>\n";
  return out;
}

}  // namespace tarpan::cli
