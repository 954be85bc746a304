// Collation on ICU: folding into stack buffers, the collator call, and the fast-path table
// (see collation.h for why the table gives exactly the collator's verdict).
#include "utility/collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <array>
#include <climits>
#include <string>

#include "automation/locale.h"

namespace corvid {
namespace {

// The case-folded form of a text: in a stack buffer for short texts, on the heap otherwise.
class FoldedText {
 public:
  explicit FoldedText(std::u16string_view text) {
    if (text.size() > INT32_MAX / 3) return;
    int32_t length = Fold(text, stack_.data(), static_cast<int32_t>(stack_.size()));
    if (length < 0) return;
    if (length > static_cast<int32_t>(stack_.size())) {
      heap_.resize(static_cast<size_t>(length));
      length = Fold(text, heap_.data(), length);
      data_ = heap_.data();
    } else {
      data_ = stack_.data();
    }
    length_ = length;
  }
  bool Ok() const { return length_ >= 0; }
  const UChar* Data() const { return data_; }
  int32_t Length() const { return length_; }

 private:
  // The folded length (also when it exceeds `capacity`), or -1 on failure.
  static int32_t Fold(std::u16string_view text, char16_t* dest, int32_t capacity) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(dest, capacity, text.data(), static_cast<int32_t>(text.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) return length;
    return U_FAILURE(status) ? -1 : length;
  }

  std::array<char16_t, 128> stack_;
  std::u16string heap_;
  const UChar* data_ = nullptr;
  int32_t length_ = -1;
};

int32_t Verdict(UCollationResult r) { return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0; }

std::string CanonicalName(std::string_view name) {
  std::string raw(name);
  if (raw.empty() || raw == "C" || raw == "POSIX") return "en_US_POSIX";
  char out[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_canonicalize(raw.c_str(), out, sizeof out, &status);
  return U_SUCCESS(status) ? std::string(out) : raw;
}

// The single-unit sort key of `unit`'s folded form split into its primary bytes (as a
// left-aligned 32-bit weight) and the rest; false when the unit does not qualify.
struct UnitKey {
  uint32_t primary = 0;
  std::string rest;
};
bool SingleUnitKey(const UCollator* collator, char16_t unit, UnitKey* key) {
  UChar folded[4];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(folded, 4, &unit, 1, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status) || n != 1) return false;
  uint8_t bytes[64];
  int32_t size = ucol_getSortKey(collator, folded, 1, bytes, sizeof bytes);
  if (size <= 0 || size > static_cast<int32_t>(sizeof bytes)) return false;
  int32_t split = 0;
  while (split < size && bytes[split] > 1) ++split;  // primary bytes end at the level separator
  if (split == 0 || split > 4) return false;         // ignorable, or more than one primary
  key->primary = 0;
  for (int32_t i = 0; i < 4; ++i) key->primary = key->primary << 8 | (i < split ? bytes[i] : 0);
  key->rest.assign(reinterpret_cast<const char*>(bytes + split), static_cast<size_t>(size - split));
  return true;
}

// Every unit that takes part in a contraction, a prefix rule or an expansion of the collator.
std::vector<bool> UnitsInContext(const UCollator* collator, size_t range) {
  std::vector<bool> marked(range, false);
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  if (U_FAILURE(status)) marked.assign(range, true);
  for (const USet* set : {contractions, expansions}) {
    for (int32_t i = 0, items = uset_getItemCount(set); U_SUCCESS(status) && i < items; ++i) {
      UChar32 first = 0, last = 0;
      UChar text[64];
      UErrorCode itemStatus = U_ZERO_ERROR;
      int32_t length = uset_getItem(set, i, &first, &last, text, 64, &itemStatus);
      if (U_FAILURE(itemStatus)) {
        marked.assign(range, true);
        break;
      }
      if (length == 0) {
        for (UChar32 c = first; c <= last && c < static_cast<UChar32>(range); ++c) marked[c] = true;
      } else {
        for (int32_t k = 0; k < length; ++k)
          if (text[k] < range) marked[text[k]] = true;
      }
    }
  }
  uset_close(contractions);
  uset_close(expansions);
  return marked;
}

}  // namespace

Collation::Collation(std::string_view localeName) : fast_(kFastRange, kNotFast) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(CanonicalName(localeName).c_str(), &status);
  if (U_FAILURE(status)) {
    ucol_close(collator_);
    collator_ = nullptr;
    return;
  }
  ucol_setStrength(collator_, UCOL_TERTIARY);
  BuildFastTable();
}

Collation::~Collation() { ucol_close(collator_); }

const Collation& Collation::System() {
  static const Collation system(automation::Locale::System().Name());
  return system;
}

void Collation::BuildFastTable() {
  UErrorCode status = U_ZERO_ERROR;
  bool numeric = ucol_getAttribute(collator_, UCOL_NUMERIC_COLLATION, &status) == UCOL_ON;
  if (U_FAILURE(status)) return;
  std::vector<bool> inContext = UnitsInContext(collator_, kFastRange);
  UnitKey reference;
  if (!SingleUnitKey(collator_, u'a', &reference)) return;
  for (char16_t unit = 0; unit < kFastRange; ++unit) {
    UnitKey key;
    bool digit = unit >= u'0' && unit <= u'9';
    if (inContext[unit] || (numeric && digit) || !SingleUnitKey(collator_, unit, &key)) continue;
    if (key.rest == reference.rest) fast_[unit] = key.primary;
  }
  // A folded unit may itself stand in a contraction (a capital whose small letter starts one).
  for (char16_t unit = 0; unit < kFastRange; ++unit) {
    UChar folded[4];
    UErrorCode foldStatus = U_ZERO_ERROR;
    if (u_strFoldCase(folded, 4, &unit, 1, U_FOLD_CASE_DEFAULT, &foldStatus) == 1 &&
        folded[0] < kFastRange && inContext[folded[0]])
      fast_[unit] = kNotFast;
  }
}

size_t Collation::FastUnitCount() const {
  size_t n = 0;
  for (uint32_t w : fast_) n += w != kNotFast;
  return n;
}

int32_t Collation::CompareFast(std::u16string_view left, std::u16string_view right) const {
  size_t common = std::min(left.size(), right.size());
  for (size_t i = 0; i < common; ++i) {
    uint32_t a = FastWeight(left[i]), b = FastWeight(right[i]);
    if (a == kNotFast || b == kNotFast) return kUndecided;
    if (a != b) return a < b ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  // One text is a prefix of the other: the longer one sorts after when its next unit carries a
  // primary weight; what an ignorable or unknown unit does, the collator says.
  if (left.size() > common) return FastWeight(left[common]) != kNotFast ? 1 : kUndecided;
  return FastWeight(right[common]) != kNotFast ? -1 : kUndecided;
}

int32_t Collation::Compare(std::u16string_view left, std::u16string_view right,
                           bool ignoreCase) const {
  if (ignoreCase && collator_) {
    int32_t verdict = CompareFast(left, right);
    if (verdict != kUndecided) return verdict;
  }
  return CompareByCollator(left, right, ignoreCase);
}

int32_t Collation::CompareByCollator(std::u16string_view left, std::u16string_view right,
                                     bool ignoreCase) const {
  if (left.empty() || right.empty()) return left.empty() ? (right.empty() ? 0 : -1) : 1;
  if (!collator_ || left.size() > INT32_MAX || right.size() > INT32_MAX) return -2;
  if (!ignoreCase) {
    return Verdict(ucol_strcoll(collator_, left.data(), static_cast<int32_t>(left.size()),
                                right.data(), static_cast<int32_t>(right.size())));
  }
  FoldedText a(left), b(right);
  if (!a.Ok() || !b.Ok()) return -2;
  return Verdict(ucol_strcoll(collator_, a.Data(), a.Length(), b.Data(), b.Length()));
}

}  // namespace corvid
