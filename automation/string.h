// String: the automation string, a length-counted UTF-16 text.
//
// Invariants:
//  - A String is a handle to an immutable, reference-counted buffer; copies share it, and
//    MutableData() copies first when the buffer is shared (copy on write).
//  - The null string (no buffer) is distinct in storage (IsNull()) but equal to "" everywhere
//    else: comparison, length, Data() (which is never nullptr and always 0-terminated).
//  - Length counts UTF-16 code units; units of value 0 inside the text are ordinary units.
//
// Example:
//   String s = String::FromUtf8("Köln");
//   assert(s.Length() == 4 && s.ToUtf8() == "Köln");
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "automation/export.h"

namespace automation {

class AUTOMATION_API String {
 public:
  String() noexcept = default;  // the null string
  String(std::u16string_view text);
  String(const char16_t* text) : String(std::u16string_view(text)) {}
  String(const std::u16string& text) : String(std::u16string_view(text)) {}
  String(const String& other) noexcept : buffer_(other.buffer_) {
    if (buffer_) buffer_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  String(String&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): the new reference comes before the old goes
  String& operator=(const String& other) noexcept {
    if (other.buffer_) other.buffer_->refs.fetch_add(1, std::memory_order_relaxed);
    Unref();
    buffer_ = other.buffer_;
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      Unref();
      buffer_ = other.buffer_;
      other.buffer_ = nullptr;
    }
    return *this;
  }
  ~String() { Unref(); }

  /// A non-null string of `length` units, each `fill`: one allocation, for building in place
  /// through MutableData().
  static String WithLength(size_t length, char16_t fill = u'\0');
  /// A non-null empty string.
  static String EmptyString();
  /// Converts UTF-8 (invalid sequences become U+FFFD).
  static String FromUtf8(std::string_view utf8);
  /// Converts to UTF-8 (unpaired surrogates become U+FFFD).
  std::string ToUtf8() const;

  bool IsNull() const noexcept { return buffer_ == nullptr; }
  bool IsEmpty() const noexcept { return Length() == 0; }
  size_t Length() const noexcept { return buffer_ ? buffer_->length : 0; }
  const char16_t* Data() const noexcept { return buffer_ ? buffer_->data : u""; }
  std::u16string_view View() const noexcept { return {Data(), Length()}; }
  std::u16string ToU16() const { return std::u16string(View()); }
  char16_t operator[](size_t i) const noexcept { return Data()[i]; }
  /// Writable units; makes the buffer unique first. The null string has none (nullptr).
  char16_t* MutableData();

  /// The units [start, start + count) clipped to the text; non-null.
  String Substr(size_t start, size_t count = std::u16string_view::npos) const;
  String operator+(const String& other) const;

  friend bool operator==(const String& a, const String& b) noexcept { return a.View() == b.View(); }
  friend std::strong_ordering operator<=>(const String& a, const String& b) noexcept {
    return a.View() <=> b.View();
  }

 private:
  struct Buffer {
    std::atomic<uint32_t> refs;
    uint32_t length;
    char16_t data[1];
  };
  static Buffer* Allocate(size_t length);
  static void Free(Buffer* buffer) noexcept;
  // Copies, assignments and releases are inline (they run for every value handed on); freeing
  // is not.
  void Unref() noexcept {
    if (buffer_ && buffer_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(buffer_);
    buffer_ = nullptr;
  }
  Buffer* buffer_ = nullptr;
};

/// Converts between UTF-8 and UTF-16 at the edges of the system.
AUTOMATION_API std::u16string Utf8ToUtf16(std::string_view utf8);
AUTOMATION_API std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace automation

template <>
struct std::hash<automation::String> {
  size_t operator()(const automation::String& s) const noexcept {
    return std::hash<std::u16string_view>{}(s.View());
  }
};
