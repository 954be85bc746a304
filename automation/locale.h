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
//  - A Locale is immutable after construction and cheap to share (shared_ptr inside).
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
  char16_t ThousandsSeparator() const;
  char16_t DateSeparator() const;
  char16_t TimeSeparator() const;
  DateOrder Order() const;
  /// The locale's short date pattern and time pattern in ICU syntax ("dd.MM.yy", "HH:mm:ss").
  const std::u16string& ShortDatePattern() const;
  const std::u16string& TimePattern() const;

  /// Collation in this locale: <0, 0, >0; ignoreCase compares case-folded texts at tertiary
  /// strength (accents, width and kana stay significant). Returns -2 on a collator failure.
  int Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase) const;
  /// Upper and lower case of one UTF-16 unit in this locale (the unit itself when it has none
  /// or when the mapping leaves the single unit).
  char16_t ToUpper(char16_t unit) const;
  char16_t ToLower(char16_t unit) const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

/// Overrides Locale::User() on this thread for the scope's lifetime.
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
