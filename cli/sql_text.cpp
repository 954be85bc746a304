// A small PostgreSQL lexer that knows just enough to find placeholders: literals, quoted
// identifiers, comments and casts are skipped whole.
#include "cli/sql_text.h"

#include <algorithm>

namespace tarpan::cli {

namespace {

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The end of a literal quoted by `quote` that starts at `i` (on the opening quote). A doubled
// quote stands for one; with `backslashes` (E'...') a backslash escapes the next character.
size_t SkipQuoted(std::string_view s, size_t i, char quote, bool backslashes) {
  for (++i; i < s.size(); ++i) {
    if (backslashes && s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote)
        ++i;
      else
        return i + 1;
    }
  }
  return s.size();
}

size_t SkipBlockComment(std::string_view s, size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "/*") == 0) {
      ++depth;
      i += 2;
    } else if (s.compare(i, 2, "*/") == 0) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return s.size();
}

// A dollar quote's tag ("$tag$" or "$$") at `i`, or an empty view when `$` starts no tag ($1).
std::string_view DollarTag(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] != '$' && !IsNameStart(s[j])) return {};
  while (j < s.size() && s[j] != '$') {
    if (!IsNamePart(s[j])) return {};
    ++j;
  }
  if (j >= s.size()) return {};
  return s.substr(i, j - i + 1);
}

bool IsEscapeStringStart(std::string_view s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && s[i + 1] == '\'' &&
         (i == 0 || !IsNamePart(s[i - 1]));
}

// Calls found(start, length, name) for each placeholder, in order.
template <class Found>
void ScanPlaceholders(std::string_view s, Found&& found) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      i = SkipQuoted(s, i, '\'', false);
    } else if (IsEscapeStringStart(s, i)) {
      i = SkipQuoted(s, i + 1, '\'', true);
    } else if (c == '"') {
      i = SkipQuoted(s, i, '"', false);
    } else if (s.compare(i, 2, "--") == 0) {
      size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      i = SkipBlockComment(s, i);
    } else if (c == '$' && !DollarTag(s, i).empty()) {
      std::string_view tag = DollarTag(s, i);
      size_t end = s.find(tag, i + tag.size());
      i = end == std::string_view::npos ? s.size() : end + tag.size();
    } else if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
      i += 2;
    } else if (c == ':' && i + 1 < s.size() && IsNameStart(s[i + 1])) {
      size_t end = i + 1;
      while (end < s.size() && IsNamePart(s[end])) ++end;
      found(i, end - i, s.substr(i + 1, end - i - 1));
      i = end;
    } else if (IsNamePart(c)) {
      while (i < s.size() && IsNamePart(s[i]) && !IsEscapeStringStart(s, i)) ++i;
      if (i < s.size() && IsEscapeStringStart(s, i)) continue;
    } else {
      ++i;
    }
  }
}

}  // namespace

size_t NumberedSql::OriginalOffset(size_t offset) const {
  size_t shiftFrom = 0, shiftTo = 0;  // the last replacement's ends in `text` and the original
  for (const Replacement& r : replacements) {
    if (offset < r.numbered) break;
    if (offset < r.numbered + r.numberedLength) return r.original;
    shiftFrom = r.numbered + r.numberedLength;
    shiftTo = r.original + r.originalLength;
  }
  return offset - shiftFrom + shiftTo;
}

NumberedSql NumberPlaceholders(std::string_view sql) {
  NumberedSql out;
  size_t copied = 0;
  ScanPlaceholders(sql, [&](size_t start, size_t length, std::string_view name) {
    out.text.append(sql.substr(copied, start - copied));
    auto it = std::find(out.names.begin(), out.names.end(), name);
    if (it == out.names.end()) it = out.names.insert(out.names.end(), std::string(name));
    std::string number = "$" + std::to_string(it - out.names.begin() + 1);
    out.replacements.push_back({start, length, out.text.size(), number.size()});
    out.text += number;
    copied = start + length;
  });
  out.text.append(sql.substr(copied));
  return out;
}

std::vector<std::string> PlaceholderNames(std::string_view sql) { return NumberPlaceholders(sql).names; }

size_t ByteOffsetOfCharacter(std::string_view text, size_t position) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters == position) return i;
  }
  return text.size();
}

std::string DescribeOffset(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
  size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + lineStart, '\n'));
  size_t column = 1;
  for (size_t i = lineStart; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  size_t lineEnd = text.find('\n', lineStart);
  std::string_view lineText =
      text.substr(lineStart, lineEnd == std::string_view::npos ? text.npos : lineEnd - lineStart);
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ":\n    " +
         std::string(lineText) + "\n    " + std::string(column - 1, ' ') + "^";
}

}  // namespace tarpan::cli
