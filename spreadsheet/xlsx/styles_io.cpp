// The styles part: read with pugixml, written as compact XML.
#include <pugixml.hpp>

#include <cstdio>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/text.h"
#include "spreadsheet/xlsx/xml_dom.h"

namespace spreadsheet::xlsx::detail {

namespace {

// Turns the styles part of a workbook into a StyleSheet and a StyleSheet back into XML. readStyles
// parses the part and hands each table entry to a read helper; writeStyles walks the same tables
// through the matching write helpers, which append to one shared output string. Fonts, fills,
// borders and cell formats refer to each other by position, so entries are appended in document
// order and written in that order. Gradients, differential formats, table styles, colors and
// extension lists are not modelled but carried as raw XML. Absent values are kept apart from
// explicit ones where the model has room for it, so that they can be left out again.
uint32_t uintAttr(const pugi::xml_node& n, const char* name, uint32_t fallback = 0) {
  auto a = n.attribute(name);
  if (!a) return fallback;
  auto v = parseInt(a.value());
  // Accepts 0 to 268435455 (seven F digits), so the cast cannot lose bits. Text that is no
  // integer, a negative number or a larger one gives the fallback: "-1" reads as 0 by default.
  return v && *v >= 0 && *v <= 0xFFFFFFF ? uint32_t(*v) : fallback;
}

// Three states: -1 when the attribute is missing, 0 for false, 1 for true. writeTri skips the
// negative state, so an explicit "0" survives a read and write while a missing attribute stays
// missing. A present value that parseBool does not recognise counts as 0.
int8_t triAttr(const pugi::xml_node& n, const char* name) {
  auto a = n.attribute(name);
  if (!a) return -1;
  return parseBool(a.value(), false) ? 1 : 0;
}

// The attributes are tried in the order auto, indexed, rgb, theme, and each one found overwrites
// kind and value. An element with both rgb and theme therefore ends up as a theme color. Tint is
// independent of the kind and is kept beside it.
Color readColor(const pugi::xml_node& n) {
  Color c;
  if (!n) return c;
  if (auto a = n.attribute("auto"); a && parseBool(a.value(), false)) c.kind = Color::Kind::Auto;
  if (auto a = n.attribute("indexed")) {
    c.kind = Color::Kind::Indexed;
    c.value = uint32_t(parseInt(a.value()).value_or(0));
  }
  if (auto a = n.attribute("rgb")) {
    c.kind = Color::Kind::Rgb;
    std::string v = a.value();
    // Six digits carry no alpha, so an opaque one is put in front: "336699" becomes "FF336699",
    // the eight-digit form that writeColor produces.
    if (v.size() == 6) v = "FF" + v;
    c.value = uint32_t(std::strtoul(v.c_str(), nullptr, 16));
  }
  if (auto a = n.attribute("theme")) {
    c.kind = Color::Kind::Theme;
    c.value = uint32_t(parseInt(a.value()).value_or(0));
  }
  if (auto a = n.attribute("tint")) c.tint = parseDouble(a.value()).value_or(0);
  if (c.kind == Color::Kind::None) c.kind = Color::Kind::Auto;  // <color/>: automatic
  return c;
}

// Writes nothing for a color that is not present, so callers need no check of their own. The tag
// is a parameter because fonts and border sides use "color" while pattern fills use "fgColor" and
// "bgColor".
void writeColor(std::string& out, const char* tag, const Color& c) {
  if (!c.present()) return;
  out += '<';
  out += tag;
  switch (c.kind) {
    case Color::Kind::Auto:
      out += " auto=\"1\"";
      break;
    case Color::Kind::Indexed:
      appendAttr(out, "indexed", std::to_string(c.value));
      break;
    case Color::Kind::Rgb: {
      char buf[16];
      // Padding to eight digits keeps a zero alpha visible. 0x00336699 is written as "00336699";
      // as "336699" it would come back from readColor with alpha FF.
      std::snprintf(buf, sizeof buf, "%08X", c.value);
      appendAttr(out, "rgb", buf);
      break;
    }
    case Color::Kind::Theme:
      appendAttr(out, "theme", std::to_string(c.value));
      break;
    case Color::Kind::None:
      break;
  }
  if (c.tint != 0) appendAttr(out, "tint", formatNumber(c.tint));
  out += "/>";
}

// The element's mere presence means true: <b/> gives true and <b val="0"/> gives false. An
// unrecognised val also counts as true.
bool boolElement(const pugi::xml_node& n) {
  auto v = n.attribute("val");
  return !v || parseBool(v.value(), true);
}

// Dispatches on the local name of each child, so the order of the children does not matter and a
// repeated one overwrites the earlier value. Children with other names are dropped. Both "name"
// and "rFont", the spelling used in rich text runs, fill the same field, and writeFont always
// writes "name".
Font readFont(const pugi::xml_node& n) {
  Font f;
  for (auto c : n.children()) {
    std::string_view k = localName(c);
    if (k == "b")
      f.bold = boolElement(c);
    else if (k == "i")
      f.italic = boolElement(c);
    else if (k == "strike")
      f.strike = boolElement(c);
    else if (k == "condense")
      f.condense = boolElement(c);
    else if (k == "extend")
      f.extend = boolElement(c);
    else if (k == "outline")
      f.outline = boolElement(c);
    else if (k == "shadow")
      f.shadow = boolElement(c);
    else if (k == "u")
      f.underline = c.attribute("val") ? c.attribute("val").value() : "single";
    else if (k == "vertAlign")
      f.vertAlign = c.attribute("val").value();
    else if (k == "sz")
      f.size = parseDouble(c.attribute("val").value()).value_or(0);
    else if (k == "color")
      f.color = readColor(c);
    else if (k == "name" || k == "rFont")
      f.name = c.attribute("val").value();
    else if (k == "family")
      f.family = int(parseInt(c.attribute("val").value()).value_or(-1));
    else if (k == "charset")
      f.charset = int(parseInt(c.attribute("val").value()).value_or(-1));
    else if (k == "scheme")
      f.scheme = c.attribute("val").value();
  }
  return f;
}

// Writes the children in one fixed order, whatever order they were read in. A false flag is
// written as no element at all, so <b val="0"/> in the input disappears on output.
void writeFont(std::string& out, const Font& f) {
  out += "<font>";
  if (f.bold) out += "<b/>";
  if (f.italic) out += "<i/>";
  if (f.strike) out += "<strike/>";
  if (f.condense) out += "<condense/>";
  if (f.extend) out += "<extend/>";
  if (f.outline) out += "<outline/>";
  if (f.shadow) out += "<shadow/>";
  if (!f.underline.empty()) {
    // readFont stores "single" for a <u> without val, so that value goes back to the short form;
    // other kinds, such as "double", need the attribute.
    if (f.underline == "single")
      out += "<u/>";
    else {
      out += "<u";
      appendAttr(out, "val", f.underline);
      out += "/>";
    }
  }
  if (!f.vertAlign.empty()) {
    out += "<vertAlign";
    appendAttr(out, "val", f.vertAlign);
    out += "/>";
  }
  // readFont turns a size it cannot parse into 0, so 0 stands for no size and the element is left
  // out.
  if (f.size > 0) {
    out += "<sz";
    appendAttr(out, "val", formatNumber(f.size));
    out += "/>";
  }
  writeColor(out, "color", f.color);
  if (!f.name.empty()) {
    out += "<name";
    appendAttr(out, "val", f.name);
    out += "/>";
  }
  // Zero is a real value here and is written; a negative number marks a family that is unset or
  // could not be parsed. The charset below follows the same rule.
  if (f.family >= 0) {
    out += "<family";
    appendAttr(out, "val", std::to_string(f.family));
    out += "/>";
  }
  if (f.charset >= 0) {
    out += "<charset";
    appendAttr(out, "val", std::to_string(f.charset));
    out += "/>";
  }
  if (!f.scheme.empty()) {
    out += "<scheme";
    appendAttr(out, "val", f.scheme);
    out += "/>";
  }
  out += "</font>";
}

// A patternFill is looked for first and a gradientFill only without one. The gradient is kept as
// its raw XML, and a fill with neither child becomes the pattern "none".
Fill readFill(const pugi::xml_node& n) {
  Fill f;
  if (auto p = childNamed(n, "patternFill")) {
    f.patternType = p.attribute("patternType") ? p.attribute("patternType").value() : "none";
    if (auto c = childNamed(p, "fgColor")) f.fgColor = readColor(c);
    if (auto c = childNamed(p, "bgColor")) f.bgColor = readColor(c);
  } else if (auto g = childNamed(n, "gradientFill")) {
    f.gradientXml = nodeXml(g);
  } else {
    f.patternType = "none";
  }
  return f;
}

void writeFill(std::string& out, const Fill& f) {
  out += "<fill>";
  // A stored gradient takes precedence: when gradientXml is not empty, the pattern type and both
  // colors are ignored.
  if (!f.gradientXml.empty()) {
    out += f.gradientXml;
  } else {
    out += "<patternFill";
    appendAttr(out, "patternType", f.patternType.empty() ? "none" : f.patternType);
    // The element needs an open and a close tag only if at least one color will be written inside
    // it; otherwise it closes itself.
    if (f.fgColor.present() || f.bgColor.present()) {
      out += '>';
      writeColor(out, "fgColor", f.fgColor);
      writeColor(out, "bgColor", f.bgColor);
      out += "</patternFill>";
    } else {
      out += "/>";
    }
  }
  out += "</fill>";
}

// A null node or a side without attributes gives a side with an empty style, which writeSide turns
// into a bare element such as <left/>.
BorderSide readSide(const pugi::xml_node& n) {
  BorderSide s;
  if (!n) return s;
  s.style = n.attribute("style").value();
  if (auto c = childNamed(n, "color")) s.color = readColor(c);
  return s;
}

// The element is written even when the side has neither style nor color. Callers that want it
// absent have to skip the call, as writeBorder does for vertical and horizontal.
void writeSide(std::string& out, const char* tag, const BorderSide& s) {
  out += '<';
  out += tag;
  if (!s.style.empty()) appendAttr(out, "style", s.style);
  if (s.color.present()) {
    out += '>';
    writeColor(out, "color", s.color);
    out += "</";
    out += tag;
    out += '>';
  } else {
    out += "/>";
  }
}

// "start" and "end" are stored as left and right, and writeBorder always uses the latter names.
Border readBorder(const pugi::xml_node& n) {
  Border b;
  // For a missing attribute pugixml returns an empty string, which parseBool does not recognise,
  // so the fallback false applies.
  b.diagonalUp = parseBool(n.attribute("diagonalUp").value(), false);
  b.diagonalDown = parseBool(n.attribute("diagonalDown").value(), false);
  b.outline = parseBool(n.attribute("outline").value(), false);
  for (auto c : n.children()) {
    std::string_view k = localName(c);
    if (k == "left" || k == "start")
      b.left = readSide(c);
    else if (k == "right" || k == "end")
      b.right = readSide(c);
    else if (k == "top")
      b.top = readSide(c);
    else if (k == "bottom")
      b.bottom = readSide(c);
    else if (k == "diagonal")
      b.diagonal = readSide(c);
    else if (k == "vertical") {
      // The flag records that the element was there at all. An empty <vertical/> yields the same
      // BorderSide as a missing one, so the side alone could not tell writeBorder whether to write
      // it.
      b.vertical = readSide(c);
      b.hasVertical = true;
    } else if (k == "horizontal") {
      b.horizontal = readSide(c);
      b.hasHorizontal = true;
    }
  }
  return b;
}

void writeBorder(std::string& out, const Border& b) {
  out += "<border";
  if (b.diagonalUp) out += " diagonalUp=\"1\"";
  if (b.diagonalDown) out += " diagonalDown=\"1\"";
  if (b.outline) out += " outline=\"1\"";
  out += '>';
  writeSide(out, "left", b.left);
  writeSide(out, "right", b.right);
  writeSide(out, "top", b.top);
  writeSide(out, "bottom", b.bottom);
  writeSide(out, "diagonal", b.diagonal);
  if (b.hasVertical) writeSide(out, "vertical", b.vertical);
  if (b.hasHorizontal) writeSide(out, "horizontal", b.horizontal);
  out += "</border>";
}

// Serves both format tables. With cellXf true, a missing xfId is read as 0 and will be written
// out; with it false, xfId is never set, so writeXf leaves the attribute out for cellStyleXfs
// entries.
Xf readXf(const pugi::xml_node& n, bool cellXf) {
  Xf x;
  x.numFmtId = uintAttr(n, "numFmtId");
  x.fontId = uintAttr(n, "fontId");
  x.fillId = uintAttr(n, "fillId");
  x.borderId = uintAttr(n, "borderId");
  if (cellXf) x.xfId = uintAttr(n, "xfId");
  x.applyNumberFormat = triAttr(n, "applyNumberFormat");
  x.applyFont = triAttr(n, "applyFont");
  x.applyFill = triAttr(n, "applyFill");
  x.applyBorder = triAttr(n, "applyBorder");
  x.applyAlignment = triAttr(n, "applyAlignment");
  x.applyProtection = triAttr(n, "applyProtection");
  x.quotePrefix = triAttr(n, "quotePrefix");
  x.pivotButton = triAttr(n, "pivotButton");
  // The has flags keep an empty <alignment/> distinct from none. The attributes are held as a list
  // rather than as typed fields, so ones this code does not know are carried along too.
  if (auto a = childNamed(n, "alignment")) {
    x.hasAlignment = true;
    x.alignment = attributesOf(a);
  }
  if (auto p = childNamed(n, "protection")) {
    x.hasProtection = true;
    x.protection = attributesOf(p);
  }
  if (auto e = childNamed(n, "extLst")) x.extXml = nodeXml(e);
  return x;
}

void writeTri(std::string& out, const char* name, int8_t v) {
  if (v < 0) return;
  appendAttr(out, name, v ? "1" : "0");
}

void writeXf(std::string& out, const Xf& x) {
  out += "<xf";
  appendAttr(out, "numFmtId", std::to_string(x.numFmtId));
  appendAttr(out, "fontId", std::to_string(x.fontId));
  appendAttr(out, "fillId", std::to_string(x.fillId));
  appendAttr(out, "borderId", std::to_string(x.borderId));
  // xfId is optional, and the test is for presence, not for a nonzero number: an xfId of 0 is
  // written.
  if (x.xfId) appendAttr(out, "xfId", std::to_string(*x.xfId));
  writeTri(out, "quotePrefix", x.quotePrefix);
  writeTri(out, "pivotButton", x.pivotButton);
  writeTri(out, "applyNumberFormat", x.applyNumberFormat);
  writeTri(out, "applyFont", x.applyFont);
  writeTri(out, "applyFill", x.applyFill);
  writeTri(out, "applyBorder", x.applyBorder);
  writeTri(out, "applyAlignment", x.applyAlignment);
  writeTri(out, "applyProtection", x.applyProtection);
  // Without any child the element closes itself here; the early return keeps the closing tag below
  // from being added.
  if (!x.hasAlignment && !x.hasProtection && x.extXml.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  if (x.hasAlignment) {
    out += "<alignment";
    appendAttributes(out, x.alignment);
    out += "/>";
  }
  if (x.hasProtection) {
    out += "<protection";
    appendAttributes(out, x.protection);
    out += "/>";
  }
  // Already serialised XML, so it is appended without escaping; an empty string adds nothing.
  out += x.extXml;
  out += "</xf>";
}

}  // namespace

// Appends to the tables of st without clearing them, so st should come in with empty tables or the
// positions that formats refer to would shift. Sections may come in any order, since ids are
// stored as plain numbers and not resolved here. A section with an unlisted name is dropped.
void readStyles(ZipReader& zip, const std::string& partName, const std::string& xml, StyleSheet& st) {
  pugi::xml_document doc = parsePart(zip, partName, xml);
  auto root = doc.document_element();
  if (localName(root) != "styleSheet")
    zip.fail("part " + partName + ": the root element is not <styleSheet>");
  st.rootAttributes = attributesOf(root);
  for (auto sec : root.children()) {
    std::string_view k = localName(sec);
    if (k == "numFmts") {
      for (auto n : sec.children())
        if (localName(n) == "numFmt")
          st.numFmts.push_back({uintAttr(n, "numFmtId"), n.attribute("formatCode").value()});
    } else if (k == "fonts") {
      for (auto n : sec.children())
        if (localName(n) == "font") st.fonts.push_back(readFont(n));
    } else if (k == "fills") {
      for (auto n : sec.children())
        if (localName(n) == "fill") st.fills.push_back(readFill(n));
    } else if (k == "borders") {
      for (auto n : sec.children())
        if (localName(n) == "border") st.borders.push_back(readBorder(n));
    } else if (k == "cellStyleXfs") {
      for (auto n : sec.children())
        if (localName(n) == "xf") st.cellStyleXfs.push_back(readXf(n, false));
    } else if (k == "cellXfs") {
      for (auto n : sec.children())
        if (localName(n) == "xf") st.cellXfs.push_back(readXf(n, true));
    } else if (k == "cellStyles") {
      for (auto n : sec.children()) {
        if (localName(n) != "cellStyle") continue;
        CellStyle cs;
        cs.name = n.attribute("name").value();
        cs.xfId = uintAttr(n, "xfId");
        // Set only when the attribute exists, because 0 is a valid built-in id and must not be
        // confused with a style that has none. iLevel is treated the same way.
        if (n.attribute("builtinId")) cs.builtinId = uintAttr(n, "builtinId");
        if (n.attribute("iLevel")) cs.iLevel = uintAttr(n, "iLevel");
        cs.hidden = triAttr(n, "hidden");
        cs.customBuiltin = triAttr(n, "customBuiltin");
        st.cellStyles.push_back(cs);
      }
    } else if (k == "dxfs") {
      // One string per entry, so the position in the vector remains the index by which a
      // differential format is referred to.
      for (auto n : sec.children())
        if (localName(n) == "dxf") st.dxfs.push_back(nodeXml(n));
    } else if (k == "tableStyles") {
      st.tableStylesXml = nodeXml(sec);
    } else if (k == "colors") {
      st.colorsXml = nodeXml(sec);
    } else if (k == "extLst") {
      st.extLstXml = nodeXml(sec);
    }
  }
  // A table without the required first entries gets them, so that index 0 always exists.
  if (st.fonts.empty()) st.fonts = StyleSheet::defaults().fonts;
  // Only a table with no entries at all is filled; one that has any keeps its length. For borders
  // and cellStyleXfs below, a default-constructed entry is enough.
  if (st.fills.empty()) st.fills = StyleSheet::defaults().fills;
  if (st.borders.empty()) st.borders.emplace_back();
  if (st.cellStyleXfs.empty()) st.cellStyleXfs.emplace_back();
  if (st.cellXfs.empty()) st.cellXfs = StyleSheet::defaults().cellXfs;
}

// The sections follow the sequence the SpreadsheetML schema prescribes for styleSheet, so a new
// section has to go in at its schema position. Each count comes from the size of the table being
// written, not from the count read, and holds because each helper emits exactly one element per
// entry.
void writeStyles(const StyleSheet& st, std::string& out) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet";
  // rootAttributes sets the main and relationship namespaces itself, drops "conformance" and keeps
  // the rest. Other prefix declarations from the source root thus remain available to the raw
  // fragments written further down.
  appendAttributes(out, rootAttributes(st.rootAttributes));
  out += '>';
  // numFmts and cellStyles are left out when empty, while the other tables are written even with a
  // count of 0.
  if (!st.numFmts.empty()) {
    out += "<numFmts count=\"" + std::to_string(st.numFmts.size()) + "\">";
    for (const auto& n : st.numFmts) {
      out += "<numFmt";
      appendAttr(out, "numFmtId", std::to_string(n.id));
      appendAttr(out, "formatCode", n.code);
      out += "/>";
    }
    out += "</numFmts>";
  }
  out += "<fonts count=\"" + std::to_string(st.fonts.size()) + "\">";
  for (const auto& f : st.fonts) writeFont(out, f);
  out += "</fonts><fills count=\"" + std::to_string(st.fills.size()) + "\">";
  for (const auto& f : st.fills) writeFill(out, f);
  out += "</fills><borders count=\"" + std::to_string(st.borders.size()) + "\">";
  for (const auto& b : st.borders) writeBorder(out, b);
  out += "</borders><cellStyleXfs count=\"" + std::to_string(st.cellStyleXfs.size()) + "\">";
  for (const auto& x : st.cellStyleXfs) writeXf(out, x);
  out += "</cellStyleXfs><cellXfs count=\"" + std::to_string(st.cellXfs.size()) + "\">";
  for (const auto& x : st.cellXfs) writeXf(out, x);
  out += "</cellXfs>";
  if (!st.cellStyles.empty()) {
    out += "<cellStyles count=\"" + std::to_string(st.cellStyles.size()) + "\">";
    for (const auto& cs : st.cellStyles) {
      out += "<cellStyle";
      appendAttr(out, "name", cs.name);
      appendAttr(out, "xfId", std::to_string(cs.xfId));
      if (cs.builtinId) appendAttr(out, "builtinId", std::to_string(*cs.builtinId));
      if (cs.iLevel) appendAttr(out, "iLevel", std::to_string(*cs.iLevel));
      writeTri(out, "hidden", cs.hidden);
      writeTri(out, "customBuiltin", cs.customBuiltin);
      out += "/>";
    }
    out += "</cellStyles>";
  }
  out += "<dxfs count=\"" + std::to_string(st.dxfs.size()) + "\">";
  for (const auto& d : st.dxfs) out += d;
  out += "</dxfs>";
  // These three hold whole elements including their own tags. A section that was not in the source
  // is an empty string and leaves no trace.
  out += st.tableStylesXml;
  out += st.colorsXml;
  out += st.extLstXml;
  out += "</styleSheet>";
}

}  // namespace spreadsheet::xlsx::detail
