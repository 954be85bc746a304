// The CSV parser: one pass over the text, a small state machine per field.
#include "cli/csv_reader.h"

#include <iterator>
#include <optional>
#include <vector>

#include "cli/errors.h"
#include "cli/text_encoding.h"

namespace tarpan::cli {

namespace {

using automation::String;
using automation::Variant;

class CsvParser {
 public:
  CsvParser(std::string text, char delimiter, const std::string& name)
      : text_(std::move(text)), delimiter_(delimiter), name_(name) {}

  /// The next record, or nullopt at the end of the text. Blank lines are skipped.
  std::optional<std::vector<Variant>> NextRecord() {
    while (pos_ < text_.size() && AtLineEnd()) SkipLineEnd();
    if (pos_ >= text_.size()) return std::nullopt;
    recordLine_ = line_;
    std::vector<Variant> fields;
    for (;;) {
      fields.push_back(NextField());
      if (pos_ >= text_.size()) break;
      if (AtLineEnd()) {
        SkipLineEnd();
        break;
      }
      ++pos_;                                           // the delimiter
      if (pos_ >= text_.size()) fields.emplace_back();  // a trailing delimiter: one more field
    }
    return fields;
  }

  size_t RecordLine() const { return recordLine_; }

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
    while (pos_ < text_.size() && text_[pos_] != delimiter_ && !AtLineEnd()) {
      if (text_[pos_] == '"') Fail(line_, "a quote inside an unquoted field (quote the whole field)");
      ++pos_;
    }
    return Value(text_.substr(start, pos_ - start));
  }

  Variant QuotedField() {
    size_t startLine = line_;
    std::string value;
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

  static Variant Value(const std::string& text) {
    return text.empty() ? Variant() : Variant(String::FromUtf8(text));
  }

  std::string text_;
  char delimiter_;
  const std::string& name_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t recordLine_ = 1;
};

}  // namespace

Table ReadCsv(std::istream& in, char delimiter, const std::string& name, const std::string& encoding) {
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw InputError(name + ": cannot be read");
  CsvParser parser(DecodeText(std::move(bytes), encoding, name), delimiter, name);
  std::vector<std::vector<Variant>> records;
  while (auto record = parser.NextRecord()) {
    if (!records.empty() && record->size() != records.front().size())
      parser.Fail(parser.RecordLine(), std::to_string(record->size()) +
                                           " fields where the first record has " +
                                           std::to_string(records.front().size()));
    records.push_back(std::move(*record));
  }
  if (records.empty()) throw InputError(name + ": no names row (the file is empty)");
  Table table(records.size(), records.front().size());
  for (size_t r = 0; r < table.rows; ++r)
    for (size_t c = 0; c < table.columns; ++c) table.At(r, c) = std::move(records[r][c]);
  return table;
}

}  // namespace tarpan::cli
