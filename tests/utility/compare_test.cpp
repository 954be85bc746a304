// CompareStrings in its three modes (system locale en_US, set for the suite) and FindSubstring
// exact and ignoring case in chosen user locales; the fast path of the case-insensitive
// collation against the plain collator in locales with contractions and special casing, and
// its table made at a later comparison.
#include "utility/compare.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "automation/locale.h"
#include "utility/collation.h"
#include "utility/corvid.h"

namespace corvid {
namespace {

struct CompareCase {
  std::u16string left, right;
  int32_t mode;
  int32_t expected;
};

class CompareStringsTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareStringsTest, GivesTheVerdictOfTheMode) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(CompareStrings(c.left, c.right, c.mode), c.expected);
  EXPECT_EQ(CompareStrings(c.right, c.left, c.mode), -c.expected) << "not antisymmetric";
}

INSTANTIATE_TEST_SUITE_P(Binary, CompareStringsTest,
                         testing::Values(CompareCase{u"abc", u"abd", 0, -1}, CompareCase{u"abc", u"ab", 0, 1},
                                         CompareCase{u"a", u"A", 0, 1}, CompareCase{u"", u"", 0, 0},
                                         CompareCase{u"\uFFFF", u"a", 0, 1},  // units are unsigned
                                         CompareCase{std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3),
                                                     0, -1}));

INSTANTIATE_TEST_SUITE_P(Text, CompareStringsTest,
                         testing::Values(CompareCase{u"abc", u"ABC", 1, 0},
                                         CompareCase{u"Zebra", u"apple", 1, 1},
                                         CompareCase{u"straße", u"STRASSE", 1, 0},  // full case folding
                                         CompareCase{u"a", u"á", 1, -1},           // accents stay significant
                                         CompareCase{u"a", u"\uFF41", 1, -1},      // so does width
                                         CompareCase{u"\u30AB", u"\u304B", 1, 1},  // and kana type
                                         CompareCase{u"", u"x", 1, -1}, CompareCase{u"", u"\u0001", 1, -1},
                                         CompareCase{u"a-b", u"ab", 1, -1}, CompareCase{u"ab", u"abc", 1, -1},
                                         CompareCase{u"Я", u"я", 1, 0}, CompareCase{u"ёлка", u"ЖУК", 1, -1}));

INSTANTIATE_TEST_SUITE_P(Database, CompareStringsTest,
                         testing::Values(CompareCase{u"abc", u"ABC", 2,
                                                     -1},                // case counts, lower first in en
                                         CompareCase{u"b", u"A", 2, 1},  // but in the locale's order
                                         CompareCase{u"abc", u"ABC", 7, -1},  // any other mode is mode 2
                                         CompareCase{u"b", u"A", -1, 1}, CompareCase{u"", u"", 2, 0},
                                         CompareCase{u"", u"a", 2, -1}));

struct FindCase {
  std::u16string text, pattern;
  bool fromRight, ignoreCase;
  std::optional<size_t> expected;
};

class FindSubstringTest : public testing::TestWithParam<FindCase> {
 protected:
  automation::ScopedUserLocale english_{"en_US"};
};

TEST_P(FindSubstringTest, FindsTheOccurrence) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindSubstring(c.text, c.pattern, c.fromRight, c.ignoreCase), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindSubstringTest,
    testing::Values(FindCase{u"", u"", false, false, std::nullopt},
                    FindCase{u"abc", u"", false, true, std::nullopt},
                    FindCase{u"ab", u"abc", false, false, std::nullopt},
                    FindCase{u"a.b.c", u".", false, false, 1}, FindCase{u"a.b.c", u".", true, false, 3},
                    FindCase{u"aBcb", u"b", false, false, 3}, FindCase{u"aBcb", u"b", false, true, 1},
                    FindCase{u"aBcb", u"b", true, true, 3}, FindCase{u"xaB", u"Ab", false, true, 1},
                    FindCase{u"xaB", u"Ab", false, false, std::nullopt},
                    FindCase{u"abab", u"ab", true, false, 2}, FindCase{u"ab", u"ab", true, true, 0},
                    FindCase{u"ПРИВЕТ мир", u"привет", false, true, 0},
                    FindCase{u"x1y", u"1", false, true, 1},             // a unit without partner
                    FindCase{u"xáy", u"A", false, true, std::nullopt},  // no accent folding
                    FindCase{std::u16string(u"a\0b", 3), std::u16string(u"\0b", 2), false, false, 1}));

TEST(FindSubstring, FoldsOnlyAsciiInThePosixLocale) {
  automation::ScopedUserLocale posix("C");
  EXPECT_EQ(FindSubstring(u"xAy", u"a", false, true), 1u);
  EXPECT_EQ(FindSubstring(u"xaBC", u"Abc", false, true), 1u);
  EXPECT_EQ(FindSubstring(u"xÄy", u"ä", false, true), std::nullopt);
}

TEST(FindSubstring, FollowsTheUserLocalesCasing) {
  automation::ScopedUserLocale turkish("tr_TR");
  EXPECT_EQ(FindSubstring(u"xİy", u"i", false, true), 1u);  // dotted capital I is i's partner
  EXPECT_EQ(FindSubstring(u"xIy", u"i", false, true), std::nullopt);
}

// Random texts over units the fast path serves and units it hands on, with many shared
// prefixes so that the decisive position falls everywhere.
std::u16string RandomText(std::mt19937& random) {
  using namespace std::string_literals;
  static const std::u16string alphabet =
      u"aAbBcChHiIlLsSzZdD049 -.,'_/·ıİçÇøØåÅäÄöÖüÜßéÉčČšŠжЖяЯёЁ\u0301\u0000\uFF41\u30AB\u30FCαΆςΣΐǅǆŉ"s;
  std::uniform_int_distribution<size_t> length(0, 6), pick(0, alphabet.size() - 1);
  std::u16string text(length(random), u' ');
  for (char16_t& unit : text) unit = alphabet[pick(random)];
  return text;
}

class FastPathTest : public testing::TestWithParam<const char*> {};

TEST_P(FastPathTest, AgreesWithTheCollator) {
  Collation collation(GetParam());
  std::mt19937 random(20261218);
  for (int i = 0; i < 20000; ++i) {
    std::u16string a = RandomText(random), b = RandomText(random);
    if (i % 3 == 0) b = a.substr(0, a.size() / 2) + b;
    ASSERT_EQ(collation.Compare(a, b, true), collation.CompareByCollator(a, b, true))
        << automation::Utf16ToUtf8(a) << " | " << automation::Utf16ToUtf8(b);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, FastPathTest,
                         testing::Values("en_US", "de_DE", "cs_CZ", "da_DK", "tr_TR", "ru_RU", "sv_SE",
                                         "hu_HU", "ca_ES", "es_ES@collation=traditional", "el_GR", "vi_VN",
                                         "ja_JP", "C"));

// A collation that makes its table only at a later comparison: the collator decides until
// then, the table after, the same verdicts either way, also when threads cross the mark
// together (one makes the table, the others wait or go on with the collator).
TEST(FastPath, MadeLaterAgreesBeforeAndAfterAndAcrossThreads) {
  Collation later("de_DE", /*comparesBeforeTable=*/500);
  std::vector<std::thread> threads;
  std::vector<int> disagreements(4, 0);
  for (size_t t = 0; t < disagreements.size(); ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(7 + t));
      for (int i = 0; i < 2000; ++i) {
        std::u16string a = RandomText(random), b = RandomText(random);
        if (later.Compare(a, b, true) != later.CompareByCollator(a, b, true)) ++disagreements[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(disagreements, std::vector<int>(4, 0));
  EXPECT_EQ(later.FastUnitCount(), Collation("de_DE").FastUnitCount());
}

TEST(FastPath, ServesAsciiLatinAndCyrillic) {
  EXPECT_GE(Collation("en_US").FastUnitCount(), 2u * 26 + 10 + 30 + 2 * 33);
}

TEST(FastPath, LeavesContractionsToTheCollator) {
  Collation czech("cs_CZ");  // "ch" is one letter, after "h"
  EXPECT_EQ(czech.Compare(u"chata", u"hrad", true), 1);
  EXPECT_EQ(czech.Compare(u"CHATA", u"hrad", true), 1);
  EXPECT_EQ(czech.Compare(u"xc", u"xch", true), -1);
  Collation hungarian("hu_HU");  // "ccs" is "cs" doubled
  EXPECT_EQ(hungarian.Compare(u"ccs", u"cz", true), hungarian.CompareByCollator(u"ccs", u"cz", true));
}

}  // namespace
}  // namespace corvid
