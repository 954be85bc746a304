// Loading a workbook: the package (content types, relationships), the workbook part, styles,
// shared strings and every sheet.

#include <strings.h>
#include <algorithm>
#include <pugixml.hpp>
#include <unordered_map>
#include <unordered_set>

#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/text.h"
#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/xml_dom.h"

namespace spreadsheet::xlsx {

using namespace detail;

namespace detail {

// Names readWorkbook passes to childOrder to rank each child of the workbook element. A negative
// rank means the name is not listed here. The rank is stored with elements kept as raw XML, so
// moving an entry changes the order those elements carry.
const std::vector<std::string_view> kWorkbookChildren = {"fileVersion",    "fileSharing",
                                                         "workbookPr",     "workbookProtection",
                                                         "bookViews",      "sheets",
                                                         "functionGroups", "externalReferences",
                                                         "definedNames",   "calcPr",
                                                         "oleSize",        "customWorkbookViews",
                                                         "pivotCaches",    "smartTagPr",
                                                         "smartTagTypes",  "webPublishing",
                                                         "fileRecoveryPr", "webPublishObjects",
                                                         "extLst"};

// A target with a leading slash counts from the package root, any other from the folder of `base`.
// From "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and
// "/xl/styles.xml" gives "xl/styles.xml". The result has no leading slash, the form in which parts
// are looked up in the zip.
std::string resolvePartName(std::string_view base, std::string_view target) {
  std::string path;
  if (!target.empty() && target[0] == '/') {
    path = std::string(target.substr(1));
  } else {
    size_t slash = base.rfind('/');
    path = (slash == std::string_view::npos ? std::string() : std::string(base.substr(0, slash + 1))) +
           std::string(target);
  }
  // Normalise "." and "..".
  std::vector<std::string> parts;
  size_t pos = 0;
  // The `<=` lets an empty path through once, as one empty segment that is dropped. After the last
  // segment `pos` is size + 1, which ends the loop.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string seg = path.substr(pos, next - pos);
    if (seg == "..") {
      // A ".." at the root is ignored, so the result cannot climb above the package: "../../a.xml"
      // seen from "xl/workbook.xml" gives "a.xml".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    pos = next + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root, "a.xml", gives
// "_rels/a.xml.rels".
std::string relationshipsPartOf(std::string_view part) {
  size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// The reverse of resolvePartName for normalised names. With base "xl/workbook.xml",
// "xl/styles.xml" becomes "styles.xml", while "docProps/app.xml" lies outside the folder and
// becomes "/docProps/app.xml". No ".." is ever produced.
std::string relativeTarget(std::string_view base, std::string_view part) {
  size_t slash = base.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1);
  if (part.substr(0, dir.size()) == dir) return std::string(part.substr(dir.size()));
  return "/" + std::string(part);
}

// Returns the relationships in document order. A missing attribute yields an empty string instead
// of an error, so callers find out when an id or type matches nothing.
std::vector<Relationship> readRelationships(ZipReader& zip, const std::string& partName,
                                            const std::string& xml) {
  pugi::xml_document doc = parsePart(zip, partName, xml);
  std::vector<Relationship> rels;
  for (auto n : doc.document_element().children()) {
    std::string_view name = n.name();
    // Compares the last 12 characters, so a prefixed name such as "x:Relationship" is accepted
    // too. The length test must come first: without it the subtraction would wrap around for
    // shorter names and substr would throw.
    if (name.size() < 12 || name.substr(name.size() - 12) != "Relationship") continue;
    Relationship r;
    r.id = n.attribute("Id").value();
    // Types are stored in transitional form, so every later comparison with a kRel constant also
    // covers Strict packages.
    r.type = transitionalUri(n.attribute("Type").value());
    r.target = n.attribute("Target").value();
    r.external = std::string_view(n.attribute("TargetMode").value()) == "External";
    rels.push_back(std::move(r));
  }
  return rels;
}

}  // namespace detail

namespace {

// Good for a single run(), which moves the workbook out and leaves wb_ null. The steps pass data
// through the workbook's Package: each one fills fields that the next reads.
class Loader {
 public:
  Loader(std::shared_ptr<ZipReader> zip, const std::string& name, const LoadOptions& options)
      : zip_(std::move(zip)),
        options_(options),
        wb_(std::make_unique<Workbook>(name, Workbook::ForLoading{})) {}

  // The order of the three reads matters: readWorkbook needs the part name found by
  // readRootRelationships, and contentTypeOf needs the tables filled by readContentTypes.
  std::unique_ptr<Workbook> run() {
    Package& pkg = wb_->package();
    // The package shares ownership of the zip reader, so the stored bytes stay reachable after the
    // Loader is gone.
    pkg.source = zip_;
    for (const auto& e : zip_->entries()) pkg.partNames.push_back(e.name);
    readContentTypes();
    readRootRelationships();
    readWorkbook();
    // A sheet read from a Strict package or read leniently is written anew (transitional, as
    // the file format has it); every other one is copied as it was stored.
    for (size_t i = 0; i < wb_->sheetCount(); ++i)
      wb_->sheet(i).setModifiedFlag(rewrite_.count(&wb_->sheet(i)) > 0);
    wb_->setSaved(true);
    return std::move(wb_);
  }

 private:
  // An optional part that is absent and one that is present but empty both come back as an empty
  // string. For a required part, the dereference below relies on fail() not returning.
  std::string readPart(const std::string& name, bool required) {
    const ZipEntry* e = zip_->find(name);
    if (!e) {
      if (required) zip_->fail("the part " + name + " is missing");
      return {};
    }
    return zip_->read(*e);
  }

  pugi::xml_document parseXml(const std::string& name, const std::string& xml) {
    return parsePart(*zip_, name, xml);
  }

  // Both tables keep document order, which matters for duplicates because contentTypeOf takes the
  // first match.
  void readContentTypes() {
    const std::string name = "[Content_Types].xml";
    auto doc = parseXml(name, readPart(name, true));
    auto& ct = wb_->package().contentTypes;
    for (auto n : doc.document_element().children()) {
      std::string_view k = localName(n);
      if (k == "Default")
        ct.defaults.emplace_back(n.attribute("Extension").value(), n.attribute("ContentType").value());
      else if (k == "Override")
        ct.overrides.emplace_back(n.attribute("PartName").value(), n.attribute("ContentType").value());
    }
  }

  // An override for the exact part beats a default for its extension. Override names lose one
  // leading slash first, so "/xl/workbook.xml" matches "xl/workbook.xml". Part names are compared
  // case-sensitively, extensions without regard to case. An empty result means no type was
  // declared.
  std::string contentTypeOf(const std::string& part) const {
    const auto& ct = wb_->package().contentTypes;
    for (const auto& [p, t] : ct.overrides)
      if (std::string_view(p).substr(p.starts_with('/') ? 1 : 0) == part) return t;
    size_t dot = part.rfind('.');
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    for (const auto& [e, t] : ct.defaults)
      if (strcasecmp(e.c_str(), ext.c_str()) == 0) return t;
    return {};
  }

  // The first office document relationship wins. Its target is resolved against an empty base,
  // that is, from the package root.
  void readRootRelationships() {
    const std::string name = "_rels/.rels";
    auto& pkg = wb_->package();
    pkg.rootRelationships = readRelationships(*zip_, name, readPart(name, true));
    for (const auto& r : pkg.rootRelationships)
      if (r.type == kRelOfficeDocument) {
        pkg.workbookPartName = resolvePartName("", r.target);
        return;
      }
    zip_->fail("the package names no workbook part (no office document relationship)");
  }

  void readWorkbook() {
    Package& pkg = wb_->package();
    const std::string& wbPart = pkg.workbookPartName;
    pkg.workbookContentType = contentTypeOf(wbPart);
    // Two substrings are tested because macro-enabled workbooks have a "ms-excel" type that lacks
    // "spreadsheetml".
    if (pkg.workbookContentType.find("spreadsheetml") == std::string::npos &&
        pkg.workbookContentType.find("ms-excel") == std::string::npos)
      zip_->fail(
          "the main part " + wbPart + " is not a workbook (" +
          (pkg.workbookContentType.empty() ? std::string("no content type") : pkg.workbookContentType) + ")");
    const std::string relsName = relationshipsPartOf(wbPart);
    pkg.workbookRelationships = readRelationships(*zip_, relsName, readPart(relsName, true));
    // The pointers refer to elements of pkg.workbookRelationships, so that vector must not change
    // while the map is in use. With duplicate ids, emplace keeps the first.
    std::unordered_map<std::string, const Relationship*> rels;
    for (const auto& r : pkg.workbookRelationships) {
      rels.emplace(r.id, &r);
      if (r.type == kRelStyles)
        pkg.stylesPartName = resolvePartName(wbPart, r.target);
      else if (r.type == kRelSharedStrings)
        pkg.sharedStringsPartName = resolvePartName(wbPart, r.target);
    }
    // Styles and shared strings come before the sheets that refer to them.
    if (!pkg.stylesPartName.empty()) {
      std::string xml = readPart(pkg.stylesPartName, false);
      if (!xml.empty()) readStyles(*zip_, pkg.stylesPartName, xml, wb_->styles());
    }
    // Covers a workbook without a styles part as well as one whose styles hold no cell formats.
    // The style sheet is replaced whole, including anything else readStyles put there.
    if (wb_->styles().cellXfs.empty()) wb_->styles() = StyleSheet::defaults();
    // A shared strings relationship whose part is not in the zip is passed over without an error.
    if (!pkg.sharedStringsPartName.empty())
      if (const ZipEntry* e = zip_->find(pkg.sharedStringsPartName))
        readSharedStrings(*zip_, *e, wb_->strings(), options_.limits);

    std::string wbXml = readPart(wbPart, true);
    // A plain search of the raw text, wherever the URI occurs. One hit marks every worksheet of
    // the workbook for rewriting in the last loop below.
    const bool strict = wbXml.find("http://purl.oclc.org/ooxml/spreadsheetml/main") != std::string::npos;
    auto doc = parseXml(wbPart, wbXml);
    auto root = doc.document_element();
    if (localName(root) != "workbook") zip_->fail("part " + wbPart + ": the root element is not <workbook>");
    pkg.workbookRootAttributes = attributesOf(root);
    int lastOrder = -1;
    std::vector<std::pair<std::string, pugi::xml_node>> localNames;  // (localSheetId, node)
    for (auto n : root.children()) {
      if (n.type() != pugi::node_element) continue;
      std::string_view k = localName(n);
      int order = childOrder(kWorkbookChildren, k);
      if (order >= 0) lastOrder = order;
      if (k == "sheets") {
        for (auto s : n.children()) {
          if (localName(s) != "sheet") continue;
          // Tested before the entry is read, so exactly maxSheets sheets are accepted: with a
          // limit of 3, the fourth fails.
          if (wb_->sheetCount() >= options_.limits.maxSheets)
            zip_->fail("the workbook has more sheets than the limit of " +
                       std::to_string(options_.limits.maxSheets));
          readSheetEntry(s, rels);
        }
      } else if (k == "bookViews") {
        for (auto v : n.children()) {
          if (localName(v) != "workbookView") continue;
          BookView bv;
          bv.attributes = attributesOf(v);
          if (auto e = childNamed(v, "extLst")) bv.extXml = nodeXml(e);
          wb_->editViews().push_back(std::move(bv));
        }
      } else if (k == "definedNames") {
        for (auto d : n.children()) {
          if (localName(d) != "definedName") continue;
          DefinedName dn;
          dn.name = d.attribute("name").value();
          dn.formula = d.text().get();
          // These two are left out because they are held elsewhere: the name in dn.name, the scope
          // in which list the entry joins.
          dn.attributes = attributesOf(d, {"name", "localSheetId"});
          if (auto ls = d.attribute("localSheetId")) {
            auto idx = parseInt(ls.value());
            // localSheetId is a zero-based position among the sheets, so the sheets element must
            // have been read by now. An index that is unparsable, negative or too large leaves the
            // name in the workbook's own list.
            if (idx && *idx >= 0 && size_t(*idx) < sheetOrder_.size()) {
              sheetOrder_[size_t(*idx)]->editNames().push_back(std::move(dn));
              continue;
            }
          }
          wb_->names().push_back(std::move(dn));
        }
      } else if (k == "calcPr") {
        wb_->calc().present = true;
        wb_->calc().attributes = attributesOf(n);
      } else {
        RawElement el;
        el.name = std::string(k);
        el.xml = nodeXml(n);
        // An unlisted element takes the rank of the last listed one before it, so one that follows
        // <sheets> stays with <sheets>. Before any listed element the rank is -1.
        el.order = order >= 0 ? order : lastOrder;
        wb_->rawElements().push_back(std::move(el));
      }
    }
    if (wb_->sheetCount() == 0) zip_->fail("the workbook has no sheets");
    // A single budget object is made before the loop and passed to each readSheet call, instead of
    // a fresh maxCells for each sheet.
    LoadBudget budget{options_.limits.maxCells};
    for (size_t i = 0; i < wb_->sheetCount(); ++i) {
      Worksheet& ws = wb_->sheet(i);
      // Chart, dialog and macro sheets are not parsed and so never enter rewrite_.
      if (ws.kind() != SheetKind::Worksheet) continue;
      const ZipEntry* e = zip_->find(ws.origin().partName);
      if (!e) zip_->fail("the part " + ws.origin().partName + " of sheet '" + ws.name() + "' is missing");
      // readSheet must stay the left operand: with `strict` first, short-circuiting would skip
      // reading the cells of every sheet in a Strict package.
      if (readSheet(*zip_, *e, ws, budget) || strict) rewrite_.insert(&ws);
    }
  }

  // The entry gives only a name and a relationship id; the relationship's type decides the kind of
  // sheet and its target the part. All checks come before the sheet is appended.
  void readSheetEntry(const pugi::xml_node& s,
                      const std::unordered_map<std::string, const Relationship*>& rels) {
    std::string name = decodeEscapes(s.attribute("name").value());
    const char* rid = nullptr;
    for (auto a : s.attributes()) {
      std::string_view an = a.name();
      // Looks for a prefixed attribute with the local name "id", whatever the prefix. The colon is
      // required, so a plain "id" or "sheetId" does not count.
      if (an.find(':') != std::string_view::npos && an.substr(an.find(':') + 1) == "id") rid = a.value();
    }
    if (!rid) zip_->fail("sheet '" + name + "' has no relationship id");
    auto it = rels.find(rid);
    if (it == rels.end())
      zip_->fail("sheet '" + name + "' refers to relationship " + rid + ", which does not exist");
    const Relationship& rel = *it->second;
    SheetKind kind = SheetKind::Worksheet;
    if (rel.type == kRelChartsheet)
      kind = SheetKind::Chartsheet;
    else if (rel.type == kRelDialogsheet)
      kind = SheetKind::Dialogsheet;
    else if (rel.type == kRelMacrosheet)
      kind = SheetKind::Macrosheet;
    else if (rel.type != kRelWorksheet)
      zip_->fail("sheet '" + name + "' is of an unknown kind (" + rel.type + ")");
    std::string why = checkSheetNameSyntax(name);
    if (!why.empty()) zip_->fail("sheet '" + name + "': " + why);
    // Names are compared in folded form, so two spellings that fold to the same string count as
    // duplicates. insert() reports this by returning false in `second`.
    if (!sheetNames_.insert(foldSheetName(name)).second) zip_->fail("two sheets are named '" + name + "'");
    Worksheet& ws = wb_->appendSheetForLoad(name, kind);
    // A missing or unrecognised state makes the sheet visible.
    std::string_view state = s.attribute("state").value();
    ws.setState(state == "hidden"       ? SheetState::Hidden
                : state == "veryHidden" ? SheetState::VeryHidden
                                        : SheetState::Visible);
    SheetOrigin& o = ws.editOrigin();
    o.partName = resolvePartName(wb_->package().workbookPartName, rel.target);
    o.relationshipsPartName = relationshipsPartOf(o.partName);
    // A sheet need not have a relationships part. An empty relationshipsPartName records that
    // there is none.
    if (zip_->find(o.relationshipsPartName))
      o.relationships =
          readRelationships(*zip_, o.relationshipsPartName, readPart(o.relationshipsPartName, true));
    else
      o.relationshipsPartName.clear();
    // A missing or unparsable id becomes 0. Clamping happens before the narrowing cast, so a
    // parsed -5 gives 0 and 3000000000 gives 2147483647 rather than a wrapped value.
    o.sheetId =
        uint32_t(std::clamp<long long>(parseInt(s.attribute("sheetId").value()).value_or(0), 0, 0x7FFFFFFF));
    // Sheets of every kind are added, so a chart sheet also takes up a position that localSheetId
    // counts.
    sheetOrder_.push_back(&ws);
  }

  std::shared_ptr<ZipReader> zip_;
  // Only a reference: the caller's options must outlive the Loader.
  const LoadOptions& options_;
  std::unique_ptr<Workbook> wb_;
  // Sheets in workbook order. These pointers, like those in rewrite_, require that appending a
  // sheet leaves earlier Worksheet objects where they are.
  std::vector<Worksheet*> sheetOrder_;
  std::unordered_set<const Worksheet*> rewrite_;
  std::unordered_set<std::string> sheetNames_;  // folded
};

// An OLE compound file: a password-protected workbook (the package is encrypted inside it) or a
// workbook in the old binary format. Either way not a package we can read: say which.
void refuseCompoundFile(std::string_view bytes, const std::string& name) {
  // The view's length stops at the first zero byte; the signature has none, so all eight bytes are
  // compared.
  constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (!bytes.starts_with(kSignature)) return;
  // The stream names of the directory are UTF-16LE: "EncryptionInfo" marks an encrypted package.
  constexpr char16_t kMark[] = u"EncryptionInfo";
  std::string mark;
  // The view ends before the terminating zero, so the 14 characters give 28 bytes, each letter
  // followed by a zero byte.
  for (char16_t c : std::u16string_view(kMark)) {
    mark += char(c);
    mark += '\0';
  }
  // The whole file is searched, without walking the directory. The outcome only selects the
  // message, since both paths throw.
  if (bytes.find(mark) != std::string_view::npos)
    throw FileError(name,
                    "the workbook is encrypted (protected by a password to open); save it without a "
                    "password to use it");
  throw FileError(name,
                  "the file is a workbook in the old binary format (.xls) or another compound document, "
                  "not an Office Open XML package");
}

// The compound file test runs before the zip reader is built, so such files get their specific
// message.
std::unique_ptr<Workbook> loadBytes(std::string bytes, const std::string& name, const LoadOptions& options) {
  refuseCompoundFile(bytes, name);
  auto zip = std::make_shared<ZipReader>(name, std::move(bytes), options.limits);
  try {
    return Loader(zip, name, options).run();
  } catch (const FileError&) {
    // Passed on unchanged, ahead of the general handler that would wrap it again.
    throw;
  } catch (const std::bad_alloc&) {
    throw FileError(name, "out of memory while reading");
  } catch (const std::exception& e) {
    // Standard library and other exceptions leave as FileError too, so that the message carries
    // the file's name.
    throw FileError(name, e.what());
  }
}

}  // namespace

// The path also serves as the name in error messages. The size limit is handed to the file read
// itself, before any parsing.
std::unique_ptr<Workbook> load(const std::string& path, const LoadOptions& options) {
  return loadBytes(readFileBytes(path, options.limits.maxTotalBytes), path, options);
}

// The bytes are copied because the workbook keeps the zip reader; the caller may release its
// buffer after the call.
std::unique_ptr<Workbook> loadFromMemory(std::string_view bytes, const std::string& name,
                                         const LoadOptions& options) {
  return loadBytes(std::string(bytes), name, options);
}

}  // namespace spreadsheet::xlsx
