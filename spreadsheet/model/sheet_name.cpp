// Sheet names: syntax, case-insensitive comparison, quoting and renaming inside formulas.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "spreadsheet/model/workbook.h"

namespace spreadsheet {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Bytes from 0x80 up count as name characters, so a UTF-8 letter beyond ASCII does not split a
// name.
bool isNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c >= 0x80;
}

// Looks like an R1C1 reference ("R", "C", "R1C1", "RC3", "R2"), which a bare name must not.
bool looksLikeR1C1(std::string_view s) {
  // The R part and the C part are each optional, and so are their digits, but together they must
  // use up the whole text: "RC3" matches, while "Rate" stops at its second letter.
  size_t i = 0;
  auto digits = [&] {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  };
  if (i < s.size() && (s[i] == 'R' || s[i] == 'r')) {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'C' || s[i] == 'c')) {
    ++i;
    digits();
  }
  return i == s.size() && i > 0;
}

}  // namespace

// Returns the reason for refusing the name, or an empty string when the syntax is acceptable.
// Whether the name is already taken is not looked at here.
std::string checkSheetNameSyntax(std::string_view name) {
  if (name.empty()) return "a sheet name cannot be empty";
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
  // ICU's length counts UTF-16 units, so a character outside the Basic Multilingual Plane, such as
  // an emoji, uses two of the 31.
  if (u.length() > 31) return "a sheet name cannot be longer than 31 characters";
  for (char c : name)
    if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']')
      return std::string("a sheet name cannot contain '") + c + "'";
  if (name.front() == '\'' || name.back() == '\'')
    return "a sheet name cannot begin or end with an apostrophe";
  return {};
}

bool sameSheetName(std::string_view a, std::string_view b) {
  // Two ASCII names are compared in place without building ICU strings. As soon as one has other
  // characters, both go through Unicode case folding.
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
  }
  icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int32_t(a.size())));
  icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int32_t(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

// Folds by the same rules sameSheetName compares with, so names equal there give equal results
// here.
std::string foldSheetName(std::string_view name) {
  if (isAscii(name)) {
    std::string out(name);
    for (char& c : out) c = lowerAscii(c);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string quoteSheetName(std::string_view name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') && name[0] != '.';
  for (unsigned char c : name)
    if (!isNameChar(c)) plain = false;
  // Names such as "Q1" or "RC" would read as cell references when written bare, so they are quoted
  // although each of their characters is allowed.
  if (plain && (parseCellRef(name) || looksLikeR1C1(name))) plain = false;
  if (plain) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    // An apostrophe inside quotes is doubled: It's is written as 'It''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// Scans the formula once and replaces the name only where '!' follows it directly. Unchanged
// stretches are copied to `out` when a match is found, with `copied` marking how far the input has
// been taken over. Without a match `f` is untouched and the result is false.
bool renameSheetInFormula(std::string& f, std::string_view oldName, std::string_view newName) {
  std::string out;
  bool changed = false;
  size_t i = 0, copied = 0;
  const std::string replacement = quoteSheetName(newName);
  while (i < f.size()) {
    char c = f[i];
    // Text inside a string literal is skipped, so "Data!A1" in double quotes keeps its wording
    // even when the sheet Data is renamed.
    if (c == '"') {  // string literal, "" escapes a quote
      ++i;
      while (i < f.size()) {
        if (f[i] == '"') {
          if (i + 1 < f.size() && f[i + 1] == '"') {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
      continue;
    }
    // The name is unescaped before it is compared. A workbook prefix within the quotes stays part
    // of the name, so '[Book.xlsx]Data' does not match Data.
    if (c == '\'') {
      size_t start = i;
      std::string name;
      ++i;
      while (i < f.size()) {
        if (f[i] == '\'') {
          if (i + 1 < f.size() && f[i + 1] == '\'') {
            name += '\'';
            i += 2;
            continue;
          }
          break;
        }
        name += f[i++];
      }
      ++i;  // closing quote
      if (i < f.size() && f[i] == '!' && sameSheetName(name, oldName)) {
        out.append(f, copied, start - copied);
        out += replacement;
        // Copying resumes at the '!', since the replacement brings its own quotes: renaming Data
        // to My Data turns Data!A1 into 'My Data'!A1.
        copied = i;
        changed = true;
      }
      continue;
    }
    if (isNameChar(static_cast<unsigned char>(c))) {
      size_t start = i;
      while (i < f.size() && isNameChar(static_cast<unsigned char>(f[i]))) ++i;
      // A ']' just before the name ends a workbook prefix, as in [1]Data!A1, so the sheet belongs
      // to another workbook.
      bool external = start > 0 && f[start - 1] == ']';
      if (!external && i < f.size() && f[i] == '!' &&
          sameSheetName(std::string_view(f).substr(start, i - start), oldName)) {
        out.append(f, copied, start - copied);
        out += replacement;
        copied = i;
        changed = true;
      }
      continue;
    }
    ++i;
  }
  if (changed) {
    out.append(f, copied, std::string::npos);
    f = std::move(out);
  }
  return changed;
}

}  // namespace spreadsheet
