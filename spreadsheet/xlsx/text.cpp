#include "spreadsheet/xlsx/text.h"

#include "spreadsheet/xlsx/namespaces.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

// True when text[i..] is "_xHHHH_" (the x in lower case: the escape is case-sensitive, a literal
// "_X0041_" is plain text).
bool escapeAt(std::string_view t, size_t i) {
  return i + 7 <= t.size() && t[i] == '_' && t[i + 1] == 'x' && isHex(t[i + 2]) && isHex(t[i + 3]) &&
         isHex(t[i + 4]) && isHex(t[i + 5]) && t[i + 6] == '_';
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

unsigned hexValue(std::string_view t, size_t i) {
  unsigned v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char c = t[k];
    v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// One character of UTF-8 text at t[i]: its length and whether XML 1.0 can hold it. Code points
// XML cannot hold (C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF,
// surrogates) come back with `code` set for their _xHHHH_ escape; a byte that starts no valid
// UTF-8 sequence comes back as U+FFFD.
struct Char {
  size_t length;
  bool allowed;
  unsigned code;  // the code point (or U+FFFD for an invalid byte)
};

Char charAt(std::string_view t, size_t i) {
  unsigned char c = static_cast<unsigned char>(t[i]);
  if (c < 0x80) return {1, c >= 0x20 || c == '\t' || c == '\n' || c == '\r', c};
  auto cont = [&](size_t k) { return k < t.size() && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80; };
  auto at = [&](size_t k) { return unsigned(static_cast<unsigned char>(t[k]) & 0x3F); };
  if (c >= 0xC2 && c < 0xE0 && cont(i + 1)) return {2, true, ((c & 0x1Fu) << 6) | at(i + 1)};
  if (c >= 0xE0 && c < 0xF0 && cont(i + 1) && cont(i + 2)) {
    unsigned cp = ((c & 0x0Fu) << 12) | (at(i + 1) << 6) | at(i + 2);
    if (cp < 0x800) return {1, false, 0xFFFD};  // overlong
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return {3, !surrogate && cp != 0xFFFE && cp != 0xFFFF, cp};
  }
  if (c >= 0xF0 && c < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    unsigned cp = ((c & 0x07u) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6) | at(i + 3);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {4, true, cp};
  }
  return {1, false, 0xFFFD};
}

// XML escaping of `t`; with `xstring` the characters XML cannot hold become _xHHHH_ (and a
// literal escape is kept by escaping its underscore), without it they are dropped.
void appendEscaped(std::string& out, std::string_view t, bool attribute, bool xstring) {
  size_t start = 0;
  for (size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    const char* rep = nullptr;
    size_t length = 1;
    switch (c) {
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
        rep = xstring ? "_x000D_" : "&#13;";
        break;
      case '_':
        rep = xstring && escapeAt(t, i) ? "_x005F_" : nullptr;
        break;
      default:
        if (c < 0x20 || c >= 0x80) {
          Char ch = charAt(t, i);
          length = ch.length;
          if (!ch.allowed) {
            out.append(t, start, i - start);
            if (xstring && ch.code != 0xFFFD) {
              appendEscapeCode(out, ch.code);
            } else if (xstring) {
              out += "\xEF\xBF\xBD";  // not UTF-8 at all: the replacement character
            }
            i += length;
            start = i;
            continue;
          }
        }
        break;
    }
    if (rep) {
      out.append(t, start, i - start);
      out += rep;
      start = i + 1;
    }
    i += length;
  }
  out.append(t, start, std::string_view::npos);
}

}  // namespace

void appendText(std::string& out, std::string_view t) { appendEscaped(out, t, false, true); }

void appendXml(std::string& out, std::string_view t, bool attribute) {
  appendEscaped(out, t, attribute, false);
}

void appendXstringAttr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscaped(out, value, true, true);
  out += '"';
}

void appendAttributes(std::string& out, const AttributeList& attrs) {
  for (const auto& [k, v] : attrs.entries()) appendAttr(out, k, v);
}

AttributeList rootAttributes(const AttributeList& read) {
  AttributeList root;
  root.set("xmlns", kNsMain);
  root.set("xmlns:r", kNsRel);
  for (const auto& [k, v] : read.entries())
    if (k != "xmlns" && k != "xmlns:r" && k != "conformance") root.set(k, v);
  return root;
}

std::string decodeEscapes(std::string_view t) {
  if (t.find("_x") == std::string_view::npos) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    if (!escapeAt(t, i)) {
      out += t[i++];
      continue;
    }
    unsigned v = hexValue(t, i);
    i += 7;
    if (v >= 0xD800 && v < 0xDC00 && escapeAt(t, i)) {  // a surrogate pair in two escapes
      unsigned low = hexValue(t, i);
      if (low >= 0xDC00 && low < 0xE000) {
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        i += 7;
      }
    }
    appendUtf8(out, v);
  }
  return out;
}

namespace {

// A plain decimal of at most 15 digits ("-12.5", "3"): its digits and the power of ten below them
// are exact doubles, so one division rounds it as correctly as from_chars does. nullopt for
// anything else.
std::optional<double> plainDecimal(std::string_view t) {
  constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  bool negative = !t.empty() && t[0] == '-';
  if (negative) ++i;
  int64_t digits = 0;
  int count = 0, fraction = -1;  // fraction: digits after the point, -1 without one
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + (c - '0');
      if (++count > 15) return std::nullopt;
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0 && count > 0) {
      fraction = 0;
    } else {
      return std::nullopt;
    }
  }
  if (count == 0 || fraction == 0) return std::nullopt;
  double d = double(digits) / kPowersOfTen[fraction < 0 ? 0 : fraction];
  return negative ? -d : d;
}

}  // namespace

std::optional<double> parseDouble(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (auto plain = plainDecimal(t)) return plain;
  double d = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<long long> parseInt(std::string_view t) {
  if (!t.empty() && t.size() <= 18) {  // the usual case: a few digits, no sign
    long long v = 0;
    size_t i = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    if (i == t.size()) return v;
  }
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
