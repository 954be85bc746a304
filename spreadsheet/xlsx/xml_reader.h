// A streaming XML reader on expat for the parts of an .xlsx package, with the helpers the part
// readers share: attribute look-up, local names, and copying unknown elements as XML text.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/xlsx/zip.h"

namespace spreadsheet::xlsx::detail {

// "x:row" -> "row"
inline std::string_view localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// An attribute without a namespace prefix.
inline const char* findAttr(const char** attrs, std::string_view name) {
  for (int i = 0; attrs[i]; i += 2)
    if (name == attrs[i]) return attrs[i + 1];
  return nullptr;
}

// A relationship id: the attribute "id" in a namespace (r:id, whatever the prefix).
inline const char* findRelId(const char** attrs) {
  for (int i = 0; attrs[i]; i += 2)
    if (std::strchr(attrs[i], ':') && localName(attrs[i]) == "id") return attrs[i + 1];
  return nullptr;
}

AttributeList toAttributes(const char** attrs, std::initializer_list<std::string_view> skip = {});

// Collects an element and everything inside it as XML text.
class RawCapture {
 public:
  bool active() const { return depth_ > 0; }
  void begin(std::string* out, const char* name, const char** attrs);
  void start(const char* name, const char** attrs);
  bool end(const char* name);  // true when the captured element itself ended
  void text(const char* s, int len);

 private:
  std::string* out_ = nullptr;
  int depth_ = 0;
};

class XmlReader {
 public:
  XmlReader(ZipReader& zip, std::string partName);
  virtual ~XmlReader() = default;
  void parse(const ZipEntry& entry);
  void parse(std::string_view bytes);
  [[noreturn]] void fail(const std::string& what) const;  // names the part and the file

 protected:
  virtual void onStart(const char* name, const char** attrs) = 0;
  virtual void onEnd(const char* name) = 0;
  virtual void onText(const char* s, int len) = 0;
  ZipReader& zip_;
  std::string part_;

 private:
  void run(const std::function<void(const std::function<void(const char*, size_t)>&)>& feed);
  struct Impl;
  friend struct Impl;
};

}  // namespace spreadsheet::xlsx::detail
