// Number and date texts parsed with std::from_chars and a civil-calendar day count: no locale
// is involved, as the databases write these texts the same in every locale.
#include "cli/sql_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tarpan::cli {

namespace {

using automation::String;
using automation::Variant;

// Up to this magnitude each integer has its own double; past it neighbours merge (2^53 + 1 would
// come back as 2^53), so IntegerValue keeps larger ones as text.
constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, which puts the leap day last; January and February count
  // with the year before. 2024-03-01 gives era 5, yoe 24, doy 0, doe 8766, and so 730485 + 8766 -
  // 719468 = 19783.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to round down; yoe
  // then stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  // The month must be 1 to 12, since it indexes the table unchecked; DateSerialOfText tests it
  // before calling.
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `width` digits at `pos`.
bool Digits(std::string_view s, size_t& pos, size_t width, unsigned& out) {
  // `pos` moves only when all the digits were read; after a failure `out` may hold part of the
  // number.
  if (pos + width > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  pos += width;
  return true;
}

// "HH:MM[:SS[.fff]]" at `pos`: the fraction of the day.
std::optional<double> TimeOfDay(std::string_view s, size_t& pos) {
  unsigned h = 0, m = 0, sec = 0;
  if (!Digits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':' || !Digits(s, pos, 2, m))
    return std::nullopt;
  double fraction = 0;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!Digits(s, pos, 2, sec)) return std::nullopt;
    if (pos < s.size() && s[pos] == '.') {
      // The point is kept in the range, so from_chars reads ".25" as 0.25.
      size_t start = pos;
      ++pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
      std::from_chars(s.data() + start, s.data() + pos, fraction);
    }
  }
  // 24:00 and second 60 are accepted, and both 24:00:00 and 23:59:60 give 1.0, the next midnight.
  // 12:00 gives 0.5.
  if (h > 24 || m > 59 || sec > 60 || (h == 24 && (m || sec || fraction > 0))) return std::nullopt;
  return (h * 3600.0 + m * 60.0 + sec + fraction) / 86400.0;
}

// A zone suffix: "Z", "+HH", "+HH:MM", "-HHMM" (ignored), possibly after a blank.
bool ZoneSuffix(std::string_view s, size_t pos) {
  if (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos == s.size()) return true;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  ++pos;
  unsigned part = 0;
  if (!Digits(s, pos, 2, part)) return false;
  if (pos < s.size() && s[pos] == ':') ++pos;
  if (pos < s.size() && !Digits(s, pos, 2, part)) return false;
  if (pos < s.size() && s[pos] == ':' && (++pos, !Digits(s, pos, 2, part))) return false;
  return pos == s.size();
}

}  // namespace

Variant IntegerValue(int64_t value) {
  // 2147483647 stays an Integer, 2147483648 becomes a Double, and 9007199254740993 (2^53 + 1)
  // becomes text.
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(value));
  if (value >= -kExactDoubleLimit && value <= kExactDoubleLimit) return Variant(static_cast<double>(value));
  return TextValue(std::to_string(value));
}

Variant IntegerValueOfText(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left after the number ("12abc") and a value beyond 64 bits both end here, so the cell
  // keeps its digits as written.
  if (ec != std::errc() || end != text.data() + text.size()) return TextValue(text);
  return IntegerValue(value);
}

Variant DecimalValue(std::string_view text) {
  size_t pos = 0;
  bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  std::string digits;  // the integer digits, then the fraction's
  size_t fractionDigits = 0;
  bool point = false, exponent = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      digits += c;
      // Adds 1 only once the point has been seen, so "12.50" gives the digits "1250" with 2 of
      // them fractional.
      fractionDigits += point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      exponent = c == 'e' || c == 'E';
      break;
    }
  }
  double nearest = 0;
  // from_chars takes no leading plus, so it is skipped. This parse judges the syntax of the whole
  // text; the loop above merely collects digits and may stop early, as at the second point of
  // "1.2.3".
  auto [end, ec] =
      std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), text.data() + text.size(), nearest);
  // The test for empty digits also turns away "nan" and "inf", which from_chars accepts as
  // numbers.
  if (digits.empty() || ec != std::errc() || end != text.data() + text.size()) return TextValue(text);
  if (!exponent) {
    // Zeros past the fourth decimal carry no value: "1.230000" shrinks to "1.2300" and can still
    // be an exact Currency.
    while (fractionDigits > 4 && digits.back() == '0') {
      digits.pop_back();
      --fractionDigits;
    }
    size_t start = digits.find_first_not_of('0');
    std::string significant = start == std::string::npos ? "" : digits.substr(start);
    // Padding to four decimals makes the digits a count of ten-thousandths: "12.50" becomes
    // "125000". A fifth significant decimal or an overflow of 64 bits falls through to the nearest
    // Double.
    significant.append(4 - std::min<size_t>(fractionDigits, 4), '0');
    int64_t scaled = 0;
    auto parsed = std::from_chars(significant.data(), significant.data() + significant.size(), scaled);
    if (fractionDigits <= 4 && parsed.ec == std::errc())
      return Variant::Currency(negative ? -scaled : scaled);
  }
  if (!std::isfinite(nearest)) return TextValue(text);
  return Variant(nearest);
}

Variant DoubleValueOfText(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return TextValue(text);
  return Variant(value);
}

std::optional<double> DateSerialOfText(std::string_view s) {
  size_t pos = 0;
  // A colon in third place tells a time of day from a date, whose third character is a digit of
  // the year.
  if (s.size() >= 5 && s[2] == ':') {
    auto time = TimeOfDay(s, pos);
    return time && ZoneSuffix(s, pos) ? time : std::nullopt;
  }
  unsigned y = 0, m = 0, d = 0;
  if (!Digits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' || !Digits(s, pos, 2, m) ||
      pos >= s.size() || s[pos++] != '-' || !Digits(s, pos, 2, d))
    return std::nullopt;
  // The order matters: the month is known to be 1 to 12 before DaysInMonth uses it as an index.
  if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
  double serial = static_cast<double>(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30));
  if (pos == s.size()) return serial;
  if (s[pos] != ' ' && s[pos] != 'T' && s[pos] != 't') return std::nullopt;
  ++pos;
  auto time = TimeOfDay(s, pos);
  if (!time || !ZoneSuffix(s, pos)) return std::nullopt;
  // Before 1899-12-30 a serial counts whole days back and the time forward (-1.25 is
  // 1899-12-29 06:00), as spreadsheet dates do.
  return serial < 0 ? serial - *time : serial + *time;
}

Variant DateValueOfText(std::string_view text) {
  // The test is for presence, not value, so serial 0 (midnight, or 1899-12-30) still becomes a
  // Date.
  if (auto serial = DateSerialOfText(text)) return Variant::Date(*serial);
  return TextValue(text);
}

Variant TextValue(std::string_view text) { return Variant(String::FromUtf8(text)); }

}  // namespace tarpan::cli
