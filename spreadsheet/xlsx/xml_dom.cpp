// The pugixml-based part reader: a well-formedness check by expat, one namespace form for every
// part, and kept elements written out with the declarations they need.
#include "spreadsheet/xlsx/xml_dom.h"

#include <expat.h>

#include <set>
#include <utility>
#include <vector>

#include "spreadsheet/xlsx/namespaces.h"

namespace spreadsheet::xlsx::detail {

namespace {

using Bindings = std::vector<std::pair<std::string, std::string>>;  // (prefix, URI), outermost first

// The result is a view into the given name, so it must not be used once the node is renamed.
// "x14:id" gives "x14"; a name without a colon gives the empty prefix, which is also how Bindings
// records a default namespace.
std::string_view prefixOf(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view localOf(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Searches from the back, so the innermost declaration of a prefix wins. The pointer is into `b`
// and holds only until a binding is added or removed.
const std::string* lookup(const Bindings& b, std::string_view prefix) {
  for (auto it = b.rbegin(); it != b.rend(); ++it)
    if (it->first == prefix) return &it->second;
  return nullptr;
}

// Renames `n` and its subtree in place; `scope` is the same on return as it was on entry. The
// element's declarations are pushed before its name is resolved, because an element may use a
// prefix that it declares itself.
void normalize(pugi::xml_node n, Bindings& scope, const std::string& own) {
  size_t mark = scope.size();
  for (auto a : n.attributes()) {
    std::string_view name = a.name();
    if (name == "xmlns" || name.starts_with("xmlns:")) {
      std::string uri = transitionalUri(a.value());
      a.set_value(uri.c_str());
      scope.emplace_back(name == "xmlns" ? "" : std::string(name.substr(6)), std::move(uri));
    }
  }
  std::string_view name = n.name();
  const std::string* uri = lookup(scope, prefixOf(name));
  // With x bound to a main namespace "x:row" becomes "row", while a prefix bound to any other URI
  // than `own` stays.
  if (!uri || *uri == own || isMainNamespace(*uri)) {
    if (!prefixOf(name).empty()) n.set_name(std::string(localOf(name)).c_str());
  }
  for (auto a = n.first_attribute(); a;) {
    // Fetched first, because the attribute may be removed below.
    auto next = a.next_attribute();
    std::string_view an = a.name();
    std::string_view p = prefixOf(an);
    if (!p.empty() && p != "xmlns" && p != "xml") {
      const std::string* au = lookup(scope, p);
      if (!au)
        n.remove_attribute(a);  // a prefix nobody declared: written back it would not be XML
      else if (isRelNamespace(*au) && p != kRelPrefix)
        a.set_name(("r:" + std::string(localOf(an))).c_str());
    }
    a = next;
  }
  for (auto c : n.children())
    if (c.type() == pugi::node_element) normalize(c, scope, own);
  // Drops this element's declarations, which its siblings must not see.
  scope.resize(mark);
}

void usedPrefixes(const pugi::xml_node& n, std::set<std::string>& used) {
  used.emplace(prefixOf(n.name()));
  for (auto a : n.attributes()) {
    std::string_view an = a.name();
    used.emplace(prefixOf(an));
    // The values of these two name prefixes that may occur nowhere else in the element: "x14ac xr"
    // adds x14ac and xr, "x:foo" adds x.
    if (an.ends_with(":Ignorable") || an.ends_with(":ProcessContent")) {
      std::string_view v = a.value();
      while (!v.empty()) {
        size_t sp = v.find(' ');
        std::string_view word = v.substr(0, sp);
        if (!word.empty()) used.emplace(prefixOf(word).empty() ? word : prefixOf(word));
        v = sp == std::string_view::npos ? std::string_view() : v.substr(sp + 1);
      }
    }
  }
  for (auto c : n.children())
    if (c.type() == pugi::node_element) usedPrefixes(c, used);
}

// The URI bound to `prefix` at `n` (its own declarations included), nullptr when none.
const char* uriAt(const pugi::xml_node& n, const std::string& prefix) {
  std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // The nearest declaration wins; the walk ends at the document node, which is not an element.
  for (auto p = n; p && p.type() == pugi::node_element; p = p.parent())
    if (auto a = p.attribute(attr.c_str())) return a.value();
  return nullptr;
}

}  // namespace

std::string_view localName(const pugi::xml_node& n) { return n.name(); }

pugi::xml_node childNamed(const pugi::xml_node& n, std::string_view local) {
  for (auto c : n.children())
    if (localName(c) == local) return c;
  return {};
}

std::string nodeXml(const pugi::xml_node& n) {
  std::set<std::string> used;
  usedPrefixes(n, used);
  // The declarations are added to a copy, so the parsed part stays as it is. URIs are still looked
  // up from `n`, since the copy has no ancestors.
  pugi::xml_document copy;
  pugi::xml_node c = copy.append_copy(n);
  for (const std::string& prefix : used) {
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns") continue;
    std::string attr = "xmlns:" + prefix;
    // A second declaration of the same prefix would be a duplicate attribute, which is not
    // well-formed.
    if (n.attribute(attr.c_str())) continue;
    const char* uri = uriAt(n, prefix);
    // normalize names relationship attributes "r:..." whatever prefix they had, so r can be in use
    // without a declaration.
    if (!uri && prefix == kRelPrefix) uri = kNsRel.data();
    if (uri) c.append_attribute(attr.c_str()) = uri;
  }
  struct Writer : pugi::xml_writer {
    std::string s;
    void write(const void* data, size_t size) override { s.append(static_cast<const char*>(data), size); }
  } w;
  c.print(w, "", pugi::format_raw | pugi::format_no_declaration);
  return w.s;
}

AttributeList attributesOf(const pugi::xml_node& n, std::initializer_list<std::string_view> skip) {
  AttributeList l;
  for (auto a : n.attributes()) {
    bool skipped = false;
    for (auto k : skip) skipped |= k == a.name();
    if (!skipped) l.set(a.name(), a.value());
  }
  return l;
}

void normalizeNamespaces(pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  if (!root) return;
  Bindings scope;
  std::string own;
  // The root's namespace: its prefix's declaration on the root itself (the root has no parent).
  std::string rootPrefix(prefixOf(root.name()));
  // Must be read before normalize, which takes the prefix off the root's name.
  if (const char* uri = uriAt(root, rootPrefix)) own = transitionalUri(uri);
  normalize(root, scope, own);
  // The elements that lost their prefix now depend on a default namespace: a root x:styleSheet
  // that declares only xmlns:x becomes styleSheet and gets an xmlns with the same URI.
  if (!own.empty()) {
    if (auto a = root.attribute("xmlns"))
      a.set_value(own.c_str());
    else
      root.prepend_attribute("xmlns") = own.c_str();
  }
  if (own == kNsMain) {
    if (auto a = root.attribute("xmlns:r"))
      a.set_value(kNsRel.data());
    else
      root.append_attribute("xmlns:r") = kNsRel.data();
  }
}

namespace {

// The part is well-formed XML 1.0 (names, UTF-8, nesting) without a document type declaration:
// expat checks what pugixml lets pass.
void checkWellFormed(ZipReader& zip, const std::string& partName, const std::string& xml) {
  // The destructor frees the parser however the function is left, also when zip.fail throws.
  struct Parser {
    XML_Parser p = XML_ParserCreate(nullptr);  // the encoding the part declares (UTF-8, UTF-16 ...)
    bool doctype = false;
    ~Parser() { XML_ParserFree(p); }
    static void refuse(void* ud) {
      auto* self = static_cast<Parser*>(ud);
      self->doctype = true;
      // XML_FALSE makes the stop final: XML_Parse then returns an error.
      XML_StopParser(self->p, XML_FALSE);
    }
  } parser;
  if (!parser.p) zip.fail("part " + partName + ": out of memory");
  XML_SetUserData(parser.p, &parser);
  XML_SetStartDoctypeDeclHandler(
      parser.p, [](void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) { Parser::refuse(ud); });
  XML_SetEntityDeclHandler(
      parser.p, [](void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                   const XML_Char*, const XML_Char*) { Parser::refuse(ud); });
  bool ok = XML_Parse(parser.p, xml.data(), int(xml.size()), XML_TRUE) == XML_STATUS_OK;
  // Tested before `ok`, since a refused declaration also makes XML_Parse fail and would be
  // reported as malformed XML.
  if (parser.doctype) zip.fail("part " + partName + ": a document type declaration is not allowed");
  if (!ok)
    zip.fail("part " + partName + ": malformed XML at line " +
             std::to_string(XML_GetCurrentLineNumber(parser.p)) + ": " +
             XML_ErrorString(XML_GetErrorCode(parser.p)));
}

}  // namespace

pugi::xml_document parsePart(ZipReader& zip, const std::string& partName, const std::string& xml) {
  // XML_Parse takes the length as an int, so the cast in checkWellFormed needs this bound.
  if (xml.size() > size_t(INT32_MAX)) zip.fail("part " + partName + " is too large");
  checkWellFormed(zip, partName, xml);
  pugi::xml_document doc;
  // load_buffer parses a copy of its own, so `xml` is left unchanged. parse_default drops text
  // that consists only of white space between tags.
  auto res = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
  if (!res)
    zip.fail("part " + partName + ": malformed XML at offset " + std::to_string(res.offset) + ": " +
             res.description());
  normalizeNamespaces(doc);
  return doc;
}

}  // namespace spreadsheet::xlsx::detail
