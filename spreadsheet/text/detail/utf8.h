// Lenient UTF-8 decoding for measuring: a malformed or truncated sequence yields U+FFFD
// and consumes one byte, so any byte string decodes without failing.
#pragma once

#include <cstddef>
#include <string_view>

namespace spreadsheet::text::detail {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Decodes the code point at `pos` and advances `pos` past it. Requires pos < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace spreadsheet::text::detail
