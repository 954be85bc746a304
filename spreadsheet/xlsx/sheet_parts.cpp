// The parts that hang off a worksheet, as the sheet copy, the sheet rename and the row insertion
// need them (see spreadsheet/model/attached_parts.h): the closure of a sheet's relationships is
// copied part by part under fresh names, and drawing anchors, comment references, table ranges
// and chart formulas are rewritten in place. Parts that cannot be read as XML are copied
// unchanged and left alone by the rewrites: the package stays as valid as it was.
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <sstream>

#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/insert_rows.h"
#include "spreadsheet/model/attached_parts.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/text.h"
#include "spreadsheet/xlsx/xml_dom.h"

namespace spreadsheet {

using namespace xlsx::detail;

namespace {

constexpr std::string_view kCtChart = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view kCtChartEx = "application/vnd.ms-office.chartex+xml";
constexpr std::string_view kCtTable = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr std::string_view kRelTheme =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
constexpr std::string_view kRelPerson = "http://schemas.microsoft.com/office/2017/10/relationships/person";
// Where the saver puts a sheet that has no part yet; its relationship targets are relative to it.
constexpr std::string_view kNewSheetPart = "xl/worksheets/sheet.xml";

std::string sheetPartOf(const Worksheet& s) {
  return s.origin().partName.empty() ? std::string(kNewSheetPart) : s.origin().partName;
}

// The last segment of a relationship type: "drawing", "image", "comments", "table" ...
std::string_view relKind(std::string_view type) {
  size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// Parts a copy within the workbook shares with its source instead of copying: media, and the
// pivot caches that the workbook part lists (a copied pivot table reads the same cache).
bool isShared(std::string_view type) {
  std::string_view k = relKind(type);
  return k == "image" || k == "hdphoto" || k == "video" || k == "audio" || k == "media" ||
         k == "pivotCacheDefinition";
}

bool isChart(std::string_view contentType) { return contentType == kCtChart || contentType == kCtChartEx; }

// ----- XML in and out

bool parse(pugi::xml_document& doc, const std::string& data) {
  return doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_declaration,
                         pugi::encoding_utf8);
}

std::string serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// An element's name without its prefix. The parts edited here (drawings, comments, VML, tables,
// charts) are parsed as they are stored, in whatever prefixes their writer chose.
std::string_view unprefixedName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node n, std::string_view local) {
  for (auto c : n.children())
    if (unprefixedName(c) == local) return c;
  return {};
}

// Calls f for every element below `n`, in document order; f must not remove nodes.
// Iterative: hostile parts may nest deeply.
template <typename F>
void forEachElementOf(pugi::xml_node n, F&& f) {
  pugi::xml_node cur = n.first_child();
  while (cur) {
    if (cur.type() == pugi::node_element) f(cur);
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != n && !cur.next_sibling()) cur = cur.parent();
    if (!cur || cur == n) break;
    cur = cur.next_sibling();
  }
}

// Calls f for every element below `n` whose local name is `local` (see forEachElementOf).
template <typename F>
void forEachElement(pugi::xml_node n, std::string_view local, F&& f) {
  forEachElementOf(n, [&](pugi::xml_node e) {
    if (unprefixedName(e) == local) f(e);
  });
}

// Rewrites the part with `edit` (which returns false when it changed nothing); the result is
// held in the package. A missing part or one that is not XML is left alone.
template <typename F>
void editXmlPart(Package& pkg, const std::string& part, F&& edit) {
  auto data = pkg.readPart(part);
  if (!data) return;
  pugi::xml_document doc;
  if (!parse(doc, *data) || !edit(doc)) return;
  pkg.holdPart(part, pkg.contentTypeOf(part), serialize(doc));
}

std::vector<Relationship> relationshipsOf(const Package& pkg, std::string_view part) {
  std::vector<Relationship> rels;
  auto data = pkg.readPart(relationshipsPartOf(part));
  pugi::xml_document doc;
  if (!data || !parse(doc, *data)) return rels;
  for (auto n : doc.document_element().children()) {
    if (unprefixedName(n) != "Relationship") continue;
    rels.push_back({n.attribute("Id").value(), n.attribute("Type").value(), n.attribute("Target").value(),
                    std::string_view(n.attribute("TargetMode").value()) == "External"});
  }
  return rels;
}

// The parts whose content type `wanted` accepts (held parts by their own type, the others by
// their override), and those named "*.`extension`" when one is given. One pass over the lists:
// row insertion asks for the charts every time.
template <typename F>
std::vector<std::string> partsOfType(const Package& pkg, F&& wanted, std::string_view extension = {}) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  auto take = [&](std::string_view name, bool match) {
    if (!seen.insert(lowerAscii(name)).second || !match) return;
    out.emplace_back(name);
  };
  for (const auto& h : pkg.heldParts) take(h.name, wanted(h.contentType));
  for (const auto& [part, type] : pkg.contentTypes.overrides)
    take(std::string_view(part).substr(part.starts_with('/') ? 1 : 0), wanted(type));
  if (!extension.empty())
    for (const auto& name : pkg.partNames)
      take(name, lowerAscii(name).ends_with("." + std::string(extension)));
  return out;
}

// Rewrites every chart formula (<c:f>) of the workbook with `rewrite`.
template <typename F>
void editChartFormulas(Workbook& wb, F&& rewrite) {
  Package& pkg = wb.package();
  for (const auto& part : partsOfType(pkg, isChart)) {
    editXmlPart(pkg, part, [&](pugi::xml_document& doc) {
      bool changed = false;
      forEachElement(doc, "f", [&](pugi::xml_node f) {
        std::string text = f.text().get();
        if (rewrite(text)) {
          f.text().set(text.c_str());
          changed = true;
        }
      });
      return changed;
    });
  }
}

// ----- copying

constexpr std::string_view kCtVml = "application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr std::string_view kShapeId = "_x0000_s";

// The blocks of shape numbers a legacy drawing claims: data="1,3" of its <o:idmap>.
std::vector<int> shapeBlocks(const std::string& vml) {
  std::vector<int> blocks;
  size_t at = vml.find("idmap");
  if (at == std::string::npos) return blocks;
  size_t data = vml.find("data=\"", at), close = vml.find('>', at);
  if (data == std::string::npos || data > close) return blocks;
  std::stringstream in(vml.substr(data + 6, vml.find('"', data + 6) - data - 6));
  for (std::string item; std::getline(in, item, ',');)
    if (int n = std::atoi(item.c_str()); n > 0) blocks.push_back(n);
  return blocks;
}

// The first block of shape numbers that no legacy drawing of the package claims.
int freeShapeBlock(const Package& pkg) {
  int next = 1;
  for (const auto& part : partsOfType(
           pkg, [](std::string_view type) { return type == kCtVml; }, "vml"))
    for (int block : shapeBlocks(pkg.readPart(part).value_or(""))) next = std::max(next, block + 1);
  return next;
}

// Sets attribute `attr` of the first element whose name ends in `element` (a text edit).
std::string editAttribute(std::string text, std::string_view element, std::string_view attr,
                          const std::string& value) {
  size_t at = text.find(element);
  if (at == std::string::npos) return text;
  size_t close = text.find('>', at), from = text.find(std::string(attr) + "=\"", at);
  if (from == std::string::npos || from > close) return text;
  from += attr.size() + 2;
  text.replace(from, text.find('"', from) - from, value);
  return text;
}

// "xl/charts/chart3.xml" -> the first free "xl/charts/chartN.xml" of the package.
std::string freshPartName(const Package& pkg, std::string_view like, std::set<std::string>& reserved) {
  size_t slash = like.rfind('/');
  std::string dir(slash == std::string_view::npos ? "" : like.substr(0, slash + 1));
  std::string file(slash == std::string_view::npos ? like : like.substr(slash + 1));
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  std::string stem = file.substr(0, dot == std::string::npos ? file.size() : dot);
  while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
  for (int n = 1;; ++n) {
    std::string name = dir + stem + std::to_string(n) + ext;
    if (!pkg.hasPart(name) && reserved.insert(lowerAscii(name)).second) return name;
  }
}

std::string relationshipsXml(const std::vector<Relationship>& rels) {
  std::string out;
  writeRelationships(rels, out);
  return out;
}

// Removes the revision ids (xr:uid, xr3:uid ..., ignorable attributes) of an element and its
// descendants: a copy must not claim the identity of its source.
void dropRevisionIds(pugi::xml_node n) {
  auto strip = [](pugi::xml_node e) {
    for (pugi::xml_attribute a = e.first_attribute(); a;) {
      pugi::xml_attribute next = a.next_attribute();
      std::string_view name = a.name();
      if (name.size() > 4 && name.ends_with(":uid")) e.remove_attribute(a);
      a = next;
    }
  };
  strip(n);
  forEachElementOf(n, strip);
}

bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Rewrites the structured references to table `from` ("Sales[Amount]", "Sales[#All]") as
// references to `to`, outside string literals and quoted names. True when it changed any.
bool renameTableInFormula(std::string& formula, std::string_view from, std::string_view to) {
  std::string out;
  bool changed = false;
  char quote = 0;
  for (size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    if (quote || c == '"' || c == '\'') {
      quote = quote == c ? 0 : (quote ? quote : c);
      out += c;
      ++i;
      continue;
    }
    const size_t end = i + from.size();
    if (end < formula.size() && formula[end] == '[' && (i == 0 || !isNameCharacter(formula[i - 1])) &&
        foldSheetName(formula.substr(i, from.size())) == foldSheetName(from)) {
      out += to;
      i = end;
      changed = true;
      continue;
    }
    out += c;
    ++i;
  }
  if (changed) formula = std::move(out);
  return changed;
}

// A copied table took a new name: the copy's formulas, validations and conditional formats
// follow it.
void renameTableInSheet(Worksheet& sheet, std::string_view from, std::string_view to) {
  sheet.forEachFormula([&](int, int, Formula& f) { return renameTableInFormula(f.text, from, to); });
  for (auto& dv : sheet.editDataValidations()) {
    if (dv.formula1) renameTableInFormula(*dv.formula1, from, to);
    if (dv.formula2) renameTableInFormula(*dv.formula2, from, to);
  }
  for (auto& cf : sheet.editConditionalFormats())
    for (auto& rule : cf.rules)
      for (auto& f : rule.formulas) renameTableInFormula(f, from, to);
}

class PartsCopier {
 public:
  // Real packages chain at most four or five parts below a sheet (drawing, chart, its drawing,
  // a picture); a longer chain is hostile and is cut there.
  static constexpr int kMaxDepth = 16;

  PartsCopier(const Worksheet& source, Worksheet& copy)
      : src_(source), dst_(copy), from_(source.workbook().package()), to_(copy.workbook().package()) {
    sameBook_ = &source.workbook() == &copy.workbook();
  }

  void run() {
    std::set<std::string> kept;
    std::vector<Relationship> rels;
    const std::string srcBase = sheetPartOf(src_), dstBase = sheetPartOf(dst_);
    for (const auto& r : src_.origin().relationships) {
      // The sheet's hyperlinks are copied as the cells' links. Types compare by their last
      // segment, which the transitional and the strict forms share.
      if (relKind(r.type) == "hyperlink") continue;
      // A pivot table needs its cache listed in the workbook part: into another workbook it
      // is not copied (its cells are).
      if (!sameBook_ && relKind(r.type) == "pivotTable") continue;
      Relationship out = r;
      if (!r.external) {
        std::string part = copyPart(resolvePartName(srcBase, r.target), r.type);
        if (part.empty()) continue;
        out.target = relativeTarget(dstBase, part);
      }
      if (relKind(r.type) == "threadedComment") ensureWorkbookPart(kRelPerson);
      kept.insert(r.id);
      rels.push_back(std::move(out));
    }
    dst_.editOrigin().relationships = std::move(rels);
    ensureWorkbookPart(kRelTheme);
    for (const auto& [from, to] : renamedTables_) renameTableInSheet(dst_, from, to);
    adaptElements(kept);
  }

 private:
  // Copies `part` (and what it refers to) into the target package; the target's name of it, or
  // empty when the source package does not hold it.
  std::string copyPart(const std::string& part, std::string_view relType, int depth = 0) {
    if (sameBook_ && isShared(relType)) return from_.hasPart(part) ? part : std::string();
    if (depth > kMaxDepth) return {};
    if (auto it = copied_.find(lowerAscii(part)); it != copied_.end()) return it->second;
    auto data = from_.readPart(part);
    if (!data) return {};
    std::string name = freshPartName(to_, part, reserved_);
    copied_.emplace(lowerAscii(part), name);
    std::vector<Relationship> rels;
    for (auto& r : relationshipsOf(from_, part)) {
      if (!r.external) {
        std::string target = copyPart(resolvePartName(part, r.target), r.type, depth + 1);
        if (target.empty()) continue;  // a relationship to a missing part is not copied
        r.target = relativeTarget(name, target);
      }
      rels.push_back(std::move(r));
    }
    std::string type = from_.contentTypeOf(part);
    if (type.empty()) type = "application/octet-stream";
    to_.holdPart(name, type, adapt(type, std::move(*data)));
    if (!rels.empty()) to_.holdPart(relationshipsPartOf(name), {}, relationshipsXml(rels));
    return name;
  }

  std::string adapt(const std::string& type, std::string data) {
    if (type == kCtVml) return renumberShapes(std::move(data));
    pugi::xml_document doc;
    if (isChart(type)) {
      if (src_.name() == dst_.name() || !parse(doc, data)) return data;
      bool changed = false;
      forEachElement(doc, "f", [&](pugi::xml_node f) {
        std::string text = f.text().get();
        if (renameSheetInFormula(text, src_.name(), dst_.name())) {
          f.text().set(text.c_str());
          changed = true;
        }
      });
      return changed ? serialize(doc) : data;
    }
    if (type == kCtTable && parse(doc, data)) {
      renameTable(doc.document_element());
      dropRevisionIds(doc.document_element());
      return serialize(doc);
    }
    return data;
  }

  // The shapes of a legacy drawing are numbered in blocks of 1024 named by its <o:idmap>; a
  // copy takes the next block free in the workbook.
  std::string renumberShapes(std::string vml) {
    const std::vector<int> own = shapeBlocks(vml);
    if (own.empty()) return vml;
    const int block = freeShapeBlock(to_);
    for (int old : own) renumbered_[old] = block;
    vml = editAttribute(vml, "idmap", "data", std::to_string(block));
    for (size_t at = vml.find(kShapeId); at != std::string::npos; at = vml.find(kShapeId, at + 1)) {
      size_t digits = at + kShapeId.size(), end = digits;
      while (end < vml.size() && std::isdigit(static_cast<unsigned char>(vml[end]))) ++end;
      if (end == digits) continue;
      const int number = std::atoi(vml.c_str() + digits);
      vml.replace(digits, end - digits, std::to_string(block * 1024 + number % 1024));
    }
    return vml;
  }

  // The copy's elements: those referring to a relationship it could not keep go (with the
  // printer settings' id); form controls and objects name their shapes by number (shapeId),
  // which follow the legacy drawing's new block.
  void adaptElements(const std::set<std::string>& kept) {
    auto has = [&](const std::string& id) { return kept.count(id) > 0; };
    if (auto id = dst_.pageSetup().get("r:id"); id && !has(std::string(*id)))
      dst_.editPageSetup().erase("r:id");
    auto& raw = dst_.editRawElements();
    std::erase_if(raw, [&](const RawElement& el) { return !std::ranges::all_of(el.relationshipIds(), has); });
    if (renumbered_.empty()) return;
    constexpr std::string_view attr = "shapeId=\"";
    for (auto& el : raw)
      for (size_t at = el.xml.find(attr); at != std::string::npos; at = el.xml.find(attr, at + 1)) {
        const size_t digits = at + attr.size(), end = el.xml.find('"', digits);
        if (end == std::string::npos) break;
        const int number = std::atoi(el.xml.c_str() + digits);
        if (auto it = renumbered_.find(number / 1024); it != renumbered_.end())
          el.xml.replace(digits, end - digits, std::to_string(it->second * 1024 + number % 1024));
      }
  }

  // A table of the copy keeps its name and id when the workbook has no other table of them,
  // else it takes the first free id and its name with the first free number ("Sales" ->
  // "Sales2", "Table1" -> "Table2"). Table names are unique together with defined names.
  void renameTable(pugi::xml_node table) {
    if (takenTableNames_.empty()) collectTables();
    uint32_t id = table.attribute("id").as_uint();
    if (!id || takenTableIds_.count(id)) {
      id = 1;
      while (takenTableIds_.count(id)) ++id;
    }
    takenTableIds_.insert(id);
    std::string name = table.attribute("name").value();
    if (name.empty() || !takenTableNames_.insert(foldSheetName(name)).second) {
      std::string stem = name;
      while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
      if (stem.empty()) stem = "Table";
      for (int n = 2;; ++n) {
        name = stem + std::to_string(n);
        if (takenTableNames_.insert(foldSheetName(name)).second) break;
      }
    }
    const char* old = table.attribute("displayName") ? table.attribute("displayName").value()
                                                     : table.attribute("name").value();
    if (old != name) renamedTables_.emplace_back(old, name);
    table.attribute("id").set_value(id);
    table.attribute("name").set_value(name.c_str());
    if (table.attribute("displayName"))
      table.attribute("displayName").set_value(name.c_str());
    else
      table.append_attribute("displayName").set_value(name.c_str());
  }

  void collectTables() {
    takenTableNames_.insert("");  // marks the sets as filled
    for (const auto& part : partsOfType(to_, [](std::string_view type) { return type == kCtTable; })) {
      pugi::xml_document doc;
      auto data = to_.readPart(part);
      if (!data || !parse(doc, *data)) continue;
      auto t = doc.document_element();
      takenTableIds_.insert(t.attribute("id").as_uint());
      takenTableNames_.insert(foldSheetName(t.attribute("name").value()));
      takenTableNames_.insert(foldSheetName(t.attribute("displayName").value()));
    }
    const Workbook& wb = dst_.workbook();
    for (const auto& n : wb.names()) takenTableNames_.insert(foldSheetName(n.name));
    for (size_t i = 0; i < wb.sheetCount(); ++i)
      for (const auto& n : wb.sheet(i).names()) takenTableNames_.insert(foldSheetName(n.name));
  }

  // A workbook part the copy depends on that the target workbook lacks is copied from the
  // source's: the persons of threaded comments, the theme that charts and theme colours use.
  void ensureWorkbookPart(std::string_view type) {
    if (sameBook_) return;
    for (const auto& r : to_.workbookRelationships)
      if (relKind(r.type) == relKind(type)) return;
    for (const auto& r : from_.workbookRelationships) {
      if (relKind(r.type) != relKind(type) || r.external) continue;
      std::string part = copyPart(resolvePartName(from_.workbookPartName, r.target), r.type);
      if (part.empty()) return;
      std::set<std::string> ids;
      for (const auto& w : to_.workbookRelationships) ids.insert(w.id);
      std::string id;
      for (int n = 1; id.empty() || ids.count(id); ++n) id = "rId" + std::to_string(n);
      const std::string base = to_.workbookPartName.empty() ? "xl/workbook.xml" : to_.workbookPartName;
      to_.workbookRelationships.push_back({id, r.type, relativeTarget(base, part), false});
      return;
    }
  }

  const Worksheet& src_;
  Worksheet& dst_;
  const Package& from_;
  Package& to_;
  bool sameBook_;
  std::map<std::string, std::string> copied_;  // lower-case source part -> target part
  std::set<std::string> reserved_;
  std::set<uint32_t> takenTableIds_;
  std::vector<std::pair<std::string, std::string>> renamedTables_;  // old name, new name
  std::map<int, int> renumbered_;  // shape-id block of the source's legacy drawing -> the copy's
  std::set<std::string> takenTableNames_;
};

// ----- inserted rows

struct RowShift {
  int row0;  // the first moved row, counted from 0 as drawings and shapes count
  int count;
  int moved(int r) const { return std::min(r + count, kMaxRows - 1); }
};

bool shiftAnchorRow(pugi::xml_node marker, const RowShift& s) {
  pugi::xml_node row = child(marker, "row");
  if (!row) return false;
  row.text().set(s.moved(row.text().as_int()));
  return true;
}

// Two-cell anchors move and grow with the cells unless they say "oneCell" (move only) or
// "absolute" (stay); one-cell anchors move.
bool shiftDrawing(pugi::xml_document& doc, const RowShift& s) {
  bool changed = false;
  for (auto anchor : doc.document_element().children()) {
    std::string_view kind = unprefixedName(anchor);
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor") continue;
    std::string_view editAs = anchor.attribute("editAs").value();
    if (editAs == "absolute") continue;
    pugi::xml_node from = child(anchor, "from"), to = child(anchor, "to");
    const bool fromMoves = child(from, "row").text().as_int() >= s.row0;
    if (fromMoves) changed |= shiftAnchorRow(from, s);
    if (kind != "twoCellAnchor") continue;
    const int toRow = child(to, "row").text().as_int();
    const bool grows = editAs != "oneCell" &&
                       (toRow > s.row0 || (toRow == s.row0 && child(to, "rowOff").text().as_llong() > 0));
    if (fromMoves || grows) changed |= shiftAnchorRow(to, s);
  }
  return changed;
}

bool shiftComments(pugi::xml_document& doc, int row, int count) {
  bool changed = false;
  forEachElement(doc, "comment", [&](pugi::xml_node c) {
    auto ref = parseCellRef(c.attribute("ref").value());
    if (!ref || ref->row < row) return;
    ref->row = std::min(ref->row + count, kMaxRows);
    c.attribute("ref").set_value(formatCellRef(*ref).c_str());
    changed = true;
  });
  return changed;
}

bool shiftRangeAttribute(pugi::xml_node n, int row, int count) {
  auto range = parseRangeRef(n.attribute("ref").value());
  if (!range) return false;
  auto moved = shiftRangeForRows(*range, row, count);
  if (!moved || *moved == *range) return false;
  n.attribute("ref").set_value(formatRangeRef(*moved).c_str());
  return true;
}

bool shiftTable(pugi::xml_document& doc, int row, int count) {
  pugi::xml_node table = doc.document_element();
  bool changed = shiftRangeAttribute(table, row, count);
  if (auto filter = child(table, "autoFilter")) changed |= shiftRangeAttribute(filter, row, count);
  forEachElement(table, "sortState",
                 [&](pugi::xml_node n) { changed |= shiftRangeAttribute(n, row, count); });
  forEachElement(table, "sortCondition",
                 [&](pugi::xml_node n) { changed |= shiftRangeAttribute(n, row, count); });
  return changed;
}

// ----- VML as text (it is not always well-formed XML)

// Rewrites the text of every element named `local` (any prefix, no attributes) in `text`:
// `rewrite` gets the text and returns the new one. A plain scan: legacy drawings grow large.
template <typename F>
std::string editElementTexts(const std::string& text, std::string_view local, F&& rewrite) {
  std::string out;
  size_t done = 0;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    size_t close = text.find('>', at);
    if (close == std::string::npos) break;
    std::string_view tag(text.data() + at + 1, close - at - 1);
    size_t colon = tag.find(':');
    if ((colon == std::string_view::npos ? tag : tag.substr(colon + 1)) != local) continue;
    size_t end = text.find('<', close);
    if (end == std::string::npos) break;
    out.append(text, done, close + 1 - done);
    out += rewrite(text.substr(close + 1, end - close - 1));
    done = end;
    at = end - 1;
  }
  out.append(text, done, std::string::npos);
  return out;
}

std::vector<long> numberList(const std::string& text) {
  std::vector<long> v;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) v.push_back(std::strtol(item.c_str(), nullptr, 10));
  return v;
}

std::string numberListText(const std::vector<long>& v) {
  std::string text;
  for (size_t i = 0; i < v.size(); ++i) text += (i ? ", " : "") + std::to_string(v[i]);
  return text;
}

// Comment shapes in the legacy drawing: <x:Row> and the top and bottom rows of <x:Anchor>
// ("col, dx, row, dy, col, dx, row, dy").
std::string shiftVml(const std::string& vml, const RowShift& s) {
  std::string out = editElementTexts(vml, "Anchor", [&](const std::string& list) {
    std::vector<long> v = numberList(list);
    if (v.size() != 8) return list;
    const bool topMoves = v[2] >= s.row0;
    if (topMoves) v[2] = s.moved(int(v[2]));
    if (topMoves || v[6] > s.row0 || (v[6] == s.row0 && v[7] > 0)) v[6] = s.moved(int(v[6]));
    return numberListText(v);
  });
  return editElementTexts(out, "Row", [&](const std::string& n) {
    int r = std::atoi(n.c_str());
    return std::to_string(r >= s.row0 ? s.moved(r) : r);
  });
}

// ----- comments of cells

constexpr std::string_view kCtComments =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr std::string_view kRelComments =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr std::string_view kRelVmlDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";

// The comments part of a sheet and the legacy drawing that holds the comments' shapes.
struct CommentParts {
  std::string comments, vml;  // part names; empty when the sheet has none
};

CommentParts commentPartsOf(const Worksheet& sheet) {
  CommentParts parts;
  std::string vmlId;
  for (const auto& el : sheet.rawElements())
    if (el.name == "legacyDrawing" && !el.relationshipIds().empty()) vmlId = el.relationshipIds().front();
  const std::string base = sheetPartOf(sheet);
  for (const auto& r : sheet.origin().relationships) {
    if (r.external) continue;
    if (relKind(r.type) == "comments") parts.comments = resolvePartName(base, r.target);
    if (r.id == vmlId) parts.vml = resolvePartName(base, r.target);
  }
  return parts;
}

// One note shape of a legacy drawing, as text: [begin, end) of the VML, and its cell.
struct NoteShape {
  size_t begin = 0, end = 0;
  int row = 0, col = 0;  // counted from 1
};

// The text of the first element named `local` (any prefix) in `text`, else nullopt.
std::optional<std::string> elementText(std::string_view text, std::string_view local) {
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    size_t close = text.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view tag = text.substr(at + 1, close - at - 1);
    size_t colon = tag.find(':');
    if ((colon == std::string_view::npos ? tag : tag.substr(colon + 1)) != local) continue;
    size_t end = text.find("</", close);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(close + 1, end - close - 1));
  }
  return std::nullopt;
}

// The note shapes (<v:shape> with <x:ClientData ObjectType="Note">) of a legacy drawing. VML
// is not always well-formed XML, so it is read as text.
std::vector<NoteShape> noteShapes(const std::string& vml) {
  std::vector<NoteShape> shapes;
  for (size_t at = vml.find('<'); at != std::string::npos; at = vml.find('<', at + 1)) {
    size_t nameEnd = vml.find_first_of(" \t\r\n/>", at + 1);
    if (nameEnd == std::string::npos) break;
    std::string_view qname(vml.data() + at + 1, nameEnd - at - 1);
    size_t colon = qname.find(':');
    if ((colon == std::string_view::npos ? qname : qname.substr(colon + 1)) != "shape") continue;
    size_t end = vml.find("</" + std::string(qname) + ">", nameEnd);
    if (end == std::string::npos) break;
    end += qname.size() + 3;
    std::string_view body(vml.data() + at, end - at);
    auto row = elementText(body, "Row"), col = elementText(body, "Column");
    const bool note =
        body.find("\"Note\"") != std::string_view::npos || body.find("'Note'") != std::string_view::npos;
    if (note && row && col)
      shapes.push_back({at, end, std::atoi(row->c_str()) + 1, std::atoi(col->c_str()) + 1});
    at = end - 1;
  }
  return shapes;
}

// Removes the note shapes whose cell `drop` says; true when it removed any.
template <typename F>
bool removeNoteShapes(std::string& vml, F&& drop) {
  auto shapes = noteShapes(vml);
  bool removed = false;
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
    if (drop(it->row, it->col)) {
      vml.erase(it->begin, it->end - it->begin);
      removed = true;
    }
  return removed;
}

// The highest shape number of a legacy drawing, at least the start of its block.
int lastShapeNumber(const std::string& vml) {
  const std::vector<int> blocks = shapeBlocks(vml);
  int last = (blocks.empty() ? 1 : blocks.front()) * 1024;
  for (size_t at = vml.find(kShapeId); at != std::string::npos; at = vml.find(kShapeId, at + 1))
    last = std::max(last, std::atoi(vml.c_str() + at + kShapeId.size()));
  return last;
}

// The shape of a note moved by (dRow, dCol) to its new cell, with a new shape id.
std::string movedNoteShape(std::string shape, int dRow, int dCol, int row, int col, int number) {
  for (size_t at = shape.find(kShapeId); at != std::string::npos; at = shape.find(kShapeId, at + 1)) {
    size_t digits = at + kShapeId.size(), end = digits;
    while (end < shape.size() && std::isdigit(static_cast<unsigned char>(shape[end]))) ++end;
    shape.replace(digits, end - digits, std::to_string(number));
  }
  shape = editElementTexts(shape, "Row", [&](const std::string&) { return std::to_string(row - 1); });
  shape = editElementTexts(shape, "Column", [&](const std::string&) { return std::to_string(col - 1); });
  return editElementTexts(shape, "Anchor", [&](const std::string& list) {
    std::vector<long> v = numberList(list);
    if (v.size() != 8) return list;
    v[0] = std::max(0L, v[0] + dCol), v[4] = std::max(0L, v[4] + dCol);
    v[2] = std::clamp(v[2] + dRow, 0L, long(kMaxRows - 1)),
    v[6] = std::clamp(v[6] + dRow, 0L, long(kMaxRows - 1));
    return numberListText(v);
  });
}

// The cells that have a comment in a comments part, read by a plain scan of its ref
// attributes (only <comment> has one): a cheap test before parsing.
std::vector<CellRef> commentCells(const std::string& xml) {
  std::vector<CellRef> cells;
  constexpr std::string_view attr = " ref=\"";
  for (size_t at = xml.find(attr); at != std::string::npos; at = xml.find(attr, at + 1)) {
    size_t from = at + attr.size(), to = xml.find('"', from);
    if (to == std::string::npos) break;
    if (auto ref = parseCellRef(std::string_view(xml).substr(from, to - from))) cells.push_back(*ref);
  }
  return cells;
}

bool anyIn(const std::vector<CellRef>& cells, const RangeRef& range) {
  return std::any_of(cells.begin(), cells.end(), [&](CellRef c) { return range.contains(c.row, c.col); });
}

// Removes the comments of the cells `drop` says from the comments XML; true when any went.
template <typename F>
bool removeCommentNodes(pugi::xml_document& doc, F&& drop) {
  std::vector<pugi::xml_node> gone;
  forEachElement(doc, "comment", [&](pugi::xml_node c) {
    if (auto ref = parseCellRef(c.attribute("ref").value()); ref && drop(ref->row, ref->col))
      gone.push_back(c);
  });
  for (auto c : gone) c.parent().remove_child(c);
  return !gone.empty();
}

// The head of a legacy drawing for notes, for a sheet whose comments came without one.
constexpr std::string_view kEmptyNotesVml =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap "
    "v:ext=\"edit\" data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" "
    "o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path "
    "gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype></xml>";

// Gives a sheet what it lacks of an empty comments part and a legacy drawing (its head, the
// shape types, taken from `vmlLike`), with their relationships and the <legacyDrawing> element.
CommentParts addCommentParts(Worksheet& sheet, CommentParts parts, const std::string& vmlLike) {
  Package& pkg = sheet.workbook().package();
  auto& rels = sheet.editOrigin().relationships;
  std::set<std::string> ids, reserved;
  for (const auto& r : rels) ids.insert(r.id);
  auto newId = [&] {
    std::string id;
    for (int n = 1; id.empty() || ids.count(id); ++n) id = "rId" + std::to_string(n);
    ids.insert(id);
    return id;
  };
  const std::string base = sheetPartOf(sheet);
  if (parts.comments.empty()) {
    parts.comments = freshPartName(pkg, "xl/comments1.xml", reserved);
    pkg.holdPart(parts.comments, std::string(kCtComments),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<comments xmlns=\"" +
                     std::string(kNsMain) + "\"><authors/><commentList/></comments>");
    rels.push_back({newId(), std::string(kRelComments), relativeTarget(base, parts.comments), false});
  }
  if (parts.vml.empty()) {
    parts.vml = freshPartName(pkg, "xl/drawings/vmlDrawing1.vml", reserved);
    std::string vml = vmlLike.find("idmap") != std::string::npos ? vmlLike : std::string(kEmptyNotesVml);
    removeNoteShapes(vml, [](int, int) { return true; });
    vml = editAttribute(vml, "idmap", "data", std::to_string(freeShapeBlock(pkg)));
    pkg.holdPart(parts.vml, std::string(kCtVml), vml);
    const std::string vmlId = newId();
    rels.push_back({vmlId, std::string(kRelVmlDrawing), relativeTarget(base, parts.vml), false});
    auto& raw = sheet.editRawElements();
    std::erase_if(raw, [](const RawElement& el) { return el.name == "legacyDrawing"; });
    raw.push_back({"legacyDrawing",
                   "<legacyDrawing xmlns:r=\"" + std::string(kNsRel) + "\" r:id=\"" + vmlId + "\"/>",
                   childOrder(kSheetChildren, "legacyDrawing")});
  }
  return parts;
}

// The author index of `name` in the <authors> of a comments part, added when missing.
unsigned authorIndex(pugi::xml_node comments, const std::string& name) {
  pugi::xml_node authors = child(comments, "authors");
  if (!authors) authors = comments.prepend_child("authors");
  unsigned i = 0;
  for (auto a : authors.children()) {
    if (a.text().get() == name) return i;
    ++i;
  }
  authors.append_child("author").text().set(name.c_str());
  return i;
}

// Form controls and embedded objects keep their anchors in the sheet part (<anchor
// moveWithCells="1" sizeWithCells="1"><from>...</from><to>...</to></anchor>): they move when
// they move with the cells, and grow when they also size with them.
void shiftObjectAnchors(RawElement& el, const RowShift& s) {
  if (el.xml.find("anchor") == std::string::npos) return;
  pugi::xml_document doc;
  if (!parse(doc, el.xml)) return;
  bool changed = false;
  forEachElement(doc, "anchor", [&](pugi::xml_node anchor) {
    pugi::xml_node from = child(anchor, "from"), to = child(anchor, "to");
    if (!parseBool(anchor.attribute("moveWithCells").value(), false) || !from || !to) return;
    const bool fromMoves = child(from, "row").text().as_int() >= s.row0;
    const int toRow = child(to, "row").text().as_int();
    const bool grows = parseBool(anchor.attribute("sizeWithCells").value(), false) &&
                       (toRow > s.row0 || (toRow == s.row0 && child(to, "rowOff").text().as_llong() > 0));
    if (fromMoves) changed |= shiftAnchorRow(from, s);
    if (fromMoves || grows) changed |= shiftAnchorRow(to, s);
  });
  if (!changed) return;
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  el.xml = out.str();
}

}  // namespace

namespace xlsx::detail {

std::set<std::string> reachableParts(const Package& pkg, const std::vector<std::string>& start) {
  std::set<std::string> seen;
  std::vector<std::string> todo = start;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (!seen.insert(lowerAscii(part)).second) continue;
    for (const auto& r : relationshipsOf(pkg, part))
      if (!r.external) todo.push_back(resolvePartName(part, r.target));
  }
  return seen;
}

}  // namespace xlsx::detail

void copySheetPartsXml(const Worksheet& source, Worksheet& copy) { PartsCopier(source, copy).run(); }

void removeCommentsXml(Worksheet& sheet, const RangeRef& range) {
  const CommentParts parts = commentPartsOf(sheet);
  if (parts.comments.empty()) return;
  Package& pkg = sheet.workbook().package();
  auto xml = pkg.readPart(parts.comments);
  if (!xml || !anyIn(commentCells(*xml), range)) return;
  auto inRange = [&](int row, int col) { return range.contains(row, col); };
  editXmlPart(pkg, parts.comments, [&](pugi::xml_document& doc) { return removeCommentNodes(doc, inRange); });
  if (auto vml = pkg.readPart(parts.vml); vml && removeNoteShapes(*vml, inRange))
    pkg.holdPart(parts.vml, pkg.contentTypeOf(parts.vml), std::move(*vml));
}

void copyComments(const Worksheet& source, const RangeRef& from, Worksheet& dest, CellRef to) {
  const CommentParts src = commentPartsOf(source);
  if (src.comments.empty()) return;
  const Package& srcPkg = source.workbook().package();
  auto srcXml = srcPkg.readPart(src.comments);
  pugi::xml_document srcDoc;
  if (!srcXml || !parse(srcDoc, *srcXml)) return;
  std::vector<pugi::xml_node> picked;
  forEachElement(srcDoc, "comment", [&](pugi::xml_node c) {
    if (auto ref = parseCellRef(c.attribute("ref").value()); ref && from.contains(ref->row, ref->col))
      picked.push_back(c);
  });
  if (picked.empty()) return;
  std::string srcVml = src.vml.empty() ? std::string() : srcPkg.readPart(src.vml).value_or("");
  std::vector<std::string> authors;
  for (auto a : child(srcDoc.document_element(), "authors").children()) authors.push_back(a.text().get());

  CommentParts dst = commentPartsOf(dest);
  if (dst.comments.empty() || dst.vml.empty()) dst = addCommentParts(dest, dst, srcVml);
  Package& pkg = dest.workbook().package();
  auto dstXml = pkg.readPart(dst.comments);
  std::string vml = pkg.readPart(dst.vml).value_or("");
  pugi::xml_document doc;
  if (!dstXml || !parse(doc, *dstXml)) return;
  const int dRow = to.row - from.first.row, dCol = to.col - from.first.col;
  const RangeRef target{to, {to.row + from.rowCount() - 1, to.col + from.colCount() - 1}};
  auto inTarget = [&](int row, int col) { return target.contains(row, col); };
  if (anyIn(commentCells(*dstXml), target)) {
    removeCommentNodes(doc, inTarget);
    removeNoteShapes(vml, inTarget);
  }
  pugi::xml_node root = doc.document_element(), list = child(root, "commentList");
  if (!list) list = root.append_child("commentList");
  const auto srcShapes = noteShapes(srcVml);
  int number = lastShapeNumber(vml);
  std::string shapes;
  for (auto c : picked) {
    auto ref = *parseCellRef(c.attribute("ref").value());
    CellRef at{ref.row + dRow, ref.col + dCol};
    pugi::xml_node copy = list.append_copy(c);
    dropRevisionIds(copy);  // a copy is a note of its own, not the source's threaded comment
    copy.attribute("ref").set_value(formatCellRef(at).c_str());
    unsigned author = c.attribute("authorId").as_uint();
    if (author < authors.size()) copy.attribute("authorId").set_value(authorIndex(root, authors[author]));
    for (const auto& s : srcShapes)
      if (s.row == ref.row && s.col == ref.col)
        shapes +=
            movedNoteShape(srcVml.substr(s.begin, s.end - s.begin), dRow, dCol, at.row, at.col, ++number);
  }
  size_t close = vml.rfind("</");
  if (close != std::string::npos) vml.insert(close, shapes);
  pkg.holdPart(dst.comments, pkg.contentTypeOf(dst.comments), serialize(doc));
  pkg.holdPart(dst.vml, pkg.contentTypeOf(dst.vml), std::move(vml));
}

void renameSheetInChartsXml(Workbook& wb, std::string_view oldName, std::string_view newName) {
  editChartFormulas(wb, [&](std::string& f) { return renameSheetInFormula(f, oldName, newName); });
}

void shiftSheetPartsForInsertedRowsXml(Worksheet& sheet, int row, int count) {
  Package& pkg = sheet.workbook().package();
  const RowShift shift{row - 1, count};
  const std::string base = sheetPartOf(sheet);
  for (auto& el : sheet.editRawElements())
    if (el.name == "controls" || el.name == "oleObjects") shiftObjectAnchors(el, shift);
  for (const auto& r : sheet.origin().relationships) {
    if (r.external) continue;
    const std::string part = resolvePartName(base, r.target);
    std::string_view kind = relKind(r.type);
    if (kind == "drawing") {
      editXmlPart(pkg, part, [&](pugi::xml_document& doc) { return shiftDrawing(doc, shift); });
    } else if (kind == "comments") {
      const RangeRef below{{row, 1}, {kMaxRows, kMaxColumns}};
      if (anyIn(commentCells(pkg.readPart(part).value_or("")), below))
        editXmlPart(pkg, part, [&](pugi::xml_document& doc) { return shiftComments(doc, row, count); });
    } else if (kind == "table") {
      editXmlPart(pkg, part, [&](pugi::xml_document& doc) { return shiftTable(doc, row, count); });
    } else if (kind == "vmlDrawing") {
      if (auto data = pkg.readPart(part)) {
        std::string moved = shiftVml(*data, shift);
        if (moved != *data) pkg.holdPart(part, pkg.contentTypeOf(part), std::move(moved));
      }
    }
  }
  const std::string name = sheet.name();
  editChartFormulas(sheet.workbook(), [&](std::string& f) {
    try {
      std::string moved = formula::ShiftForInsertedRows(f, "", name, row, count);
      if (moved == f) return false;
      f = std::move(moved);
      return true;
    } catch (const std::exception&) {
      return false;  // a series text the formula reader cannot read stays as written
    }
  });
}

namespace {

// The model's operations on attached parts, done on their XML.
class XmlAttachedParts final : public AttachedPartsHandler {
 public:
  void copySheetParts(const Worksheet& source, Worksheet& copy) const override {
    copySheetPartsXml(source, copy);
  }
  void removeComments(Worksheet& sheet, const RangeRef& range) const override {
    removeCommentsXml(sheet, range);
  }
  void renameSheetInCharts(Workbook& wb, std::string_view oldName, std::string_view newName) const override {
    renameSheetInChartsXml(wb, oldName, newName);
  }
  void shiftSheetPartsForInsertedRows(Worksheet& sheet, int row, int count) const override {
    shiftSheetPartsForInsertedRowsXml(sheet, row, count);
  }
};

}  // namespace

namespace xlsx::detail {

void installAttachedParts() {
  static const XmlAttachedParts handler;
  setAttachedPartsHandler(&handler);
}

}  // namespace xlsx::detail

}  // namespace spreadsheet
