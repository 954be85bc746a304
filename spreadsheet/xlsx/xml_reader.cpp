#include "spreadsheet/xlsx/xml_reader.h"

#include "spreadsheet/xlsx/text.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace spreadsheet::xlsx::detail {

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

void RawCapture::begin(std::string* out, const char* name, const char** attrs) {
  out_ = out;
  depth_ = 0;
  start(name, attrs);
}

void RawCapture::start(const char* name, const char** attrs) {
  ++depth_;
  *out_ += '<';
  *out_ += name;
  for (int i = 0; attrs[i]; i += 2) {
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
  return --depth_ == 0;
}

void RawCapture::text(const char* s, int len) { appendXml(*out_, std::string_view(s, size_t(len))); }

// ---------------------------------------------------------------- XmlReader

struct XmlReader::Impl {
  XmlReader* self;
  XML_Parser parser;
  std::exception_ptr error;
  int depth = 0;

  static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto* impl = static_cast<Impl*>(ud);
    if (impl->error) return;
    if (++impl->depth > 256) {
      impl->stop("elements nested more than 256 deep");
      return;
    }
    try {
      impl->self->onStart(name, attrs);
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
      impl->self->onEnd(name);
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
  static void XMLCALL doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Impl*>(ud)->stop("a document type declaration is not allowed");
  }
  static void XMLCALL entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(ud)->stop("entity declarations are not allowed");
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
};

XmlReader::XmlReader(ZipReader& zip, std::string partName) : zip_(zip), part_(std::move(partName)) {}

void XmlReader::fail(const std::string& what) const { zip_.fail("part " + part_ + ": " + what); }

namespace {
struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
}  // namespace

void XmlReader::run(const std::function<void(const std::function<void(const char*, size_t)>&)>& feed) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) fail("out of memory");
  Impl impl{this, parser.get(), nullptr, 0};
  XML_SetUserData(parser.get(), &impl);
  XML_SetElementHandler(parser.get(), &Impl::start, &Impl::end);
  XML_SetCharacterDataHandler(parser.get(), &Impl::text);
  XML_SetStartDoctypeDeclHandler(parser.get(), &Impl::doctype);
  XML_SetEntityDeclHandler(parser.get(), &Impl::entity);
  auto check = [&](XML_Status st) {
    if (impl.error) std::rethrow_exception(impl.error);
    if (st == XML_STATUS_ERROR)
      fail("malformed XML at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
           XML_ErrorString(XML_GetErrorCode(parser.get())));
  };
  feed([&](const char* p, size_t n) { check(XML_Parse(parser.get(), p, int(n), XML_FALSE)); });
  check(XML_Parse(parser.get(), "", 0, XML_TRUE));
}

void XmlReader::parse(const ZipEntry& entry) {
  run([&](const std::function<void(const char*, size_t)>& sink) { zip_.stream(entry, sink); });
}

void XmlReader::parse(std::string_view bytes) {
  run([&](const std::function<void(const char*, size_t)>& sink) {
    for (size_t pos = 0; pos < bytes.size(); pos += 64 * 1024)
      sink(bytes.data() + pos, std::min<size_t>(bytes.size() - pos, 64 * 1024));
  });
}

}  // namespace spreadsheet::xlsx::detail
