// Collation: the locale comparison behind CompareStrings modes 1 and 2, on one ICU collator at
// tertiary strength.
//
// Invariants:
//  - Case-insensitive comparison case-folds both texts (full default folding) and compares
//    them at tertiary strength: only case is ignored; width, kana, accents and symbols stay
//    significant.
//  - An empty text sorts before every non-empty text, whatever the collator says of texts
//    made of ignorable units.
//  - The case-insensitive comparison has a fast path: a table, derived from the collator at
//    construction, of the units (Basic Latin to Cyrillic) whose folded form has one primary
//    weight and the common secondary and tertiary weights, and that take part in no
//    contraction or expansion. Over such units the collator's verdict is the order of the
//    primary weights, unit by unit, the shorter text first. The fast path decides only there
//    and hands every other pair to the collator, so it never changes a verdict.
//  - A Collation is immutable after construction; Compare may run on any thread.
//
// Example:
//   Collation german("de_DE");
//   german.Compare(u"strasse", u"STRASSE", /*ignoreCase=*/true);   // 0
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;

namespace corvid {

class Collation {
 public:
  /// A collator for an ICU or POSIX locale name ("de_DE", "fr_FR.UTF-8"); an unknown locale
  /// gets the root order. When ICU cannot open one, every comparison fails (-2).
  explicit Collation(std::string_view localeName);
  ~Collation();
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  /// The collation of the system locale (Locale::System()), built on first use and kept for
  /// the life of the process.
  static const Collation& System();

  /// -1, 0 or 1; -2 when the collator fails.
  int32_t Compare(std::u16string_view left, std::u16string_view right, bool ignoreCase) const;
  /// The same without the fast path, for checking and measuring it.
  int32_t CompareByCollator(std::u16string_view left, std::u16string_view right,
                            bool ignoreCase) const;
  /// How many units the fast path serves.
  size_t FastUnitCount() const;

 private:
  static constexpr char16_t kFastRange = 0x0500;  // Basic Latin up to the end of Cyrillic
  static constexpr uint32_t kNotFast = 0;         // primary weights are never 0

  void BuildFastTable();
  static constexpr int32_t kUndecided = 2;
  // The verdict of the table, or kUndecided when the collator must decide.
  int32_t CompareFast(std::u16string_view left, std::u16string_view right) const;
  uint32_t FastWeight(char16_t unit) const { return unit < kFastRange ? fast_[unit] : kNotFast; }

  UCollator* collator_ = nullptr;
  std::vector<uint32_t> fast_;  // primary weight of each unit's folded form, or kNotFast
};

}  // namespace corvid
