/*
 * Turns A1 text into row and column numbers and back, and moves ranges when rows are inserted or
 * deleted. Parsing builds up from readColumn and readRow, which advance the caller's position only
 * on success, through parseCellRef and parseRangeRef to parseRangeList. The number readers report
 * failure as 0, which works because rows and columns count from 1; the parsers above them turn it
 * into nullopt. The functions keep no state between calls.
 */
#include "spreadsheet/model/reference.h"

#include <algorithm>

namespace spreadsheet {

int columnFromLetters(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return 0;
  int col = 0;
  for (char ch : letters) {
    char u = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    if (u < 'A' || u > 'Z') return 0;
    // Base 26 with digits 1 to 26 and no zero: "AB" gives 1 * 26 + 2 = 28. Three letters can reach
    // 18278 ("ZZZ"), hence the limit check after the loop.
    col = col * 26 + (u - 'A' + 1);
  }
  return col <= kMaxColumns ? col : 0;
}

void appendColumnLetters(std::string& out, int col) {
  char buf[4];
  int n = 0;
  while (col > 0 && n < 4) {
    // Subtracting 1 makes up for the missing zero digit: 28 gives 'B' and leaves 1, which gives
    // 'A'. The letters come out last first, so the buffer is emptied backwards.
    int rem = (col - 1) % 26;
    buf[n++] = char('A' + rem);
    col = (col - 1) / 26;
  }
  while (n > 0) out.push_back(buf[--n]);
}

std::string columnLetters(int col) {
  std::string s;
  appendColumnLetters(s, col);
  return s;
}

namespace {

// Reads [$]letters at pos; returns column or 0.
int readColumn(std::string_view t, size_t& pos) {
  size_t p = pos;
  if (p < t.size() && t[p] == '$') ++p;
  // Up to four letters are taken, one more than a column can have, so that "ABCD" is refused as a
  // whole instead of being read as "ABC".
  size_t start = p;
  while (p < t.size() && p - start < 4 && ((t[p] >= 'A' && t[p] <= 'Z') || (t[p] >= 'a' && t[p] <= 'z'))) ++p;
  int col = columnFromLetters(t.substr(start, p - start));
  if (col) pos = p;
  return col;
}

int readRow(std::string_view t, size_t& pos) {
  size_t p = pos;
  if (p < t.size() && t[p] == '$') ++p;
  size_t start = p;
  long long row = 0;
  // Stops after eight digits. A ninth stays unread, and the callers refuse the text because the
  // position is not at its end.
  while (p < t.size() && t[p] >= '0' && t[p] <= '9' && p - start < 8) {
    row = row * 10 + (t[p] - '0');
    ++p;
  }
  if (p == start || row < 1 || row > kMaxRows) return 0;
  pos = p;
  return int(row);
}

}  // namespace

std::optional<CellRef> parseCellRef(std::string_view t) {
  size_t pos = 0;
  int col = readColumn(t, pos);
  if (!col) return std::nullopt;
  int row = readRow(t, pos);
  // Text left over after the row, as in "B7x", makes the whole reference invalid.
  if (!row || pos != t.size()) return std::nullopt;
  return CellRef{row, col};
}

std::optional<RangeRef> parseRangeRef(std::string_view t) {
  size_t colon = t.find(':');
  if (colon == std::string_view::npos) {
    auto c = parseCellRef(t);
    if (!c) return std::nullopt;
    return RangeRef{*c, *c};
  }
  std::string_view a = t.substr(0, colon), b = t.substr(colon + 1);
  RangeRef r;
  if (auto ca = parseCellRef(a)) {
    auto cb = parseCellRef(b);
    if (!cb) return std::nullopt;
    r = {*ca, *cb};
  } else {
    // whole rows or whole columns
    size_t pa = 0, pb = 0;
    // Reached when the left side is not a cell. "3:5" reads as rows on both sides; "A:C" yields 0
    // here and is tried as columns next.
    int ra = readRow(a, pa), rb = readRow(b, pb);
    if (ra && rb && pa == a.size() && pb == b.size()) {
      r = RangeRef::rows(ra, rb);
    } else {
      pa = pb = 0;
      int xa = readColumn(a, pa), xb = readColumn(b, pb);
      if (!xa || !xb || pa != a.size() || pb != b.size()) return std::nullopt;
      r = {{1, xa}, {kMaxRows, xb}};
    }
  }
  // Each axis is put in order by itself, so "C1:A3" becomes A1:C3 and the RangeRef invariant
  // holds.
  if (r.first.row > r.last.row) std::swap(r.first.row, r.last.row);
  if (r.first.col > r.last.col) std::swap(r.first.col, r.last.col);
  return r;
}

// One bad item fails the whole list, while empty or blank text gives an empty list, not nullopt.
std::optional<std::vector<RangeRef>> parseRangeList(std::string_view t) {
  std::vector<RangeRef> out;
  size_t pos = 0;
  while (pos < t.size()) {
    while (pos < t.size() && t[pos] == ' ') ++pos;
    if (pos >= t.size()) break;
    size_t end = t.find(' ', pos);
    if (end == std::string_view::npos) end = t.size();
    auto r = parseRangeRef(t.substr(pos, end - pos));
    if (!r) return std::nullopt;
    out.push_back(*r);
    pos = end;
  }
  return out;
}

void appendCellRef(std::string& out, CellRef ref) {
  appendColumnLetters(out, ref.col);
  char buf[12];
  int n = 0;
  unsigned v = unsigned(ref.row);
  do {
    buf[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) out.push_back(buf[--n]);
}

std::string formatCellRef(CellRef ref) {
  std::string s;
  appendCellRef(s, ref);
  return s;
}

std::string formatRangeRef(const RangeRef& r) {
  std::string s;
  // The whole sheet fits both short forms, so both tests exclude it and it is written as
  // A1:XFD1048576.
  if (r.first.col == 1 && r.last.col == kMaxColumns && !(r.first.row == 1 && r.last.row == kMaxRows)) {
    s = std::to_string(r.first.row) + ":" + std::to_string(r.last.row);
    return s;
  }
  if (r.first.row == 1 && r.last.row == kMaxRows && !(r.first.col == 1 && r.last.col == kMaxColumns)) {
    return columnLetters(r.first.col) + ":" + columnLetters(r.last.col);
  }
  appendCellRef(s, r.first);
  if (!(r.first == r.last)) {
    s.push_back(':');
    appendCellRef(s, r.last);
  }
  return s;
}

std::string formatRangeList(const std::vector<RangeRef>& list) {
  std::string s;
  for (const auto& r : list) {
    if (!s.empty()) s.push_back(' ');
    s += formatRangeRef(r);
  }
  return s;
}

std::optional<RangeRef> shiftRangeForRows(const RangeRef& in, int row, int count) {
  RangeRef r = in;
  if (count > 0) {
    if (r.first.row == 1 && r.last.row == kMaxRows) return r;  // whole columns stay
    if (r.first.row >= row) r.first.row += count;
    // Rows inserted inside a range stretch it: 3:5 with two rows inserted at 4 becomes 3:7.
    // Inserted at or above its first row, they move both ends.
    if (r.last.row >= row) r.last.row += count;
    if (r.first.row > kMaxRows) return std::nullopt;
    r.last.row = std::min(r.last.row, kMaxRows);
    return r;
  }
  if (count == 0) return r;
  int n = -count, lastDel = row + n - 1;
  if (r.first.row == 1 && r.last.row == kMaxRows) return r;
  if (r.first.row >= row && r.last.row <= lastDel) return std::nullopt;
  int f = r.first.row, l = r.last.row;
  // An end inside the deleted band moves to the band's edge. Deleting four rows at 3 (rows 3 to 6)
  // from 5:10 moves the first row to 3 and the last to 10 - 4 = 6.
  int nf = f < row ? f : (f > lastDel ? f - n : row);
  int nl = l < row ? l : (l > lastDel ? l - n : row - 1);
  if (nl < nf) return std::nullopt;
  r.first.row = nf;
  r.last.row = nl;
  return r;
}

}  // namespace spreadsheet
