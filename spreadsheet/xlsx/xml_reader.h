// A streaming XML reader on expat for the parts of an .xlsx package, with the helpers the part
// readers share: attribute look-up and copying unknown elements as XML text.
//
// Elements are told apart by namespace URI, not by prefix. The handlers see an element of the
// spreadsheet vocabulary (transitional or Strict) by its local name ("row", "c"), any other
// element by its qualified name as written ("x14:id", "mc:AlternateContent"), so a foreign
// element never passes for one of ours. Attributes without a prefix keep their name; attributes
// of the relationships namespace are named "r:local" whatever their prefix was; other prefixed
// attributes keep their qualified name ("xml:space", "x14ac:dyDescent").
//
// A long run of like elements (the rows of a sheet) can be parsed in pieces on several threads:
// the part is cut before a child's start tag, each piece is parsed by expat on a worker into a
// record of events, and the records are delivered to the handlers in document order. The
// handlers see the same events as from one parse. Whenever a piece does not parse on its own (a
// cut inside a comment, malformed XML, deep nesting) the reader goes on with one parser from
// that piece's start, in the same context, so errors and their line numbers are those of one
// parse.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/xlsx/zip.h"

namespace spreadsheet::xlsx::detail {

// The element's name as the handlers see it; only ours have no prefix (see above).
inline std::string_view localName(const char* name) { return name; }

// An attribute without a namespace prefix.
inline const char* findAttr(const char** attrs, std::string_view name) {
  for (int i = 0; attrs[i]; i += 2)
    if (name == attrs[i]) return attrs[i + 1];
  return nullptr;
}

// A relationship id: the attribute r:id.
inline const char* findRelId(const char** attrs) { return findAttr(attrs, "r:id"); }

AttributeList toAttributes(const char** attrs, std::initializer_list<std::string_view> skip = {});

// The namespace bindings in scope while a part is read (URIs in their transitional form).
struct NamespaceScope {
  std::vector<std::pair<std::string, std::string>> bindings;  // (prefix, URI), outermost first
  size_t declaredHere = 0;      // how many of the last bindings the current element declares
  bool foreignElement = false;  // the current element is not of the spreadsheet vocabulary

  // The URI bound to `prefix` ("" for the default namespace), nullptr when none.
  const std::string* lookup(std::string_view prefix) const;
  // ` xmlns:p="uri"` for each binding the current element declares.
  void appendDeclaredHere(std::string& out) const;
};

// Collects an element and everything inside it as XML text that stands on its own: the
// namespaces its names use are declared on its first element.
class RawCapture {
 public:
  explicit RawCapture(const NamespaceScope& scope) : scope_(scope) {}
  bool active() const { return depth_ > 0; }
  void begin(std::string* out, const char* name, const char** attrs);
  void start(const char* name, const char** attrs);
  bool end(const char* name);  // true when the captured element itself ended
  void text(const char* s, int len);

 private:
  void noteName(std::string_view name, bool element);
  const NamespaceScope& scope_;
  std::string* out_ = nullptr;
  int depth_ = 0;
  size_t rootDeclarations_ = 0;  // where the declarations of the first element go
  std::vector<std::pair<std::string, std::string>> rootScope_;
  std::set<std::string> usedPrefixes_;
  std::set<std::string> declaredInside_;
};

// Where a part may be cut: the content of the element `element` of the spreadsheet vocabulary
// at `depth` (1: the root, 2: a child of the root), before each of its children named `child`.
//   reader.parse(entry, PieceSplit{2, "sheetData", "row"});
struct PieceSplit {
  int depth = 0;
  std::string_view element, child;
};

// How parts are cut into pieces and shared among threads. Process-wide; tests change it to put
// cuts everywhere (what the handlers see never depends on it).
struct PieceParsing {
  size_t workers = 0;                     // 0: one per core the process may run on, up to 16
  size_t pieceBytes = 64 * 1024;          // a piece ends at the first cut after this size
  size_t minPartBytes = size_t(2) << 20;  // smaller parts are parsed in one piece
};
PieceParsing& pieceParsing();

class XmlReader {
 public:
  XmlReader(ZipReader& zip, std::string partName);
  virtual ~XmlReader() = default;
  // Streams the part through the handlers; when it is long, the content of `split` is parsed
  // in pieces on several threads.
  void parse(const ZipEntry& entry, const PieceSplit& split);
  [[noreturn]] void fail(const std::string& what) const;  // names the part and the file

 protected:
  virtual void onStart(const char* name, const char** attrs) = 0;
  virtual void onEnd(const char* name) = 0;
  virtual void onText(const char* s, int len) = 0;
  // The bindings declared on the current element as attributes ("xmlns", "xmlns:p").
  AttributeList declarationsHere() const;
  ZipReader& zip_;
  std::string part_;
  NamespaceScope scope_;

 private:
  struct Impl;
  friend struct Impl;
  class Run;
};

}  // namespace spreadsheet::xlsx::detail
