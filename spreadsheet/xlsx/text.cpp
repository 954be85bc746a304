#include "spreadsheet/xlsx/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace spreadsheet::xlsx::detail {

namespace {

const char kHex[] = "0123456789ABCDEF";

void appendEscapeCode(std::string& out, unsigned v) {
  out += "_x";
  out += kHex[(v >> 12) & 15];
  out += kHex[(v >> 8) & 15];
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
  out += '_';
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// True when text[i..] is "_xHHHH_".
bool escapeAt(std::string_view t, size_t i) {
  return i + 7 <= t.size() && t[i] == '_' && (t[i + 1] == 'x' || t[i + 1] == 'X') && isHex(t[i + 2]) &&
         isHex(t[i + 3]) && isHex(t[i + 4]) && isHex(t[i + 5]) && t[i + 6] == '_';
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void appendText(std::string& out, std::string_view t) {
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    const char* rep = nullptr;
    if (c == '&')
      rep = "&amp;";
    else if (c == '<')
      rep = "&lt;";
    else if (c == '>')
      rep = "&gt;";
    else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c == '_' && escapeAt(t, i))) {
      out.append(t, start, i - start);
      appendEscapeCode(out, c);  // a literal "_x0041_" is kept by escaping its underscore
      start = i + 1;
      continue;
    } else if (c == '\r') {
      out.append(t, start, i - start);
      out += "_x000D_";
      start = i + 1;
      continue;
    }
    if (rep) {
      out.append(t, start, i - start);
      out += rep;
      start = i + 1;
    }
  }
  out.append(t, start, std::string_view::npos);
}

void appendXml(std::string& out, std::string_view t, bool attribute) {
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char* rep = nullptr;
    switch (t[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = attribute ? "&quot;" : nullptr;
        break;
      case '\n':
        rep = attribute ? "&#10;" : nullptr;
        break;
      case '\t':
        rep = attribute ? "&#9;" : nullptr;
        break;
      case '\r':
        rep = "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(t[i]) < 0x20) rep = "";  // not allowed in XML 1.0
        break;
    }
    if (rep) {
      out.append(t, start, i - start);
      out += rep;
      start = i + 1;
    }
  }
  out.append(t, start, std::string_view::npos);
}

void appendAttributes(std::string& out, const AttributeList& attrs) {
  for (const auto& [k, v] : attrs.entries()) appendAttr(out, k, v);
}

std::string decodeEscapes(std::string_view t) {
  if (t.find("_x") == std::string_view::npos && t.find("_X") == std::string_view::npos) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    if (escapeAt(t, i)) {
      unsigned v = unsigned(std::strtoul(std::string(t.substr(i + 2, 4)).c_str(), nullptr, 16));
      appendUtf8(out, v);
      i += 7;
    } else {
      out += t[i++];
    }
  }
  return out;
}

std::optional<double> parseDouble(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<long long> parseInt(std::string_view t) {
  long long v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool parseBool(std::string_view t, bool fallback) {
  if (t == "1" || t == "true") return true;
  if (t == "0" || t == "false") return false;
  return fallback;
}

}  // namespace spreadsheet::xlsx::detail
