// The CSV parser: a small state machine per field, run over pieces of the text on several
// threads and put together in text order.
//
// A large text is cut after the names row into pieces that start at record boundaries: the
// quotes before each cut are counted (in parallel), and a piece starts after the first line end
// past its cut that stands outside quotes. Each piece is parsed on its own, from its start up to
// the first record that starts at or after the next piece's start, with lines counted from 0.
// A piece's result is taken only when the piece before it stopped exactly where it starts (the
// parser's state at a record start is its position alone, so the piece then read what a single
// pass would read); otherwise - the quote count misled by malformed text - it is parsed again
// from where the one before stopped. The first failure in text order is the one reported, its
// line the piece's line plus the lines before the piece.
#include "cli/csv_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/errors.h"
#include "cli/large_pages.h"
#include "cli/text_encoding.h"

namespace tarpan::cli {

namespace {

using automation::String;
using automation::Variant;

// Short field texts seen lately, so that a text that comes again (a region, a date, a
// quantity) shares the String of its first occurrence: one buffer instead of one per record.
// Strings are immutable, so sharing is invisible. Direct-mapped: a slot holds the last short
// text that hashed to it.
class RecentTexts {
 public:
  static constexpr size_t kMaxBytes = 15;

  String Get(std::string_view utf8) {
    if (utf8.size() > kMaxBytes) return String::FromUtf8(utf8);
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : utf8) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    Slot& slot = slots_[(h ^ (h >> 32)) & (kSlots - 1)];
    if (!slot.text.IsNull() && slot.size == utf8.size() &&
        std::memcmp(slot.bytes, utf8.data(), utf8.size()) == 0)
      return slot.text;
    slot.text = String::FromUtf8(utf8);
    slot.size = static_cast<uint8_t>(utf8.size());
    std::memcpy(slot.bytes, utf8.data(), utf8.size());
    return slot.text;
  }

 private:
  static constexpr size_t kSlots = 16384;
  struct Slot {
    String text;  // null: unused
    uint8_t size = 0;
    char bytes[kMaxBytes];
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

// A malformed spot, its line counted from the first line of the piece.
struct Failure {
  size_t line = 0;
  std::string what;
};

// The records of one piece of the text, row by row.
struct Piece {
  size_t start = 0;  // where parsing began
  size_t end = 0;    // where it stopped: a record start at or after the stop asked for, or the text's end
  size_t lineBreaks = 0;  // passed from start to end
  size_t width = 0;       // fields per record
  size_t records = 0;
  std::vector<Variant> cells;
  std::optional<Failure> failure;  // parsing stopped at the first one
};

void Reserve(std::vector<Variant>& cells, size_t count) {
  cells.reserve(count);
  PreferLargePages(cells.data(), count * sizeof(Variant));
}

class CsvParser {
 public:
  CsvParser(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  /// The records starting in [start, stop), at most `most` of them. `width` 0: the first
  /// record's width is the width; otherwise a record of another width is a failure.
  Piece Parse(size_t start, size_t stop, size_t width, size_t most) {
    Piece piece;
    piece.start = pos_ = start;
    piece.width = width;
    line_ = 0;
    if (width != 0) Reserve(piece.cells, width * (LineBreaks(start, stop) + 1));
    try {
      while (piece.records < most) {
        size_t count = NextRecord(stop, piece.cells);
        if (count == 0) break;
        if (piece.width == 0) {
          piece.width = count;
          if (most > 1) Reserve(piece.cells, count * (LineBreaks(pos_, stop) + 1));
        }
        if (count != piece.width)
          Fail(recordLine_,
               std::to_string(count) + " fields where the first record has " + std::to_string(piece.width));
        ++piece.records;
      }
    } catch (const Failure& failure) {
      piece.failure = failure;
    }
    piece.end = pos_;
    piece.lineBreaks = line_;
    return piece;
  }

 private:
  /// Appends the next record's fields to `cells` and returns their number; 0 at `stop` or at the
  /// end of the text. Blank lines before it are skipped.
  size_t NextRecord(size_t stop, std::vector<Variant>& cells) {
    while (pos_ < stop && pos_ < text_.size() && AtLineEnd()) SkipLineEnd();
    if (pos_ >= stop || pos_ >= text_.size()) return 0;
    recordLine_ = line_;
    size_t count = 0;
    for (;;) {
      cells.push_back(NextField());
      ++count;
      if (pos_ >= text_.size()) break;
      if (AtLineEnd()) {
        SkipLineEnd();
        break;
      }
      ++pos_;  // the delimiter
      if (pos_ >= text_.size()) {
        cells.emplace_back();  // a trailing delimiter: one more field
        ++count;
      }
    }
    return count;
  }

  /// The '\n' in [from, to): one record at most per line, for reserving.
  size_t LineBreaks(size_t from, size_t to) const {
    to = std::min(to, text_.size());
    return from >= to ? 0 : static_cast<size_t>(std::count(text_.begin() + from, text_.begin() + to, '\n'));
  }

  [[noreturn]] static void Fail(size_t line, std::string what) { throw Failure{line, std::move(what)}; }

  bool AtLineEnd() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }
  void SkipLineEnd() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  Variant NextField() {
    if (pos_ < text_.size() && text_[pos_] == '"') return QuotedField();
    size_t start = pos_;
    for (; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (c == delimiter_ || c == '\n' || c == '\r') break;
      if (c == '"') Fail(line_, "a quote inside an unquoted field (quote the whole field)");
    }
    return Value(text_.substr(start, pos_ - start));
  }

  Variant QuotedField() {
    size_t startLine = line_;
    std::string& value = quoted_;
    value.clear();
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) Fail(startLine, "a quoted field is not closed");
      char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {
          value += '"';
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] != delimiter_ && !AtLineEnd())
          Fail(line_, "text after the closing quote of a field");
        return Value(value);
      }
      if (c == '\n') ++line_;
      value += c;
    }
  }

  Variant Value(std::string_view text) { return text.empty() ? Variant() : Variant(recent_.Get(text)); }

  std::string_view text_;
  char delimiter_;
  size_t pos_ = 0;
  size_t line_ = 0;
  size_t recordLine_ = 0;
  std::string quoted_;  // the text of a quoted field, its storage kept from field to field
  RecentTexts recent_;
};

/// Where the pieces of [from, text's end) start, and the text's end last. Piece k starts after
/// the first line end outside quotes at or past its cut; the quotes before the cuts are counted
/// in parallel. Cuts that fall inside the piece before are dropped.
std::vector<size_t> PieceStarts(std::string_view text, size_t from, const WorkSplit& split) {
  const size_t pieces = PieceCount(text.size() - from, split);
  std::vector<size_t> cuts(pieces + 1);
  for (size_t k = 0; k <= pieces; ++k) cuts[k] = from + (text.size() - from) * k / pieces;
  std::vector<size_t> quotes(pieces);
  ForEachPiece(pieces, WorkerCount(split.workers), [&](size_t k, unsigned) {
    quotes[k] = static_cast<size_t>(std::count(text.begin() + cuts[k], text.begin() + cuts[k + 1], '"'));
  });
  std::vector<size_t> starts = {from};
  bool quoted = false;  // at cuts[k]
  for (size_t k = 1; k < pieces; ++k) {
    quoted ^= quotes[k - 1] % 2 == 1;
    if (cuts[k] < starts.back()) continue;
    bool inside = quoted;
    size_t at = cuts[k];
    for (; at < text.size(); ++at) {
      if (text[at] == '"') inside = !inside;
      if (!inside && (text[at] == '\n' || text[at] == '\r')) break;
    }
    if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') ++at;
    if (at + 1 < text.size()) starts.push_back(at + 1);
  }
  starts.push_back(text.size());
  return starts;
}

[[noreturn]] void Throw(const std::string& name, size_t lineBefore, const Failure& failure) {
  throw InputError(name + ":" + std::to_string(lineBefore + failure.line) + ": " + failure.what);
}

/// The records after the names row, in pieces parsed on several threads, each checked against
/// the piece before (see the top of this file) and moved into `table` in order.
void ReadRecords(std::string_view text, char delimiter, const std::string& name, const WorkSplit& split,
                 const Piece& names, Table& table) {
  const std::vector<size_t> starts = PieceStarts(text, names.end, split);
  const size_t count = starts.size() - 1;
  const unsigned workers = WorkerCount(split.workers);
  std::vector<std::optional<CsvParser>> parsers(workers);
  std::vector<Piece> pieces(count);
  ForEachPiece(count, workers, [&](size_t k, unsigned worker) {
    if (!parsers[worker]) parsers[worker].emplace(text, delimiter);
    pieces[k] = parsers[worker]->Parse(starts[k], starts[k + 1], table.columns, SIZE_MAX);
  });
  std::vector<size_t> firstRow(count + 1, table.rows);
  size_t at = names.end, line = 1 + names.lineBreaks;
  for (size_t k = 0; k < count; ++k) {
    if (pieces[k].start != at) {
      if (!parsers[0]) parsers[0].emplace(text, delimiter);
      pieces[k] = parsers[0]->Parse(at, starts[k + 1], table.columns, SIZE_MAX);
    }
    if (pieces[k].failure) Throw(name, line, *pieces[k].failure);
    at = pieces[k].end;
    line += pieces[k].lineBreaks;
    firstRow[k + 1] = firstRow[k] + pieces[k].records;
  }
  table.rows = firstRow[count];
  Reserve(table.cells, table.rows * table.columns);
  table.cells.resize(table.rows * table.columns);
  ForEachPiece(count, workers, [&](size_t k, unsigned) {
    std::move(pieces[k].cells.begin(), pieces[k].cells.end(),
              table.cells.begin() + static_cast<std::ptrdiff_t>(firstRow[k] * table.columns));
    pieces[k] = {};
  });
}

// The whole stream: in one read when its size is known, else in large pieces.
std::string ReadAll(std::istream& in, const std::string& name) {
  std::string text;
  std::streambuf& buffer = *in.rdbuf();
  const std::streampos here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const std::streampos end = buffer.pubseekoff(0, std::ios::end, std::ios::in);
    if (buffer.pubseekpos(here, std::ios::in) != here) throw InputError(name + ": cannot be read");
    if (end > here) {
      text.reserve(static_cast<size_t>(end - here) + 1);
      PreferLargePages(text.data(), text.capacity());
    }
  }
  constexpr size_t kPiece = size_t(1) << 20;
  for (;;) {
    size_t at = text.size();
    text.resize(at + std::max(kPiece, text.capacity() - at));
    in.read(text.data() + at, static_cast<std::streamsize>(text.size() - at));
    text.resize(at + static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  return text;
}

}  // namespace

Table ReadCsv(std::istream& in, char delimiter, const std::string& name, const std::string& encoding,
              const WorkSplit& split) {
  std::string bytes = ReadAll(in, name);
  if (in.bad()) throw InputError(name + ": cannot be read");
  const std::string text = DecodeText(std::move(bytes), encoding, name, split);
  CsvParser parser(text, delimiter);
  const bool inPieces = PieceCount(text.size(), split) > 1;
  Piece first = parser.Parse(0, text.size(), 0, inPieces ? 1 : SIZE_MAX);
  if (first.failure) Throw(name, 1, *first.failure);
  if (first.records == 0) throw InputError(name + ": no names row (the file is empty)");
  Table table;
  table.columns = first.width;
  table.rows = first.records;
  table.cells = std::move(first.cells);
  if (inPieces) ReadRecords(text, delimiter, name, split, first, table);
  return table;
}

}  // namespace tarpan::cli
