// Writing and reading the joined-array text in one pass each.
#include "utility/array/joined_text.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "utility/array/records.h"

namespace corvid {

using namespace automation;

namespace {

constexpr int kMaxWidth = 8;
constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// The fewest hexadecimal digits that hold `value` (every value fits 8: sizes and lengths are
// 32-bit).
int WidthFor(uint64_t value) {
  int width = 1;
  while (width < kMaxWidth && value >> (4 * width) != 0) ++width;
  return width;
}

char16_t* WriteNumber(char16_t* out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out + width;
}

// The value of an uppercase hexadecimal digit, or -1.
int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads a joined text front to back without copying it.
class TextReader {
 public:
  explicit TextReader(std::u16string_view text) : text_(text) {}

  size_t Left() const { return text_.size() - pos_; }

  // The next `width` digits as a number; false on a character that is not a digit (the
  // caller has checked that `width` characters are left).
  bool Number(int width, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      int d = DigitValue(text_[pos_ + i]);
      if (d < 0) return false;
      v = v << 4 | static_cast<uint64_t>(d);
    }
    pos_ += width;
    *value = v;
    return true;
  }

  std::u16string_view Take(size_t length) {
    std::u16string_view part = text_.substr(pos_, length);
    pos_ += length;
    return part;
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
};

struct Header {
  int width = 0;
  std::vector<ArrayBound> bounds;  // first dimension first
  size_t elements = 0;
};

// The element count of `bounds`, or false when it needs more length digits than `available`
// characters can hold.
bool CountElements(const std::vector<ArrayBound>& bounds, size_t available, int width, size_t* elements) {
  size_t limit = available / static_cast<size_t>(width);
  if (std::any_of(bounds.begin(), bounds.end(), [](const ArrayBound& b) { return b.count == 0; })) {
    *elements = 0;
    return true;
  }
  size_t n = 1;
  for (const ArrayBound& b : bounds) {
    if (n > limit / b.count) return false;
    n *= b.count;
  }
  *elements = n;
  return true;
}

// Width, dimension count and sizes; E_INVALIDARG when malformed or too short.
HRESULT ReadHeader(TextReader& in, Header* header) {
  uint64_t width = 0;
  uint64_t dims = 0;
  if (in.Left() < 2 || !in.Number(1, &width) || width < 1 || width > kMaxWidth) return E_INVALIDARG;
  if (!in.Number(1, &dims) || dims < 1) return E_INVALIDARG;
  header->width = static_cast<int>(width);
  if (in.Left() / width < dims + 1) return E_INVALIDARG;
  header->bounds.assign(dims, ArrayBound{});
  for (size_t d = dims; d-- > 0;) {
    uint64_t size = 0;
    if (!in.Number(header->width, &size)) return E_INVALIDARG;
    header->bounds[d] = ArrayBound{0, static_cast<uint32_t>(size)};
  }
  if (!CountElements(header->bounds, in.Left(), header->width, &header->elements)) return E_INVALIDARG;
  return S_OK;
}

// Fills the elements in storage order; the text must end exactly after the last one.
HRESULT ReadElements(TextReader& in, int width, SafeArray& array) {
  String* elements = array.Data<String>();
  for (size_t i = 0; i < array.ElementCount(); ++i) {
    uint64_t length = 0;
    if (in.Left() < static_cast<size_t>(width)) return E_FAIL;
    if (!in.Number(width, &length)) return E_INVALIDARG;
    if (in.Left() < length) return E_FAIL;
    elements[i] = String(in.Take(static_cast<size_t>(length)));
  }
  return in.Left() == 0 ? S_OK : E_FAIL;
}

}  // namespace

HRESULT JoinArray(SafeArray& array, String* text) {
  if (array.ElementType() != VarType::String || array.Dims() > kMaxJoinedDims) return E_INVALIDARG;
  ArrayDataLock lock(array);
  const size_t n = array.ElementCount();
  if (n == 0) {
    *text = String();
    return S_OK;
  }
  uint32_t largest = 0;
  for (const ArrayBound& b : array.Bounds()) largest = std::max(largest, b.count);
  const String* elements = array.Data<String>();
  size_t longest = 0;
  size_t characters = 0;
  for (size_t i = 0; i < n; ++i) {
    longest = std::max(longest, elements[i].Length());
    characters += elements[i].Length();
  }
  const int width = std::max(WidthFor(largest), WidthFor(longest));
  const uint32_t dims = array.Dims();
  const size_t length = 2 + (dims + n) * static_cast<size_t>(width) + characters;
  try {
    String joined = String::WithLength(length);
    char16_t* out = joined.MutableData();
    out = WriteNumber(out, static_cast<uint64_t>(width), 1);
    out = WriteNumber(out, dims, 1);
    for (uint32_t d = dims; d >= 1; --d) out = WriteNumber(out, array.Count(d), width);
    for (size_t i = 0; i < n; ++i) {
      out = WriteNumber(out, elements[i].Length(), width);
      out = std::copy_n(elements[i].Data(), elements[i].Length(), out);
    }
    *text = std::move(joined);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SplitJoinedText(std::u16string_view text, std::unique_ptr<SafeArray>* array) {
  try {
    if (text.empty()) {
      *array = std::make_unique<SafeArray>(VarType::String, std::initializer_list<ArrayBound>{{0, 0}});
      return S_OK;
    }
    TextReader in(text);
    Header header;
    HRESULT hr = ReadHeader(in, &header);
    if (Failed(hr)) return hr;
    auto result = std::make_unique<SafeArray>(VarType::String, header.bounds);
    hr = ReadElements(in, header.width, *result);
    if (Failed(hr)) return hr;
    *array = std::move(result);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace corvid
