#include "spreadsheet/xlsx/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "spreadsheet/model/reference.h"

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
    if (c == '&') rep = "&amp;";
    else if (c == '<') rep = "&lt;";
    else if (c == '>') rep = "&gt;";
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

void appendAttr(std::string& out, std::string_view t) {
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    const char* rep = nullptr;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\t': rep = "&#9;"; break;
      case '\n': rep = "&#10;"; break;
      case '\r': rep = "&#13;"; break;
      default:
        if (c < 0x20) rep = "";  // not representable in XML 1.0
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
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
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

bool parseBool(std::string_view t, bool fallback) {
  if (t == "1" || t == "true") return true;
  if (t == "0" || t == "false") return false;
  return fallback;
}

// ---------------------------------------------------------------- shared formula shifting

namespace {

bool isIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

struct Part {
  bool colAbs = false, rowAbs = false;
  int col = 0, row = 0;  // 0: not present
};

// [$]letters[$]digits, letters only, or digits only (with '$').
bool parsePart(std::string_view t, Part& p) {
  size_t i = 0;
  if (i < t.size() && t[i] == '$') { p.colAbs = true; ++i; }
  size_t ls = i;
  while (i < t.size() && ((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z'))) ++i;
  std::string_view letters = t.substr(ls, i - ls);
  if (!letters.empty()) {
    p.col = columnFromLetters(letters);
    if (!p.col) return false;
  } else if (p.colAbs) {
    // "$5": a row with '$'
    p.rowAbs = true;
    p.colAbs = false;
  }
  if (i < t.size() && t[i] == '$') {
    if (letters.empty()) return false;
    p.rowAbs = true;
    ++i;
  }
  size_t ds = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i != t.size()) return false;
  std::string_view digits = t.substr(ds, i - ds);
  if (!digits.empty()) {
    if (digits.size() > 7) return false;
    int row = 0;
    for (char c : digits) row = row * 10 + (c - '0');
    if (row < 1 || row > kMaxRows) return false;
    p.row = row;
  }
  if (p.rowAbs && !p.row) return false;
  return p.col || p.row;
}

bool shiftPart(Part& p, int dRow, int dCol) {
  const bool hasCol = p.col != 0, hasRow = p.row != 0;
  if (hasCol && !p.colAbs) p.col += dCol;
  if (hasRow && !p.rowAbs) p.row += dRow;
  return (!hasCol || (p.col >= 1 && p.col <= kMaxColumns)) && (!hasRow || (p.row >= 1 && p.row <= kMaxRows));
}

void appendPart(std::string& out, const Part& p) {
  if (p.col) {
    if (p.colAbs) out += '$';
    appendColumnLetters(out, p.col);
  }
  if (p.row) {
    if (p.rowAbs) out += '$';
    out += std::to_string(p.row);
  }
}

}  // namespace

std::string shiftFormula(std::string_view f, int dRow, int dCol) {
  if (dRow == 0 && dCol == 0) return std::string(f);
  std::string out;
  out.reserve(f.size() + 8);
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"') {  // string literal
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '"') {
          if (j + 1 < f.size() && f[j + 1] == '"') { j += 2; continue; }
          break;
        }
        ++j;
      }
      j = std::min(j + 1, f.size());
      out.append(f, i, j - i);
      i = j;
      continue;
    }
    if (c == '\'') {  // quoted sheet name
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '\'') {
          if (j + 1 < f.size() && f[j + 1] == '\'') { j += 2; continue; }
          break;
        }
        ++j;
      }
      j = std::min(j + 1, f.size());
      out.append(f, i, j - i);
      i = j;
      continue;
    }
    if (c == '[') {  // structured reference or external book: copied as is
      int depth = 0;
      size_t j = i;
      for (; j < f.size(); ++j) {
        if (f[j] == '[') ++depth;
        else if (f[j] == ']' && --depth == 0) break;
      }
      j = std::min(j + 1, f.size());
      out.append(f, i, j - i);
      i = j;
      continue;
    }
    if (isIdentChar(c)) {
      size_t j = i;
      while (j < f.size() && isIdentChar(f[j])) ++j;
      std::string_view tok = f.substr(i, j - i);
      bool prevIdent = i > 0 && (f[i - 1] == '!' ? false : isIdentChar(f[i - 1]));
      bool call = j < f.size() && f[j] == '(';
      bool sheetName = j < f.size() && f[j] == '!';
      Part a;
      if (!prevIdent && !call && !sheetName && parsePart(tok, a)) {
        // A range "A1:B2", "A:C" or "1:3"?
        Part b;
        size_t k = j;
        bool range = false;
        if (k < f.size() && f[k] == ':') {
          size_t m = k + 1;
          while (m < f.size() && isIdentChar(f[m])) ++m;
          if (m > k + 1 && parsePart(f.substr(k + 1, m - k - 1), b) && (m >= f.size() || f[m] != '(') &&
              (bool(a.col) == bool(b.col)) && (bool(a.row) == bool(b.row))) {
            range = true;
            j = m;
          }
        }
        bool cellLike = a.col && a.row;
        if (!range && !cellLike) {  // a bare word or number: not a reference
          out.append(tok);
          i = j;
          continue;
        }
        bool ok = shiftPart(a, dRow, dCol);
        if (range) ok = shiftPart(b, dRow, dCol) && ok;
        if (!ok) {
          out += "#REF!";
        } else {
          appendPart(out, a);
          if (range) {
            out += ':';
            appendPart(out, b);
          }
        }
        i = j;
        continue;
      }
      out.append(tok);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace spreadsheet::xlsx::detail

