// Reference readers and writers for both notations. Everything works on bytes; all names
// and letters compared here are ASCII.
#include "spreadsheet/formula/detail/reference_syntax.h"

#include <charconv>
#include <cstdlib>

namespace spreadsheet::formula {

namespace {

// Turns text into references and references back into text. Both readers take the same path: read
// one corner, try a second corner of the same kind if a colon follows, and accept only when the
// next character cannot continue a name. R1C1 corners are resolved against an anchor cell while
// they are read, so a Reference holds sheet positions whichever notation it came from, and the
// R1C1 writer subtracts the anchor again. The A1 writer first checks the coordinates its shape
// uses against the sheet limits. No state is kept between calls.
bool InRange(std::int32_t value, std::int32_t limit) { return value >= 1 && value <= limit; }

bool RowsOnSheet(const Reference& r) {
  return InRange(r.first.row, kMaxRows) && InRange(r.last.row, kMaxRows);
}
bool ColumnsOnSheet(const Reference& r) {
  return InRange(r.first.column, kMaxColumns) && InRange(r.last.column, kMaxColumns);
}

}  // namespace

// Checks just the coordinates the shape uses, because the others stay 0: 1:3 has column 0 in both
// corners and would fail a column check.
bool IsOnSheet(const Reference& reference) {
  switch (reference.shape) {
    case ReferenceShape::Cell:
    case ReferenceShape::Area:
      return RowsOnSheet(reference) && ColumnsOnSheet(reference);
    case ReferenceShape::Rows:
      return RowsOnSheet(reference);
    case ReferenceShape::Columns:
      return ColumnsOnSheet(reference);
    case ReferenceShape::Invalid:
      return false;
  }
  return false;
}

}  // namespace spreadsheet::formula

namespace spreadsheet::formula::detail {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A reference ends where no name, call or structured reference could continue it.
bool EndsReference(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  // Without the "(" test, LOG10( would read as the cell in column LOG, row 10, instead of a
  // function call.
  return !IsNameChar(c) && c != '(' && c != '[' && c != '!';
}

// Reads decimal digits into `value`, saturating above `limit` so that huge numbers stay
// out of range instead of overflowing. Returns the position after the digits.
std::size_t ReadDigits(std::string_view text, std::size_t at, std::int32_t limit, std::int32_t& value) {
  value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    // Testing before the multiplication lets the value grow at most one digit past the limit: with
    // 1048576 the largest result is 10485769, well inside 32 bits. Further digits are still
    // consumed, so the position ends after the whole number.
    if (value <= limit) value = value * 10 + (text[at] - '0');
    ++at;
  }
  return at;
}

// ---- A1 -------------------------------------------------------------------------------

enum class A1PartKind : std::uint8_t { None, Cell, Column, Row };

// `end` is the position after the corner and has a meaning only when `kind` is not None.
struct A1Part {
  A1PartKind kind = A1PartKind::None;
  ReferencePart part;
  std::size_t end = 0;
};

// One corner: $A$1, A1, $A (column only) or $1 (row only). Kind None when malformed.
A1Part ReadA1Part(std::string_view text, std::size_t at) {
  A1Part result;
  // The first "$" belongs to the column when letters follow and to the row when digits do, so its
  // flag is assigned once the kind is known.
  const bool firstDollar = at < text.size() && text[at] == '$';
  std::size_t p = at + (firstDollar ? 1 : 0);
  std::int32_t column = 0;
  std::size_t letters = 0;
  // Four letters are enough to reject a long word: the smallest such column, AAAA, is 18279 and
  // fails the range check below, while the sum stays far from overflow.
  while (p < text.size() && IsAsciiLetter(text[p]) && letters < 4) {
    // Base 26 with digits 1 to 26 and no zero: Z is 26, and AA is 1 * 26 + 1 = 27.
    column = column * 26 + (Upper(text[p]) - 'A' + 1);
    ++p;
    ++letters;
  }
  if (letters == 0) {  // a row number alone
    if (p >= text.size() || !IsDigit(text[p])) return result;
    std::int32_t row = 0;
    p = ReadDigits(text, p, kMaxRows, row);
    if (!InRange(row, kMaxRows)) return result;
    result = {A1PartKind::Row, {row, 0, firstDollar, false}, p};
    return result;
  }
  if (!InRange(column, kMaxColumns)) return result;
  const bool secondDollar = p < text.size() && text[p] == '$';
  const std::size_t digitsAt = p + (secondDollar ? 1 : 0);
  if (digitsAt >= text.size() || !IsDigit(text[digitsAt])) {
    // A second "$" must introduce a row, so "A$" is malformed, while "A" without digits is a
    // column corner.
    if (secondDollar) return result;
    result = {A1PartKind::Column, {0, column, false, firstDollar}, p};
    return result;
  }
  std::int32_t row = 0;
  p = ReadDigits(text, digitsAt, kMaxRows, row);
  // Row 0 is refused like a row past the limit, so A0 yields kind None and the caller can still
  // read it as a name.
  if (!InRange(row, kMaxRows)) return result;
  result = {A1PartKind::Cell, {row, column, secondDollar, firstDollar}, p};
  return result;
}

// The default stands for Column: ReadA1Reference has ruled out None before it asks for the shape
// of a range.
ReferenceShape RangeShape(A1PartKind kind) {
  switch (kind) {
    case A1PartKind::Cell:
      return ReferenceShape::Area;
    case A1PartKind::Row:
      return ReferenceShape::Rows;
    default:
      return ReferenceShape::Columns;
  }
}

// ---- R1C1 -----------------------------------------------------------------------------

// One axis: "R", "R5", "R[-2]" (and the same with C). Relative numbers resolve against
// `origin`. Returns false when malformed; sets outOfRange for numbers past the limits.
bool ReadR1C1Index(std::string_view text, std::size_t& p, std::int32_t origin, std::int32_t limit,
                   std::int32_t& position, bool& absolute, bool& outOfRange) {
  if (p < text.size() && IsDigit(text[p])) {
    std::int32_t value = 0;
    p = ReadDigits(text, p, limit, value);
    absolute = true;
    position = value;
    // A bad number still counts as good syntax, so the caller can first find out whether the text
    // is a reference at all. The old flag is kept in the "or" because the row axis may have set it
    // before the column axis is read.
    outOfRange = outOfRange || !InRange(value, limit);
    return true;
  }
  absolute = false;
  // With neither digits nor a bracket the axis is relative with offset 0 and means the origin's
  // own row or column.
  position = origin;
  if (p >= text.size() || text[p] != '[') return true;
  std::size_t q = p + 1;
  const bool negative = q < text.size() && text[q] == '-';
  if (q < text.size() && (text[q] == '-' || text[q] == '+')) ++q;
  if (q >= text.size() || !IsDigit(text[q])) return false;
  std::int32_t offset = 0;
  q = ReadDigits(text, q, limit, offset);
  if (q >= text.size() || text[q] != ']') return false;
  // Two positions on the sheet are at most limit - 1 apart, so a larger offset cannot be valid
  // from any origin on it. A smaller one may still leave the sheet and is not flagged: R[-2] read
  // against row 1 gives position -1, which IsOnSheet reports later.
  outOfRange = outOfRange || offset >= limit;
  if (offset < limit) position = origin + (negative ? -offset : offset);
  p = q + 1;
  return true;
}

enum class R1C1PartKind : std::uint8_t { None, Cell, Row, Column };

// `outOfRange` is kept apart from `kind` so that a well-formed corner with a bad number differs
// from text that is no reference.
struct R1C1Part {
  R1C1PartKind kind = R1C1PartKind::None;
  ReferencePart part;
  std::size_t end = 0;
  bool outOfRange = false;
};

// Either axis may be missing, but not both, and the row must come first. C1R1 therefore yields
// only the column corner C1, and the caller's end check refuses it because "R" follows.
R1C1Part ReadR1C1Part(std::string_view text, std::size_t at, CellPosition anchor) {
  R1C1Part result;
  std::size_t p = at;
  bool hasRow = false;
  bool hasColumn = false;
  if (p < text.size() && Upper(text[p]) == 'R') {
    ++p;
    if (!ReadR1C1Index(text, p, anchor.row, kMaxRows, result.part.row, result.part.rowAbsolute,
                       result.outOfRange))
      return {};
    hasRow = true;
  }
  if (p < text.size() && Upper(text[p]) == 'C') {
    ++p;
    if (!ReadR1C1Index(text, p, anchor.column, kMaxColumns, result.part.column, result.part.columnAbsolute,
                       result.outOfRange))
      return {};
    hasColumn = true;
  }
  if (!hasRow && !hasColumn) return {};
  result.kind = hasRow && hasColumn ? R1C1PartKind::Cell : hasRow ? R1C1PartKind::Row : R1C1PartKind::Column;
  result.end = p;
  return result;
}

// Serves row and column ranges too, since R1 and R1:R3 are both Rows. Only a range of cells needs
// another shape, Area, which the caller picks itself.
ReferenceShape SingleShape(R1C1PartKind kind) {
  switch (kind) {
    case R1C1PartKind::Cell:
      return ReferenceShape::Cell;
    case R1C1PartKind::Row:
      return ReferenceShape::Rows;
    default:
      return ReferenceShape::Columns;
  }
}

// ---- writing --------------------------------------------------------------------------

void AppendNumber(std::string& out, std::int32_t value) {
  // A 32-bit number takes at most 11 characters with its sign, so to_chars has room for any value.
  char buffer[16];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// Needs a column from 1 to kMaxColumns, which takes at most three letters; AppendA1 ensures this
// through IsOnSheet.
void AppendColumnLetters(std::string& out, std::int32_t column) {
  char letters[4];
  int count = 0;
  while (column > 0) {
    // The decrement maps the letter values 1 to 26 onto 0 to 25. Column 28 becomes 27 and gives B,
    // then 27 / 26 = 1 becomes 0 and gives A; the letters arrive last first and are reversed below
    // to AB.
    --column;
    letters[count++] = static_cast<char>('A' + column % 26);
    column /= 26;
  }
  while (count > 0) out.push_back(letters[--count]);
}

void AppendA1Column(std::string& out, const ReferencePart& part) {
  if (part.columnAbsolute) out.push_back('$');
  AppendColumnLetters(out, part.column);
}

void AppendA1Row(std::string& out, const ReferencePart& part) {
  if (part.rowAbsolute) out.push_back('$');
  AppendNumber(out, part.row);
}

void AppendA1Cell(std::string& out, const ReferencePart& part) {
  AppendA1Column(out, part);
  AppendA1Row(out, part);
}

// The inverse of ReadR1C1Index: with origin 5, a relative position 3 is written as R[-2], 8 as
// R[3] and 5 as a bare R.
void AppendR1C1Index(std::string& out, char axis, std::int32_t position, bool absolute, std::int32_t origin) {
  out.push_back(axis);
  if (absolute) {
    AppendNumber(out, position);
  } else if (position != origin) {
    out.push_back('[');
    AppendNumber(out, position - origin);
    out.push_back(']');
  }
}

void AppendR1C1Row(std::string& out, const ReferencePart& part, CellPosition anchor) {
  AppendR1C1Index(out, 'R', part.row, part.rowAbsolute, anchor.row);
}

void AppendR1C1Column(std::string& out, const ReferencePart& part, CellPosition anchor) {
  AppendR1C1Index(out, 'C', part.column, part.columnAbsolute, anchor.column);
}

// The flags count as well as the positions, so an absolute and a relative corner that meet on one
// row are not collapsed.
bool SameRow(const ReferencePart& a, const ReferencePart& b) {
  return a.row == b.row && a.rowAbsolute == b.rowAbsolute;
}

bool SameColumn(const ReferencePart& a, const ReferencePart& b) {
  return a.column == b.column && a.columnAbsolute == b.columnAbsolute;
}

}  // namespace

Match ReadA1Reference(std::string_view text, std::size_t at, ParsedReference& out) {
  const A1Part first = ReadA1Part(text, at);
  if (first.kind == A1PartKind::None) return Match::No;
  if (first.end < text.size() && text[first.end] == ':') {
    const A1Part last = ReadA1Part(text, first.end + 1);
    // If the second corner does not fit, the first may still stand alone: in A1:foo the second
    // part is a column, so A1 is returned and the colon is left to the tokenizer as an operator.
    if (last.kind == first.kind && EndsReference(text, last.end)) {
      out = {{RangeShape(first.kind), first.part, last.part}, last.end};
      return Match::Yes;
    }
  }
  // A lone row or column corner is refused, because "A" may be a name and "1" a number; whole
  // columns and rows need the form A:A or 1:1.
  if (first.kind != A1PartKind::Cell || !EndsReference(text, first.end)) return Match::No;
  out = {{ReferenceShape::Cell, first.part, first.part}, first.end};
  return Match::Yes;
}

Match ReadR1C1Reference(std::string_view text, std::size_t at, CellPosition anchor, ParsedReference& out) {
  const R1C1Part first = ReadR1C1Part(text, at, anchor);
  if (first.kind == R1C1PartKind::None) return Match::No;
  if (first.end < text.size() && text[first.end] == ':') {
    const R1C1Part last = ReadR1C1Part(text, first.end + 1, anchor);
    if (last.kind == first.kind && EndsReference(text, last.end)) {
      if (first.outOfRange || last.outOfRange) return Match::OutOfRange;
      const auto shape = first.kind == R1C1PartKind::Cell ? ReferenceShape::Area : SingleShape(first.kind);
      out = {{shape, first.part, last.part}, last.end};
      return Match::Yes;
    }
  }
  // This test precedes the range error so that R0x remains a possible name instead of being
  // reported as a bad row number.
  if (!EndsReference(text, first.end)) return Match::No;
  if (first.outOfRange) return Match::OutOfRange;
  // Unlike in A1 notation, one row or column part is a full reference here, stored with equal
  // corners.
  out = {{SingleShape(first.kind), first.part, first.part}, first.end};
  return Match::Yes;
}

void AppendA1(std::string& out, const Reference& reference) {
  // Must run before anything is appended, as column letters exist only for positive columns. It
  // also catches Invalid, which is why that case below writes nothing.
  if (!IsOnSheet(reference)) {
    out.append("#REF!");
    return;
  }
  const ReferencePart& first = reference.first;
  const ReferencePart& last = reference.last;
  switch (reference.shape) {
    case ReferenceShape::Cell:
      AppendA1Cell(out, first);
      return;
    case ReferenceShape::Area:
      AppendA1Cell(out, first);
      out.push_back(':');
      AppendA1Cell(out, last);
      return;
    case ReferenceShape::Rows:
      AppendA1Row(out, first);
      out.push_back(':');
      AppendA1Row(out, last);
      return;
    case ReferenceShape::Columns:
      AppendA1Column(out, first);
      out.push_back(':');
      AppendA1Column(out, last);
      return;
    case ReferenceShape::Invalid:
      return;
  }
}

// Does not consult IsOnSheet: a relative position off the sheet is still written as its offset, so
// R[-2] read against row 1 comes back as R[-2].
void AppendR1C1(std::string& out, const Reference& reference, CellPosition anchor, bool collapse) {
  const ReferencePart& first = reference.first;
  const ReferencePart& last = reference.last;
  switch (reference.shape) {
    case ReferenceShape::Cell:
      AppendR1C1Row(out, first, anchor);
      AppendR1C1Column(out, first, anchor);
      return;
    case ReferenceShape::Area:
      AppendR1C1Row(out, first, anchor);
      AppendR1C1Column(out, first, anchor);
      out.push_back(':');
      AppendR1C1Row(out, last, anchor);
      AppendR1C1Column(out, last, anchor);
      return;
    case ReferenceShape::Rows:
      AppendR1C1Row(out, first, anchor);
      // Nothing is lost by dropping the second corner, since the reader gives a single row part
      // the same first and last.
      if (collapse && SameRow(first, last)) return;
      out.push_back(':');
      AppendR1C1Row(out, last, anchor);
      return;
    case ReferenceShape::Columns:
      AppendR1C1Column(out, first, anchor);
      if (collapse && SameColumn(first, last)) return;
      out.push_back(':');
      AppendR1C1Column(out, last, anchor);
      return;
    case ReferenceShape::Invalid:
      out.append("#REF!");
      return;
  }
}

}  // namespace spreadsheet::formula::detail
