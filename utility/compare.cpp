// CompareStrings and FindSubstring: ordinal comparison in place, locale collation through
// Collation::System(), and the substring search that scans for the pattern's first unit (or
// its case partner) and compares the rest only at those positions.
#include "utility/compare.h"

#include "automation/locale.h"
#include "utility/collation.h"
#include "utility/corvid.h"

namespace corvid {
namespace {

int32_t CompareOrdinal(std::u16string_view left, std::u16string_view right) {
  int c = left.compare(right);  // char16_t compares as unsigned 16-bit units
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The user locale's case rules, or ASCII-only folding when it is the plain C/POSIX locale.
class CaseRules {
 public:
  CaseRules() : locale_(automation::Locale::User()), asciiOnly_(locale_.Name() == "en_US_POSIX") {}

  // The upper-case form of `unit`, else its lower-case form; `unit` itself when it has none.
  char16_t Partner(char16_t unit) const {
    char16_t upper = asciiOnly_ ? AsciiUpper(unit) : locale_.ToUpper(unit);
    if (upper != unit) return upper;
    return asciiOnly_ ? AsciiLower(unit) : locale_.ToLower(unit);
  }
  bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) const {
    if (!asciiOnly_) return locale_.Collate(a, b, /*ignoreCase=*/true) == 0;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
  }

 private:
  static char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }
  static char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

  const automation::Locale& locale_;
  bool asciiOnly_;
};

template <class Matches>
std::optional<size_t> Scan(size_t lastStart, bool fromRight, Matches matches) {
  for (size_t k = 0; k <= lastStart; ++k) {
    size_t pos = fromRight ? lastStart - k : k;
    if (matches(pos)) return pos;
  }
  return std::nullopt;
}

}  // namespace

int32_t CompareStrings(std::u16string_view left, std::u16string_view right, int32_t mode) {
  if (mode == corvidBinaryCompare) return CompareOrdinal(left, right);
  return Collation::System().Compare(left, right, mode == corvidTextCompare);
}

std::optional<size_t> FindSubstring(std::u16string_view text, std::u16string_view pattern, bool fromRight,
                                    bool ignoreCase) {
  if (pattern.empty() || pattern.size() > text.size()) return std::nullopt;
  size_t lastStart = text.size() - pattern.size();
  char16_t first = pattern[0];
  std::u16string_view rest = pattern.substr(1);
  if (!ignoreCase) {
    return Scan(lastStart, fromRight,
                [&](size_t pos) { return text[pos] == first && text.substr(pos + 1, rest.size()) == rest; });
  }
  CaseRules rules;
  char16_t partner = rules.Partner(first);
  return Scan(lastStart, fromRight, [&](size_t pos) {
    if (text[pos] != first && text[pos] != partner) return false;
    return rest.empty() || rules.EqualIgnoringCase(text.substr(pos + 1, rest.size()), rest);
  });
}

}  // namespace corvid
