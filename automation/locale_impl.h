// Internal: the data behind a Locale and the ICU objects each thread uses with it.
//
// Invariants:
//  - One Impl exists per canonical locale name for the life of the process (Locale interns them
//    and never frees them), so its address identifies it and per-thread caches may key on it.
//  - An Impl is immutable after construction: separators, grouping sizes, date order and the
//    patterns are computed once from ICU's data.
//  - ICU collators are not safe for use from several threads at once, so each thread gets its
//    own, made on first use by Tools() and destroyed when the thread ends.
//  - Date patterns come from ICU (short date, medium and short time) and are cleaned for
//    automation clients: bidi marks dropped, narrow and no-break spaces made plain spaces, the
//    flexible day period made AM/PM. Dates are then written and read from these patterns here,
//    without ICU's formatters (whose parsing costs microseconds per field).
#pragma once

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/locale.h"

namespace automation {

/// One piece of a date pattern: a field (a run of one pattern letter) or literal text.
struct DatePatternToken {
  bool field = false;
  char16_t letter = 0;  // fields
  int count = 0;
  std::u16string text;  // literals, unquoted
};

/// One way of reading a date or time text. Fields are numbers (y M L d H h k K m s) and the
/// AM/PM marker (a); ICU's flexible day period (B) is read and written as AM/PM.
struct DateParseForm {
  std::vector<DatePatternToken> tokens;
  bool timeOnly = false;
  bool fourDigitYear = false;  // ISO yyyy-mm-dd
};

struct Locale::Impl {
  explicit Impl(std::string canonicalName);

  std::string name;
  icu::Locale collationLocale;
  /// The locale with Gregorian calendar and Latin digits, for numbers and dates.
  icu::Locale formatLocale;

  char16_t decimal = u'.';
  char16_t grouping = u',';  // 0: the locale groups no digits
  int groupSize = 3;
  int secondaryGroupSize = 3;

  char16_t dateSeparator = u'/';
  char16_t timeSeparator = u':';
  DateOrder order = DateOrder::MonthDayYear;
  std::u16string shortDatePattern;  // year widened to four digits
  std::u16string timePattern;       // with seconds
  std::vector<DatePatternToken> shortDateTokens, timeTokens;
  std::u16string amPm[2] = {u"AM", u"PM"};
  std::vector<DateParseForm> parseForms;
  /// True when every parse form starts with a number: a text that does not cannot be a date.
  bool datesStartWithDigit = true;

  /// Turkish and Azerbaijani dotted and dotless i.
  bool turkicCase = false;

  struct ThreadTools {
    bool collatorMade = false;
    std::unique_ptr<icu::Collator> collator;
  };
  /// This thread's ICU objects for this locale (made lazily by the helpers below).
  ThreadTools& Tools() const;
  /// The thread's collator, at quaternary strength (kana type significant in Japanese too);
  /// nullptr when ICU failed.
  icu::Collator* ThreadCollator() const;
};

}  // namespace automation
