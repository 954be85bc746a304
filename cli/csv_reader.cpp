// The CSV parser: a small state machine per field, run over pieces of the text on several
// threads, its records placed in text order.
//
// A large text is cut after the names row into pieces that start at record boundaries: the
// quotes before each cut are counted (in parallel), and a piece starts after the first line end
// past its cut that stands outside quotes. Then two passes over the pieces, in parallel:
//  - a scan counts each piece's records and finds its first malformed spot, with lines counted
//    from 0, going from the piece's start up to the first record that starts at or after the
//    next piece's start;
//  - once the table is sized, a second parse of each piece puts its values in their place.
// A piece's scan is taken only when the piece before stopped exactly where it starts (the
// parser's state at a record start is its position alone, so the piece then read what a single
// pass reads); otherwise - the quote count misled by malformed text - it is scanned again from
// where the one before stopped. The failure reported is the first in text order, its line the
// piece's line plus the lines before the piece. A small text, or a single worker, is one pass.
#include "cli/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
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

/// How often `byte` stands in the text; eight bytes at a time.
size_t CountOf(char byte, std::string_view text) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kOnes = 0x0101010101010101ull;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
  size_t count = 0, i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t eight = 0;
    std::memcpy(&eight, text.data() + i, 8);
    const uint64_t x = eight ^ pattern;                                // a zero byte where `byte` stands
    const uint64_t found = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;  // 1 in each such byte
    count += static_cast<size_t>((found * kOnes) >> 56);               // the sum of the eight bytes
  }
  for (; i < text.size(); ++i) count += text[i] == byte;
  return count;
}

// Short field texts seen lately, so that a text that comes again (a region, a date, a
// quantity) shares the String of its first occurrence: one buffer instead of one per record.
// Strings are immutable, so sharing is invisible. Direct-mapped: a slot holds the last short
// text that hashed to it. A column whose texts seldom come again (amounts, numbers) is no longer
// looked up once its first few thousand lookups found little.
class RecentTexts {
 public:
  static constexpr size_t kMaxBytes = 15;

  String Get(std::string_view utf8, size_t column) {
    if (utf8.size() > kMaxBytes) return String::FromUtf8(utf8);
    Column* seen = column < columns_.size() ? &columns_[column] : nullptr;
    if (seen && seen->lookups >= kTrial && seen->hits * 4 < seen->lookups) return String::FromUtf8(utf8);
    if (seen) ++seen->lookups;
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : utf8) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    Slot& slot = slots_[(h ^ (h >> 32)) & (kSlots - 1)];
    if (!slot.text.IsNull() && slot.size == utf8.size() &&
        std::memcmp(slot.bytes, utf8.data(), utf8.size()) == 0) {
      if (seen) ++seen->hits;
      return slot.text;
    }
    slot.text = String::FromUtf8(utf8);
    slot.size = static_cast<uint8_t>(utf8.size());
    std::memcpy(slot.bytes, utf8.data(), utf8.size());
    return slot.text;
  }

 private:
  static constexpr size_t kSlots = 16384, kTrial = 4096;
  struct Slot {
    String text;  // null: unused
    uint8_t size = 0;
    char bytes[kMaxBytes];
  };
  struct Column {
    size_t lookups = 0, hits = 0;  // lookups stop counting when the column is no longer looked up
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::array<Column, 64> columns_{};  // the first columns; the others are always looked up
};

// A malformed spot, its line counted from the first line of the stretch parsed.
struct Failure {
  size_t line = 0;
  std::string what;
};

// What parsing a stretch of records found.
struct Stretch {
  size_t start = 0;       // where parsing began
  size_t end = 0;         // where it stopped: a record start at or after the stop, or the text's end
  size_t lineBreaks = 0;  // passed from start to end
  size_t width = 0;       // fields per record
  size_t records = 0;
  std::optional<Failure> failure;  // parsing stopped at the first one
};

// Where the fields of a parse go: nowhere (a scan), appended to a vector, or into cells in place.
struct Discard {
  static constexpr bool kKeepsValues = false;
  void Add(Variant&&) {}
  void AddEmpty() {}
};

struct Append {
  static constexpr bool kKeepsValues = true;
  std::vector<Variant>& cells;
  void Add(Variant&& v) { cells.push_back(std::move(v)); }
  void AddEmpty() { cells.emplace_back(); }
};

struct Place {
  static constexpr bool kKeepsValues = true;
  Variant* next;  // Empty cells
  void Add(Variant&& v) { *next++ = std::move(v); }
  void AddEmpty() { ++next; }
};

class CsvParser {
 public:
  CsvParser(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    for (char c : {delimiter, '\n', '\r', '"'}) special_[static_cast<unsigned char>(c)] = true;
  }

  /// The records starting in [start, stop), at most `most` of them, their fields handed to
  /// `sink`. `width` 0: the first record's width is the width; otherwise a record of another
  /// width is a failure.
  template <class Sink>
  Stretch Parse(size_t start, size_t stop, size_t width, size_t most, Sink& sink) {
    Stretch stretch;
    stretch.start = pos_ = start;
    stretch.width = width;
    line_ = 0;
    try {
      while (stretch.records < most) {
        size_t count = NextRecord(stop, sink);
        if (count == 0) break;
        if (stretch.width == 0) stretch.width = count;
        if (count != stretch.width)
          Fail(recordLine_,
               std::to_string(count) + " fields where the first record has " + std::to_string(stretch.width));
        ++stretch.records;
      }
    } catch (const Failure& failure) {
      stretch.failure = failure;
    }
    stretch.end = pos_;
    stretch.lineBreaks = line_;
    return stretch;
  }

 private:
  /// Hands the next record's fields to `sink` and returns their number; 0 at `stop` or at the
  /// end of the text. Blank lines before it are skipped.
  template <class Sink>
  size_t NextRecord(size_t stop, Sink& sink) {
    while (pos_ < stop && pos_ < text_.size() && AtLineEnd()) SkipLineEnd();
    if (pos_ >= stop || pos_ >= text_.size()) return 0;
    recordLine_ = line_;
    size_t count = 0;
    for (;;) {
      NextField(sink, count);
      ++count;
      if (pos_ >= text_.size()) break;
      if (AtLineEnd()) {
        SkipLineEnd();
        break;
      }
      ++pos_;  // the delimiter; at the text's end, the next field is the empty one after it
    }
    return count;
  }

  [[noreturn]] static void Fail(size_t line, std::string what) { throw Failure{line, std::move(what)}; }

  bool AtLineEnd() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }
  void SkipLineEnd() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  template <class Sink>
  void NextField(Sink& sink, size_t column) {
    if (pos_ < text_.size() && text_[pos_] == '"') return QuotedField(sink, column);
    size_t start = pos_;
    while (pos_ < text_.size() && !special_[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '"' && delimiter_ != '"')
      Fail(line_, "a quote inside an unquoted field (quote the whole field)");
    Add(sink, text_.substr(start, pos_ - start), column);
  }

  template <class Sink>
  void QuotedField(Sink& sink, size_t column) {
    size_t startLine = line_;
    quoted_.clear();
    ++pos_;
    for (;;) {
      size_t quote = text_.find('"', pos_);
      if (quote == std::string_view::npos) {
        pos_ = text_.size();
        Fail(startLine, "a quoted field is not closed");
      }
      std::string_view run = text_.substr(pos_, quote - pos_);
      line_ += CountOf('\n', run);
      if constexpr (Sink::kKeepsValues) quoted_ += run;
      pos_ = quote + 1;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if constexpr (Sink::kKeepsValues) quoted_ += '"';
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] != delimiter_ && !AtLineEnd())
        Fail(line_, "text after the closing quote of a field");
      return Add(sink, quoted_, column);
    }
  }

  template <class Sink>
  void Add(Sink& sink, std::string_view text, size_t column) {
    if constexpr (Sink::kKeepsValues) {
      if (text.empty())
        sink.AddEmpty();
      else
        sink.Add(Variant(recent_.Get(text, column)));
    }
  }

  std::string_view text_;
  char delimiter_;
  std::array<bool, 256> special_{};  // the bytes that end an unquoted field
  size_t pos_ = 0;
  size_t line_ = 0;
  size_t recordLine_ = 0;
  std::string quoted_;  // the text of a quoted field, its storage kept from field to field
  RecentTexts recent_;
};

/// Where the pieces of [from, text's end) start, and the text's end last. Piece k starts after
/// the first line end outside quotes at or past its cut; the quotes before the cuts are counted
/// in parallel. Cuts that fall inside the piece before, or past the last line end, are dropped.
std::vector<size_t> PieceStarts(std::string_view text, size_t from, const WorkSplit& split) {
  const size_t pieces = PieceCount(text.size() - from, split);
  std::vector<size_t> cuts(pieces + 1);
  for (size_t k = 0; k <= pieces; ++k) cuts[k] = from + (text.size() - from) * k / pieces;
  std::vector<size_t> quotes(pieces);
  ForEachPiece(pieces, WorkerCount(split.workers), [&](size_t k, unsigned) {
    quotes[k] = CountOf('"', text.substr(cuts[k], cuts[k + 1] - cuts[k]));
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
    if (at + 1 >= text.size()) break;  // a scan from a later cut would find no line end either
    starts.push_back(at + 1);
  }
  starts.push_back(text.size());
  return starts;
}

[[noreturn]] void Throw(const std::string& name, size_t lineBefore, const Failure& failure) {
  throw InputError(name + ":" + std::to_string(lineBefore + failure.line) + ": " + failure.what);
}

/// The records after the names row, read in pieces on several threads (see the top of this
/// file) and appended to `table`, whose names row `names` is.
void ReadRecords(std::string_view text, char delimiter, const std::string& name, const WorkSplit& split,
                 const Stretch& names, Table& table) {
  const std::vector<size_t> starts = PieceStarts(text, names.end, split);
  const size_t count = starts.size() - 1;
  const unsigned workers = WorkerCount(split.workers);
  std::vector<std::optional<CsvParser>> parsers(workers);
  const auto parser = [&](unsigned worker) -> CsvParser& {
    if (!parsers[worker]) parsers[worker].emplace(text, delimiter);
    return *parsers[worker];
  };
  std::vector<Stretch> pieces(count);
  ForEachPiece(count, workers, [&](size_t k, unsigned worker) {
    Discard scan;
    pieces[k] = parser(worker).Parse(starts[k], starts[k + 1], table.columns, SIZE_MAX, scan);
  });
  std::vector<size_t> firstRow(count + 1, table.rows);
  size_t at = names.end, line = 1 + names.lineBreaks;
  for (size_t k = 0; k < count; ++k) {
    Discard scan;
    if (pieces[k].start != at) pieces[k] = parser(0).Parse(at, starts[k + 1], table.columns, SIZE_MAX, scan);
    if (pieces[k].failure) Throw(name, line, *pieces[k].failure);
    at = pieces[k].end;
    line += pieces[k].lineBreaks;
    firstRow[k + 1] = firstRow[k] + pieces[k].records;
  }
  table.rows = firstRow[count];
  table.cells.reserve(table.rows * table.columns);
  PrepareLargeBuffer(table.cells.data(), table.rows * table.columns * sizeof(Variant), workers);
  table.cells.resize(table.rows * table.columns);
  ForEachPiece(count, workers, [&](size_t k, unsigned worker) {
    Place place{table.cells.data() + firstRow[k] * table.columns};
    parser(worker).Parse(pieces[k].start, pieces[k].end, table.columns, pieces[k].records, place);
  });
}

// The whole stream: in one read when its size is known, else in large pieces; a stream that
// fails to read is an error.
std::string ReadAll(std::istream& in, const std::string& name, unsigned workers) {
  std::string text;
  std::streambuf& buffer = *in.rdbuf();
  const std::streampos here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const std::streampos end = buffer.pubseekoff(0, std::ios::end, std::ios::in);
    if (buffer.pubseekpos(here, std::ios::in) != here) throw InputError(name + ": cannot be read");
    if (end > here) {
      text.reserve(static_cast<size_t>(end - here) + 1);
      PrepareLargeBuffer(text.data(), text.capacity(), workers);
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
  if (in.bad()) throw InputError(name + ": cannot be read");
  return text;
}

// A regular file's bytes, read in slices on several threads at once; another file as a stream.
std::string ReadFile(const std::filesystem::path& file, const std::string& name, const WorkSplit& split) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError(name + ": cannot be opened");
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::ifstream in(file, std::ios::binary);
    return ReadAll(in, name, WorkerCount(split.workers));
  }
  const size_t size = static_cast<size_t>(status.st_size);
  std::string bytes;
  bytes.reserve(size);
  PrepareLargeBuffer(bytes.data(), size, WorkerCount(split.workers));
  bytes.resize(size);
  const size_t slices = PieceCount(size, split);
  std::vector<char> failed(slices, 0);
  ForEachPiece(slices, WorkerCount(split.workers), [&](size_t k, unsigned) {
    for (size_t at = size * k / slices, to = size * (k + 1) / slices; at < to;) {
      const ssize_t got = ::pread(fd, bytes.data() + at, to - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed[k] = 1;  // an error, or the file shorter than it was
        return;
      }
      at += static_cast<size_t>(got);
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) throw InputError(name + ": cannot be read");
  return bytes;
}

/// The table of a file's bytes.
Table ParseCsv(std::string bytes, char delimiter, const std::string& name, const std::string& encoding,
               const WorkSplit& split) {
  const std::string text = DecodeText(std::move(bytes), encoding, name, split);
  CsvParser parser(text, delimiter);
  const bool inPieces = PieceCount(text.size(), split) > 1;
  Table table;
  Append append{table.cells};
  Stretch names = parser.Parse(0, text.size(), 0, 1, append);
  if (names.failure) Throw(name, 1, *names.failure);
  if (names.records == 0) throw InputError(name + ": no names row (the file is empty)");
  table.columns = names.width;
  table.rows = 1;
  if (inPieces) {
    ReadRecords(text, delimiter, name, split, names, table);
    return table;
  }
  const size_t most = table.columns * (CountOf('\n', std::string_view(text).substr(names.end)) + 2);
  table.cells.reserve(most);
  PrepareLargeBuffer(table.cells.data(), most * sizeof(Variant), WorkerCount(split.workers));
  Stretch records = parser.Parse(names.end, text.size(), table.columns, SIZE_MAX, append);
  if (records.failure) Throw(name, 1 + names.lineBreaks, *records.failure);
  table.rows += records.records;
  return table;
}

}  // namespace

Table ReadCsv(std::istream& in, char delimiter, const std::string& name, const std::string& encoding,
              const WorkSplit& split) {
  return ParseCsv(ReadAll(in, name, WorkerCount(split.workers)), delimiter, name, encoding, split);
}

Table ReadCsvFile(const std::filesystem::path& file, char delimiter, const std::string& name,
                  const std::string& encoding, const WorkSplit& split) {
  return ParseCsv(ReadFile(file, name, split), delimiter, name, encoding, split);
}

}  // namespace tarpan::cli
