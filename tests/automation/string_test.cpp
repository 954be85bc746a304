// String from UTF-8: one decoding for both paths (plain ASCII and the rest), with invalid
// sequences as U+FFFD, and the way back.
#include "automation/string.h"

#include <gtest/gtest.h>

namespace automation {
namespace {

TEST(StringFromUtf8, DecodesEveryFormAndReplacesWhatIsInvalid) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"empty", "", u""},
      {"ascii with a zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two, three and four bytes", "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00F6\u20AC\U0001F600"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"overlong two bytes", "\xC0\xAFz", u"\uFFFDz"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"cut short at the end", "ok\xE2\x82", u"ok\uFFFD\uFFFD"},
      {"byte 0xFF", "\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String::FromUtf8(c.utf8).View(), std::u16string_view(c.expected)) << c.name;
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.name;
    EXPECT_FALSE(String::FromUtf8(c.utf8).IsNull()) << c.name;
  }
  EXPECT_EQ(String::FromUtf8("K\xC3\xB6ln").ToUtf8(), "K\xC3\xB6ln");
}

}  // namespace
}  // namespace automation
