// The two comparison forms behind every Compare argument of the library: the ordering
// comparison CompareStrings and the substring search FindSubstring. Internal to corvid.
//
// Invariants:
//  - Lengths and positions count UTF-16 units; units of value 0 are ordinary units.
//  - CompareStrings mode 0 is ordinal (unsigned units, then length). Modes 1 and 2 (and every
//    other value, which means 2) collate in the system locale, fixed for the process when first
//    used: 1 ignores case only (width, kana, accents and symbols stay significant), 2 is
//    case-sensitive. An empty text sorts before every non-empty one.
//  - FindSubstring matches exactly, or ignoring case in the user's locale (Locale::User()).
//  - Both are safe to call from any thread.
//
// Example:
//   CompareStrings(u"abc", u"ABC", corvidTextCompare);          // 0
//   FindSubstring(u"aBcb", u"b", /*fromRight=*/true, true);     // 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvid {

/// -1, 0 or 1 as `left` sorts before, with or after `right` under `mode` (corvidCompareMethod);
/// -2 when the locale comparison fails.
int32_t CompareStrings(std::u16string_view left, std::u16string_view right, int32_t mode);

/// The position of the first (fromRight: last) occurrence of `pattern` in `text`; none for an
/// empty pattern or one longer than the text. A match always covers pattern.size() units.
/// ignoreCase: a candidate starts with the pattern's first unit or its case partner, and the
/// rest is compared by the user locale's collation ignoring case.
std::optional<size_t> FindSubstring(std::u16string_view text, std::u16string_view pattern, bool fromRight,
                                    bool ignoreCase);

}  // namespace corvid
