// String buffers and UTF conversion.
#include "automation/string.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace automation {

namespace {

// Decodes UTF-8, handing each UTF-16 unit to `emit` (invalid sequences become U+FFFD).
template <class Emit>
void DecodeUtf8(std::string_view in, Emit&& emit) {
  // i stays on the lead byte of the current sequence until the whole sequence has been judged;
  // cont(k) looks ahead from it.
  size_t i = 0;
  // The bounds test comes first, so a sequence cut off at the end of the input fails here instead
  // of reading past it.
  auto cont = [&](size_t k) { return i + k < in.size() && (static_cast<uint8_t>(in[i + k]) & 0xC0) == 0x80; };
  while (i < in.size()) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if ((c & 0xE0) == 0xC0 && cont(1)) {
      // Bytes C3 B6 give (3 << 6) | 0x36 = 0xF6, the letter ö.
      cp = ((c & 0x1F) << 6) | (in[i + 1] & 0x3F), len = 2;
      // Overlong forms are refused: C0 80 would decode to 0, but becomes one U+FFFD for both
      // bytes.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = ((c & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F), len = 3;
      // Besides overlong forms this refuses encoded surrogates: ED A0 80 yields 0xD800, which must
      // not reach the output as half a pair.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
      len = 4;
      // F4 90 80 80 yields 0x110000, just past the last code point, and is replaced.
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    } else {
      // Skipping a single byte lets decoding resume at the next possible lead byte. A truncated E2
      // 82 therefore gives two U+FFFD, one per byte.
      cp = 0xFFFD, len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the top bits 0x3D make D83D and the low ten bits 0x200 make DE00.
      cp -= 0x10000;
      emit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(cp));
    }
  }
}

bool IsAscii(std::string_view text) {
  // ORing all bytes together keeps bit 7 if it was set in at least one of them, so one comparison
  // after the loop suffices. Empty input counts as ASCII.
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

}  // namespace

// Returns a buffer holding one reference, which belongs to the caller. The units are left
// uninitialized except for the terminator, so each caller has to fill them.
String::Buffer* String::Allocate(size_t length) {
  // The limit also guarantees that the length fits the 32-bit field below.
  if (length > 0x7FFFFFF0u) throw std::bad_alloc();
  size_t bytes = offsetof(Buffer, data) + (length + 1) * sizeof(char16_t);
  void* memory = std::malloc(bytes);
  if (!memory) throw std::bad_alloc();
  auto* b = static_cast<Buffer*>(memory);
  // malloc constructs nothing, so the atomic counter is built in place; Free destroys it
  // explicitly to match.
  new (&b->refs) std::atomic<uint32_t>(1);
  b->length = static_cast<uint32_t>(length);
  b->data[length] = u'\0';
  return b;
}

String::String(std::u16string_view text) : buffer_(Allocate(text.size())) {
  // An empty view may carry a null pointer, which memcpy must not be given. The result is still a
  // non-null empty string.
  if (!text.empty()) std::memcpy(buffer_->data, text.data(), text.size() * sizeof(char16_t));
}

void String::Free(Buffer* buffer) noexcept {
  buffer->refs.~atomic();
  std::free(buffer);
}

String String::WithLength(size_t length, char16_t fill) {
  String s;
  s.buffer_ = Allocate(length);
  for (size_t i = 0; i < length; ++i) s.buffer_->data[i] = fill;
  return s;
}

String String::EmptyString() { return WithLength(0); }

char16_t* String::MutableData() {
  if (!buffer_) return nullptr;
  // The temporary copies the text while the old buffer is still referenced; the move assignment
  // then drops that reference. The acquire load pairs with the decrement in Unref, so another
  // handle's reads are finished before writing starts.
  if (buffer_->refs.load(std::memory_order_acquire) != 1) *this = String(View());
  return buffer_->data;
}

String String::Substr(size_t start, size_t count) const {
  std::u16string_view v = View();
  // u16string_view::substr throws when start lies past the end, so start is clamped; count is
  // clipped by substr itself.
  if (start > v.size()) start = v.size();
  return String(v.substr(start, count));
}

String String::operator+(const String& other) const {
  String s = WithLength(Length() + other.Length());
  // The new buffer has a single reference, so this does not copy. Null operands work too, since
  // Data() is never null and zero units are copied.
  char16_t* out = s.MutableData();
  std::memcpy(out, Data(), Length() * sizeof(char16_t));
  std::memcpy(out + Length(), other.Data(), other.Length() * sizeof(char16_t));
  return s;
}

String String::FromUtf8(std::string_view utf8) {
  String s;
  if (IsAscii(utf8)) {
    s.buffer_ = Allocate(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) s.buffer_->data[i] = static_cast<char16_t>(utf8[i]);
    return s;
  }
  // Two passes over the same input emit the same units, so the first fixes the exact size that the
  // second fills. "Köln" is 5 bytes but 4 units.
  size_t units = 0;
  DecodeUtf8(utf8, [&](char16_t) { ++units; });
  s.buffer_ = Allocate(units);
  char16_t* out = s.buffer_->data;
  DecodeUtf8(utf8, [&](char16_t unit) { *out++ = unit; });
  return s;
}

std::string String::ToUtf8() const { return Utf16ToUtf8(View()); }

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 has bytes (four bytes become two units), so this
  // reservation is enough.
  out.reserve(in.size());
  DecodeUtf8(in, [&](char16_t unit) { out.push_back(unit); });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // The i + 1 test keeps a high surrogate at the very end from reading beyond the view; it falls
    // through to the replacement below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace automation
