// The Package of a workbook: parts held in memory in front of the loaded file's parts.
#include <algorithm>

#include "spreadsheet/model/workbook.h"

namespace spreadsheet {

namespace {

// Strips all leading slashes, so "/xl/workbook.xml" and "xl/workbook.xml" name the same part.
std::string_view withoutSlash(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

// Compares without leading slashes and without regard to ASCII case; bytes beyond ASCII must match
// exactly.
bool samePartName(std::string_view a, std::string_view b) {
  a = withoutSlash(a);
  b = withoutSlash(b);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const HeldPart* Package::held(std::string_view name) const {
  for (const auto& p : heldParts)
    if (samePartName(p.name, name)) return &p;
  return nullptr;
}

// A held part hides the source's part of the same name. The source gets the name without its slash
// but with its case unchanged.
std::optional<std::string> Package::readPart(std::string_view name) const {
  if (const HeldPart* p = held(name)) return p->data;
  if (!source) return std::nullopt;
  return source->readPart(withoutSlash(name));
}

// Looks in partNames and does not ask the source, so no part is read to answer.
bool Package::hasPart(std::string_view name) const {
  if (held(name)) return true;
  return std::any_of(partNames.begin(), partNames.end(),
                     [&](const std::string& n) { return samePartName(n, name); });
}

// The most specific answer wins: the held part's own type, then an override for the full name,
// then the default for the extension, else an empty string.
std::string Package::contentTypeOf(std::string_view name) const {
  if (const HeldPart* p = held(name)) return p->contentType;
  for (const auto& [part, type] : contentTypes.overrides)
    if (samePartName(part, name)) return type;
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  for (const auto& [e, type] : contentTypes.defaults)
    if (samePartName(e, ext)) return type;
  return {};
}

// Replacing a part keeps its place and the spelling it was first held under. partNames stays as it
// is, since hasPart looks at the held parts first.
void Package::holdPart(std::string name, std::string contentType, std::string data) {
  name = std::string(withoutSlash(name));
  for (auto& p : heldParts)
    if (samePartName(p.name, name)) {
      p.contentType = std::move(contentType);
      p.data = std::move(data);
      return;
    }
  heldParts.push_back({std::move(name), std::move(contentType), std::move(data)});
}

}  // namespace spreadsheet
