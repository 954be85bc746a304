// Locale services: the user's and the system's locale, their separators and date order,
// collation and single-unit case mapping, on ICU.
//
// Invariants:
//  - The locale names come from the environment, read in this order: LC_ALL, then the category
//    variable (LC_NUMERIC for number and date forms, LC_COLLATE for collation), then LANG;
//    "C" and "POSIX" (or nothing set) mean ICU's root conventions (en_US_POSIX).
//  - Locale::User() is per thread and may be overridden for a scope with ScopedUserLocale (tests
//    choose their locale this way, whatever LANG says). Locale::System() is read once per
//    process (from LC_ALL / LC_COLLATE / LANG) and never changes.
//  - A Locale is immutable after construction and cheap to copy and share: its data are built
//    once per locale name and process (ICU data loading is slow) and kept for the process's life.
//  - A Locale may be used from any thread: the ICU collator behind it, which is not thread-safe,
//    exists once per thread and locale and is made on first use.
//  - A ScopedUserLocale belongs to the thread that made it and must end on that thread.
//
// Example:
//   ScopedUserLocale german("de_DE");
//   assert(Locale::User().DecimalSeparator() == u',');
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/export.h"
#include "automation/string.h"

namespace automation {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

class AUTOMATION_API Locale {
 public:
  /// A locale from a POSIX or ICU name ("de_DE", "de_DE.UTF-8", "en-US", "C").
  explicit Locale(std::string_view name);

  static const Locale& User();
  static const Locale& System();

  /// The canonical ICU name ("de_DE"; "en_US_POSIX" for C/POSIX).
  const std::string& Name() const;
  char16_t DecimalSeparator() const;
  /// The digit grouping separator (u',' en_US, u'.' de_DE, U+202F fr_FR); 0 when the locale
  /// groups no digits.
  char16_t ThousandsSeparator() const;
  char16_t DateSeparator() const;
  char16_t TimeSeparator() const;
  DateOrder Order() const;
  /// The patterns DateToText writes with, in ICU syntax: the locale's short date with the year
  /// widened to four digits ("M/d/yyyy" en_US, "dd.MM.yyyy" de_DE) and its time with seconds
  /// ("h:mm:ss a", "HH:mm:ss"). Narrow and no-break spaces are plain spaces, bidi marks are
  /// dropped and the flexible day period (B, zh_Hant) is the AM/PM marker (a).
  const std::u16string& ShortDatePattern() const;
  const std::u16string& TimePattern() const;

  /// Collation in this locale: -1, 0, 1; ignoreCase compares case-folded texts at tertiary
  /// strength or beyond (accents, width, kana type and symbols stay significant, also in
  /// Japanese, whose tailoring puts the kana type at the quaternary level; ß equals "ss"),
  /// otherwise the locale's order with case significant. Returns -2 on a collator failure.
  /// Allocates nothing for texts of up to 256 units.
  int Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase) const;
  /// Upper and lower case of one UTF-16 unit in this locale (the unit itself when it has none
  /// or when the mapping leaves the single unit: ß stays ß). Turkish and Azerbaijani map i to
  /// U+0130 and I to U+0131; other context or locale rules (Lithuanian dots, Greek final sigma)
  /// need more than one unit and are not applied.
  char16_t ToUpper(char16_t unit) const;
  char16_t ToLower(char16_t unit) const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

/// Overrides Locale::User() on this thread for the scope's lifetime; scopes nest.
class AUTOMATION_API ScopedUserLocale {
 public:
  explicit ScopedUserLocale(std::string_view name);
  ~ScopedUserLocale();
  ScopedUserLocale(const ScopedUserLocale&) = delete;
  ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;

 private:
  const Locale* previous_;
  std::unique_ptr<Locale> locale_;
};

/// The locale name the environment gives for a category ("LC_NUMERIC", "LC_COLLATE"), following
/// LC_ALL, the category, LANG; canonicalized; "en_US_POSIX" for C/POSIX/unset.
AUTOMATION_API std::string LocaleNameFromEnvironment(const char* category);

}  // namespace automation
