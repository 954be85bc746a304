// Conversions and variant addition in explicitly chosen locales (en_US, de_DE and a few with
// other separators), whatever the machine's LANG says.
#include "automation/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/safearray.h"

namespace automation {
namespace {

std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

// ---- Number <-> text -----------------------------------------------------------------------

TEST(NumberToText, FifteenDigitsLocaleSeparatorAndScientificForm) {
  // Values are rounded to 15 significant digits before the form is chosen. So 0.1 + 0.2, stored as
  // 0.30000000000000004, prints as 0.3, and 999999999999999.9 becomes 1E+15. Fixed notation covers
  // 0.0001 up to 15 integer digits; outside that the exponent has a sign and at least two digits,
  // as in 1E-05. Negative zero prints without its sign, and the locale changes the decimal
  // separator in both forms.
  struct Case {
    const char* locale;
    double value;
    const char16_t* text;
  } cases[] = {
      {"en_US", 1234.5, u"1234.5"},
      {"de_DE", 1234.5, u"1234,5"},
      {"en_US", 0.1, u"0.1"},
      {"en_US", 0.1 + 0.2, u"0.3"},
      {"en_US", 1.0 / 3, u"0.333333333333333"},
      {"en_US", 2.0 / 3, u"0.666666666666667"},
      {"en_US", -7, u"-7"},
      {"en_US", -0.0, u"0"},
      {"en_US", 123456789012345.0, u"123456789012345"},
      {"en_US", 5500000000012.0, u"5500000000012"},
      {"en_US", -4.5e12, u"-4500000000000"},
      {"en_US", 1e15, u"1E+15"},
      {"en_US", 999999999999999.9, u"1E+15"},  // rounds to 15 digits first
      {"en_US", 4.5e15, u"4.5E+15"},
      {"en_US", 1e100, u"1E+100"},
      {"en_US", 1e-4, u"0.0001"},
      {"en_US", 1e-5, u"1E-05"},
      {"en_US", 1.5e-7, u"1.5E-07"},
      {"de_DE", 1.5e-7, u"1,5E-07"},
      {"en_US", -1.25e-300, u"-1.25E-300"},
      {"en_US", 0.999999999999999999, u"1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberToText(c.value, Locale(c.locale)).View(), std::u16string_view(c.text))
        << c.locale << " " << c.value;
  }
}

TEST(TextToNumber, ReadsTheLocalesFormAndNothingElse) {
  constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
  // Group separators are optional but must stand in the right places. In en_US 1,234 is a number
  // while 1,23 and 1234,567 are not. In de_DE the point groups, so 1.500 is 1500 and 12.5 is
  // refused. en_IN groups by two above the last three digits, which makes 12,34,567 valid and
  // 1,234,567 not. Blanks may surround the number but not follow its sign. Too large a value is an
  // overflow, while too small a one, 1e-400, quietly becomes 0.
  struct Case {
    const char* locale;
    const char16_t* text;
    HRESULT hr;
    double value;
  } cases[] = {
      {"en_US", u"1234.5", S_OK, 1234.5},
      {"en_US", u"  12\t", S_OK, 12},
      {"en_US", u"-12", S_OK, -12},
      {"en_US", u"+5", S_OK, 5},
      {"en_US", u".5", S_OK, 0.5},
      {"en_US", u"-.5", S_OK, -0.5},
      {"en_US", u"5.", S_OK, 5},
      {"en_US", u"0012.50", S_OK, 12.5},
      {"en_US", u"1,234.5", S_OK, 1234.5},
      {"en_US", u"1,234,567", S_OK, 1234567},
      {"en_US", u"1.5E-07", S_OK, 1.5e-7},
      {"en_US", u"-2e+12", S_OK, -2e12},
      {"en_US", u"1e5", S_OK, 1e5},
      {"en_US", u"1e-400", S_OK, 0},
      {"en_US", u"1e400", DISP_E_OVERFLOW, 0},
      {"en_US", u"1,5", kMismatch, 0},
      {"en_US", u"1,23", kMismatch, 0},
      {"en_US", u"1234,567", kMismatch, 0},
      {"en_US", u",5", kMismatch, 0},
      {"en_US", u"1,.5", kMismatch, 0},
      {"en_US", u"1 234", kMismatch, 0},
      {"en_US", u"", kMismatch, 0},
      {"en_US", u"   ", kMismatch, 0},
      {"en_US", u"-", kMismatch, 0},
      {"en_US", u".", kMismatch, 0},
      {"en_US", u"1.2.3", kMismatch, 0},
      {"en_US", u"12abc", kMismatch, 0},
      {"en_US", u"1E", kMismatch, 0},
      {"en_US", u"E+12", kMismatch, 0},
      {"en_US", u"- 5", kMismatch, 0},
      {"en_US", u"1,234.5.", kMismatch, 0},
      {"de_DE", u"1,5", S_OK, 1.5},
      {"de_DE", u"1.234,5", S_OK, 1234.5},
      {"de_DE", u"1.500", S_OK, 1500},
      {"de_DE", u"-1,5E-07", S_OK, -1.5e-7},
      {"de_DE", u"1234.5", kMismatch, 0},
      {"de_DE", u"12.5", kMismatch, 0},
      {"de_DE", u"1.5E-07", kMismatch, 0},
      {"fr_FR", u"1 234,5", S_OK, 1234.5},
      {"fr_FR", u"1\u202F234,5", S_OK, 1234.5},
      {"fr_FR", u"1\u00A0234", S_OK, 1234},
      {"de_CH", u"1\u2019234.5", S_OK, 1234.5},
      {"en_IN", u"12,34,567", S_OK, 1234567},
      {"en_IN", u"1,234,567", kMismatch, 0},
      {"C", u"1,234.5", S_OK, 1234.5},
  };
  for (const Case& c : cases) {
    // No row expects -99, so a call that reports success without writing its output is caught by
    // the comparison below.
    double value = -99;
    HRESULT hr = TextToNumber(c.text, &value, Locale(c.locale));
    EXPECT_EQ(hr, c.hr) << c.locale << " \"" << Utf8(c.text) << "\"";
    if (Succeeded(c.hr)) {
      // The comparison is exact, so parsing has to give the same double as the compiler does for
      // the literal in the table.
      EXPECT_EQ(value, c.value) << c.locale << " \"" << Utf8(c.text) << "\"";
    }
  }
}

TEST(TextToNumber, ReadsBackWhatNumberToTextWrites) {
  const double values[] = {0,
                           1,
                           -1,
                           0.1,
                           1234.5,
                           1.0 / 7,
                           -2.0 / 3,
                           1e15,
                           1.5e-7,
                           123456789012345.0,
                           4.5e-5,
                           1e300,
                           -9.87654321012345e-200};
  // These locales differ in decimal separator, group separator or group size, so the writer and
  // the reader must agree on each of them.
  for (const char* name : {"en_US", "de_DE", "fr_FR", "en_IN"}) {
    Locale locale(name);
    for (double v : values) {
      String text = NumberToText(v, locale);
      double back = 0;
      ASSERT_EQ(TextToNumber(text.View(), &back, locale), S_OK) << name << " " << text.ToUtf8();
      // Compares the texts and not the doubles. Fifteen digits do not identify every double: 1.0 /
      // 7 is written as 0.142857142857143, which reads back as a slightly different value. Writing
      // that value again must still give the same text.
      EXPECT_EQ(NumberToText(back, locale), text) << name;
    }
  }
}

// ---- Dates ---------------------------------------------------------------------------------

constexpr double kMarch1st2006 = 38777;
// The time 14:05 as a fraction of a day: 50700 of 86400 seconds, about 0.5868. Added to a day's
// serial it gives that time on that day.
constexpr double k1405 = (14 * 3600 + 5 * 60) / 86400.0;

TEST(DateToText, ShortDateFourDigitYearAndTimeWhenNotMidnight) {
  // A serial's whole part is the day and its fraction the time, taken without the sign: -1.25 is
  // day -1, 12/29/1899, plus a quarter day, so 6:00 AM. Rounding to the second comes before the
  // choice of form. A tenth of a second before day 1 therefore becomes midnight of day 1 and
  // prints as a date alone, while 2958465.99999, 0.864 seconds before the end of the last day,
  // still rounds to 11:59:59 PM.
  struct Case {
    const char* locale;
    double serial;
    const char16_t* text;
  } cases[] = {
      {"en_US", kMarch1st2006, u"3/1/2006"},
      {"de_DE", kMarch1st2006, u"01.03.2006"},
      {"en_US", kMarch1st2006 + k1405, u"3/1/2006 2:05:00 PM"},
      {"de_DE", kMarch1st2006 + k1405, u"01.03.2006 14:05:00"},
      {"fr_FR", kMarch1st2006 + k1405, u"01/03/2006 14:05:00"},
      {"ja_JP", kMarch1st2006, u"2006/03/01"},
      {"en_US", 0.5, u"12:00:00 PM"},  // day 0: the time alone
      {"en_US", 0, u"12:00:00 AM"},
      {"de_DE", 0, u"00:00:00"},
      {"en_US", -1.25, u"12/29/1899 6:00:00 AM"},   // the fraction counts forward
      {"en_US", 1.0 - 0.1 / 86400, u"12/31/1899"},  // rounded to the second
      {"en_US", -657434, u"1/1/0100"},
      {"en_US", 2958465.99999, u"12/31/9999 11:59:59 PM"},
      {"th_TH", kMarch1st2006, u"1/3/2006"},  // Gregorian, not Buddhist years
  };
  for (const Case& c : cases) {
    String text;
    ASSERT_EQ(DateToText(c.serial, &text, Locale(c.locale)), S_OK) << c.locale << " " << c.serial;
    EXPECT_EQ(text.View(), std::u16string_view(c.text)) << c.locale << " " << c.serial;
  }
  String text;
  // The supported days run from -657434 to 2958465, both of which are converted in the table.
  // These calls go one day past each end, and a NaN, which lies in no range, is refused with the
  // same error.
  EXPECT_EQ(DateToText(2958466, &text, Locale("en_US")), DISP_E_OVERFLOW);
  EXPECT_EQ(DateToText(-657435, &text, Locale("en_US")), DISP_E_OVERFLOW);
  EXPECT_EQ(DateToText(std::nan(""), &text, Locale("en_US")), DISP_E_OVERFLOW);
}

TEST(TextToDate, ReadsTheLocalesUsualFormsStrictly) {
  constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
  // The order of day and month and the separator come from the locale, but the form that starts
  // with a four-digit year and uses hyphens is also read in en_US. Years have two or four digits:
  // 29 means 2029 and 30 means 1930, while 6 and 206 are refused. A time alone gives just the
  // fraction, so 14:05 lands on day 0. Plain numbers such as 12.5 are not taken as serials, and
  // impossible dates such as 2/30/2006 do not roll over into the next month.
  struct Case {
    const char* locale;
    const char16_t* text;
    HRESULT hr;
    double serial;
  } cases[] = {
      {"en_US", u"3/1/2006", S_OK, kMarch1st2006},
      {"en_US", u" 03/01/2006 ", S_OK, kMarch1st2006},
      {"en_US", u"3/1/06", S_OK, kMarch1st2006},
      {"en_US", u"3/1/2006 2:05:00 PM", S_OK, kMarch1st2006 + k1405},
      {"en_US", u"3/1/2006 2:05 pm", S_OK, kMarch1st2006 + k1405},
      {"en_US", u"3/1/2006 14:05", S_OK, kMarch1st2006 + k1405},
      {"en_US", u"2006-03-01", S_OK, kMarch1st2006},
      {"en_US", u"2006-03-01 14:05:00", S_OK, kMarch1st2006 + k1405},
      {"en_US", u"2006-03-01T14:05:00", S_OK, kMarch1st2006 + k1405},
      {"en_US", u"14:05", S_OK, k1405},
      {"en_US", u"2:05:00 PM", S_OK, k1405},
      {"en_US", u"1/1/29", S_OK, 47119},  // 2029
      {"en_US", u"1/1/30", S_OK, 10959},  // 1930
      {"en_US", u"12/29/1899 6:00:00 AM", S_OK, -1.25},
      {"en_US", u"2/30/2006", kMismatch, 0},
      {"en_US", u"13/1/2006", kMismatch, 0},
      {"en_US", u"3/1/206", kMismatch, 0},
      {"en_US", u"3/1/6", kMismatch, 0},
      {"en_US", u"06-03-01", kMismatch, 0},
      {"en_US", u"3/1", kMismatch, 0},
      {"en_US", u"3/1/2006x", kMismatch, 0},
      {"en_US", u"3/1/2006 25:00", kMismatch, 0},
      {"en_US", u"1.3.2006", kMismatch, 0},
      {"en_US", u"12.5", kMismatch, 0},
      {"en_US", u"North", kMismatch, 0},
      {"en_US", u"", kMismatch, 0},
      {"de_DE", u"1.3.2006", S_OK, kMarch1st2006},
      {"de_DE", u"01.03.06", S_OK, kMarch1st2006},
      {"de_DE", u"01.03.2006 14:05:00", S_OK, kMarch1st2006 + k1405},
      {"de_DE", u"1.3.2006 14:05", S_OK, kMarch1st2006 + k1405},
      {"de_DE", u"3/1/2006", kMismatch, 0},
      {"de_DE", u"12,5", kMismatch, 0},
      {"ja_JP", u"2006/3/1", S_OK, kMarch1st2006},
  };
  for (const Case& c : cases) {
    double serial = -99;
    HRESULT hr = TextToDate(c.text, &serial, Locale(c.locale));
    EXPECT_EQ(hr, c.hr) << c.locale << " \"" << Utf8(c.text) << "\"";
    if (Succeeded(c.hr)) {
      // Date and time are put together from fractions that binary cannot hold exactly, so a small
      // difference is allowed. One billionth of a day is less than a tenth of a millisecond, far
      // below the one-second steps of the text.
      EXPECT_NEAR(serial, c.serial, 1e-9) << c.locale << " \"" << Utf8(c.text) << "\"";
    }
  }
}

TEST(TextToDate, ReadsBackWhatDateToTextWrites) {
  // The serials take in both ends of the supported range, a time without a date and a negative day
  // with a time. Their times fall on whole seconds, so the text loses nothing. For -1.25 the
  // reader must subtract the time from the negative day; adding it would give -0.75, which is
  // another day.
  const double serials[] = {kMarch1st2006, kMarch1st2006 + k1405, 0.75, -1.25, -657434, 2958465, 1};
  for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP", "sv_SE", "C"}) {
    Locale locale(name);
    for (double serial : serials) {
      String text;
      ASSERT_EQ(DateToText(serial, &text, locale), S_OK);
      double back = 0;
      ASSERT_EQ(TextToDate(text.View(), &back, locale), S_OK) << name << " " << text.ToUtf8();
      EXPECT_NEAR(back, serial, 1e-9) << name << " " << text.ToUtf8();
    }
  }
}

// ---- Integers, Booleans, text --------------------------------------------------------------

Variant Cy(double units) { return Variant::Currency(static_cast<int64_t>(std::llround(units * 10000))); }

TEST(ToInt32, RoundsHalfToEvenAndReportsOverflowAndMismatch) {
  // The calls below pass no locale and so use the user locale. Fixing it here lets "1,234" read as
  // 1234 whatever the machine is set to.
  ScopedUserLocale locale("en_US");
  // Declared before the table because variants in it refer to these two variables, which must
  // outlive them.
  int16_t i2 = 7;
  Variant inner(12.5);
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is checked after
  // rounding, so 2147483647.5 becomes 2147483648 and overflows. Currency follows the same rule on
  // its exact value: -2.5 gives -2, but -2.5001 is past the half and gives -3. The date is
  // 38777.75 and rounds up to the next day's number. True counts as -1, Empty as 0, and Null is
  // refused.
  struct Case {
    Variant in;
    HRESULT hr;
    int32_t value;
  } cases[] = {
      {2.5, S_OK, 2},
      {3.5, S_OK, 4},
      {-2.5, S_OK, -2},
      {-3.5, S_OK, -4},
      {0.5, S_OK, 0},
      {1.5000001, S_OK, 2},
      {2147483647.0, S_OK, INT32_MAX},
      {-2147483648.0, S_OK, INT32_MIN},
      {2147483648.0, DISP_E_OVERFLOW, 0},
      {2147483647.5, DISP_E_OVERFLOW, 0},
      {-2147483649.0, DISP_E_OVERFLOW, 0},
      {std::nan(""), DISP_E_OVERFLOW, 0},
      {1e300, DISP_E_OVERFLOW, 0},
      {true, S_OK, -1},
      {false, S_OK, 0},
      {Variant(), S_OK, 0},
      {Variant::Null(), DISP_E_TYPEMISMATCH, 0},
      {Variant::Error(5), DISP_E_TYPEMISMATCH, 0},
      {u"12.5", S_OK, 12},
      {u"1,234", S_OK, 1234},
      {u"2147483648", DISP_E_OVERFLOW, 0},
      {u"abc", DISP_E_TYPEMISMATCH, 0},
      {Cy(2.5), S_OK, 2},
      {Cy(3.5), S_OK, 4},
      {Cy(-2.5), S_OK, -2},
      {Cy(-2.5001), S_OK, -3},
      {Variant::Date(kMarch1st2006 + 0.75), S_OK, 38778},
      {Variant::Reference(VarType::I2, &i2), S_OK, 7},
      {Variant::Reference(&inner), S_OK, 12},
  };
  for (const Case& c : cases) {
    int32_t value = -99;
    String text;
    // The text serves the failure messages alone. Its result is ignored because Null and Error
    // have no text, in which case the message shows just the type.
    ToText(c.in, &text);
    EXPECT_EQ(ToInt32(c.in, &value), c.hr) << VarTypeName(c.in.Type()) << " " << text.ToUtf8();
    if (Succeeded(c.hr)) {
      EXPECT_EQ(value, c.value) << VarTypeName(c.in.Type()) << " " << text.ToUtf8();
    }
    if (Failed(c.hr)) {
      EXPECT_EQ(value, -99) << "the output stays untouched on failure";
    }
  }
}

TEST(ToInt16, OverflowsOutsideSixteenBits) {
  ScopedUserLocale locale("en_US");
  int16_t value = 0;
  // Rounding decides at the edge: 32766.5 goes to the even 32766 and fits, while 32767.5 goes to
  // 32768, one past the largest 16-bit value.
  EXPECT_EQ(ToInt16(Variant(32766.5), &value), S_OK);
  EXPECT_EQ(value, 32766);
  EXPECT_EQ(ToInt16(Variant(32767.5), &value), DISP_E_OVERFLOW);
  EXPECT_EQ(ToInt16(Variant(-32768), &value), S_OK);
  EXPECT_EQ(value, -32768);
  EXPECT_EQ(ToInt16(Variant(40000), &value), DISP_E_OVERFLOW);
}

TEST(ToBool, NumbersAndTheWordsInAnyCase) {
  // A number is true when it is not zero, tested without rounding to an integer first, so 0.5 and
  // -0.5 are true. Texts may be one of the two words, with blanks around it, or a number in the
  // locale's form. That is why 1,5 is true in de_DE and a mismatch in en_US.
  struct Case {
    const char* locale;
    Variant in;
    HRESULT hr;
    bool value;
  } cases[] = {
      {"en_US", 0.0, S_OK, false},
      {"en_US", -0.5, S_OK, true},
      {"en_US", int16_t(2), S_OK, true},
      {"en_US", Cy(0), S_OK, false},
      {"en_US", Variant(), S_OK, false},
      {"en_US", u"True", S_OK, true},
      {"en_US", u" FALSE ", S_OK, false},
      {"en_US", u"tRUE", S_OK, true},
      {"en_US", u"0", S_OK, false},
      {"en_US", u"0.5", S_OK, true},
      {"de_DE", u"1,5", S_OK, true},
      {"en_US", u"1,5", DISP_E_TYPEMISMATCH, false},
      {"en_US", u"yes", DISP_E_TYPEMISMATCH, false},
      {"en_US", Variant::Null(), DISP_E_TYPEMISMATCH, false},
  };
  for (const Case& c : cases) {
    bool value = false;
    EXPECT_EQ(ToBool(c.in, &value, Locale(c.locale)), c.hr) << c.locale << " " << VarTypeName(c.in.Type());
    if (Succeeded(c.hr)) {
      EXPECT_EQ(value, c.value) << c.locale;
    }
  }
}

TEST(ToText, EveryScalarType) {
  // Booleans give the English words even in de_DE. A float is written with 7 digits, since the 15
  // used for doubles would show 0.1f as 0.100000001490116. The smallest Currency has 19 digits,
  // more than a double can carry, so its text has to come from the integer. Empty has a text, the
  // empty one, but Null, Error and arrays have none.
  struct Case {
    const char* locale;
    Variant in;
    HRESULT hr;
    const char16_t* text;
  } cases[] = {
      {"en_US", Variant(), S_OK, u""},
      {"en_US", true, S_OK, u"True"},
      {"de_DE", false, S_OK, u"False"},
      {"en_US", int8_t(-5), S_OK, u"-5"},
      {"en_US", uint8_t(255), S_OK, u"255"},
      {"en_US", int16_t(-32768), S_OK, u"-32768"},
      {"en_US", INT32_MIN, S_OK, u"-2147483648"},
      {"en_US", 0.1f, S_OK, u"0.1"},  // single precision: 7 digits
      {"de_DE", 1234.5, S_OK, u"1234,5"},
      {"en_US", Cy(12.5), S_OK, u"12.5"},
      {"en_US", Cy(3), S_OK, u"3"},
      {"en_US", Cy(-0.0001), S_OK, u"-0.0001"},
      {"de_DE", Cy(1234.5678), S_OK, u"1234,5678"},
      {"en_US", Variant::Currency(INT64_MIN), S_OK, u"-922337203685477.5808"},
      {"en_US", Variant::Date(kMarch1st2006 + k1405), S_OK, u"3/1/2006 2:05:00 PM"},
      {"de_DE", Variant::Date(kMarch1st2006), S_OK, u"01.03.2006"},
      {"en_US", Variant::Date(1e7), DISP_E_OVERFLOW, u""},
      {"en_US", u"as is", S_OK, u"as is"},
      {"en_US", Variant::Null(), DISP_E_TYPEMISMATCH, u""},
      {"en_US", Variant::Error(2042), DISP_E_TYPEMISMATCH, u""},
      {"en_US", Variant(SafeArray(VarType::Variant, {{0, 1}})), DISP_E_TYPEMISMATCH, u""},
  };
  for (const Case& c : cases) {
    String text;
    EXPECT_EQ(ToText(c.in, &text, Locale(c.locale)), c.hr) << c.locale << " " << VarTypeName(c.in.Type());
    if (Succeeded(c.hr)) {
      EXPECT_EQ(text.View(), std::u16string_view(c.text)) << c.locale;
    }
  }
}

TEST(IsNumeric, NumbersEmptyAndNumericTextsInTheLocale) {
  // The test answers yes or no and reports no error, so Null, Error, arrays and a null object are
  // simply not numeric. An Empty variant counts as a number although an empty text does not. Texts
  // follow the same locale rules as TextToNumber.
  struct Case {
    const char* locale;
    Variant in;
    bool numeric;
  } cases[] = {
      {"en_US", int16_t(0), true},
      {"en_US", 12.5, true},
      {"en_US", true, true},
      {"en_US", Cy(1), true},
      {"en_US", Variant::Date(1), true},
      {"en_US", Variant(), true},
      {"en_US", u"12", true},
      {"en_US", u" -1.5E-07 ", true},
      {"de_DE", u"1,5", true},
      {"en_US", u"1,5", false},
      {"en_US", u"n/a", false},
      {"en_US", u"", false},
      {"en_US", Variant::Null(), false},
      {"en_US", Variant::Error(5), false},
      {"en_US", Variant(SafeArray(VarType::Variant, {{0, 1}})), false},
      {"en_US", Variant(static_cast<IDispatch*>(nullptr)), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNumeric(c.in, Locale(c.locale)), c.numeric) << c.locale << " " << VarTypeName(c.in.Type());
}

// ---- ChangeType ----------------------------------------------------------------------------

// An object whose default member (DISPID_VALUE) is 42, and one without any.
struct IAnswer : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{0C9B7E41-58D2-4F0B-A6E3-91D4C2B7E601}");
  virtual HRESULT get_Value(int32_t* result) = 0;
};
// Declared ahead of its body because the class below takes its address as a template argument.
const TypeInfo& AnswerInfo();
class Answer : public Object<Answer, DispatchImpl<IAnswer, &AnswerInfo>> {
 public:
  // The comma expression stores the result first and then yields S_OK as the return value.
  HRESULT get_Value(int32_t* result) override { return *result = 42, S_OK; }
};
const TypeInfo& AnswerInfo() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. DISPID_VALUE is what makes Value the default member, the one a conversion reads when it
  // needs a plain value from the object.
  static const TypeInfo info = TypeInfoBuilder<IAnswer>("IAnswer", IAnswer::kIID)
                                   .Get<&IAnswer::get_Value>("Value", DISPID_VALUE)
                                   .Build();
  return info;
}

struct IMute : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{0C9B7E41-58D2-4F0B-A6E3-91D4C2B7E602}");
  virtual HRESULT Nothing() = 0;
};
const TypeInfo& MuteInfo();
// Its one member has id 1 and not DISPID_VALUE, so a conversion finds no default member to read
// and must report a type mismatch.
class Mute : public Object<Mute, DispatchImpl<IMute, &MuteInfo>> {
 public:
  HRESULT Nothing() override { return S_OK; }
};
const TypeInfo& MuteInfo() {
  static const TypeInfo info =
      TypeInfoBuilder<IMute>("IMute", IMute::kIID).Method<&IMute::Nothing>("Nothing", 1).Build();
  return info;
}

TEST(ChangeType, EveryBaseType) {
  ScopedUserLocale user("en_US");
  Variant answer(ComPtr<IDispatch>(MakeObject<Answer>()));
  Variant mute(ComPtr<IDispatch>(MakeObject<Mute>()));
  // One variable serves two by-reference rows. Converted to I4, its 2.5 becomes 2, and converted
  // to Variant it keeps type and value but loses the reference.
  double r8 = 2.5;
  // True is -1 and becomes the byte 255, yet the integer -1 does not fit UI1 and overflows.
  // Currency rounds at the fourth decimal: 0.00025 is 2.5 ten-thousandths and goes to the even 2.
  // The number 38777.5 converts to a date, but the text 38777 does not, because texts must look
  // like dates. Error is reached only from Error and Null only from Null, while the integer 1 can
  // be turned into Empty. An object gives its default member's value unless an object type is
  // asked for.
  struct Case {
    Variant in;
    VarType to;
    HRESULT hr;
    // A null pointer skips the text check. The failing rows use it, as do results such as Null and
    // Error, which have no text.
    const char16_t* text;  // the result's text in en_US
  } cases[] = {
      {u"12.5", VarType::I2, S_OK, u"12"},
      {u"13.5", VarType::I4, S_OK, u"14"},
      {int16_t(200), VarType::I1, DISP_E_OVERFLOW, nullptr},
      {int16_t(-100), VarType::I1, S_OK, u"-100"},
      {-1, VarType::UI1, DISP_E_OVERFLOW, nullptr},
      {255.4, VarType::UI1, S_OK, u"255"},
      {true, VarType::UI1, S_OK, u"255"},
      {1e39, VarType::R4, DISP_E_OVERFLOW, nullptr},
      {u"0.1", VarType::R4, S_OK, u"0.1"},
      {Cy(1.5), VarType::R8, S_OK, u"1.5"},
      {1.23456, VarType::Currency, S_OK, u"1.2346"},
      {0.00025, VarType::Currency, S_OK, u"0.0002"},  // half to even at the fourth decimal
      {u"1,234.5", VarType::Currency, S_OK, u"1234.5"},
      {1e16, VarType::Currency, DISP_E_OVERFLOW, nullptr},
      {int32_t(922337203), VarType::Currency, S_OK, u"922337203"},
      {u"3/1/2006", VarType::Date, S_OK, u"3/1/2006"},
      {u"38777", VarType::Date, DISP_E_TYPEMISMATCH, nullptr},
      {38777.5, VarType::Date, S_OK, u"3/1/2006 12:00:00 PM"},
      {1e7, VarType::Date, DISP_E_OVERFLOW, nullptr},
      {1234.5, VarType::String, S_OK, u"1234.5"},
      {u"TRUE", VarType::Bool, S_OK, u"True"},
      {Variant::Error(2042), VarType::Error, S_OK, nullptr},
      {int32_t(2042), VarType::Error, DISP_E_TYPEMISMATCH, nullptr},
      {Variant::Null(), VarType::Null, S_OK, nullptr},
      {int32_t(1), VarType::Null, DISP_E_TYPEMISMATCH, nullptr},
      {Variant::Null(), VarType::I4, DISP_E_TYPEMISMATCH, nullptr},
      {int32_t(1), VarType::Empty, S_OK, u""},
      {Variant(), VarType::Object, DISP_E_TYPEMISMATCH, nullptr},
      {Variant(), VarType::Unknown, DISP_E_TYPEMISMATCH, nullptr},
      {int32_t(1), VarType::Object, DISP_E_TYPEMISMATCH, nullptr},
      {answer, VarType::Object, S_OK, u"42"},
      {answer, VarType::Unknown, S_OK, nullptr},
      {answer, VarType::I4, S_OK, u"42"},
      {answer, VarType::String, S_OK, u"42"},
      {mute, VarType::String, DISP_E_TYPEMISMATCH, nullptr},
      {Variant(static_cast<IDispatch*>(nullptr)), VarType::I4, DISP_E_TYPEMISMATCH, nullptr},
      {Variant::Reference(VarType::R8, &r8), VarType::I4, S_OK, u"2"},
      {Variant::Reference(VarType::R8, &r8), VarType::Variant, S_OK, u"2.5"},
      {int32_t(1), VarType::Array | VarType::Variant, DISP_E_BADVARTYPE, nullptr},
      {int32_t(1), static_cast<VarType>(14), DISP_E_BADVARTYPE, nullptr},
  };
  for (const Case& c : cases) {
    // Starts with a known text, so a failed conversion that clears or half-writes its output is
    // noticed.
    Variant out = Variant(u"untouched");
    HRESULT hr = ChangeType(c.in, c.to, &out);
    EXPECT_EQ(hr, c.hr) << VarTypeName(c.in.Type()) << " to " << VarTypeName(c.to);
    if (Failed(c.hr)) {
      EXPECT_EQ(out.Str().View(), u"untouched");
      continue;
    }
    // The wrong result is already reported above. Going on would only add misleading failures
    // about an output that was not written.
    if (Failed(hr)) continue;
    // Asking for Variant means to resolve references and keep the type, so the expected type comes
    // from the source with its flag bits masked off: a reference to R8 must give plain R8.
    EXPECT_EQ(out.Type(), c.to == VarType::Variant ? c.in.Resolved().Type() & VarType::TypeMask : c.to);
    if (c.text) {
      String text;
      EXPECT_EQ(ToText(out, &text), S_OK);
      EXPECT_EQ(text.View(), std::u16string_view(c.text))
          << VarTypeName(c.in.Type()) << " to " << VarTypeName(c.to);
    }
  }
}

TEST(ChangeType, ConvertsInPlace) {
  Variant v(String(u"1,5"));
  // Input and output are the same variant, so the conversion must finish reading its source before
  // it overwrites it.
  ASSERT_EQ(ChangeType(v, VarType::R8, &v, Locale("de_DE")), S_OK);
  EXPECT_EQ(v.Type(), VarType::R8);
  EXPECT_EQ(v.R8(), 1.5);
  // The same text fails in en_US, where the comma separates groups and must be followed by three
  // digits.
  EXPECT_EQ(ChangeType(Variant(String(u"1,5")), VarType::R8, &v, Locale("en_US")), DISP_E_TYPEMISMATCH);
}

TEST(ChangeType, ObjectToUnknownKeepsTheObject) {
  ComPtr<IDispatch> object(MakeObject<Answer>());
  Variant unknown;
  ASSERT_EQ(ChangeType(Variant(object), VarType::Unknown, &unknown), S_OK);
  Variant back;
  ASSERT_EQ(ChangeType(unknown, VarType::Object, &back), S_OK);
  // Compares the pointers, because going to Unknown and back has to give the same object and not
  // its default value 42.
  EXPECT_EQ(back.ObjectValue(), object.Get());
}

// ---- Add -----------------------------------------------------------------------------------

TEST(Add, PromotesAsAutomationDoes) {
  // Integer sums keep their type until they no longer fit: bytes 1 + 2 stay UI1, but 200 + 100
  // becomes I2, 32767 + 1 becomes I4, and INT32_MAX + 1 becomes R8. Empty acts as an I2 zero
  // beside numbers, and True as an I2 -1. A float stays R4 with an I2 but turns into R8 with an
  // I4, and also when the sum, such as 2 to the power 128, is too large for R4.
  struct Case {
    const char* locale;
    // Operand order does not decide the type. Two texts are joined, even if both are numeric, so
    // 12 and 3 give 123. A text beside a number is read as a number in the locale, and one beside
    // Empty stays text. Null with a number or a text gives Null.
    Variant a, b;
    HRESULT hr;
    // Date and Currency keep their type and have no wider one to move to, so passing their range
    // is an overflow. Currency rounds half to even: 1.5 + 0.00005 is 15000.5 ten-thousandths and
    // stays at 1.5.
    VarType type;
    const char16_t* text;  // the sum's text in the case's locale
  } cases[] = {
      {"en_US", int16_t(0), 12.5, S_OK, VarType::R8, u"12.5"},
      {"en_US", Variant(), Variant(), S_OK, VarType::I2, u"0"},
      {"en_US", Variant(), int32_t(5), S_OK, VarType::I4, u"5"},
      {"en_US", Variant(), uint8_t(5), S_OK, VarType::I2, u"5"},
      {"en_US", uint8_t(1), uint8_t(2), S_OK, VarType::UI1, u"3"},
      {"en_US", uint8_t(200), uint8_t(100), S_OK, VarType::I2, u"300"},
      {"en_US", int16_t(32767), int16_t(1), S_OK, VarType::I4, u"32768"},
      {"en_US", int16_t(-32768), int16_t(-1), S_OK, VarType::I4, u"-32769"},
      {"en_US", INT32_MAX, int32_t(1), S_OK, VarType::R8, u"2147483648"},
      {"en_US", int8_t(100), int8_t(100), S_OK, VarType::I4, u"200"},
      {"en_US", true, true, S_OK, VarType::I2, u"-2"},
      {"en_US", true, int32_t(1), S_OK, VarType::I4, u"0"},
      {"en_US", 1.5f, int16_t(1), S_OK, VarType::R4, u"2.5"},
      {"en_US", 1.5f, int32_t(1), S_OK, VarType::R8, u"2.5"},
      {"en_US", 0x1p127f, 0x1p127f, S_OK, VarType::R8, u"3.40282366920938E+38"},
      {"en_US", u"12", int16_t(0), S_OK, VarType::R8, u"12"},
      {"en_US", int16_t(0), u"1,234.5", S_OK, VarType::R8, u"1234.5"},
      {"de_DE", u"1,5", int32_t(1), S_OK, VarType::R8, u"2,5"},
      {"en_US", u"1,5", int32_t(1), DISP_E_TYPEMISMATCH, VarType::Empty, nullptr},
      {"en_US", u"n/a", 1.0, DISP_E_TYPEMISMATCH, VarType::Empty, nullptr},
      {"en_US", u"ab", u"cd", S_OK, VarType::String, u"abcd"},
      {"en_US", u"12", u"3", S_OK, VarType::String, u"123"},
      {"en_US", u"ab", Variant(), S_OK, VarType::String, u"ab"},
      {"en_US", Variant(), u"12", S_OK, VarType::String, u"12"},
      {"en_US", Variant::Null(), int32_t(1), S_OK, VarType::Null, nullptr},
      {"en_US", u"x", Variant::Null(), S_OK, VarType::Null, nullptr},
      {"en_US", Variant::Date(kMarch1st2006), int16_t(1), S_OK, VarType::Date, u"3/2/2006"},
      {"en_US", 0.5, Variant::Date(kMarch1st2006), S_OK, VarType::Date, u"3/1/2006 12:00:00 PM"},
      {"en_US", Variant::Date(2958465), 1.0, DISP_E_OVERFLOW, VarType::Empty, nullptr},
      {"en_US", Cy(1.5), Cy(2.25), S_OK, VarType::Currency, u"3.75"},
      {"en_US", Cy(1.5), 0.00005, S_OK, VarType::Currency, u"1.5"},
      {"en_US", Cy(1), u"2.5", S_OK, VarType::Currency, u"3.5"},
      {"en_US", Variant::Currency(INT64_MAX), Cy(0.0001), DISP_E_OVERFLOW, VarType::Empty, nullptr},
      {"en_US", 1e308, 1e308, DISP_E_OVERFLOW, VarType::Empty, nullptr},
      {"en_US", Variant::Error(5), int32_t(1), DISP_E_TYPEMISMATCH, VarType::Empty, nullptr},
      {"en_US", Variant(SafeArray(VarType::Variant, {{0, 1}})), int32_t(1), DISP_E_TYPEMISMATCH,
       VarType::Empty, nullptr},
  };
  for (const Case& c : cases) {
    Locale locale(c.locale);
    // A failed addition must leave its output alone, and this text shows whether it did.
    Variant sum = Variant(u"untouched");
    HRESULT hr = Add(c.a, c.b, &sum, locale);
    std::string what =
        std::string(c.locale) + " " + VarTypeName(c.a.Type()) + " + " + VarTypeName(c.b.Type());
    EXPECT_EQ(hr, c.hr) << what;
    if (Failed(hr) || Failed(c.hr)) {
      EXPECT_EQ(sum.Str().View(), u"untouched") << what;
      continue;
    }
    EXPECT_EQ(sum.Type(), c.type) << what;
    if (c.text) {
      String text;
      EXPECT_EQ(ToText(sum, &text, locale), S_OK) << what;
      EXPECT_EQ(text.View(), std::u16string_view(c.text)) << what;
    }
  }
}

TEST(Add, RunningTotalBecomesANumberWhenItMeetsANumericText) {
  // A group total starts as the 16-bit 0; each value passing the numeric test is added, then 0.
  ScopedUserLocale user("en_US");
  // The start value is a number, so the first text added is read as one. Starting from Empty would
  // keep "12" as text.
  Variant total = int16_t(0);
  // Trace: 0 + "12" gives the R8 value 12, Empty leaves it, 5 makes 17, "n/a" is skipped by the
  // numeric test, and 0.5 makes 17.5.
  const Variant values[] = {Variant(u"12"), Variant(), Variant(int32_t(5)), Variant(u"n/a"), Variant(0.5)};
  for (const Variant& v : values) {
    if (!IsNumeric(v)) continue;
    Variant step;
    ASSERT_EQ(Add(total, v, &step), S_OK);
    // Adding the I2 zero leaves both value and type of an R8 sum unchanged. The total is written
    // only here, from the intermediate step.
    ASSERT_EQ(Add(step, Variant(int16_t(0)), &total), S_OK);
  }
  EXPECT_EQ(total.Type(), VarType::R8);
  EXPECT_EQ(total.R8(), 17.5);
}

}  // namespace
}  // namespace automation
