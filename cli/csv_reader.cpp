// The CSV parser: one pass over the text, a small state machine per field.
#include "cli/csv_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/errors.h"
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

class CsvParser {
 public:
  CsvParser(std::string text, char delimiter, const std::string& name)
      : text_(std::move(text)), delimiter_(delimiter), name_(name) {}

  /// Appends the next record's fields to `cells` and returns their number; 0 at the end of the
  /// text. Blank lines are skipped.
  size_t NextRecord(std::vector<Variant>& cells) {
    while (pos_ < text_.size() && AtLineEnd()) SkipLineEnd();
    if (pos_ >= text_.size()) return 0;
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

  size_t RecordLine() const { return recordLine_; }
  /// The line breaks from here to the end of the text, plus one for a last unended line.
  size_t LineBreaksAhead() const {
    return static_cast<size_t>(
               std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(), '\n')) +
           1;
  }

  [[noreturn]] void Fail(size_t line, const std::string& what) const {
    throw InputError(name_ + ":" + std::to_string(line) + ": " + what);
  }

 private:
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
    return Value(std::string_view(text_).substr(start, pos_ - start));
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

  std::string text_;
  char delimiter_;
  const std::string& name_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t recordLine_ = 1;
  std::string quoted_;  // the text of a quoted field, its storage kept from field to field
  RecentTexts recent_;
};

// The whole stream, read in large pieces.
std::string ReadAll(std::istream& in) {
  std::string text;
  constexpr size_t kPiece = size_t(1) << 20;
  for (;;) {
    size_t at = text.size();
    text.resize(at + kPiece);
    in.read(text.data() + at, static_cast<std::streamsize>(kPiece));
    text.resize(at + static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  return text;
}

}  // namespace

Table ReadCsv(std::istream& in, char delimiter, const std::string& name, const std::string& encoding) {
  std::string text = ReadAll(in);
  if (in.bad()) throw InputError(name + ": cannot be read");
  CsvParser parser(DecodeText(std::move(text), encoding, name), delimiter, name);
  Table table;
  while (size_t width = parser.NextRecord(table.cells)) {
    if (table.rows == 0) {
      table.columns = width;
      table.cells.reserve(width * parser.LineBreaksAhead());  // at most one record per line
    }
    if (width != table.columns)
      parser.Fail(parser.RecordLine(), std::to_string(width) + " fields where the first record has " +
                                           std::to_string(table.columns));
    ++table.rows;
  }
  if (table.rows == 0) throw InputError(name + ": no names row (the file is empty)");
  return table;
}

}  // namespace tarpan::cli
