// Collation: the locale comparison behind CompareStrings modes 1 and 2: the runtime's
// Locale::Collate (ICU at tertiary strength) with a fast path for the case-insensitive form.
//
// Invariants:
//  - Case-insensitive comparison case-folds both texts and compares them at tertiary strength:
//    only case is ignored; width, kana, accents and symbols stay significant.
//  - An empty text sorts before every non-empty text, whatever the collator says of texts
//    made of ignorable units.
//  - The case-insensitive comparison has a fast path: a table, derived from an ICU collator of
//    the same locale at construction (folding as Locale::Collate folds), of the units (Basic
//    Latin to Cyrillic) whose folded form yields exactly one primary weight; "plain" units have
//    nothing else (common secondary and tertiary weights), accented ones add secondary
//    weights. Where both texts hold such units, the first primary difference decides, and the
//    shorter text sorts first when its primaries begin the longer one's; equal primaries decide
//    equality only for plain units. A unit that starts a contraction counts only when the next
//    unit cannot continue it; a unit that a contraction or prefix rule continues counts only
//    when the previous unit cannot start it. The fast path decides only there and hands every
//    other pair to the collator, so it never changes a verdict.
//  - The table is made at construction, or (the system collation) by the case-insensitive
//    comparison of a given number: a table costs as much as some thousands of comparisons by
//    the collator, which decides each one until then. Made once (whichever thread gets there
//    first, the others wait), it is never changed; Compare may run on any thread.
//
// Example:
//   Collation german("de_DE");
//   german.Compare(u"strasse", u"STRASSE", /*ignoreCase=*/true);   // 0
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "automation/locale.h"

struct UCollator;

namespace corvid {

class Collation {
 public:
  /// The collation of an ICU or POSIX locale name ("de_DE", "fr_FR.UTF-8"); an unknown locale
  /// gets the root order. Without a fast table when ICU cannot open a collator. The table is
  /// made at once, or with `comparesBeforeTable` > 0 by that case-insensitive comparison.
  explicit Collation(std::string_view localeName, int64_t comparesBeforeTable = 0);
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  /// The collation of the system locale (Locale::System()), built on first use and kept for
  /// the life of the process; its table comes with the kSystemComparesBeforeTable-th
  /// case-insensitive comparison (a report with a few groups never needs it).
  static const Collation& System();
  static constexpr int64_t kSystemComparesBeforeTable = 10000;

  /// -1, 0 or 1; -2 when the collator fails.
  int32_t Compare(std::u16string_view left, std::u16string_view right, bool ignoreCase) const;
  /// The same without the fast path (Locale::Collate), for checking and measuring it.
  int32_t CompareByCollator(std::u16string_view left, std::u16string_view right, bool ignoreCase) const;
  /// How many units the fast path serves (making the table first).
  size_t FastUnitCount() const;

 private:
  static constexpr char16_t kFastRange = 0x0500;  // Basic Latin up to the end of Cyrillic
  static constexpr int32_t kUndecided = 2;
  // A served unit's entry: the folded form's primary weight above bit 8 (so entries order as
  // their weights), and flags below; 0 for a unit the table does not serve.
  static constexpr uint64_t kPlain = 1;                 // no secondary or tertiary weight
  static constexpr uint64_t kStartsContraction = 2;     // of the folded form
  static constexpr uint64_t kContinuesContraction = 4;  // of the folded form
  static constexpr int kWeightShift = 8;

  // Makes the table, once.
  void MakeFastTable() const;
  // True once the table is there; counts the comparisons before it and makes it at the last.
  bool FastTableReady() const;
  void BuildFastTable(UCollator* collator, bool turkic) const;
  // The verdict of the table, or kUndecided when the collator must decide.
  int32_t CompareFast(std::u16string_view left, std::u16string_view right) const;
  // False when text[i] (a served unit) may form a contraction with its neighbours.
  bool OutOfContext(std::u16string_view text, size_t i) const;
  uint64_t Entry(char16_t unit) const { return unit < kFastRange ? entries_[unit] : 0; }
  bool InContraction(char16_t first, char16_t second) const;

  automation::Locale locale_;
  // The table: written once by MakeFastTable, read only after tableReady_.
  mutable std::vector<uint64_t> entries_;
  mutable std::vector<char16_t> folded_;            // the folded form of each served unit
  mutable std::vector<uint32_t> contractionPairs_;  // sorted (first << 16 | second) of served units
  mutable std::once_flag tableOnce_;
  mutable std::atomic<bool> tableReady_{false};
  mutable std::atomic<int64_t> comparesLeft_;
};

}  // namespace corvid
