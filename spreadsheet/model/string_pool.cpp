// The shared texts: block storage and the open-addressing lookup of plain entries.
#include "spreadsheet/model/string_pool.h"

#include <algorithm>
#include <cstring>

namespace spreadsheet {

namespace {

constexpr size_t kBlockBytes = size_t(1) << 20;
// Must be a power of two: the lookup uses size - 1 as a bit mask, and doubling keeps it valid.
constexpr size_t kFirstTableSize = 64;

}  // namespace

StringPool::StringPool() : table_(kFirstTableSize) {}

// FNV-1a over 8 bytes at a time with a final mix: cheap for the short texts of cells, and
// every bit of the result depends on every byte.
uint32_t StringPool::hashOf(std::string_view text) {
  // The length goes into the seed because the tail is padded with zero bytes; otherwise "a" and
  // "a" followed by a zero byte would mix the same input.
  uint64_t h = 0xcbf29ce484222325ull ^ text.size();
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  if (n) std::memcpy(&tail, p, n);
  h = (h ^ tail) * 0x100000001b3ull;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return uint32_t(h);
}

StringPool::Slot& StringPool::slotFor(std::string_view text, uint32_t hash) {
  size_t mask = table_.size() - 1;
  // Linear probing that wraps at the end. It stops because the table is kept at most half full, so
  // there is a free slot to meet.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = table_[i];
    if (s.idPlusOne == 0 || (s.hash == hash && texts_[s.idPlusOne - 1] == text)) return s;
  }
}

void StringPool::growTable() {
  // After the swap `old` holds the former slots and table_ the doubled, empty table. Entries are
  // placed by their stored hash without comparing texts, as they are known to differ.
  std::vector<Slot> old(table_.size() * 2);
  old.swap(table_);
  size_t mask = table_.size() - 1;
  for (const Slot& s : old) {
    if (s.idPlusOne == 0) continue;
    size_t i = s.hash & mask;
    while (table_[i].idPlusOne != 0) i = (i + 1) & mask;
    table_[i] = s;
  }
}

void StringPool::addPlain(StringId id, uint32_t hash) {
  // Counts the entry about to be added: with 64 slots the 33rd one gives 66 > 64 and doubles the
  // table first.
  if (2 * (plainCount_ + 1) > table_.size()) growTable();
  Slot& s = slotFor(texts_[id], hash);
  if (s.idPlusOne != 0) return;  // an equal entry is there already
  s = Slot{hash, id + 1};
  ++plainCount_;
}

std::string_view StringPool::store(std::string_view text) {
  static constexpr std::string_view kEmpty = "";  // empty, and still pointing somewhere
  if (text.empty()) return kEmpty;
  // The unused end of the previous block is given up, and a text larger than a normal block gets
  // one of its own size. The first text also comes here, as blockSize_ starts at 0.
  if (text.size() > blockSize_ - blockUsed_) {
    size_t size = std::max(kBlockBytes, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    blockSize_ = size;
    blockUsed_ = 0;
    blockBytes_ += size;
  }
  char* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, text.data(), text.size());
  blockUsed_ += text.size();
  return {at, text.size()};
}

StringId StringPool::intern(std::string_view text) {
  uint32_t hash = hashOf(text);
  Slot* s = &slotFor(text, hash);
  if (s->idPlusOne != 0) return s->idPlusOne - 1;
  // A new text takes the free slot its lookup ended on, unless the table must grow first.
  if (2 * (plainCount_ + 1) > table_.size()) {
    // Growing replaces the table's storage, so the slot found before is no longer valid and must
    // be looked up again.
    growTable();
    s = &slotFor(text, hash);
  }
  StringId id = StringId(texts_.size());
  texts_.push_back(store(text));
  *s = Slot{hash, id + 1};
  ++plainCount_;
  return id;
}

StringId StringPool::addRich(RichText rich, std::string_view plain) {
  // The `plain` argument counts only when there are no runs; otherwise the runs' texts are joined.
  std::string text(rich.runs.empty() ? plain : std::string_view());
  for (const auto& r : rich.runs) text += r.text;
  return append(text, std::make_unique<RichText>(std::move(rich)));
}

// Rich entries stay out of the table, so intern does not return one for the same text. A repeated
// plain text gets a new id here, while lookups still lead to the first.
StringId StringPool::append(std::string_view text, std::unique_ptr<RichText> rich) {
  StringId id = StringId(texts_.size());
  texts_.push_back(store(text));
  if (rich) {
    rich_.emplace(id, std::move(rich));
  } else {
    addPlain(id, hashOf(text));
  }
  return id;
}

const RichText* StringPool::rich(StringId id) const {
  if (rich_.empty()) return nullptr;
  auto it = rich_.find(id);
  return it == rich_.end() ? nullptr : it->second.get();
}

// A rich entry is copied on each call, so importing it twice gives two ids.
StringId StringPool::importFrom(const StringPool& other, StringId id) {
  if (const RichText* r = other.rich(id)) {
    return append(other.text(id), std::make_unique<RichText>(*r));
  }
  return intern(other.text(id));
}

// Uses capacities rather than sizes, and leaves out the rich texts.
size_t StringPool::memoryBytes() const {
  return blockBytes_ + texts_.capacity() * sizeof(std::string_view) + table_.capacity() * sizeof(Slot) +
         blocks_.capacity() * sizeof(void*);
}

}  // namespace spreadsheet
