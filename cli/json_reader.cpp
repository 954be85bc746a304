// JSON tables and values, built in one pass from the events of nlohmann-json's SAX parser.
//
// Invariants: no document tree is built; every name is looked up in a hash map, so a record or a
// values object with many names is read in time linear in its size; the parser's own errors
// (malformed text, a number beyond the range of a double) and the shape errors found here all
// end the parse at once and become one InputError naming the file.
#include "cli/json_reader.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "cli/errors.h"
#include "cli/text_encoding.h"

namespace tarpan::cli {

namespace {

using automation::String;
using automation::Variant;
using json = nlohmann::json;

/// Number of the parser's "number overflow" error (a number a double cannot hold).
constexpr int kNumberOverflow = 406;

Variant Integer(int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(v));
  return Variant(static_cast<double>(v));
}

Variant Unsigned(uint64_t v) {
  if (v <= uint64_t(std::numeric_limits<int32_t>::max())) return Variant(static_cast<int32_t>(v));
  return Variant(static_cast<double>(v));
}

/// The events every reader handles alike: scalars become Variants passed to Value(), the
/// parser's errors become the failure text. Derived readers say what a value, a key and the
/// start and end of an array or object mean where they stand.
class Reader : public nlohmann::json_sax<json> {
 public:
  explicit Reader(const std::string& name) : name_(name) {}

  bool null() override { return Value(Variant::Null()); }
  bool boolean(bool v) override { return Value(Variant(v)); }
  bool number_integer(number_integer_t v) override { return Value(Integer(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Value(Unsigned(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Value(Variant(v)); }
  bool string(string_t& v) override { return Value(Variant(String::FromUtf8(v))); }
  bool binary(binary_t&) override { return Fail(name_ + ": not valid JSON (binary data)"); }

  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) override {
    if (e.id == kNumberOverflow)
      return Fail(name_ + ": the number " + token +
                  " is out of range (a number in the data lies between -1.7e308 and 1.7e308)");
    return Fail(name_ + ": not valid JSON (" + e.what() + ")");
  }

  /// Parses `text`; throws the first failure as an InputError.
  void Parse(const std::string& text) {
    bool ok = false;
    try {
      ok = json::sax_parse(text, this);
    } catch (const json::exception& e) {
      Fail(name_ + ": not valid JSON (" + e.what() + ")");
    }
    if (!ok || failure_) throw InputError(failure_ ? *failure_ : name_ + ": not valid JSON");
  }

 protected:
  virtual bool Value(Variant v) = 0;
  bool Fail(std::string message) {
    if (!failure_) failure_ = std::move(message);
    return false;
  }
  const std::string& name_;

 private:
  std::optional<std::string> failure_;
};

/// An array of records, each an object or (like the first) an array.
class TableReader : public Reader {
 public:
  using Reader::Reader;

  bool start_object(std::size_t) override { return StartRecordOrNested(Kind::Objects); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return Enter();
    return StartRecordOrNested(Kind::Arrays);
  }
  bool key(string_t& k) override {
    auto [it, added] = columns_.try_emplace(k, static_cast<uint32_t>(names_.size()));
    if (added) names_.push_back(k);
    column_ = it->second;
    return true;
  }
  bool end_object() override { return Leave(); }
  bool end_array() override {
    if (depth_ == 2 && rows_.size() > 1 && rows_.back().size() != rows_.front().size())
      return Fail(Where() + " has " + std::to_string(rows_.back().size()) + " values where the first has " +
                  std::to_string(rows_.front().size()));
    if (depth_ == 2 && rows_.size() == 1 && rows_.front().empty())
      return Fail(name_ + ": the names array is empty");
    return Leave();
  }

  JsonTable Result() {
    if (kind_ == Kind::Arrays) return {ArraysTable(), false};
    if (kind_ == Kind::Objects) return {ObjectsTable(), true};
    throw InputError(name_ + ": expected a non-empty array of objects or of arrays");
  }

 private:
  enum class Kind { None, Objects, Arrays };

  bool Enter() {
    ++depth_;
    return true;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  std::string Where() const {
    return name_ + (kind_ == Kind::Objects ? ": record " : ": array ") + std::to_string(Count());
  }
  size_t Count() const { return kind_ == Kind::Objects ? records_.size() : rows_.size(); }

  bool StartRecordOrNested(Kind kind) {
    if (depth_ == 0) return NotATable();
    if (depth_ >= 2) return Fail(ValueWhere() + ": a nested array or object where a value was expected");
    if (kind_ == Kind::None) kind_ = kind;
    if (kind != kind_) return NotLikeTheFirst();
    if (kind_ == Kind::Objects)
      records_.emplace_back();
    else
      rows_.emplace_back();
    return Enter();
  }

  bool Value(Variant v) override {
    if (depth_ == 0) return NotATable();
    if (depth_ == 1) return kind_ == Kind::None ? NotATable() : NotLikeTheFirst();
    if (kind_ == Kind::Objects)
      records_.back().emplace_back(column_, std::move(v));
    else
      rows_.back().push_back(std::move(v));
    return true;
  }

  std::string ValueWhere() const {
    if (kind_ == Kind::Objects) return Where() + ", \"" + names_[column_] + "\"";
    return Where();
  }
  bool NotATable() { return Fail(name_ + ": expected a non-empty array of objects or of arrays"); }
  bool NotLikeTheFirst() {
    std::string n = std::to_string(Count() + 1);
    if (kind_ == Kind::Objects) return Fail(name_ + ": record " + n + " is not an object like the first");
    return Fail(name_ + ": array " + n + " is not an array like the first");
  }

  Table ObjectsTable() {
    if (names_.empty()) throw InputError(name_ + ": the records have no members (no names)");
    Table table(records_.size() + 1, names_.size());
    for (size_t c = 0; c < names_.size(); ++c) table.At(0, c) = String::FromUtf8(names_[c]);
    for (size_t r = 0; r < records_.size(); ++r)
      for (auto& [column, value] : records_[r]) table.At(r + 1, column) = std::move(value);  // last wins
    return table;
  }

  Table ArraysTable() {
    Table table(rows_.size(), rows_.front().size());
    for (size_t r = 0; r < rows_.size(); ++r)
      for (size_t c = 0; c < table.columns; ++c) table.At(r, c) = std::move(rows_[r][c]);
    return table;
  }

  int depth_ = 0;
  Kind kind_ = Kind::None;
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint32_t> columns_;
  uint32_t column_ = 0;
  std::vector<std::vector<std::pair<uint32_t, Variant>>> records_;  // column, value
  std::vector<std::vector<Variant>> rows_;
};

/// One object of scalar values; a name given twice keeps its first place and its last value.
class ValuesReader : public Reader {
 public:
  using Reader::Reader;

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    return Nested();
  }
  bool start_array(std::size_t) override { return depth_ == 0 ? NotAnObject() : Nested(); }
  bool key(string_t& k) override {
    auto [it, added] = index_.try_emplace(k, values_.size());
    if (added) values_.emplace_back(String::FromUtf8(k), Variant());
    current_ = it->second;
    key_ = k;
    return true;
  }
  bool end_object() override { return true; }
  bool end_array() override { return true; }

  NamedValues Result() { return std::move(values_); }

 private:
  bool Value(Variant v) override {
    if (depth_ == 0) return NotAnObject();
    values_[current_].second = std::move(v);
    return true;
  }
  bool Nested() {
    return Fail(name_ + ": \"" + key_ + "\": a nested array or object where a value was expected");
  }
  bool NotAnObject() {
    return Fail(name_ + ": expected an object of values, such as {\"Title\": \"March\"}");
  }

  int depth_ = 0;
  NamedValues values_;
  std::unordered_map<std::string, size_t> index_;
  size_t current_ = 0;
  std::string key_;
};

std::string ReadAll(std::istream& in, const std::string& name) {
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw InputError(name + ": cannot be read");
  return DecodeUnicodeText(std::move(bytes), name);
}

}  // namespace

JsonTable ReadJsonTable(std::istream& in, const std::string& name) {
  TableReader reader(name);
  reader.Parse(ReadAll(in, name));
  return reader.Result();
}

NamedValues ReadJsonValues(std::istream& in, const std::string& name) {
  ValuesReader reader(name);
  reader.Parse(ReadAll(in, name));
  return reader.Result();
}

}  // namespace tarpan::cli
