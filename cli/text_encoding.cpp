// UTF-8 checking by hand (the common case, one pass, no copy); everything else through ICU's
// converters with the stop callback, so that an invalid byte is reported instead of replaced.
#include "cli/text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/errors.h"

namespace tarpan::cli {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenConverter(const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status) || !converter)
    throw UsageError("--encoding: '" + encoding +
                     "' is not a known encoding (for example UTF-8, UTF-16, windows-1252, latin1)");
  return converter;
}

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

/// The length of the valid UTF-8 sequence at `i`, or 0 (overlong forms, surrogates and code
/// points beyond U+10FFFF are not valid).
size_t SequenceLength(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  size_t left = s.size() - i;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && Continuation(at(i + 1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !Continuation(at(i + 1)) || !Continuation(at(i + 2))) return 0;
    if (c == 0xE0 && at(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && at(i + 1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !Continuation(at(i + 1)) || !Continuation(at(i + 2)) || !Continuation(at(i + 3)))
      return 0;
    if (c == 0xF0 && at(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && at(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

size_t LineAt(std::string_view text, size_t offset) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

/// The offset of the first byte in [from, to) where valid UTF-8 breaks, or npos; a sequence
/// starting before `to` may end after it. Runs of eight ASCII bytes are passed at once.
size_t FirstInvalidUtf8(std::string_view text, size_t from, size_t to) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  for (size_t i = from; i < to;) {
    uint64_t eight = 0;
    if (to - i >= sizeof eight) {
      std::memcpy(&eight, text.data() + i, sizeof eight);
      if ((eight & kHighBits) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = SequenceLength(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

/// FirstInvalidUtf8 of the whole text, in pieces on several threads. A piece starts at a byte
/// that is not a continuation byte: a valid sequence never holds such a byte past its first, so
/// a scan from the text's start reaches every piece start unless it breaks before it, and the
/// first break of the first piece that has one is the first break of the text.
size_t FirstInvalidUtf8(std::string_view text, const WorkSplit& split) {
  const size_t pieces = PieceCount(text.size(), split);
  if (pieces == 1) return FirstInvalidUtf8(text, 0, text.size());
  std::vector<size_t> starts(pieces + 1, 0);
  starts[pieces] = text.size();
  for (size_t k = 1; k < pieces; ++k) {
    size_t at = std::max(starts[k - 1], text.size() * k / pieces);
    while (at < text.size() && Continuation(static_cast<unsigned char>(text[at]))) ++at;
    starts[k] = at;
  }
  std::vector<size_t> breaks(pieces, std::string_view::npos);
  ForEachPiece(pieces, WorkerCount(split.workers),
               [&](size_t k, unsigned) { breaks[k] = FirstInvalidUtf8(text, starts[k], starts[k + 1]); });
  for (size_t at : breaks)
    if (at != std::string_view::npos) return at;
  return std::string_view::npos;
}

void CheckUtf8(std::string_view text, const std::string& name, const WorkSplit& split) {
  size_t i = FirstInvalidUtf8(text, split);
  if (i == std::string_view::npos) return;
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[i]));
  throw InputError(name + ":" + std::to_string(LineAt(text, i)) + ": not valid UTF-8 (byte " + byte +
                   "); name the file's encoding with --encoding, for example --encoding windows-1252");
}

std::string ToUtf8(const std::u16string& text, const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) throw InputError(name + ": the text cannot be converted to UTF-8");
  return out;
}

/// Converts with ICU, stopping at the first byte sequence the encoding does not allow.
std::string Convert(const std::string& bytes, const std::string& encoding, const std::string& name) {
  if (bytes.size() > size_t(INT32_MAX) / 2) throw InputError(name + ": too large to convert");
  Converter converter = OpenConverter(encoding);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string text;
  const char* source = bytes.data();
  const char* end = source + bytes.size();
  char16_t chunk[16384];
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(chunk);
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, target + std::size(chunk), &source, end, nullptr, true, &status);
    text.append(chunk, static_cast<size_t>(reinterpret_cast<char16_t*>(target) - chunk));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
      throw InputError(name + ":" + std::to_string(line) + ": not valid " + encoding + " text");
    }
    break;
  }
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  return ToUtf8(text, name);
}

/// The encoding a byte-order mark names, or nullptr when the bytes open with none of UTF-16/32.
const char* UnicodeByBom(std::string_view b) {
  if (b.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32LE";
  if (b.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32BE";
  if (b.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (b.starts_with("\xFE\xFF")) return "UTF-16BE";
  return nullptr;
}

}  // namespace

std::string DecodeText(std::string bytes, const std::string& encoding, const std::string& name,
                       const WorkSplit& split) {
  if (!encoding.empty()) return Convert(bytes, encoding, name);
  if (const char* unicode = UnicodeByBom(bytes)) return Convert(bytes, unicode, name);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  CheckUtf8(bytes, name, split);
  return bytes;
}

void CheckEncodingName(const std::string& encoding) { OpenConverter(encoding); }

}  // namespace tarpan::cli
