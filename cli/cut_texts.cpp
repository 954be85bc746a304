// Counting long data texts per field name; a large table is searched on several threads.
#include "cli/cut_texts.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "automation/conversion.h"
#include "cli/parallel_work.h"

namespace tarpan::cli {

namespace {

using automation::String;
using automation::Variant;
using automation::VarType;

// Counts data texts longer than kCellTextLimit and words one warning about those a template uses.
// NoteTable finds them in a table, on several threads if it is large, and NoteValues hands over
// values from outside it. Both go through Note, which updates fields_ and index_ on the calling
// thread. Counts add up over calls, so Warning speaks for the data noted before it.
bool IsLongText(const Variant& v) {
  const Variant& r = v.Resolved();
  return r.Type() == VarType::String && r.Str().Length() > kCellTextLimit;
}

// An Empty name, or one that cannot be turned into text, becomes "", so such fields share one
// entry.
std::string NameText(const Variant& name) {
  String text;
  if (name.IsEmpty() || automation::Failed(automation::ToText(name, &text))) return "";
  return text.ToUtf8();
}

}  // namespace

std::string CleanFieldName(const std::string& name) {
  size_t a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
  std::string clean = a == std::string::npos ? "" : name.substr(a, b - a + 1);
  for (char& c : clean) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return clean;
}

void CutTexts::Note(const Variant& value, const Variant& name, const std::string& where) {
  if (!IsLongText(value)) return;
  std::string text = NameText(name);
  // The current size of fields_ is the position a new entry will take, so the push must follow at
  // once to keep index_ and fields_ in step. A known name keeps its first place and only its count
  // grows.
  auto [it, added] = index_.try_emplace(CleanFieldName(text), fields_.size());
  if (added) fields_.push_back({it->first, Field{0, where + ", \"" + text + "\""}});
  ++fields_[it->second].second.count;
}

void CutTexts::NoteTable(const Table& t, NamesAt names, const std::string& source, const WorkSplit& split) {
  if (t.rows == 0 || t.columns == 0) return;
  const bool byRows = names == NamesAt::FirstRow || names == NamesAt::LastRow;
  const size_t records = byRows ? t.rows : t.columns, fieldsCount = byRows ? t.columns : t.rows;
  const size_t namesAt = names == NamesAt::FirstRow || names == NamesAt::FirstColumn ? 0 : records - 1;
  const auto at = [&](size_t record, size_t f) -> const Variant& {
    return byRows ? t.At(record, f) : t.At(f, record);
  };
  // The long texts, found by pieces of records on several threads, are noted in table order.
  const size_t pieces = std::min(records, PieceCount(t.cells.size() * sizeof(Variant), split));
  std::vector<std::vector<std::pair<size_t, size_t>>> found(pieces);  // (record, field)
  ForEachPiece(pieces, WorkerCount(split.workers), [&](size_t k, unsigned) {
    // Pieces neither overlap nor leave gaps: 10 records in 4 pieces split at 0, 2, 5, 7 and 10.
    // Each piece writes only its own found[k], so no lock is needed.
    for (size_t record = records * k / pieces; record < records * (k + 1) / pieces; ++record)
      for (size_t f = 0; f < fieldsCount; ++f)
        if (record != namesAt && IsLongText(at(record, f))) found[k].emplace_back(record, f);
  });
  for (const auto& piece : found)
    for (auto [record, f] : piece) {
      const size_t number = record < namesAt ? record + 1 : record;  // the names row is not counted
      Note(at(record, f), at(namesAt, f), source + ", record " + std::to_string(number));
    }
}

void CutTexts::NoteValues(const NamedValues& values, const std::string& source) {
  for (const auto& [name, value] : values) Note(value, Variant(name), source);
}

std::string CutTexts::Warning(const std::vector<std::string>& templateFields) const {
  std::unordered_set<std::string> used;
  for (const std::string& field : templateFields) used.insert(CleanFieldName(field));
  size_t count = 0;
  std::string first;
  for (const auto& [name, noted] : fields_) {
    // Entries stand in the order first seen, so the first used one also holds the earliest text to
    // quote.
    if (!used.contains(name)) continue;
    count += noted.count;
    if (first.empty()) first = noted.first;
  }
  if (count == 0) return "";
  return std::to_string(count) + (count == 1 ? " data text is" : " data texts are") +
         " longer than a report cell takes (" + std::to_string(kCellTextLimit) +
         " characters) and cut to that length; the first: " + first;
}

}  // namespace tarpan::cli
