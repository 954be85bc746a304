// Key texts in en_US and de_DE: numbers shifted by the key offset, dates in year-first form,
// plain texts unchanged.
#include "engine/grouping/key_text.h"

#include "automation/locale.h"
#include "engine/gannet.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

// Checks KeyText by calling the engine directly, without creating a component. Plain numbers, and
// texts that read as such, are shifted by 5500000000000, so that negative ones also give positive
// keys and text order follows number order. A test calls UseLocale before it asks for a key,
// because the separators in the keys follow the locale in force at StartUp.
class KeyTextTest : public EngineTest {
 protected:
  // The engine's start-up reads the decimal separator of the user's locale.
  void UseLocale(const char* name) {
    locale_ = std::make_unique<automation::ScopedUserLocale>(name);
    ASSERT_TRUE(StartUp());
  }
  void TearDown() override {
    // The shared object is let go before the base TearDown frees the unused libraries.
    Shared().SharedString.Reset();
    locale_.reset();
    EngineTest::TearDown();
  }
  // Held by pointer so that each test can choose its locale and TearDown can end it before the
  // base class cleans up.
  std::unique_ptr<automation::ScopedUserLocale> locale_;
};

struct KeyCase {
  Variant value;
  const char16_t* expected;
};

void ExpectKeys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    // This text serves only the failure message; the key is made from the value itself.
    String text;
    automation::ToText(c.value, &text);
    EXPECT_EQ(KeyText(c.value).value, String(c.expected)) << "value " << text.ToUtf8();
  }
}

TEST_F(KeyTextTest, EnglishNumbersDatesAndTexts) {
  UseLocale("en_US");
  // A negative number is really added: -12.3 gives 5500000000000 - 12.3 = 5499999999987.7.
  // Positive texts keep their decimals as written, so 12.50 keeps its last zero, while -5.000
  // loses its zeros. Texts such as +5, 5. and 1,000 do not count as numbers and stay unchanged, as
  // does the number of 16 digits.
  ExpectKeys({
      {Variant::Null(), u""},
      {Variant(), u""},
      {Variant(7), u"5500000000007"},
      {Variant(String(u"7")), u"5500000000007"},
      {Variant(String(u"007")), u"5500000000007"},
      {Variant(String(u"-0")), u"5500000000000"},
      {Variant(String(u"-7")), u"5499999999993"},
      {Variant(String(u"12.5")), u"5500000000012.5"},
      {Variant(String(u"12.50")), u"5500000000012.50"},
      {Variant(String(u".5")), u"5500000000000.5"},
      {Variant(String(u"-12.3")), u"5499999999987.7"},
      {Variant(String(u"-12.25")), u"5499999999987.75"},
      {Variant(String(u"-5.000")), u"5499999999995"},
      {Variant(String(u"1.5E-07")), u"5500000000000.000000150000000"},
      {Variant(String(u"1234567890123456")), u"1234567890123456"},
      {Variant(String(u"+5")), u"+5"},
      {Variant(String(u"5.")), u"5."},
      {Variant(String(u"1,000")), u"1,000"},
      {Variant(String(u"E+12")), u"E+12"},
      {Variant(String(u"North")), u"North"},
      {Variant(String(u" a b ")), u" a b "},
      {Variant::Date(38777.5868055556), u"2006/03/01 14:05:00"},
      {Variant::Date(38777), u"2006/03/01 00:00:00"},
  });
  // The exact sum is 5499999999999.99999985; only this beginning is compared, so further digits
  // may follow.
  String negative = KeyText(Variant(String(u"-1.5E-07"))).value;
  EXPECT_TRUE(negative.ToUtf8().starts_with("5499999999999.99999985")) << negative.ToUtf8();
}

TEST_F(KeyTextTest, GermanSeparators) {
  UseLocale("de_DE");
  // The decimal comma is used for the Double 12.5 as well as for texts, and the date takes points
  // between its parts.
  ExpectKeys({
      {Variant(String(u"12,5")), u"5500000000012,5"},
      {Variant(String(u"-12,25")), u"5499999999987,75"},
      {Variant(12.5), u"5500000000012,5"},
      {Variant::Date(38777.5868055556), u"2006.03.01 14:05:00"},
  });
}

TEST_F(KeyTextTest, NumberKeysSortAsTheirNumbers) {
  UseLocale("en_US");
  // The largest value gives 9900000000000, still 13 digits, so comparing character by character
  // works. The close pair -12.3 and -12.25 gives endings 87.7 and 87.75, where the shorter key
  // sorts first.
  const char16_t* ascending[] = {u"-12.3", u"-12.25", u"-1", u"0", u"0.5", u"7", u"12.5", u"4400000000000"};
  for (size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(KeyText(Variant(String(ascending[i - 1]))).value.View(),
              KeyText(Variant(String(ascending[i]))).value.View())
        << automation::Utf16ToUtf8(ascending[i - 1]) << " before " << automation::Utf16ToUtf8(ascending[i]);
}

}  // namespace
}  // namespace plover::test
