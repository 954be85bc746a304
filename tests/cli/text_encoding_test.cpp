// DecodeText and the CSV reader on text that is not plain UTF-8: UTF-16/32 with a byte-order
// mark, invalid UTF-8 (an error naming the line, never U+FFFD), and legacy encodings by name.
#include "cli/text_encoding.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/csv_reader.h"
#include "cli/errors.h"

namespace tarpan::cli {
namespace {

// "Ort,Köln\n" in UTF-16 or UTF-32 of the given byte order, with its byte-order mark.
std::string Wide(const std::u32string& text, int width, bool little) {
  std::string out;
  // Appends one code unit of `width` bytes. For 0xFEFF at width 2, little-endian shifts of 0 and 8
  // give FF FE, and big-endian shifts of 8 and 0 give FE FF.
  auto unit = [&](uint32_t u) {
    for (int i = 0; i < width; ++i) {
      int shift = little ? 8 * i : 8 * (width - 1 - i);
      out += static_cast<char>((u >> shift) & 0xFF);
    }
  };
  unit(0xFEFF);
  for (char32_t c : text) {
    // UTF-16 needs a surrogate pair above U+FFFF. U+1F600 less 0x10000 is 0xF600; its upper bits
    // 0x3D give D83D and its lower ten bits 0x200 give DE00.
    if (width == 2 && c > 0xFFFF) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

TEST(TextEncoding, UnicodeByteOrderMarksAreDecoded) {
  const std::u32string text = U"Ort,Note\nKöln,\U0001F600\n";
  const std::string utf8 = "Ort,Note\nKöln,\xF0\x9F\x98\x80\n";
  struct Case {
    const char* name;
    int width;
    bool little;
  } cases[] = {{"UTF-16LE", 2, true}, {"UTF-16BE", 2, false}, {"UTF-32LE", 4, true}, {"UTF-32BE", 4, false}};
  // The encoding name is empty, so the mark alone must decide. The UTF-32LE mark FF FE 00 00
  // begins with the UTF-16LE mark FF FE, so the longer one has to be recognised first.
  for (const Case& c : cases)
    EXPECT_EQ(DecodeText(Wide(text, c.width, c.little), "", "t.csv"), utf8) << c.name;
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF"
                       "a",
                       "", "t.csv"),
            "a");
}

TEST(TextEncoding, ACsvInUtf16IsReadLikeItsUtf8Twin) {
  std::istringstream in(Wide(U"Region,Amount\r\nKöln,10\r\n", 2, true));
  Table t = ReadCsv(in, ',', "t.csv");
  // The header line counts as a row, and At counts rows and columns from 0.
  ASSERT_EQ(t.rows, 2u);
  EXPECT_EQ(t.At(0, 0).Str().ToUtf8(), "Region");
  EXPECT_EQ(t.At(1, 0).Str().ToUtf8(), "Köln");
}

// The line, counted from 1, is the one where the bad sequence starts, and the byte named is the
// first of that sequence: the cut-off E2 82 reports 0xE2. The UTF-16 inputs are built with an
// explicit length because they contain zero bytes, which would otherwise end the string.
TEST(TextEncoding, InvalidTextNamesTheLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string encoding;
    std::string message;
  } cases[] = {
      {"latin-1 byte", "a\nb\nK\xF6ln\n", "", "t.csv:3: not valid UTF-8 (byte 0xF6)"},
      {"truncated sequence", "a\n\xE2\x82", "", "t.csv:2: not valid UTF-8 (byte 0xE2)"},
      {"overlong form", "\xC0\xAF", "", "t.csv:1: not valid UTF-8 (byte 0xC0)"},
      {"encoded surrogate", "x\xED\xA0\x80", "", "t.csv:1: not valid UTF-8 (byte 0xED)"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "", "t.csv:1: not valid UTF-8 (byte 0xF4)"},
      {"unpaired UTF-16 surrogate",
       std::string("\xFF\xFE"
                   "a\0\n\0\x00\xD8"
                   "b\0",
                   10),
       "", "t.csv:2: not valid UTF-16LE text"},
      {"odd UTF-16 length", std::string("\xFE\xFF\0a\0", 5), "", "t.csv:1: not valid UTF-16BE text"},
      {"byte not in Shift_JIS", "a\n\x81\x20", "Shift_JIS", "t.csv:2: not valid Shift_JIS text"},
  };
  for (const Case& c : cases) {
    try {
      DecodeText(c.bytes, c.encoding, "t.csv");
      // Reached only when nothing was thrown; an exception of a type other than InputError leaves
      // the loop and fails the test.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InputError& e) {
      // Only the start is compared, so the message may go on after the expected text.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
    }
  }
}

TEST(TextEncoding, LegacyEncodingsByName) {
  EXPECT_EQ(DecodeText("K\xF6ln \x80", "windows-1252", "t.csv"), "Köln €");
  EXPECT_EQ(DecodeText("K\xF6ln", "latin1", "t.csv"), "Köln");
  // The last byte, 0x7B, is an ASCII brace by itself but here the second half of a character, so
  // the bytes cannot be decoded one at a time.
  EXPECT_EQ(DecodeText("\x93\xfa\x96\x7b", "Shift_JIS", "t.csv"), "日本");
  // The byte-order mark is removed even when the encoding is given by name.
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF"
                       "a",
                       "UTF-8", "t.csv"),
            "a");
  // An unknown name is a UsageError, unlike undecodable bytes, which are an InputError.
  EXPECT_THROW(CheckEncodingName("no-such-encoding"), UsageError);
  EXPECT_NO_THROW(CheckEncodingName("windows-1252"));
}

}  // namespace
}  // namespace tarpan::cli
