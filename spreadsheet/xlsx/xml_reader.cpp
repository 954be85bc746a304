// The expat-based part reader: names resolved by namespace URI before the handlers see them,
// and the capture of kept elements as XML that declares the namespaces it uses.
#include "spreadsheet/xlsx/xml_reader.h"

#include "spreadsheet/xlsx/namespaces.h"
#include "spreadsheet/xlsx/text.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>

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

// The declarations of the element being started are the last `declaredHere` bindings: with 5
// bindings and declaredHere 2, those at 3 and 4 are written. Expat reports them apart from the
// attributes, so they have to be added by hand.
void NamespaceScope::appendDeclaredHere(std::string& out) const {
  for (size_t i = bindings.size() - declaredHere; i < bindings.size(); ++i)
    appendAttr(out, bindings[i].first.empty() ? "xmlns" : "xmlns:" + bindings[i].first, bindings[i].second);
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

// Returns true when the element given to begin is closed. Only then are all used prefixes known,
// so the declarations the root lacks are inserted afterwards.
bool RawCapture::end(const char* name) {
  *out_ += "</";
  *out_ += name;
  *out_ += '>';
  if (--depth_ > 0) return false;
  std::string declarations;
  for (const std::string& prefix : usedPrefixes_) {
    // start has already written the root's own declarations; repeating one would give a duplicate
    // attribute.
    if (prefix == "xml" || prefix == "xmlns" || declaredInside_.count(prefix)) continue;
    const std::string* uri = nullptr;
    // A prefix declared only deeper inside is not found here and needs nothing more, as start
    // wrote its declaration where it occurred.
    for (auto it = rootScope_.rbegin(); it != rootScope_.rend() && !uri; ++it)
      if (it->first == prefix) uri = &it->second;
    if (uri)
      appendAttr(declarations, prefix.empty() ? "xmlns" : "xmlns:" + prefix, *uri);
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

namespace {

// Expat reports a namespaced name as URI, separator, local name and, with a prefix, separator
// and prefix.
constexpr char kSep = '\x01';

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

}  // namespace

// The state of one run and expat's callbacks. A C++ exception must not pass through expat's C
// code, so the element and text handlers store it in `error` and stop the parser; run rethrows it
// once XML_Parse has returned.
struct XmlReader::Impl {
  XmlReader* self;
  XML_Parser parser;
  std::exception_ptr error;
  int depth = 0;
  // Expat reports an element's namespace declarations before its start; they are counted here
  // until start takes them over.
  size_t declaredSinceStart = 0;
  // Holds the last name that had to be built. The next such name overwrites it, so a handler must
  // copy what it wants to keep.
  std::string element;
  std::vector<std::string> attrNames;
  std::vector<const char*> attrs;
  std::vector<int> openNames;  // per open element: where its local name begins, -1 when not on the hot path

  static bool hasSeparator(const char* name) {
    for (; *name; ++name)
      if (*name == kSep) return true;
    return false;
  }

  // The name the handlers see (see xml_reader.h); sets whether the element is foreign.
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

  // Where the name the handlers see begins in expat's, -1 when it is a copy.
  static int localOffset(const char* raw, const char* seen) {
    // Compares pointers, not text: offset 0 is a name without a namespace, kHot one from the hot
    // path.
    constexpr auto kHot = int(kNsMain.size() + 1);
    return seen == raw ? 0 : seen == raw + kHot ? kHot : -1;
  }

  // The name at an element's end: the same as at its start, where the hot path noted where the
  // local name begins.
  const char* endName(const char* raw) {
    int offset = openNames.back();
    openNames.pop_back();
    // Children may have overwritten `element` since the start, so the name is built again, and
    // with it the foreign flag, which they may have changed too.
    if (offset < 0) return elementName(raw, self->scope_.foreignElement);
    self->scope_.foreignElement = false;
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

  static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto* impl = static_cast<Impl*>(ud);
    // Expat may still make some calls after XML_StopParser; they are ignored so that the first
    // error is kept.
    if (impl->error) return;
    // 256 open elements are accepted, the 257th is refused.
    if (++impl->depth > 256) {
      impl->stop("elements nested more than 256 deep");
      return;
    }
    try {
      NamespaceScope& scope = impl->self->scope_;
      // Set only for the duration of onStart, which is when declarationsHere and RawCapture::begin
      // can use it.
      scope.declaredHere = impl->declaredSinceStart;
      impl->declaredSinceStart = 0;
      const char* n = impl->elementName(name, scope.foreignElement);
      // Pushed before the handler runs; endName pops one entry per closed element.
      impl->openNames.push_back(impl->localOffset(name, n));
      impl->self->onStart(n, impl->attributeNames(attrs));
      scope.declaredHere = 0;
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
      impl->self->onEnd(impl->endName(name));
    } catch (...) {
      impl->error = std::current_exception();
      XML_StopParser(impl->parser, XML_FALSE);
    }
  }
  // Expat may deliver one run of text in several calls, so onText has to collect the pieces.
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
    // Expat passes a null prefix for the default namespace and a null URI for xmlns="". Strict
    // URIs are stored in their transitional form.
    impl->self->scope_.bindings.emplace_back(prefix ? prefix : "", transitionalUri(uri ? uri : ""));
    ++impl->declaredSinceStart;
  }
  static void XMLCALL endNamespace(void* ud, const XML_Char* prefix) {
    auto& bindings = static_cast<Impl*>(ud)->self->scope_.bindings;
    std::string_view p = prefix ? prefix : "";
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->first == p) {
        // base() of a reverse iterator points one past its element, so the iterator is advanced
        // first to erase the very binding found.
        bindings.erase(std::next(it).base());
        return;
      }
  }
  static void XMLCALL doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Impl*>(ud)->stop("a document type declaration is not allowed");
  }
  static void XMLCALL entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(ud)->stop("entity declarations are not allowed");
  }
  // Lets fail build its usual error naming the part, but catches it here, as this runs inside an
  // expat callback.
  void stop(const std::string& what) {
    if (error) return;
    try {
      self->fail(what);
    } catch (...) {
      error = std::current_exception();
    }
    XML_StopParser(parser, XML_FALSE);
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

namespace {
struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
}  // namespace

void XmlReader::run(const std::function<void(const std::function<void(const char*, size_t)>&)>& feed) {
  // The encoding the part declares (UTF-8 when none; UTF-16 by its byte-order mark).
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, kSep));
  if (!parser) fail("out of memory");
  Impl impl{this, parser.get(), nullptr, 0, 0, {}, {}, {}, {}};
  // Clears what an earlier run may have left, so a reader can parse again after an error.
  scope_ = NamespaceScope();
  XML_SetUserData(parser.get(), &impl);
  // Makes expat append the prefix to each namespaced name; without it split would find none and
  // foreign names would lose theirs.
  XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
  XML_SetNamespaceDeclHandler(parser.get(), &Impl::startNamespace, &Impl::endNamespace);
  XML_SetElementHandler(parser.get(), &Impl::start, &Impl::end);
  XML_SetCharacterDataHandler(parser.get(), &Impl::text);
  XML_SetStartDoctypeDeclHandler(parser.get(), &Impl::doctype);
  XML_SetEntityDeclHandler(parser.get(), &Impl::entity);
  auto check = [&](XML_Status st) {
    // The stored exception goes first: stopping the parser also makes XML_Parse return an error,
    // whose text would only say that parsing was aborted.
    if (impl.error) std::rethrow_exception(impl.error);
    if (st == XML_STATUS_ERROR)
      fail("malformed XML at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
           XML_ErrorString(XML_GetErrorCode(parser.get())));
  };
  // Each block is checked at once, so an error ends the feeding by an exception instead of reading
  // on.
  feed([&](const char* p, size_t n) { check(XML_Parse(parser.get(), p, int(n), XML_FALSE)); });
  // The final empty block makes expat report what only shows at the end, such as an unclosed
  // element or a part with no root.
  check(XML_Parse(parser.get(), "", 0, XML_TRUE));
}

void XmlReader::parse(const ZipEntry& entry) {
  run([&](const std::function<void(const char*, size_t)>& sink) { zip_.stream(entry, sink); });
}

void XmlReader::parse(std::string_view bytes) {
  run([&](const std::function<void(const char*, size_t)>& sink) {
    // Pieces of 64 KiB keep each length within the int that XML_Parse takes: 150000 bytes go in as
    // 65536, 65536 and 18928.
    for (size_t pos = 0; pos < bytes.size(); pos += 64 * 1024)
      sink(bytes.data() + pos, std::min<size_t>(bytes.size() - pos, 64 * 1024));
  });
}

}  // namespace spreadsheet::xlsx::detail
