// The workbook's shared texts: every text cell holds the id of one entry.
//
// Ids are stable: entries are only ever added (a loaded file's shared strings keep their
// positions, so parts written back unchanged still point at the right texts). Equal plain texts
// share one entry. A rich text keeps its runs; its plain text is the concatenation of the runs.
//
// Storage: the texts' bytes live in large blocks that only grow (a text never moves, so the
// views handed out stay valid for the pool's lifetime), and plain entries are found through an
// open-addressing table of (hash, id) pairs: a lookup compares texts only when the full hashes
// agree, and the pool frees in a few large pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
  struct Slot {
    uint32_t hash = 0;
    uint32_t idPlusOne = 0;  // 0: free
  };
  static uint32_t hashOf(std::string_view text);
  // The slot holding `text`, or the free slot where it belongs.
  Slot& slotFor(std::string_view text, uint32_t hash);
  void addPlain(StringId id, uint32_t hash);  // keeps the first of equal entries
  void growTable();
  std::string_view store(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0, blockSize_ = 0;  // of blocks_.back()
  size_t blockBytes_ = 0;                 // all blocks together
  std::vector<std::string_view> texts_;   // by id, into blocks_
  std::unordered_map<StringId, std::unique_ptr<RichText>> rich_;
  std::vector<Slot> table_;  // power-of-two size, at most half full
  size_t plainCount_ = 0;
};

}  // namespace spreadsheet
