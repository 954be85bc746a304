// A1 <-> R1C1 translation and copy offsets, all as one pass over the tokens (Rewrite).
#include "spreadsheet/formula/translate.h"

#include "spreadsheet/formula/detail/reference_syntax.h"
#include "spreadsheet/formula/detail/rewrite.h"
#include "spreadsheet/formula/formula_error.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace spreadsheet::formula {

namespace {

CellPosition CheckedCell(std::int32_t row, std::int32_t column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
    throw std::invalid_argument("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                                ") is outside the sheet");
  return {row, column};
}

using ReferenceReader = bool (*)(std::string_view text, std::size_t at);

bool StartsA1Reference(std::string_view text, std::size_t at) {
  detail::ParsedReference parsed;
  return detail::ReadA1Reference(text, at, parsed) != detail::Match::No;
}

bool StartsR1C1Reference(std::string_view text, std::size_t at) {
  detail::ParsedReference parsed;
  return detail::ReadR1C1Reference(text, at, {}, parsed) != detail::Match::No;
}

// Names and numbers are copied as written, but one that the target notation reads as a
// reference ("RC" going to R1C1, "B2" going to A1) would silently change meaning, so it
// is refused. A token followed by ":" is judged on the finished text, where the operand
// after the ":" has its translated form; every other token is judged on its own text
// (two operands never touch, so nothing else can join it).
class AmbiguityGuard {
 public:
  AmbiguityGuard(std::string_view source, ReferenceReader startsReference)
      : source_(source), startsReference_(startsReference) {}

  void Copy(const Token& token, std::string& out) {
    const std::size_t at = out.size() + token.sheetPrefix.size();
    out.append(token.text);
    const bool mayConflict = token.kind == TokenKind::Name || token.kind == TokenKind::Number ||
                             token.kind == TokenKind::StructuredReference;
    if (!mayConflict) return;
    const std::size_t end = token.offset + token.text.size();
    if (end < source_.size() && source_[end] == ':') {
      deferred_.push_back({at, token.offset});
    } else if (startsReference_(std::string_view(out).substr(at), 0)) {
      Refuse(token.offset);
    }
  }

  void Finish(std::string_view out) const {
    for (const auto& [at, sourceOffset] : deferred_)
      if (startsReference_(out, at)) Refuse(sourceOffset);
  }

 private:
  [[noreturn]] static void Refuse(std::size_t sourceOffset) {
    throw FormulaError("a name or number here would read as a reference in the other notation", sourceOffset);
  }

  struct Deferred {
    std::size_t outputOffset;
    std::size_t sourceOffset;
  };

  std::string_view source_;
  ReferenceReader startsReference_;
  std::vector<Deferred> deferred_;  // stays empty (unallocated) for nearly every formula
};

// Moves by `delta`; a result past the sheet stays just past it (no overflow for any delta).
std::int32_t Moved(std::int32_t position, std::int32_t delta, std::int32_t limit) {
  const std::int64_t moved = std::int64_t{position} + delta;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, std::int64_t{limit} + 1));
}

void MovePart(ReferencePart& part, ReferenceShape shape, std::int32_t dRow, std::int32_t dColumn) {
  if (shape != ReferenceShape::Columns && !part.rowAbsolute) part.row = Moved(part.row, dRow, kMaxRows);
  if (shape != ReferenceShape::Rows && !part.columnAbsolute)
    part.column = Moved(part.column, dColumn, kMaxColumns);
}

}  // namespace

void ToR1C1(std::string_view a1Formula, std::int32_t row, std::int32_t column, std::string& out) {
  const CellPosition anchor = CheckedCell(row, column);
  AmbiguityGuard guard(a1Formula, StartsR1C1Reference);
  detail::Rewrite(a1Formula, Notation::A1, anchor, out, [&](const Token& token, std::string& text) {
    if (token.kind != TokenKind::Reference) {
      guard.Copy(token, text);
      return;
    }
    const std::size_t end = token.offset + token.text.size();
    const bool colonFollows = end < a1Formula.size() && a1Formula[end] == ':';
    text.append(token.sheetPrefix);
    detail::AppendR1C1(text, token.reference, anchor, !colonFollows);
  });
  guard.Finish(out);
}

std::string ToR1C1(std::string_view a1Formula, std::int32_t row, std::int32_t column) {
  std::string out;
  ToR1C1(a1Formula, row, column, out);
  return out;
}

void ToA1(std::string_view r1c1Formula, std::int32_t row, std::int32_t column, std::string& out) {
  const CellPosition anchor = CheckedCell(row, column);
  AmbiguityGuard guard(r1c1Formula, StartsA1Reference);
  detail::Rewrite(r1c1Formula, Notation::R1C1, anchor, out, [&](const Token& token, std::string& text) {
    if (token.kind != TokenKind::Reference) {
      guard.Copy(token, text);
      return;
    }
    text.append(token.sheetPrefix);
    detail::AppendA1(text, token.reference);
  });
  guard.Finish(out);
}

std::string ToA1(std::string_view r1c1Formula, std::int32_t row, std::int32_t column) {
  std::string out;
  ToA1(r1c1Formula, row, column, out);
  return out;
}

std::string Offset(std::string_view a1Formula, std::int32_t dRow, std::int32_t dColumn) {
  std::string out;
  detail::Rewrite(a1Formula, Notation::A1, {}, out, [&](const Token& token, std::string& text) {
    Reference moved = token.reference;
    MovePart(moved.first, moved.shape, dRow, dColumn);
    MovePart(moved.last, moved.shape, dRow, dColumn);
    if (token.kind != TokenKind::Reference || moved.shape == ReferenceShape::Invalid ||
        (moved.first == token.reference.first && moved.last == token.reference.last)) {
      text.append(token.text);
      return;
    }
    text.append(token.sheetPrefix);
    detail::AppendA1(text, moved);
  });
  return out;
}

}  // namespace spreadsheet::formula
