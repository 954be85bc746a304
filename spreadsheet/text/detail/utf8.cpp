// UTF-8 decoder (see utf8.h): rejects overlong forms, surrogates and values past U+10FFFF.
#include "spreadsheet/text/detail/utf8.h"

namespace spreadsheet::text::detail {

namespace {

// Decodes one code point per call: the lead byte gives the length and first bits, continuation
// bytes add six bits each, and the value is range-checked last. Each failure moves pos by just one
// byte, so a caller's loop advances and can pick up a valid sequence right after a bad byte.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacementCharacter;
  }
  if (text.size() - pos < length) {
    ++pos;
    return kReplacementCharacter;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(c)) {
      ++pos;
      return kReplacementCharacter;
    }
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (c & 0x3F);
  }
  // C0 80 gives 0, below its minimum 0x80, so it is rejected.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return kReplacementCharacter;
  }
  pos += length;
  return value;
}

}  // namespace spreadsheet::text::detail
