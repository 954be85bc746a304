#include "spreadsheet/model/string_pool.h"

namespace spreadsheet {

StringPool::StringPool() : plain_(16, Hash{this}, Eq{this}) {}

StringId StringPool::intern(std::string_view text) {
  auto it = plain_.find(text);
  if (it != plain_.end()) return *it;
  StringId id = StringId(texts_.size());
  texts_.emplace_back(text);
  plain_.insert(id);
  return id;
}

StringId StringPool::addRich(RichText rich, std::string_view plain) {
  std::string text(rich.runs.empty() ? plain : std::string_view());
  for (const auto& r : rich.runs) text += r.text;
  return append(text, std::make_unique<RichText>(std::move(rich)));
}

StringId StringPool::append(std::string_view text, std::unique_ptr<RichText> rich) {
  StringId id = StringId(texts_.size());
  texts_.emplace_back(text);
  if (rich) {
    rich_.emplace(id, std::move(rich));
  } else {
    plain_.insert(id);  // keeps the first of equal entries
  }
  return id;
}

const RichText* StringPool::rich(StringId id) const {
  if (rich_.empty()) return nullptr;
  auto it = rich_.find(id);
  return it == rich_.end() ? nullptr : it->second.get();
}

StringId StringPool::importFrom(const StringPool& other, StringId id) {
  if (const RichText* r = other.rich(id)) {
    return append(other.text(id), std::make_unique<RichText>(*r));
  }
  return intern(other.text(id));
}

size_t StringPool::memoryBytes() const {
  size_t n = texts_.capacity() * sizeof(std::string) + plain_.bucket_count() * sizeof(void*) +
             plain_.size() * (sizeof(StringId) + 2 * sizeof(void*));
  for (const auto& s : texts_)
    if (s.capacity() > 15) n += s.capacity() + 1;
  return n;
}

}  // namespace spreadsheet
