// Reading numbers from cell text: plain decimals and plain digit strings take short paths of their
// own, which must give the very value from_chars gives (sign of zero included) and leave
// everything else to it.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "spreadsheet/xlsx/text.h"

namespace spreadsheet::xlsx::detail {
namespace {

std::optional<double> FromChars(const std::string& text) {
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return d;
}

void ExpectSameDouble(const std::string& text, std::optional<double> expected) {
  std::optional<double> got = parseDouble(text);
  ASSERT_EQ(got.has_value(), expected.has_value()) << text;
  if (got) {
    EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(*expected)) << text;
  }
}

TEST(ParseDouble, EdgesOfPlainDecimals) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"-0.000", -0.0},
      {"007", 7.0},
      {"1.25", 1.25},
      {"0.1", 0.1},
      {"0.3", 0.3},
      {"-12.5", -12.5},
      {"+3.5", 3.5},
      {" 2.5\t", 2.5},
      {"123456789012345", 123456789012345.0},    // 15 digits: the short path
      {"1234567890123456", 1234567890123456.0},  // 16: from_chars
      {"9007199254740993", 9007199254740992.0},  // beyond 2^53: rounded by from_chars
      {"0.000000000000001", 1e-15},
      {"9.99999999999999", 9.99999999999999},
      {"0.12345678901234567890", 0.12345678901234567890},
      {"1e5", 1e5},
      {"1.", 1.0},  // from_chars takes a bare point
      {".5", 0.5},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"--1", std::nullopt},
      {"+-5", -5.0},
      {"1.2.3", std::nullopt},
      {"12a", std::nullopt},
      {"1e400", std::nullopt},
  };
  for (const Case& c : cases) ExpectSameDouble(c.text, c.expected);
}

// Random decimals of up to 15 digits with the point anywhere: the short path rounds as from_chars.
TEST(ParseDouble, PlainDecimalsRoundAsFromChars) {
  std::mt19937_64 random(20261219);
  for (int i = 0; i < 200000; ++i) {
    int digits = 1 + int(random() % 15);
    std::string text = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += char('0' + random() % 10);
    if (int point = int(random() % uint64_t(digits + 1)); point > 0 && point < digits)
      text.insert(text.size() - size_t(point), ".");
    ExpectSameDouble(text, FromChars(text));
  }
}

TEST(ParseInt, ShortPathAndTheRest) {
  struct Case {
    std::string text;
    std::optional<long long> expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"123456789012345678", 123456789012345678},    // 18 digits: the short path
      {"9223372036854775807", 9223372036854775807},  // 19: from_chars
      {"9223372036854775808", std::nullopt},         // out of range
      {"-5", -5},
      {"+5", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInt(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace spreadsheet::xlsx::detail
