// Reading and writing single references in A1 and R1C1 notation; shared by the tokenizer
// and the rewriters. Readers never look before `at` and accept a reference only when the
// character after it cannot continue a name, a function call or a structured reference.
#pragma once

#include "spreadsheet/formula/reference.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace spreadsheet::formula::detail {

enum class Match : std::uint8_t {
  No,          ///< not a reference (may still be a name)
  Yes,         ///< a reference, read up to `end`
  OutOfRange,  ///< R1C1 syntax with a row/column number outside the sheet's limits
};

struct ParsedReference {
  Reference reference;
  std::size_t end = 0;
};

/// Characters that may start a name: ASCII letters, "_", "\\" and every byte of a
/// non-ASCII UTF-8 sequence.
inline bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return static_cast<unsigned>((u | 0x20) - 'a') < 26u || c == '_' || c == '\\' || u >= 0x80;
}

/// Characters that may continue a name: also digits, "." and "?".
inline bool IsNameChar(char c) {
  return IsNameStart(c) || static_cast<unsigned char>(c - '0') < 10u || c == '.' || c == '?';
}

Match ReadA1Reference(std::string_view text, std::size_t at, ParsedReference& out);
Match ReadR1C1Reference(std::string_view text, std::size_t at, CellPosition anchor, ParsedReference& out);

/// Appends the reference in A1 notation, or "#REF!" when it is not on the sheet.
void AppendA1(std::string& out, const Reference& reference);
/// Appends the reference in R1C1 notation relative to `anchor`. With `collapse`, a range of
/// one row or one column (R2:R2) is written as one part (R2), as spreadsheets show it; pass
/// false when a ":" follows, which would otherwise join that part with the next operand.
void AppendR1C1(std::string& out, const Reference& reference, CellPosition anchor, bool collapse);

}  // namespace spreadsheet::formula::detail
