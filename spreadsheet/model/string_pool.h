// The workbook's shared texts: every text cell holds the id of one entry.
//
// Ids are stable: entries are only ever added (a loaded file's shared strings keep their
// positions, so parts written back unchanged still point at the right texts). Equal plain texts
// share one entry. A rich text keeps its runs; its plain text is the concatenation of the runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace spreadsheet {

using StringId = uint32_t;

struct RichRun {
  std::string text;
  std::string propertiesXml;  // the run's <rPr> element as XML, empty for none
  friend bool operator==(const RichRun&, const RichRun&) = default;
};

// Formatting beyond the plain text: runs and phonetic parts, kept to be written back.
struct RichText {
  std::vector<RichRun> runs;  // empty: the entry is plain text with only extras
  std::string phoneticXml;    // <rPh> and <phoneticPr> elements as XML, empty for none
  friend bool operator==(const RichText&, const RichText&) = default;
};

class StringPool {
 public:
  StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // The id of a plain text, adding it when new.
  StringId intern(std::string_view text);
  // Adds a rich text (never shared with a plain entry). Its plain text is the runs' text, or
  // `plain` for an entry without runs (a plain text with phonetic parts).
  StringId addRich(RichText rich, std::string_view plain = {});
  // Adds an entry at the next id without looking for an equal one (loading keeps positions).
  StringId append(std::string_view text, std::unique_ptr<RichText> rich = nullptr);

  std::string_view text(StringId id) const { return texts_[id]; }
  const RichText* rich(StringId id) const;
  size_t size() const { return texts_.size(); }

  // Copies entry `id` of another pool into this one (equal plain texts shared).
  StringId importFrom(const StringPool& other, StringId id);

  size_t memoryBytes() const;  // approximate heap use

 private:
  // Looks ids up by their text without a second copy of it.
  struct Hash {
    using is_transparent = void;
    const StringPool* pool;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    size_t operator()(StringId id) const { return (*this)(std::string_view(pool->texts_[id])); }
  };
  struct Eq {
    using is_transparent = void;
    const StringPool* pool;
    std::string_view view(std::string_view s) const { return s; }
    std::string_view view(StringId id) const { return pool->texts_[id]; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return view(a) == view(b);
    }
  };
  std::vector<std::string> texts_;
  std::unordered_map<StringId, std::unique_ptr<RichText>> rich_;
  std::unordered_set<StringId, Hash, Eq> plain_;  // ids of plain entries that intern() shares
};

}  // namespace spreadsheet
