// Locale services on ICU: locale names from the environment, interned locale data, collation
// with and without case, single-unit case mapping, and the per-thread ICU objects.
//
// Invariants:
//  - Locale data are interned by name and never freed (see locale_impl.h); building them loads
//    ICU data and is slow, looking them up is a hash lookup under a mutex.
//  - Locale::User() is a thread's own: an override set by ScopedUserLocale, else the locale the
//    environment names, read once per thread. Locale::System() is read once per process.
//  - Collation never allocates for texts of up to 256 units (folded into stack buffers).
#include "automation/locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "automation/locale_impl.h"

namespace automation {
namespace {

constexpr const char* kPosixLocale = "en_US_POSIX";

// Turns a raw name into the key under which locale data are shared: "de_DE.UTF-8" and "de_DE@euro"
// both become "de_DE". Names ICU rejects, and empty ones, end as kPosixLocale, so the result is
// never empty.
std::string CanonicalName(std::string_view raw) {
  std::string name(raw);
  // A POSIX modifier ("de_DE@euro") is no ICU keyword ("@collation=phonebook" is).
  if (size_t at = name.find('@'); at != std::string::npos && name.find('=', at) == std::string::npos)
    name.erase(at);
  char buffer[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_canonicalize(name.c_str(), buffer, sizeof buffer, &status);
  // The not-terminated warning counts as success in ICU, so it needs its own test: the name filled
  // the buffer to the last byte.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return kPosixLocale;
  std::string canonical(buffer, length);
  std::string lower;
  // The ASCII lower-case copy serves only the comparison below; the name returned keeps ICU's
  // spelling.
  for (char c : canonical) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.empty() || lower == "c" || lower == "posix") return kPosixLocale;
  return canonical;
}

// ---- Patterns -------------------------------------------------------------------------------

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A pattern or symbol without bidi marks, with plain spaces for narrow and no-break ones.
std::u16string Cleaned(const icu::UnicodeString& pattern) {
  std::u16string out;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    char16_t c = pattern.charAt(i);
    if (c == 0x200E || c == 0x200F || c == 0x061C) continue;
    out += (c == 0x202F || c == 0x00A0) ? u' ' : c;
  }
  return out;
}

// Splits an ICU pattern into runs of one letter (fields) and literal text with its quoting
// removed. "d 'de' MMM" gives the field d with count 1, the literal " de " and the field M with
// count 3.
std::vector<DatePatternToken> Tokenize(const std::u16string& pattern) {
  std::vector<DatePatternToken> tokens;
  // Returns the text of the last token, adding a literal token only after a field or at the start,
  // so quoted and plain text side by side merge into one. The reference holds until the next
  // push_back.
  auto literal = [&tokens]() -> std::u16string& {
    if (tokens.empty() || tokens.back().field) tokens.push_back({});
    return tokens.back().text;
  };
  for (size_t i = 0; i < pattern.size();) {
    char16_t c = pattern[i];
    if (c == u'\'') {
      // A doubled quote stands for one apostrophe, outside quoted text here and inside it in the
      // loop below.
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        literal() += u'\'';
        i += 2;
        continue;
      }
      std::u16string& text = literal();
      for (++i; i < pattern.size(); ++i) {
        if (pattern[i] != u'\'') {
          text += pattern[i];
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
          text += u'\'';
          ++i;
        } else {
          break;
        }
      }
      // Steps over the closing quote. If the pattern ended without one, i passes the end and the
      // outer loop stops.
      ++i;
    } else if (IsPatternLetter(c)) {
      size_t end = i;
      while (end < pattern.size() && pattern[end] == c) ++end;
      // The flexible day period ("in the afternoon") is written and read as AM/PM.
      if (c == u'B' || c == u'b')
        tokens.push_back({true, u'a', 1, {}});
      else
        tokens.push_back({true, c, static_cast<int>(end - i), {}});
      i = end;
    } else {
      literal() += c;
      ++i;
    }
  }
  return tokens;
}

// The inverse of Tokenize, up to the placement of quotes: a literal holding a letter or an
// apostrophe is quoted as a whole, so " de " is written as ' de ' with its spaces inside the
// quotes. Without the quotes its letters would read as fields.
std::u16string Join(const std::vector<DatePatternToken>& tokens) {
  std::u16string out;
  for (const DatePatternToken& t : tokens) {
    if (t.field) {
      out.append(t.count, t.letter);
      continue;
    }
    bool quote = false;
    for (char16_t c : t.text) quote = quote || IsPatternLetter(c) || c == u'\'';
    if (!quote) {
      out += t.text;
      continue;
    }
    out += u'\'';
    for (char16_t c : t.text) out += c == u'\'' ? std::u16string(u"''") : std::u16string(1, c);
    out += u'\'';
  }
  return out;
}

// Finds the first field with one of the given letters that has a token after it, and returns the
// first non-blank unit of the literal there: '.' for "dd.MM.yy". A field directly behind it, or a
// literal of blanks only, gives the fallback without looking further.
char16_t SeparatorAfter(const std::vector<DatePatternToken>& tokens, std::u16string_view letters,
                        char16_t fallback) {
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!tokens[i].field || letters.find(tokens[i].letter) == std::u16string_view::npos) continue;
    if (tokens[i + 1].field) return fallback;
    for (char16_t c : tokens[i + 1].text)
      if (c != u' ') return c;
    return fallback;
  }
  return fallback;
}

// The first year, month or day field decides alone, so "dd.MM.yy" is DayMonthYear; other fields,
// such as an era, are passed over.
DateOrder OrderOf(const std::vector<DatePatternToken>& tokens) {
  for (const DatePatternToken& t : tokens) {
    if (!t.field) continue;
    if (t.letter == u'y') return DateOrder::YearMonthDay;
    if (t.letter == u'M' || t.letter == u'L') return DateOrder::MonthDayYear;
    if (t.letter == u'd') return DateOrder::DayMonthYear;
  }
  return DateOrder::MonthDayYear;
}

// Takes ownership of format, which may be null: the cast then yields null and the fallback is
// used, as it is for a format that is no SimpleDateFormat.
std::u16string IcuPattern(icu::DateFormat* format, const char16_t* fallback) {
  std::unique_ptr<icu::DateFormat> owner(format);
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format);
  if (!simple) return fallback;
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  return pattern.isEmpty() ? std::u16string(fallback) : Cleaned(pattern);
}

std::vector<DatePatternToken> Concat(std::vector<DatePatternToken> a,
                                     const std::vector<DatePatternToken>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the list of forms in a fixed order: the locale's date, that date with each time, ISO
// date, ISO date with times, then times alone. With four distinct time patterns that makes 1 + 4 +
// 1 + 3 + 4 = 13 forms.
std::vector<DateParseForm> MakeParseForms(const std::u16string& shortDate, const std::u16string& mediumTime,
                                          const std::u16string& shortTime, char16_t timeSep) {
  // The separator is pasted into pattern text, where a letter would become a field and a quote
  // would open a literal, so those two are replaced by a colon.
  std::u16string sep = timeSep == u'\'' || IsPatternLetter(timeSep) ? u":" : std::u16string(1, timeSep);
  std::vector<std::u16string> timePatterns;
  for (const std::u16string& p :
       {mediumTime, shortTime, u"H" + sep + u"mm" + sep + u"ss", u"H" + sep + u"mm"})
    if (std::find(timePatterns.begin(), timePatterns.end(), p) == timePatterns.end())
      timePatterns.push_back(p);

  std::vector<DateParseForm> forms;
  auto add = [&forms](std::vector<DatePatternToken> tokens, bool timeOnly, bool fourDigitYear) {
    forms.push_back({std::move(tokens), timeOnly, fourDigitYear});
  };
  const std::vector<DatePatternToken> date = Tokenize(shortDate), iso = Tokenize(u"yyyy-MM-dd");
  const std::vector<DatePatternToken> space = Tokenize(u" ");
  add(date, false, false);
  for (const std::u16string& t : timePatterns) add(Concat(Concat(date, space), Tokenize(t)), false, false);
  // Only the ISO forms carry the four-digit-year flag; the locale's date keeps the year width of
  // its short pattern.
  add(iso, false, true);
  for (const char16_t* t : {u" HH:mm:ss", u" HH:mm", u"'T'HH:mm:ss"})
    add(Concat(iso, Tokenize(t)), false, true);
  for (const std::u16string& t : timePatterns) add(Tokenize(t), true, false);
  return forms;
}

// The AM/PM marker is the one field treated as text rather than digits.
bool IsNumberField(const DatePatternToken& t) { return t.field && t.letter != u'a'; }

// The thread's user locale: the override of a ScopedUserLocale, and the environment's locale
// once made. One thread-local object, so that User() costs one thread-local lookup.
struct UserLocaleSlot {
  const Locale* override = nullptr;
  const Locale* environment = nullptr;
};
// Constant initialization spares each access the check whether the thread's copy has been
// constructed yet.
constinit thread_local UserLocaleSlot tUserLocale;

// Returns the shared data for a name, building them on first use. The result is stored under both
// the raw and the canonical name, so "de_DE.UTF-8" and "de_DE" share one Impl and a repeated raw
// name skips canonicalization. The lock is held while building, which keeps two threads from
// building the same locale but makes other lookups wait.
std::shared_ptr<const Locale::Impl> Intern(std::string_view raw) {
  // Never freed: threads' caches and Locale objects may outlive static destruction.
  static auto* mutex = new std::mutex;
  static auto* byName = new std::unordered_map<std::string, std::shared_ptr<const Locale::Impl>>;
  std::lock_guard lock(*mutex);
  std::string key(raw);
  if (auto it = byName->find(key); it != byName->end()) return it->second;
  std::string canonical = CanonicalName(raw);
  auto it = byName->find(canonical);
  std::shared_ptr<const Locale::Impl> impl =
      it != byName->end() ? it->second : std::make_shared<const Locale::Impl>(canonical);
  (*byName)[canonical] = impl;
  (*byName)[key] = impl;
  return impl;
}

// Case folding into a stack buffer; the heap only for long or expanding texts.
class FoldedText {
 public:
  // Leaves the folded text in Data() and Length(). False means the text is too long or ICU failed,
  // and the contents must not be used.
  bool Fold(std::u16string_view text, bool turkic) {
    // ICU lengths are 32-bit and folding can lengthen a text (ß becomes "ss"), so the limit stays
    // well under INT32_MAX.
    if (text.size() > INT32_MAX / 4) return false;
    if (!turkic && text.size() <= kStackUnits && FoldAscii(text)) return true;
    uint32_t options = turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        u_strFoldCase(stack_, kStackUnits, text.data(), static_cast<int32_t>(text.size()), options, &status);
    data_ = stack_;
    // On overflow ICU still reports the full length needed in n, so one retry at exactly that size
    // is enough. The missing terminator is only a warning and passes U_SUCCESS.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      heap_.resize(n);
      status = U_ZERO_ERROR;
      n = u_strFoldCase(heap_.data(), n, text.data(), static_cast<int32_t>(text.size()), options, &status);
      data_ = heap_.data();
    }
    length_ = n;
    return U_SUCCESS(status);
  }
  const char16_t* Data() const { return data_; }
  int32_t Length() const { return length_; }

 private:
  static constexpr int32_t kStackUnits = 256;
  // Branch-free, so that the compiler vectorizes it; non-ASCII is noticed afterwards.
  bool FoldAscii(std::u16string_view text) {
    char16_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      seen |= c;
      // The unsigned cast turns the range test into one comparison: 'Q' gives 81 - 65 = 16, below
      // 26, and becomes 'q'; '@' gives -1, which wraps to 65535 and stays unchanged. The caller
      // guarantees that the text fits stack_.
      stack_[i] = static_cast<char16_t>(c + (static_cast<char16_t>(c - u'A') < 26 ? 32 : 0));
    }
    if (seen >= 0x80) return false;
    data_ = stack_;
    length_ = static_cast<int32_t>(text.size());
    return true;
  }
  char16_t stack_[kStackUnits];
  std::u16string heap_;
  // May point into this object's own stack_, so a FoldedText has to be used where it was made; a
  // copy would still refer to the original's buffer.
  const char16_t* data_ = stack_;
  int32_t length_ = 0;
};

}  // namespace

// ---- Impl -----------------------------------------------------------------------------------

Locale::Impl::Impl(std::string canonicalName) : name(std::move(canonicalName)) {
  // A name ICU cannot parse falls back to the root locale, so the steps below always have a usable
  // one.
  collationLocale = icu::Locale(name.c_str());
  if (collationLocale.isBogus()) collationLocale = icu::Locale::getRoot();
  formatLocale = collationLocale;
  UErrorCode status = U_ZERO_ERROR;
  // Only the format locale is forced to the Gregorian calendar and Latin digits; collation keeps
  // the locale as named. If a keyword cannot be set, both are the same again.
  formatLocale.setKeywordValue("calendar", "gregorian", status);
  formatLocale.setKeywordValue("numbers", "latn", status);
  if (U_FAILURE(status)) formatLocale = collationLocale;

  status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(formatLocale, status);
  if (U_SUCCESS(status)) {
    const icu::UnicodeString& d = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    const icu::UnicodeString& g = symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
    // Separators are kept as single units, so a longer decimal symbol leaves the initial value and
    // a longer grouping symbol means no grouping.
    if (d.length() == 1) decimal = d.charAt(0);
    grouping = g.length() == 1 ? g.charAt(0) : 0;
    // With equal symbols a number's text would be ambiguous, so the decimal separator wins.
    if (grouping == decimal) grouping = 0;
  }
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> number(icu::NumberFormat::createInstance(formatLocale, status));
  if (auto* df = dynamic_cast<icu::DecimalFormat*>(number.get()); df && U_SUCCESS(status)) {
    // A locale without grouping in its pattern (en_US_POSIX) still reads groups of three.
    if (df->getGroupingSize() > 0) groupSize = df->getGroupingSize();
    // Covers locales whose higher groups differ in size: Hindi writes 12,34,567, with a first
    // group of 3 and further groups of 2. Without a secondary size all groups are alike.
    secondaryGroupSize = df->getSecondaryGroupingSize() > 0 ? df->getSecondaryGroupingSize() : groupSize;
  }

  std::u16string shortDate =
      IcuPattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, formatLocale), u"M/d/yy");
  std::u16string mediumTime =
      IcuPattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, formatLocale), u"HH:mm:ss");
  std::u16string shortTime =
      IcuPattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, formatLocale), u"HH:mm");

  shortDateTokens = Tokenize(shortDate);
  // Order and separator are read from the tokens before the year is widened in place, and
  // shortDatePattern is joined after it, so "M/d/yy" is written as "M/d/yyyy". The string
  // shortDate itself stays unwidened for MakeParseForms below.
  order = OrderOf(shortDateTokens);
  dateSeparator = SeparatorAfter(shortDateTokens, u"yMLd", u'/');
  for (DatePatternToken& t : shortDateTokens)
    if (t.field && t.letter == u'y') t.count = 4;
  shortDatePattern = Join(shortDateTokens);
  timeTokens = Tokenize(mediumTime);
  timeSeparator = SeparatorAfter(timeTokens, u"HhkK", u':');
  timePattern = Join(timeTokens);

  status = U_ZERO_ERROR;
  icu::DateFormatSymbols dateSymbols(formatLocale, status);
  int32_t markers = 0;
  const icu::UnicodeString* amPmStrings = U_SUCCESS(status) ? dateSymbols.getAmPmStrings(markers) : nullptr;
  // Bounded by both the two slots of amPm and ICU's count; an empty marker leaves the slot's
  // initial text.
  for (int32_t i = 0; amPmStrings && i < 2 && i < markers; ++i)
    if (!amPmStrings[i].isEmpty()) amPm[i] = Cleaned(amPmStrings[i]);

  // Needs timeSeparator, so it must follow the time tokens above.
  parseForms = MakeParseForms(shortDate, mediumTime, shortTime, timeSeparator);
  // The loop can only clear the flag: one form starting with a literal or an AM/PM marker, such as
  // "a h:mm", is enough.
  for (const DateParseForm& f : parseForms)
    datesStartWithDigit = datesStartWithDigit && !f.tokens.empty() && IsNumberField(f.tokens.front());

  std::string language = collationLocale.getLanguage();
  turkicCase = language == "tr" || language == "az";
}

// Finds this thread's ICU objects for this Impl. Repeated use of one locale costs a pointer
// comparison; a change of locale costs a hash lookup. The unique_ptr keeps each ThreadTools in
// place when the map grows, so lastTools stays valid, and Impl addresses can serve as keys because
// Intern keeps each Impl it makes.
Locale::Impl::ThreadTools& Locale::Impl::Tools() const {
  thread_local struct Cache {
    const Impl* last = nullptr;
    ThreadTools* lastTools = nullptr;
    std::unordered_map<const Impl*, std::unique_ptr<ThreadTools>> all;
  } cache;
  if (cache.last == this) return *cache.lastTools;
  std::unique_ptr<ThreadTools>& slot = cache.all[this];
  if (!slot) slot = std::make_unique<ThreadTools>();
  cache.last = this;
  cache.lastTools = slot.get();
  return *slot;
}

icu::Collator* Locale::Impl::ThreadCollator() const {
  ThreadTools& tools = Tools();
  if (!tools.collatorMade) {
    // Set before the attempt, so a failure is remembered too: later calls return null at once
    // instead of loading ICU data again.
    tools.collatorMade = true;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale, status));
    if (U_SUCCESS(status) && collator) {
      // Tertiary keeps accents, width and case; Japanese puts the kana type one level further
      // (quaternary), which otherwise is empty with non-ignorable symbols.
      if (collator->getStrength() < icu::Collator::QUATERNARY)
        collator->setStrength(icu::Collator::QUATERNARY);
      tools.collator = std::move(collator);
    }
  }
  return tools.collator.get();
}

// ---- Locale ---------------------------------------------------------------------------------

Locale::Locale(std::string_view name) : impl_(Intern(name)) {}

namespace {
// The environment's locale of this thread, made on the thread's first User().
const Locale& MakeEnvironmentUserLocale(UserLocaleSlot& slot) {
  // Lives until the thread ends, so the slot can hold a plain pointer to it. Changes to the
  // environment after this point do not reach the thread.
  thread_local const Locale fromEnvironment(LocaleNameFromEnvironment("LC_NUMERIC"));
  slot.environment = &fromEnvironment;
  return fromEnvironment;
}
}  // namespace

const Locale& Locale::User() {
  UserLocaleSlot& slot = tUserLocale;
  if (slot.override) return *slot.override;
  if (slot.environment) return *slot.environment;
  return MakeEnvironmentUserLocale(slot);
}

const Locale& Locale::System() {
  // Initialized once, even when several threads arrive together.
  static const Locale system(LocaleNameFromEnvironment("LC_COLLATE"));
  return system;
}

const std::string& Locale::Name() const { return impl_->name; }
char16_t Locale::DecimalSeparator() const { return impl_->decimal; }
char16_t Locale::ThousandsSeparator() const { return impl_->grouping; }
char16_t Locale::DateSeparator() const { return impl_->dateSeparator; }
char16_t Locale::TimeSeparator() const { return impl_->timeSeparator; }
DateOrder Locale::Order() const { return impl_->order; }
const std::u16string& Locale::ShortDatePattern() const { return impl_->shortDatePattern; }
const std::u16string& Locale::TimePattern() const { return impl_->timePattern; }

// The value -2 lies outside the three orderings, so callers must test for it before treating a
// negative result as "less".
int Locale::Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
  icu::Collator* collator = impl_->ThreadCollator();
  if (!collator || a.size() > INT32_MAX || b.size() > INT32_MAX) return -2;
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result;
  if (ignoreCase) {
    FoldedText fa, fb;
    // Both texts are folded before the comparison, so case is gone when the collator sees them and
    // its strength can stay the same for both modes.
    if (!fa.Fold(a, impl_->turkicCase) || !fb.Fold(b, impl_->turkicCase)) return -2;
    result = collator->compare(fa.Data(), fa.Length(), fb.Data(), fb.Length(), status);
  } else {
    result = collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                               static_cast<int32_t>(b.size()), status);
  }
  if (U_FAILURE(status)) return -2;
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

char16_t Locale::ToUpper(char16_t unit) const {
  // Must come before the ASCII branch, which would map i to a plain I.
  if (impl_->turkicCase && unit == u'i') return 0x0130;
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? unit - 32 : unit;
  // Half of a surrogate pair has no case of its own, and one unit is all there is to see here.
  if (U16_IS_SURROGATE(unit)) return unit;
  UChar32 upper = u_toupper(unit);
  // A mapping outside the 16-bit range would need two units, so the unit is returned as it was.
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

char16_t Locale::ToLower(char16_t unit) const {
  // As in ToUpper, this has to precede the ASCII branch, which would give a dotted i.
  if (impl_->turkicCase && unit == u'I') return 0x0131;
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit;
  if (U16_IS_SURROGATE(unit)) return unit;
  UChar32 lower = u_tolower(unit);
  return lower <= 0xFFFF ? static_cast<char16_t>(lower) : unit;
}

ScopedUserLocale::ScopedUserLocale(std::string_view name)
    : previous_(tUserLocale.override), locale_(std::make_unique<Locale>(name)) {
  // The slot borrows the Locale that locale_ owns. References obtained from Locale::User() inside
  // the scope therefore end with it.
  tUserLocale.override = locale_.get();
}

// Runs before locale_ is destroyed, so the slot does not point to a dead Locale. Nested scopes
// must end in reverse order, since each puts back what it found.
ScopedUserLocale::~ScopedUserLocale() { tUserLocale.override = previous_; }

std::string LocaleNameFromEnvironment(const char* category) {
  auto get = [](const char* variable) -> const char* {
    const char* value = variable ? std::getenv(variable) : nullptr;
    // A variable set to an empty string counts as unset: with LC_ALL="" and
    // LC_NUMERIC="de_DE.UTF-8" the result is "de_DE".
    return value && *value ? value : nullptr;
  };
  const char* value = get("LC_ALL");
  // A null category is allowed and leads straight on to LANG.
  if (!value) value = get(category);
  if (!value) value = get("LANG");
  return CanonicalName(value ? value : "");
}

}  // namespace automation
