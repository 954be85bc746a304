// The expat-based part reader: names resolved by namespace URI before the handlers see them,
// the capture of kept elements as XML that declares the namespaces it uses, and the parse of a
// long element's content in pieces.
//
// A parse in pieces runs in three stretches. The start of the part, up to the start tag of the
// element to split, goes through one parser, which is then left suspended. The element's content
// is cut before its children's start tags; each piece is parsed on a worker inside an element
// that declares the namespaces in scope, into an event record that is delivered in order. The
// rest (from the element's end tag, or from the first piece that did not parse on its own) goes
// through one new parser that is first given the start tags of the elements open there (the
// root down to the split element, their declarations included) as context; their events are not
// delivered, and its line numbers are counted from where it begins.
#include "spreadsheet/xlsx/xml_reader.h"

#include "spreadsheet/xlsx/namespaces.h"
#include "spreadsheet/xlsx/ordered_blocks.h"
#include "spreadsheet/xlsx/ordered_jobs.h"
#include "spreadsheet/xlsx/text.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace spreadsheet::xlsx::detail {

// `attrs` has expat's layout: name and value in turn, ended by a null name. `skip` is compared
// with the whole name, prefix included.
AttributeList toAttributes(const char** attrs, std::initializer_list<std::string_view> skip) {
  AttributeList list;
  for (int i = 0; attrs[i]; i += 2) {
    bool skipped = false;
    for (auto s : skip)
      if (s == attrs[i]) skipped = true;
    if (!skipped) list.set(attrs[i], attrs[i + 1]);
  }
  return list;
}

// The innermost declaration of a prefix is the last one in `bindings`, hence the backward search.
const std::string* NamespaceScope::lookup(std::string_view prefix) const {
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
    if (it->first == prefix) return &it->second;
  return nullptr;
}

namespace {

// ` xmlns="uri"` or ` xmlns:p="uri"`.
void appendDeclaration(std::string& out, const std::string& prefix, std::string_view uri) {
  appendAttr(out, prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri);
}

}  // namespace

void NamespaceScope::appendDeclaredHere(std::string& out) const {
  for (size_t i = bindings.size() - declaredHere; i < bindings.size(); ++i)
    appendDeclaration(out, bindings[i].first, bindings[i].second);
}

// Must be called while the element's start is being handled, as `declaredHere` is zero afterwards.
// Until end returns true, `out` may only be appended to, because the place for the missing
// declarations is kept as an offset into it.
void RawCapture::begin(std::string* out, const char* name, const char** attrs) {
  out_ = out;
  depth_ = 0;
  // A copy, because the live scope changes with each nested declaration, while end needs the
  // bindings as they were here.
  rootScope_ = scope_.bindings;
  usedPrefixes_.clear();
  declaredInside_.clear();
  for (size_t i = scope_.bindings.size() - scope_.declaredHere; i < scope_.bindings.size(); ++i)
    declaredInside_.insert(scope_.bindings[i].first);
  start(name, attrs);
}

// An attribute without a prefix is in no namespace and needs no declaration. An unprefixed element
// needs one only when it is foreign; that is recorded as the empty prefix.
void RawCapture::noteName(std::string_view name, bool element) {
  size_t colon = name.find(':');
  if (colon != std::string_view::npos)
    usedPrefixes_.emplace(name.substr(0, colon));
  else if (element && scope_.foreignElement)
    usedPrefixes_.emplace();  // an element of a foreign default namespace
}

void RawCapture::start(const char* name, const char** attrs) {
  ++depth_;
  *out_ += '<';
  *out_ += name;
  // Just after the root's name, where end inserts declarations: 4 when "<ext" was written to an
  // empty string.
  if (depth_ == 1) rootDeclarations_ = out_->size();
  noteName(name, true);
  scope_.appendDeclaredHere(*out_);
  for (int i = 0; attrs[i]; i += 2) {
    std::string_view attr = attrs[i];
    noteName(attr, false);
    // mc:Ignorable and mc:ProcessContent name prefixes in their value: those must stay declared.
    if (attr.ends_with(":Ignorable") || attr.ends_with(":ProcessContent")) {
      std::string_view v = attrs[i + 1];
      while (!v.empty()) {
        size_t sp = v.find(' ');
        std::string_view word = v.substr(0, sp);
        // Without a colon, find gives npos and the whole word is taken, as in mc:Ignorable="x14ac
        // xr".
        if (!word.empty()) usedPrefixes_.emplace(word.substr(0, word.find(':')));
        v = sp == std::string_view::npos ? std::string_view() : v.substr(sp + 1);
      }
    }
    *out_ += ' ';
    *out_ += attrs[i];
    *out_ += "=\"";
    appendAttr(*out_, attrs[i + 1]);
    *out_ += '"';
  }
  *out_ += '>';
}

bool RawCapture::end(const char* name) {
  *out_ += "</";
  *out_ += name;
  *out_ += '>';
  if (--depth_ > 0) return false;
  std::string declarations;
  for (const std::string& prefix : usedPrefixes_) {
    if (prefix == "xml" || prefix == "xmlns" || declaredInside_.count(prefix)) continue;
    const std::string* uri = nullptr;
    for (auto it = rootScope_.rbegin(); it != rootScope_.rend() && !uri; ++it)
      if (it->first == prefix) uri = &it->second;
    if (uri)
      appendDeclaration(declarations, prefix, *uri);
    else if (prefix == kRelPrefix)
      appendAttr(declarations, "xmlns:r", kNsRel);
  }
  out_->insert(rootDeclarations_, declarations);
  return true;
}

// Expat delivers text with its references resolved, so "&amp;" arrives as "&" and has to be
// escaped again.
void RawCapture::text(const char* s, int len) { appendXml(*out_, std::string_view(s, size_t(len))); }

// ---------------------------------------------------------------- XmlReader

PieceParsing& pieceParsing() {
  static PieceParsing tuning;
  return tuning;
}

namespace {

// Expat reports a namespaced name as URI, separator, local name and, with a prefix, separator
// and prefix.
constexpr char kSep = '\x01';
constexpr int kMaxDepth = 256;
constexpr size_t kMaxPieceWorkers = 16;

// The views point into expat's string and are valid only during the handler call.
struct SplitName {
  std::string_view uri, local, prefix;
  bool namespaced = false;
};

// "urn:a", "id" and "p" joined by separators give uri "urn:a", local "id" and prefix "p"; without
// a second separator the prefix stays empty. U+0001 is not a legal XML 1.0 character, so it cannot
// be part of a name.
SplitName split(const char* name) {
  std::string_view n = name;
  size_t a = n.find(kSep);
  if (a == std::string_view::npos) return {{}, n, {}, false};
  SplitName s{n.substr(0, a), n.substr(a + 1), {}, true};
  size_t b = s.local.find(kSep);
  if (b != std::string_view::npos) {
    s.prefix = s.local.substr(b + 1);
    s.local = s.local.substr(0, b);
  }
  return s;
}

// The name as the document writes it: "prefix:local" or "local".
std::string writtenName(const char* raw) {
  SplitName s = split(raw);
  std::string name(s.prefix);
  if (!name.empty()) name += ':';
  name += s.local;
  return name;
}

// Line breaks as expat counts them: LF, CR, and CR LF as one.
size_t lineBreaks(std::string_view s) {
  auto n = size_t(std::count(s.begin(), s.end(), '\n'));
  if (s.find('\r') == std::string_view::npos) return n;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) ++n;
  return n;
}

// Expat's names as the handlers see them (see xml_reader.h), with the buffers that hold the
// copies; each parser has its own.
struct NameResolver {
  std::string element;
  std::vector<std::string> attrNames;
  std::vector<const char*> attrs;
  std::vector<int> openNames;  // per open element: where its local name begins, -1 when a copy

  static bool hasSeparator(const char* name) {
    for (; *name; ++name)
      if (*name == kSep) return true;
    return false;
  }

  // Sets whether the element is foreign.
  const char* elementName(const char* raw, bool& foreign) {
    // The hot path: an unprefixed element of the transitional vocabulary is passed as it
    // stands after the URI, without a copy.
    if (std::strncmp(raw, kNsMain.data(), kNsMain.size()) == 0 && raw[kNsMain.size()] == kSep) {
      const char* local = raw + kNsMain.size() + 1;
      if (!hasSeparator(local)) {
        foreign = false;
        return local;
      }
    }
    SplitName s = split(raw);
    // Main namespace elements in another form than the hot path's, such as prefixed ones, also
    // come through here and lose their prefix.
    foreign = s.namespaced && !isMainNamespace(s.uri);
    if (!s.namespaced) return raw;
    // A foreign element without a prefix is passed by its bare local name; only `foreign` tells it
    // from one of ours.
    element.assign(foreign && !s.prefix.empty() ? s.prefix : std::string_view());
    if (!element.empty()) element += ':';
    element += s.local;
    return element.c_str();
  }

  const char* startName(const char* raw, bool& foreign) {
    const char* seen = elementName(raw, foreign);
    constexpr auto kHot = int(kNsMain.size() + 1);
    openNames.push_back(seen == raw ? 0 : seen == raw + kHot ? kHot : -1);
    return seen;
  }

  // The name at an element's end: the same as at its start, where the hot path noted where the
  // local name begins.
  const char* endName(const char* raw, bool& foreign) {
    int offset = openNames.back();
    openNames.pop_back();
    if (offset < 0) return elementName(raw, foreign);
    foreign = false;
    return raw + offset;
  }

  // The attributes as the handlers see them: expat's own array when no name has a namespace.
  const char** attributeNames(const char** raw) {
    size_t count = 0;
    bool namespaced = false;
    for (int i = 0; raw[i]; i += 2, ++count) namespaced = namespaced || hasSeparator(raw[i]);
    if (!namespaced) return raw;
    attrs.clear();
    // Grown before the first c_str() is taken, because moving the strings later would leave the
    // pointers in `attrs` dangling. It never shrinks, so the strings' memory is reused.
    if (attrNames.size() < count) attrNames.resize(count);
    for (int i = 0; raw[i]; i += 2) {
      if (!hasSeparator(raw[i])) {
        attrs.push_back(raw[i]);
      } else {
        SplitName s = split(raw[i]);
        std::string& name = attrNames[size_t(i / 2)];
        // Relationship attributes are always seen as "r:...", so handlers can compare with "r:id"
        // whatever prefix the part uses.
        name.assign(isRelNamespace(s.uri) ? kRelPrefix : s.uri == kNsXml ? "xml" : s.prefix);
        name += ':';
        name += s.local;
        attrs.push_back(name.c_str());
      }
      attrs.push_back(raw[i + 1]);
    }
    // Handlers stop at a null name, as in expat's own array.
    attrs.push_back(nullptr);
    return attrs.data();
  }
};

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// The events of one piece, recorded on a worker for delivery on the reader's thread. Names,
// attributes and texts are copied into one buffer, NUL-terminated; events refer to them by
// offset.
struct EventTape {
  enum class Kind : uint8_t { Start, End, Text, Bind, Unbind };
  struct Event {
    Kind kind;
    bool foreign;
    uint32_t at;     // Start, Bind: index in `offsets`; End, Text, Unbind: offset in `bytes`
    uint32_t count;  // Start: attributes (pairs after the name in `offsets`); Text: length
  };
  std::string bytes;
  std::vector<Event> events;
  std::vector<uint32_t> offsets;

  uint32_t put(std::string_view s) {
    assert(bytes.size() + s.size() < UINT32_MAX);  // a piece is far smaller
    auto at = uint32_t(bytes.size());
    bytes.append(s);
    bytes += '\0';
    return at;
  }
};

// A stretch of the element's content, cut before a child's start tag.
struct Piece {
  std::string xml;
  EventTape tape;
  size_t lineBreaks = 0;
  bool parsed = false;  // it parsed on its own, and `tape` holds its events
};

// Parses a piece inside a wrapper element `open` that declares the namespaces in scope, and
// records the events inside the wrapper. The wrapper stands for the split element, so depths are
// checked as in one parse. The piece fails when it is not well-formed content on its
// own: a cut in a comment, CDATA or a nested element, or malformed XML.
class PieceRecorder {
 public:
  // The wrapper stands for the split element at `depth`.
  PieceRecorder(Piece& piece, int depth) : piece_(piece), tape_(piece.tape), outerDepth_(depth) {}

  // Never throws: a piece that cannot be recorded (out of memory) is one that did not parse.
  void run(std::string_view open) noexcept {
    try {
      piece_.parsed = parse(open);
      if (piece_.parsed) piece_.lineBreaks = lineBreaks(piece_.xml);
    } catch (...) {
      piece_.parsed = false;
    }
  }

 private:
  bool parse(std::string_view open) {
    Parser parser(XML_ParserCreateNS("UTF-8", kSep));
    if (!parser) return false;
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetNamespaceDeclHandler(parser_, &bind, &unbind);
    XML_SetElementHandler(parser_, &start, &end);
    XML_SetCharacterDataHandler(parser_, &text);
    tape_.bytes.reserve(piece_.xml.size() / 2);
    tape_.events.reserve(piece_.xml.size() / 4);
    tape_.offsets.reserve(piece_.xml.size() / 8);
    constexpr std::string_view close = "</p>";
    const bool ok =
        XML_Parse(parser_, open.data(), int(open.size()), XML_FALSE) == XML_STATUS_OK &&
        XML_Parse(parser_, piece_.xml.data(), int(piece_.xml.size()), XML_FALSE) == XML_STATUS_OK &&
        XML_Parse(parser_, close.data(), int(close.size()), XML_TRUE) == XML_STATUS_OK;
    return ok && !failed_;
  }

  void stop() {
    failed_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  // Runs a recording step; one that throws (out of memory) fails the piece instead of unwinding
  // through the parser.
  template <class F>
  static void guarded(void* ud, F&& record) {
    auto* r = static_cast<PieceRecorder*>(ud);
    if (r->failed_) return;
    try {
      record(*r, r->tape_);
    } catch (...) {
      r->stop();
    }
  }

  static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    guarded(ud, [&](PieceRecorder& r, EventTape& t) {
      if (++r.depth_ == 1) return;  // the wrapper
      if (r.depth_ + r.outerDepth_ - 1 > kMaxDepth) return r.stop();
      bool foreign = false;
      const char* n = r.names_.startName(name, foreign);
      const char** a = r.names_.attributeNames(attrs);
      auto at = uint32_t(t.offsets.size());
      t.offsets.push_back(t.put(n));
      uint32_t count = 0;
      for (; a[2 * count]; ++count) {
        t.offsets.push_back(t.put(a[2 * count]));
        t.offsets.push_back(t.put(a[2 * count + 1]));
      }
      t.events.push_back({EventTape::Kind::Start, foreign, at, count});
    });
  }
  static void XMLCALL end(void* ud, const XML_Char* name) {
    guarded(ud, [&](PieceRecorder& r, EventTape& t) {
      if (r.depth_-- == 1) return;
      bool foreign = false;
      const char* n = r.names_.endName(name, foreign);
      t.events.push_back({EventTape::Kind::End, foreign, t.put(n), 0});
    });
  }
  static void XMLCALL text(void* ud, const XML_Char* s, int len) {
    guarded(ud, [&](PieceRecorder&, EventTape& t) {
      if (!t.events.empty() &&
          t.events.back().kind == EventTape::Kind::Text) {  // one text, as the handlers join it
        t.bytes.pop_back();
        t.bytes.append(s, size_t(len));
        t.bytes += '\0';
        t.events.back().count += uint32_t(len);
        return;
      }
      t.events.push_back({EventTape::Kind::Text, false, t.put({s, size_t(len)}), uint32_t(len)});
    });
  }
  static void XMLCALL bind(void* ud, const XML_Char* prefix, const XML_Char* uri) {
    guarded(ud, [&](PieceRecorder& r, EventTape& t) {
      if (r.depth_ == 0) return;  // the wrapper's own
      auto at = uint32_t(t.offsets.size());
      t.offsets.push_back(t.put(prefix ? prefix : ""));
      t.offsets.push_back(t.put(uri ? uri : ""));
      t.events.push_back({EventTape::Kind::Bind, false, at, 0});
    });
  }
  static void XMLCALL unbind(void* ud, const XML_Char* prefix) {
    guarded(ud, [&](PieceRecorder& r, EventTape& t) {
      if (r.depth_ == 0) return;
      t.events.push_back({EventTape::Kind::Unbind, false, t.put(prefix ? prefix : ""), 0});
    });
  }

  Piece& piece_;
  EventTape& tape_;
  XML_Parser parser_ = nullptr;
  NameResolver names_;
  const int outerDepth_;
  int depth_ = 0;
  bool failed_ = false;
};

// An element open where a parser begins: its name as written and the namespaces it declares.
struct OpenElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> bindings;
};

// Where the split element's content begins, and the context a parser needs to begin there.
struct SplitPoint {
  uint64_t end = 0;                  // the offset in the part just after the element's start tag
  std::vector<OpenElement> context;  // the root first, the split element last
};

}  // namespace

struct XmlReader::Impl {
  explicit Impl(XmlReader* reader) : self(reader) {}
  XmlReader* self;
  XML_Parser parser = nullptr;
  std::exception_ptr error;
  int depth = 0;
  size_t declaredSinceStart = 0;
  NameResolver names;
  int skipStarts = 0;                    // start tags given as context, not delivered
  const PieceSplit* split = nullptr;     // while the start of the part is parsed
  bool utf8 = true;                      // the part is in UTF-8, as the pieces are parsed
  std::optional<SplitPoint> splitPoint;  // set, and the parser suspended, at the split element
  std::vector<OpenElement> opened;       // while the start of the part is parsed, down to the split depth

  void deliverStart(const char* name, const char** attrs) {
    NamespaceScope& scope = self->scope_;
    scope.declaredHere = declaredSinceStart;
    declaredSinceStart = 0;
    self->onStart(name, attrs);
    scope.declaredHere = 0;
  }

  void bind(const char* prefix, const char* uri) {
    self->scope_.bindings.emplace_back(prefix ? prefix : "", transitionalUri(uri ? uri : ""));
    ++declaredSinceStart;
  }

  void unbind(const char* prefix) {
    auto& bindings = self->scope_.bindings;
    std::string_view p = prefix ? prefix : "";
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->first == p) {
        bindings.erase(std::next(it).base());
        return;
      }
  }

  // The start tag just delivered ends the stretch parsed by this parser when it opens the
  // element to split (and is not an empty-element tag).
  void noteSplit(const char* raw, const char* seen, size_t declared) {
    if (depth > split->depth) return;
    const auto& b = self->scope_.bindings;
    opened.resize(size_t(depth - 1));
    opened.push_back({writtenName(raw), {b.end() - std::ptrdiff_t(declared), b.end()}});
    if (depth != split->depth || self->scope_.foreignElement || split->element != seen || !utf8) return;
    int offset = 0, size = 0;
    const char* input = XML_GetInputContext(parser, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser);
    if (!input || count < 2 || offset + count > size || input[offset + count - 2] == '/') return;
    SplitPoint& p = splitPoint.emplace();
    p.end = uint64_t(XML_GetCurrentByteIndex(parser)) + uint64_t(count);
    p.context = std::move(opened);
    split = nullptr;
    XML_StopParser(parser, XML_TRUE);
  }

  static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto* impl = static_cast<Impl*>(ud);
    if (impl->error) return;
    if (++impl->depth > kMaxDepth) {
      impl->stop("elements nested more than 256 deep");
      return;
    }
    try {
      NamespaceScope& scope = impl->self->scope_;
      if (impl->skipStarts > 0) {
        --impl->skipStarts;
        bool foreign = false;
        impl->names.startName(name, foreign);
        return;
      }
      const char* n = impl->names.startName(name, scope.foreignElement);
      const size_t declared = impl->declaredSinceStart;
      impl->deliverStart(n, impl->names.attributeNames(attrs));
      if (impl->split) impl->noteSplit(name, n, declared);
    } catch (...) {
      impl->error = std::current_exception();
      XML_StopParser(impl->parser, XML_FALSE);
    }
  }
  static void XMLCALL end(void* ud, const XML_Char* name) {
    auto* impl = static_cast<Impl*>(ud);
    if (impl->error) return;
    --impl->depth;
    try {
      impl->self->onEnd(impl->names.endName(name, impl->self->scope_.foreignElement));
    } catch (...) {
      impl->error = std::current_exception();
      XML_StopParser(impl->parser, XML_FALSE);
    }
  }
  static void XMLCALL text(void* ud, const XML_Char* s, int len) {
    auto* impl = static_cast<Impl*>(ud);
    if (impl->error) return;
    try {
      impl->self->onText(s, len);
    } catch (...) {
      impl->error = std::current_exception();
      XML_StopParser(impl->parser, XML_FALSE);
    }
  }
  static void XMLCALL startNamespace(void* ud, const XML_Char* prefix, const XML_Char* uri) {
    auto* impl = static_cast<Impl*>(ud);
    if (impl->skipStarts == 0) impl->bind(prefix, uri);
  }
  static void XMLCALL endNamespace(void* ud, const XML_Char* prefix) {
    static_cast<Impl*>(ud)->unbind(prefix);
  }
  static void XMLCALL doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Impl*>(ud)->stop("a document type declaration is not allowed");
  }
  static void XMLCALL entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(ud)->stop("entity declarations are not allowed");
  }
  static void XMLCALL xmlDecl(void* ud, const XML_Char* version, const XML_Char* encoding, int) {
    auto* impl = static_cast<Impl*>(ud);
    if (!version || std::strcmp(version, "1.0") != 0 || (encoding && strcasecmp(encoding, "UTF-8") != 0))
      impl->utf8 = false;
  }
  void stop(const std::string& what) {
    if (error) return;
    try {
      self->fail(what);
    } catch (...) {
      error = std::current_exception();
    }
    XML_StopParser(parser, XML_FALSE);
  }

  // A new parser with the handlers; the part's encoding is the one it declares (UTF-8 when
  // none; UTF-16 by its byte-order mark).
  Parser newParser() {
    Parser p(XML_ParserCreateNS(nullptr, kSep));
    if (!p) self->fail("out of memory");
    parser = p.get();
    XML_SetUserData(parser, this);
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetNamespaceDeclHandler(parser, &startNamespace, &endNamespace);
    XML_SetElementHandler(parser, &start, &end);
    XML_SetCharacterDataHandler(parser, &text);
    XML_SetStartDoctypeDeclHandler(parser, &doctype);
    XML_SetEntityDeclHandler(parser, &entity);
    return p;
  }
};

XmlReader::XmlReader(ZipReader& zip, std::string partName) : zip_(zip), part_(std::move(partName)) {}

// Empty except while onStart runs, since `declaredHere` is reset after it.
AttributeList XmlReader::declarationsHere() const {
  AttributeList list;
  const auto& b = scope_.bindings;
  for (size_t i = b.size() - scope_.declaredHere; i < b.size(); ++i)
    list.set(b[i].first.empty() ? "xmlns" : "xmlns:" + b[i].first, b[i].second);
  return list;
}

void XmlReader::fail(const std::string& what) const { zip_.fail("part " + part_ + ": " + what); }

// One parse of a part: the stretches of a parse in pieces (see the top of this file), or one
// parser from start to end.
class XmlReader::Run {
 public:
  // With `split`, the element's content is parsed in pieces on `workers` threads.
  Run(XmlReader& reader, const PieceSplit* split, size_t workers)
      : reader_(reader), impl_(&reader), workers_(workers) {
    reader_.scope_ = NamespaceScope();
    parser_ = impl_.newParser();
    if (!split) return;
    split_ = *split;
    impl_.split = &split_;
    XML_SetXmlDeclHandler(parser_.get(), &Impl::xmlDecl);
    mode_ = Mode::Head;
  }

  void feed(const char* p, size_t n) {
    switch (mode_) {
      case Mode::Whole:
      case Mode::Rest:
        return parse({p, n});
      case Mode::Head:
        return feedHead(p, n);
      case Mode::Pieces:
        pending_.append(p, n);
        return cutPieces();
    }
  }

  void finish() {
    deliverReceived();  // when the stream ended inside the element
    check(XML_Parse(parser_.get(), "", 0, XML_TRUE));
  }

  // Delivers every byte received so far: the pieces in flight and what is not cut yet.
  void deliverReceived() {
    if (mode_ != Mode::Pieces) return;
    startRest();
    parse(pending_);
    pending_.clear();
  }

 private:
  enum class Mode { Whole, Head, Pieces, Rest };

  void check(XML_Status st) {
    if (impl_.error) std::rethrow_exception(impl_.error);
    if (st == XML_STATUS_ERROR)
      reader_.fail("malformed XML at line " +
                   std::to_string(XML_GetCurrentLineNumber(parser_.get()) + lineOffset_) + ": " +
                   XML_ErrorString(XML_GetErrorCode(parser_.get())));
  }

  void parse(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += kParseBytes) {
      size_t n = std::min(bytes.size() - at, kParseBytes);
      check(XML_Parse(parser_.get(), bytes.data() + at, int(n), XML_FALSE));
    }
  }

  void feedHead(const char* p, size_t n) {
    if (offset_ == 0 && n >= 2 && (p[0] == '\0' || p[1] == '\0' || uint8_t(p[0]) >= 0xFE))
      impl_.utf8 = false;  // UTF-16, with or without its byte-order mark
    XML_Status st = XML_Parse(parser_.get(), p, int(n), XML_FALSE);
    if (st != XML_STATUS_SUSPENDED) {
      check(st);
      countHeadLines({p, n});
      offset_ += n;
      return;
    }
    const auto used = size_t(impl_.splitPoint->end - offset_);
    countHeadLines({p, used});
    startPieces();
    pending_.assign(p + used, n - used);
    cutPieces();
  }

  void countHeadLines(std::string_view s) {
    if (s.empty()) return;
    linesBefore_ += lineBreaks(s) - (headEndsInCR_ && s[0] == '\n');
    headEndsInCR_ = s.back() == '\r';
  }

  void startPieces() {
    const SplitPoint& sp = *impl_.splitPoint;
    const std::string& element = sp.context.back().name;
    jobs_ = std::make_unique<OrderedJobs>(workers_);
    maxInFlight_ = 2 * workers_ + 2;
    pieceBytes_ = std::max<size_t>(pieceParsing().pieceBytes, 1);
    const size_t colon = element.find(':');
    const std::string prefix = colon == std::string::npos ? "" : element.substr(0, colon + 1);
    startTag_ = "<" + prefix + std::string(split_.child);
    endTag_ = "</" + element;
    // The wrapper of a piece declares each prefix in scope once, as bound innermost.
    open_ = "<p";
    std::vector<std::string_view> declared;
    const auto& b = reader_.scope_.bindings;
    for (auto it = b.rbegin(); it != b.rend(); ++it) {
      if (std::find(declared.begin(), declared.end(), it->first) != declared.end()) continue;
      declared.push_back(it->first);
      appendDeclaration(open_, it->first, it->second);
    }
    open_ += '>';
    context_.clear();
    for (const OpenElement& e : sp.context) context_ += "<" + e.name + declarations(e.bindings) + ">";
    mode_ = jobs_->started() ? Mode::Pieces : Mode::Rest;
    if (mode_ == Mode::Rest) startParser();
  }

  static std::string declarations(const std::vector<std::pair<std::string, std::string>>& bindings) {
    std::string out;
    for (const auto& [prefix, uri] : bindings) appendDeclaration(out, prefix, uri);
    return out;
  }

  // Where `tag` begins at or after `from` as a whole name (followed by a space, '>' or, for a
  // start tag, '/'); npos when not there yet. `undecided` is where a match at the very end waits
  // for the next byte.
  static size_t findTag(const std::string& s, const std::string& tag, size_t from, bool startTag,
                        size_t& undecided) {
    undecided = std::string::npos;
    auto find = [&](size_t start) -> size_t {
      if (start >= s.size()) return std::string::npos;
      const void* hit = memmem(s.data() + start, s.size() - start, tag.data(), tag.size());
      return hit ? size_t(static_cast<const char*>(hit) - s.data()) : std::string::npos;
    };
    for (size_t at = find(from); at != std::string::npos; at = find(at + 1)) {
      if (at + tag.size() == s.size()) {
        undecided = at;
        return std::string::npos;
      }
      char c = s[at + tag.size()];
      if (c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || (startTag && c == '/')) return at;
    }
    return std::string::npos;
  }

  // Where the element's end tag is in pending_, npos when not there yet.
  size_t findEnd() {
    size_t undecided = 0;
    size_t end = findTag(pending_, endTag_, endSearch_, false, undecided);
    endSearch_ = end != std::string::npos           ? end
                 : undecided != std::string::npos   ? undecided
                 : pending_.size() > endTag_.size() ? pending_.size() - endTag_.size()
                                                    : 0;
    return end;
  }

  // The first child's start tag at or after pieceBytes_ and before `limit`, npos when none yet.
  size_t findCut(size_t limit) {
    size_t undecided = 0;
    const size_t from = std::max(pieceBytes_, cutSearch_);
    size_t cut = from < limit ? findTag(pending_, startTag_, from, true, undecided) : std::string::npos;
    if (cut != std::string::npos && cut < limit) return cut;
    cutSearch_ = undecided != std::string::npos ? undecided
                 : limit > startTag_.size()     ? std::max(from, limit - startTag_.size())
                                                : from;
    return std::string::npos;
  }

  void cutPieces() {
    size_t end = findEnd();
    while (mode_ == Mode::Pieces) {
      const size_t cut = findCut(end == std::string::npos ? pending_.size() : end);
      if (cut == std::string::npos) break;
      dispatch(cut);
      if (end != std::string::npos) end -= cut;
    }
    if (mode_ == Mode::Pieces && end != std::string::npos) {
      dispatch(end);  // the last piece, up to the end tag
      startRest();
    } else if (mode_ == Mode::Pieces && pending_.size() > std::max(kGiveUpBytes, 16 * pieceBytes_)) {
      startRest();  // no cut in sight: one parser from here
    }
    if (mode_ == Mode::Rest) {
      parse(pending_);
      pending_.clear();
    }
  }

  // Hands pending_[0, n) to a worker as a piece.
  void dispatch(size_t n) {
    if (n == 0) return;
    while (!pieces_.empty() && mode_ == Mode::Pieces && jobs_->oldestDone()) deliverOldest();
    if (mode_ == Mode::Pieces && pieces_.size() >= maxInFlight_) deliverOldest();
    if (mode_ == Mode::Pieces) {
      std::unique_ptr<Piece> piece = sparePiece();
      piece->xml.assign(pending_, 0, n);
      Piece* p = piece.get();
      pieces_.push_back(std::move(piece));
      jobs_->submit([p, this](size_t) { PieceRecorder(*p, split_.depth).run(open_); });
    } else {
      parse(std::string_view(pending_).substr(0, n));
    }
    pending_.erase(0, n);
    endSearch_ = endSearch_ > n ? endSearch_ - n : 0;
    cutSearch_ = 0;
  }

  void deliverOldest() {
    assert(mode_ == Mode::Pieces && !pieces_.empty() && pieces_.size() == jobs_->inFlight());
    jobs_->waitOldest();
    Piece& p = *pieces_.front();
    if (!p.parsed) return startParserAtPieces();
    replay(p.tape);
    linesBefore_ += p.lineBreaks;
    spare_.push_back(std::move(pieces_.front()));
    pieces_.pop_front();
    jobs_->dropOldest();
  }

  // A piece delivered before, its buffers kept (a fresh one each time costs page faults).
  std::unique_ptr<Piece> sparePiece() {
    if (spare_.empty()) return std::make_unique<Piece>();
    std::unique_ptr<Piece> p = std::move(spare_.back());
    spare_.pop_back();
    p->tape.bytes.clear();
    p->tape.events.clear();
    p->tape.offsets.clear();
    p->lineBreaks = 0;
    p->parsed = false;
    return p;
  }

  // Delivers what the pieces in flight hold and goes on with one parser.
  void startRest() {
    while (mode_ == Mode::Pieces && !pieces_.empty()) deliverOldest();
    if (mode_ != Mode::Pieces) return;
    mode_ = Mode::Rest;
    startParser();
  }

  // The oldest piece did not parse on its own: one parser from its start, given it and the later
  // pieces' bytes.
  void startParserAtPieces() {
    jobs_->waitAll();
    mode_ = Mode::Rest;
    startParser();
    for (const auto& p : pieces_) parse(p->xml);
    jobs_.reset();
    pieces_.clear();
  }

  void startParser() {
    parser_ = impl_.newParser();
    impl_.depth = 0;
    impl_.declaredSinceStart = 0;
    impl_.names.openNames.clear();
    impl_.skipStarts = split_.depth;
    parse(context_);
    lineOffset_ = linesBefore_;
  }

  void replay(const EventTape& t) {
    const char* base = t.bytes.data();
    NamespaceScope& scope = reader_.scope_;
    for (const EventTape::Event& e : t.events) {
      switch (e.kind) {
        case EventTape::Kind::Start: {
          attrs_.clear();
          for (uint32_t i = 0; i < 2 * e.count; ++i) attrs_.push_back(base + t.offsets[e.at + 1 + i]);
          attrs_.push_back(nullptr);
          scope.foreignElement = e.foreign;
          impl_.deliverStart(base + t.offsets[e.at], attrs_.data());
          break;
        }
        case EventTape::Kind::End:
          scope.foreignElement = e.foreign;
          reader_.onEnd(base + e.at);
          break;
        case EventTape::Kind::Text:
          reader_.onText(base + e.at, int(e.count));
          break;
        case EventTape::Kind::Bind:
          impl_.bind(base + t.offsets[e.at], base + t.offsets[e.at + 1]);
          break;
        case EventTape::Kind::Unbind:
          impl_.unbind(base + e.at);
          break;
      }
    }
  }

  static constexpr size_t kParseBytes = 64 * 1024;
  static constexpr size_t kGiveUpBytes = size_t(4) << 20;

  XmlReader& reader_;
  Impl impl_;
  const size_t workers_;
  Parser parser_;
  Mode mode_ = Mode::Whole;
  PieceSplit split_;
  uint64_t offset_ = 0;     // bytes given to the parser of the start
  size_t linesBefore_ = 0;  // line breaks before the first byte not delivered yet
  size_t lineOffset_ = 0;   // line breaks before the current parser's first byte
  bool headEndsInCR_ = false;
  std::string pending_;  // the content not yet cut into pieces
  size_t endSearch_ = 0, cutSearch_ = 0;
  std::string startTag_, endTag_, open_, context_;
  size_t maxInFlight_ = 0, pieceBytes_ = 0;
  std::vector<const char*> attrs_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // in flight, oldest first; outlive the workers
  std::vector<std::unique_ptr<Piece>> spare_;
  std::unique_ptr<OrderedJobs> jobs_;
};

void XmlReader::parse(const ZipEntry& entry, const PieceSplit& split) {
  const PieceParsing& tuning = pieceParsing();
  const size_t workers = tuning.workers ? tuning.workers : std::min<size_t>(usableCores(), kMaxPieceWorkers);
  const bool inPieces = workers >= 2 && entry.size >= tuning.minPartBytes;
  Run run(*this, inPieces ? &split : nullptr, workers);
  bool parsing = false;
  try {
    zip_.stream(entry, [&](const char* p, size_t n) {
      parsing = true;
      run.feed(p, n);
      parsing = false;
    });
  } catch (...) {
    // The stream failed (a damaged archive): one parse would have met an error in the bytes
    // received before, so those come first.
    if (!parsing) run.deliverReceived();
    throw;
  }
  run.finish();
}

}  // namespace spreadsheet::xlsx::detail
