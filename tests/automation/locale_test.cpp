// Locale services on real ICU locales: names from the environment, separators and patterns,
// the user locale's scopes and threads, collation in both modes, single-unit case mapping.
#include "automation/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace automation {
namespace {

// Sets the locale variables for a test and puts the old values back afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_NUMERIC", "LC_COLLATE", "LANG"};
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // The text is copied at once, since later changes to the environment may invalidate the
      // pointer from getenv. An empty optional records a variable that was not set, which differs
      // from one set to an empty text.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    // Entries are matched by position, so saved_ must keep the order of kVariables. Variables that
    // were unset before are removed again.
    for (size_t i = 0; i < saved_.size(); ++i) Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // A null value removes the variable. The environment belongs to the whole process, so no other
  // thread should read it during a change.
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

// A null field means that the variable is unset. The third and fourth cases share one environment
// and differ only in category: LC_COLLATE is ignored for LC_NUMERIC, which falls back to LANG.
// Codeset and modifier are dropped, so de_DE@euro gives de_DE.
TEST_F(LocaleEnvironment, NameFollowsLcAllThenTheCategoryThenLang) {
  struct Case {
    const char *all, *numeric, *collate, *lang;
    const char* category;
    const char* expected;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", nullptr, "en_US.UTF-8", "LC_NUMERIC", "de_DE"},
      {nullptr, "fr_FR.UTF-8", nullptr, "en_US.UTF-8", "LC_NUMERIC", "fr_FR"},
      {nullptr, nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", "LC_NUMERIC", "de_DE"},
      {nullptr, nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", "LC_COLLATE", "sv_SE"},
      {"", "", "", "de_DE@euro", "LC_NUMERIC", "de_DE"},  // empty counts as unset
      {nullptr, nullptr, nullptr, "C", "LC_NUMERIC", "en_US_POSIX"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "LC_NUMERIC", "en_US_POSIX"},
      {"POSIX", nullptr, nullptr, "de_DE", "LC_COLLATE", "en_US_POSIX"},
      {nullptr, nullptr, nullptr, nullptr, "LC_NUMERIC", "en_US_POSIX"},
  };
  for (const Case& c : cases) {
    // All four variables are set for each case, so nothing from the previous case or the machine's
    // own settings leaks in.
    Set("LC_ALL", c.all);
    Set("LC_NUMERIC", c.numeric);
    Set("LC_COLLATE", c.collate);
    Set("LANG", c.lang);
    EXPECT_EQ(LocaleNameFromEnvironment(c.category), c.expected)
        << c.category << " " << (c.lang ? c.lang : "-");
  }
}

TEST(Locale, CanonicalNames) {
  EXPECT_EQ(Locale("de_DE.UTF-8").Name(), "de_DE");
  EXPECT_EQ(Locale("en-US").Name(), "en_US");
  EXPECT_EQ(Locale("C").Name(), "en_US_POSIX");
  EXPECT_EQ(Locale("").Name(), "en_US_POSIX");
  // Both temporaries live until the end of the full expression, so the two addresses can be
  // compared; equal ones mean shared data.
  EXPECT_EQ(&Locale("de_DE.UTF-8").impl(), &Locale("de_DE").impl()) << "one data set per locale";
  EXPECT_EQ(Locale("!!not a locale").DecimalSeparator(), u'.') << "unknown names get ICU's root data";
}

// The expected values follow ICU's locale data, so a different ICU release may require changes
// here. French groups thousands with a narrow no-break space and Swedish with a no-break space,
// neither of which equals a plain space.
TEST(Locale, SeparatorsOrderAndPatterns) {
  struct Case {
    const char* name;
    char16_t decimal, thousands, date, time;
    DateOrder order;
    const char16_t* datePattern;
    const char16_t* timePattern;
  } cases[] = {
      {"en_US", u'.', u',', u'/', u':', DateOrder::MonthDayYear, u"M/d/yyyy", u"h:mm:ss a"},
      {"de_DE", u',', u'.', u'.', u':', DateOrder::DayMonthYear, u"dd.MM.yyyy", u"HH:mm:ss"},
      {"fr_FR", u',', u'\u202F', u'/', u':', DateOrder::DayMonthYear, u"dd/MM/yyyy", u"HH:mm:ss"},
      {"ja_JP", u'.', u',', u'/', u':', DateOrder::YearMonthDay, u"yyyy/MM/dd", u"H:mm:ss"},
      {"sv_SE", u',', u'\u00A0', u'-', u':', DateOrder::YearMonthDay, u"yyyy-MM-dd", u"HH:mm:ss"},
      {"en_US_POSIX", u'.', u',', u'/', u':', DateOrder::MonthDayYear, u"M/d/yyyy", u"h:mm:ss a"},
  };
  for (const Case& c : cases) {
    Locale l(c.name);
    EXPECT_EQ(l.DecimalSeparator(), c.decimal) << c.name;
    EXPECT_EQ(l.ThousandsSeparator(), c.thousands) << c.name;
    EXPECT_EQ(l.DateSeparator(), c.date) << c.name;
    EXPECT_EQ(l.TimeSeparator(), c.time) << c.name;
    EXPECT_EQ(l.Order(), c.order) << c.name;
    EXPECT_EQ(l.ShortDatePattern(), c.datePattern) << c.name;
    EXPECT_EQ(l.TimePattern(), c.timePattern) << c.name;
  }
}

TEST(ScopedUserLocale, NestsAndStaysOnItsThread) {
  // Kept as a copy of the starting name, to check at the end that leaving both scopes restores it.
  const std::string before = Locale::User().Name();
  {
    ScopedUserLocale german("de_DE");
    EXPECT_EQ(Locale::User().DecimalSeparator(), u',');
    {
      ScopedUserLocale american("en_US");
      EXPECT_EQ(Locale::User().Name(), "en_US");
      std::string other;
      // The join comes before other is read, so the two threads never access the string at the
      // same time. The new thread must see the environment's locale, not en_US from the active
      // scope.
      std::thread([&other] { other = Locale::User().Name(); }).join();
      EXPECT_EQ(other, LocaleNameFromEnvironment("LC_NUMERIC")) << "another thread reads its own";
    }
    EXPECT_EQ(Locale::User().Name(), "de_DE");
  }
  EXPECT_EQ(Locale::User().Name(), before);
}

// Each case gives the sign of comparing a with b, once without and once with regard to case. With
// case, lowercase comes first in en_US, so abc against ABC gives -1, while without it they are
// equal. In the POSIX case a sorts after B by code unit, but before it when case is ignored.
TEST(Collate, CaseInsensitiveKeepsWidthKanaAccentsAndSymbols) {
  // Long enough that the only difference sits at position 300, so a comparison that stops early
  // would wrongly report equality.
  const std::u16string longText(300, u'x');
  struct Case {
    const char* locale;
    std::u16string a, b;
    int ignoreCase;  // expected with ignoreCase
    int withCase;    // expected without
  } cases[] = {
      {"en_US", u"abc", u"ABC", 0, -1},
      {"en_US", u"a", u"B", -1, -1},            // the locale's order, not the code units'
      {"en_US", u"\u00E4", u"b", -1, -1},       // ä before b
      {"en_US", u"\u00E9", u"E", 1, 1},         // accents stay
      {"en_US", u"\uFF21", u"a", 1, 1},         // fullwidth A is not a
      {"ja_JP", u"\u3042", u"\u30A2", -1, -1},  // hiragana a before katakana a
      {"en_US", u"\u3042", u"\u30A2", -1, -1},
      {"en_US", u"a-b", u"ab", -1, -1},  // symbols count
      {"en_US", u"stra\u00DFe", u"STRASSE", 0, 1},
      {"en_US", u"", u"", 0, 0},
      {"en_US", u"", u"a", -1, -1},
      {"en_US", std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), -1, -1},
      {"en_US", longText + u"A", longText + u"a", 0, 1},  // past the stack buffers
      {"en_US", longText + u"\u00C4", longText + u"\u00E4", 0, 1},
      {"de_DE", u"\u00C4rger", u"\u00E4rger", 0, 1},
      {"tr_TR", u"I", u"\u0131", 0, 1},  // dotless i pairs with I in Turkish
      {"tr_TR", u"i", u"I", 1, 1},
      {"en_US_POSIX", u"a", u"B", -1, 1},  // C order when case counts
  };
  for (const Case& c : cases) {
    Locale l(c.locale);
    // The length identifies a case in the failure message without printing long or non-ASCII text.
    std::string what = std::string(c.locale) + " " + std::to_string(c.a.size());
    EXPECT_EQ(l.Collate(c.a, c.b, true), c.ignoreCase) << what;
    // Swapping the operands must negate the result, which a sort needs for a consistent order.
    EXPECT_EQ(l.Collate(c.b, c.a, true), -c.ignoreCase) << what;
    EXPECT_EQ(l.Collate(c.a, c.b, false), c.withCase) << what;
  }
}

// All threads use the same Locale at once, so this checks that concurrent calls do not disturb
// each other's results.
TEST(Collate, SameResultsFromManyThreads) {
  Locale l("de_DE");
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates. Each thread changes only its
  // own element, and the counts are read after the joins, so no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&l, &failures, t] {
      for (int i = 0; i < 2000; ++i) {
        // The umlaut sorts as an accented u here and not as ue, so the third letters decide: l
        // comes after e, and the result is 1.
        if (l.Collate(u"M\u00FCller", u"MUELLER", true) != 1) ++failures[t];
        if (l.Collate(u"abc", u"ABC", true) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(CaseMapping, OneUnitInTheLocale) {
  struct Case {
    const char* locale;
    char16_t unit, upper, lower;
  } cases[] = {
      {"en_US", u'a', u'A', u'a'},
      {"en_US", u'Z', u'Z', u'z'},
      {"en_US", u'1', u'1', u'1'},
      {"en_US", u'\u00E4', u'\u00C4', u'\u00E4'},
      {"en_US", u'\u00FF', u'\u0178', u'\u00FF'},
      {"en_US", u'\u00DF', u'\u00DF', u'\u00DF'},  // SS would take two units
      {"en_US", u'\u00B5', u'\u039C', u'\u00B5'},
      {"en_US", u'\u0130', u'\u0130', u'i'},
      {"en_US", u'i', u'I', u'i'},
      {"en_US", u'\xD83D', u'\xD83D', u'\xD83D'},  // a lone surrogate stays
      {"tr_TR", u'i', u'\u0130', u'i'},
      {"tr_TR", u'I', u'I', u'\u0131'},
      {"tr_TR", u'\u0131', u'I', u'\u0131'},
      {"az_AZ", u'i', u'\u0130', u'i'},
  };
  for (const Case& c : cases) {
    Locale l(c.locale);
    // The cast prints the unit as a hexadecimal number, which stays readable even for a lone
    // surrogate.
    EXPECT_EQ(l.ToUpper(c.unit), c.upper) << c.locale << " U+" << std::hex << int(c.unit);
    EXPECT_EQ(l.ToLower(c.unit), c.lower) << c.locale << " U+" << std::hex << int(c.unit);
  }
}

}  // namespace
}  // namespace automation
