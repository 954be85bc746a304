// Collation: the fast-path table derived from an ICU collator (see collation.h for why it gives
// exactly the collator's verdict), and the hand-over to Locale::Collate.
#include "utility/collation.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <optional>
#include <string>

namespace corvid {
namespace {

// A single-unit sort key split into its primary bytes (as a left-aligned 32-bit weight) and
// the rest (secondary and tertiary levels).
struct UnitKey {
  uint32_t primary = 0;
  std::string rest;
};

// The folded form of one unit when it is one unit, else nullopt.
std::optional<char16_t> FoldUnit(char16_t unit, bool turkic) {
  UChar folded[4];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(folded, 4, &unit, 1, turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT,
                            &status);
  if (U_FAILURE(status) || n != 1) return std::nullopt;
  return folded[0];
}

// How many collation elements with a primary weight a unit yields (continuations of long
// primaries not counted).
int PrimaryCount(const UCollator* collator, char16_t unit) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* elements = ucol_openElements(collator, &unit, 1, &status);
  int count = 0;
  for (int32_t ce = ucol_next(elements, &status); U_SUCCESS(status) && ce != UCOL_NULLORDER;
       ce = ucol_next(elements, &status)) {
    bool continuation = (ce & 0xC0) == 0xC0;
    if (!continuation && ucol_primaryOrder(ce) != 0) ++count;
  }
  ucol_closeElements(elements);
  return U_SUCCESS(status) ? count : -1;
}

// The sort key of one folded unit; false when it is ignorable or has more than one primary.
bool SingleUnitKey(const UCollator* collator, char16_t folded, UnitKey* key) {
  if (PrimaryCount(collator, folded) != 1) return false;
  uint8_t bytes[64];
  int32_t size = ucol_getSortKey(collator, &folded, 1, bytes, sizeof bytes);
  if (size <= 0 || size > static_cast<int32_t>(sizeof bytes)) return false;
  int32_t split = 0;
  while (split < size && bytes[split] > 1) ++split;  // primary bytes end at the level separator
  if (split == 0 || split > 4) return false;
  key->primary = 0;
  for (int32_t i = 0; i < 4; ++i) key->primary = key->primary << 8 | (i < split ? bytes[i] : 0);
  key->rest.assign(reinterpret_cast<const char*>(bytes + split), static_cast<size_t>(size - split));
  return true;
}

// The contractions and prefix rules of a collator (as strings of folded units) and the code
// points that expand to several collation elements.
struct Tailoring {
  std::vector<std::u16string> contractions;
  std::vector<bool> expands;
  bool ok = false;
};

Tailoring ReadTailoring(const UCollator* collator, size_t range) {
  Tailoring t;
  t.expands.assign(range, false);
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  t.ok = U_SUCCESS(status);
  for (int32_t i = 0, items = uset_getItemCount(contractions); t.ok && i < items; ++i) {
    UChar32 first = 0, last = 0;
    UChar text[64];
    UErrorCode itemStatus = U_ZERO_ERROR;
    int32_t length = uset_getItem(contractions, i, &first, &last, text, 64, &itemStatus);
    t.ok = U_SUCCESS(itemStatus) && length >= 2;  // a contraction is never a lone code point
    if (t.ok) t.contractions.emplace_back(text, static_cast<size_t>(length));
  }
  for (size_t unit = 0; t.ok && unit < range; ++unit)
    t.expands[unit] = uset_contains(expansions, static_cast<UChar32>(unit));
  uset_close(contractions);
  uset_close(expansions);
  return t;
}

}  // namespace

Collation::Collation(std::string_view localeName, int64_t comparesBeforeTable)
    : locale_(localeName), comparesLeft_(comparesBeforeTable) {
  if (comparesBeforeTable <= 0) MakeFastTable();
}

const Collation& Collation::System() {
  static const Collation system(automation::Locale::System().Name(), kSystemComparesBeforeTable);
  return system;
}

void Collation::MakeFastTable() const {
  std::call_once(tableOnce_, [this] {
    entries_.assign(kFastRange, 0);
    folded_.assign(kFastRange, 0);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale_.Name().c_str(), &status);
    if (U_SUCCESS(status)) {
      // Locale::Collate raises a lower default strength to tertiary and keeps a higher one.
      if (ucol_getStrength(collator) < UCOL_TERTIARY) ucol_setStrength(collator, UCOL_TERTIARY);
      char language[ULOC_LANG_CAPACITY] = {};
      uloc_getLanguage(locale_.Name().c_str(), language, sizeof language, &status);
      std::string_view lang(language);
      BuildFastTable(collator, lang == "tr" || lang == "az");  // Locale::Collate's folding
    }
    ucol_close(collator);
    tableReady_.store(true, std::memory_order_release);
  });
}

bool Collation::FastTableReady() const {
  if (tableReady_.load(std::memory_order_acquire)) return true;
  if (comparesLeft_.fetch_sub(1, std::memory_order_relaxed) > 1) return false;
  MakeFastTable();
  return true;
}

void Collation::BuildFastTable(UCollator* collator, bool turkic) const {
  UErrorCode status = U_ZERO_ERROR;
  bool numeric = ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) == UCOL_ON;
  if (U_FAILURE(status) || ucol_getStrength(collator) != UCOL_TERTIARY) return;
  Tailoring tailoring = ReadTailoring(collator, kFastRange);
  UnitKey reference;
  if (!tailoring.ok || !SingleUnitKey(collator, u'a', &reference)) return;
  for (char16_t unit = 0; unit < kFastRange; ++unit) {
    std::optional<char16_t> folded = FoldUnit(unit, turkic);
    if (!folded || *folded >= kFastRange) continue;
    bool digit = *folded >= u'0' && *folded <= u'9';
    UnitKey key;
    if ((numeric && digit) || !SingleUnitKey(collator, *folded, &key)) continue;
    bool plain = key.rest == reference.rest && !tailoring.expands[*folded];
    entries_[unit] = uint64_t{key.primary} << kWeightShift | (plain ? kPlain : 0);
    folded_[unit] = *folded;
  }
  // Contraction texts are matched on the folded text, as the collator sees it. Every unit of
  // the table that stands in one is marked; of the pairs, only those of two table units are
  // kept, as a unit next to one the table does not serve is never judged.
  std::vector<uint64_t> context(kFastRange, 0);
  for (const std::u16string& text : tailoring.contractions) {
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] >= kFastRange) continue;
      context[text[k]] |= k == 0 ? kStartsContraction : kContinuesContraction;
      if (k + 1 < text.size() && text[k + 1] < kFastRange)
        contractionPairs_.push_back(uint32_t{text[k]} << 16 | text[k + 1]);
    }
  }
  std::sort(contractionPairs_.begin(), contractionPairs_.end());
  for (char16_t unit = 0; unit < kFastRange; ++unit)
    if (entries_[unit]) entries_[unit] |= context[folded_[unit]];
}

size_t Collation::FastUnitCount() const {
  MakeFastTable();
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](uint64_t e) { return e != 0; }));
}

bool Collation::InContraction(char16_t first, char16_t second) const {
  return std::binary_search(contractionPairs_.begin(), contractionPairs_.end(),
                            uint32_t{first} << 16 | second);
}

bool Collation::OutOfContext(std::u16string_view text, size_t i) const {
  uint64_t unit = entries_[text[i]];
  if ((unit & kContinuesContraction) && i > 0) {
    uint64_t previous = Entry(text[i - 1]);
    if (!previous ||
        ((previous & kStartsContraction) && InContraction(folded_[text[i - 1]], folded_[text[i]])))
      return false;
  }
  if ((unit & kStartsContraction) && i + 1 < text.size()) {
    uint64_t next = Entry(text[i + 1]);
    if (!next || ((next & kContinuesContraction) && InContraction(folded_[text[i]], folded_[text[i + 1]])))
      return false;
  }
  return true;
}

int32_t Collation::CompareFast(std::u16string_view left, std::u16string_view right) const {
  constexpr uint64_t kContext = kStartsContraction | kContinuesContraction;
  size_t common = std::min(left.size(), right.size());
  uint64_t plain = kPlain;
  for (size_t i = 0; i < common; ++i) {
    uint64_t a = Entry(left[i]), b = Entry(right[i]);
    if (!a || !b) return kUndecided;
    if (((a | b) & kContext) && !(OutOfContext(left, i) && OutOfContext(right, i))) return kUndecided;
    if ((a ^ b) >> kWeightShift) return a < b ? -1 : 1;
    plain &= a & b;
  }
  if (left.size() == right.size()) return plain ? 0 : kUndecided;  // accents decide then
  // One text's primaries begin the other's: the longer one sorts after when its next unit
  // carries a primary weight; what an ignorable or unknown unit does, the collator says.
  std::u16string_view longer = left.size() > common ? left : right;
  uint64_t next = Entry(longer[common]);
  if (!next || ((next & kContext) && !OutOfContext(longer, common))) return kUndecided;
  return left.size() > common ? 1 : -1;
}

int32_t Collation::Compare(std::u16string_view left, std::u16string_view right, bool ignoreCase) const {
  if (ignoreCase && FastTableReady()) {
    int32_t verdict = CompareFast(left, right);
    if (verdict != kUndecided) return verdict;
  }
  return CompareByCollator(left, right, ignoreCase);
}

int32_t Collation::CompareByCollator(std::u16string_view left, std::u16string_view right,
                                     bool ignoreCase) const {
  if (left.empty() || right.empty()) return left.empty() ? (right.empty() ? 0 : -1) : 1;
  int verdict = locale_.Collate(left, right, ignoreCase);
  return verdict == -2 ? -2 : verdict < 0 ? -1 : verdict > 0 ? 1 : 0;
}

}  // namespace corvid
