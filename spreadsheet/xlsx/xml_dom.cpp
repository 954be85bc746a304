#include "spreadsheet/xlsx/xml_dom.h"

namespace spreadsheet::xlsx::detail {

std::string_view localName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node childNamed(const pugi::xml_node& n, std::string_view local) {
  for (auto c : n.children())
    if (localName(c) == local) return c;
  return {};
}

std::string nodeXml(const pugi::xml_node& n) {
  struct Writer : pugi::xml_writer {
    std::string s;
    void write(const void* data, size_t size) override { s.append(static_cast<const char*>(data), size); }
  } w;
  n.print(w, "", pugi::format_raw | pugi::format_no_declaration);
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

pugi::xml_document parsePart(ZipReader& zip, const std::string& partName, const std::string& xml) {
  pugi::xml_document doc;
  auto res = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!res)
    zip.fail("part " + partName + ": malformed XML at offset " + std::to_string(res.offset) + ": " +
             res.description());
  return doc;
}

}  // namespace spreadsheet::xlsx::detail
