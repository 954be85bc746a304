// Sheet-name quoting and comparison (ASCII case fold).
#include "spreadsheet/formula/sheet_name.h"

#include "spreadsheet/formula/detail/reference_syntax.h"

namespace spreadsheet::formula {

namespace {

// Converts between a sheet's name and its written prefix, and compares names. SheetPrefix doubles
// inner quotes and SheetNameOfPrefix undoes that. Whether a name needs quotes is partly decided by
// running the reference readers of both notations on it, so a change in what they accept changes
// the quoting too.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool ReadsAsReference(std::string_view name) {
  detail::ParsedReference parsed;
  if (detail::ReadA1Reference(name, 0, parsed) == detail::Match::Yes && parsed.end == name.size())
    return true;
  const auto match = detail::ReadR1C1Reference(name, 0, {}, parsed);
  // OutOfRange comes without an end position and counts as a match by itself, so a sheet named R0
  // is quoted.
  return match == detail::Match::OutOfRange || (match == detail::Match::Yes && parsed.end == name.size());
}

bool NeedsQuotes(std::string_view name) {
  // The empty test must come first, because front() needs at least one character.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return true;
  for (char c : name)
    if (!IsPlainNameChar(c)) return true;
  return ReadsAsReference(name) || SameSheetName(name, "TRUE") || SameSheetName(name, "FALSE");
}

}  // namespace

std::string SheetNameOfPrefix(std::string_view prefix) {
  if (!prefix.empty() && prefix.back() == '!') prefix.remove_suffix(1);
  if (prefix.size() < 2 || prefix.front() != '\'') return std::string(prefix);
  std::string name;
  name.reserve(prefix.size());
  // The bound leaves out the closing quote. After a copied quote the extra step passes its twin,
  // so 'It''s' gives It's.
  for (std::size_t i = 1; i + 1 < prefix.size(); ++i) {
    name.push_back(prefix[i]);
    if (prefix[i] == '\'') ++i;  // a doubled quote stands for one
  }
  return name;
}

std::string SheetPrefix(std::string_view sheetName) {
  if (!NeedsQuotes(sheetName)) return std::string(sheetName) + '!';
  std::string prefix = "'";
  for (char c : sheetName) {
    prefix.push_back(c);
    if (c == '\'') prefix.push_back('\'');
  }
  prefix += "'!";
  return prefix;
}

bool SameSheetName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace spreadsheet::formula
