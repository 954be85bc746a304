// Guid: the 128-bit identifier of classes, interfaces and type libraries.
//
// Written and parsed in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case
// hex on output, either case on input). Constexpr parsing lets an interface declare its id
// from the literal:  static constexpr Guid kIID = Guid::Parse("{...}");
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/export.h"

namespace automation {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  /// Parses "{...}" or the same without braces; nullopt when malformed.
  static constexpr std::optional<Guid> TryParse(std::string_view text);
  /// Parses a literal known to be well-formed (a compile-time error otherwise when constexpr).
  static constexpr Guid Parse(std::string_view text) {
    auto g = TryParse(text);
    if (!g) throw "malformed GUID literal";
    return *g;
  }
  /// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  AUTOMATION_API std::string ToString() const;
  /// A new random (version 4) identifier.
  AUTOMATION_API static Guid Generate();

  constexpr bool IsNull() const { return *this == Guid{}; }
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

namespace guid_detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool ReadHex(std::string_view text, size_t pos, size_t digits, uint64_t& out) {
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<uint64_t>(v);
  }
  return true;
}
}  // namespace guid_detail

constexpr std::optional<Guid> Guid::TryParse(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  Guid g;
  uint64_t v = 0;
  if (!guid_detail::ReadHex(text, 0, 8, v)) return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!guid_detail::ReadHex(text, 9, 4, v)) return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!guid_detail::ReadHex(text, 14, 4, v)) return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  constexpr size_t kBytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!guid_detail::ReadHex(text, kBytePositions[i], 2, v)) return std::nullopt;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

}  // namespace automation
