// The number formats of the TEXT function: up to four sections (positive; negative; zero;
// text), digit placeholders 0 # ?, the decimal point, thousands separators, percent,
// scientific notation, quoted and escaped literals, and the date and time codes
// y m d h s AM/PM with English month and day names. Colours and conditions in brackets are
// skipped. Literals between digit placeholders go after the number.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "spreadsheet/calc/dates.h"
#include "spreadsheet/calc/functions.h"

namespace spreadsheet::calc {

namespace {

// Splits the format at each ';' outside quotes. There is at least one entry, and "0;" gives two,
// the second empty. Quotes and backslashes stay in the pieces because the readers of a section
// need them to recognise literals.
std::vector<std::string> Sections(std::string_view format) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '"') quoted = !quoted;
    // The escaped character is copied together with its backslash, so an escaped ';' does not
    // split and an escaped quote does not toggle `quoted`.
    if (c == '\\' && i + 1 < format.size()) {
      out.back() += c;
      out.back() += format[++i];
      continue;
    }
    if (c == ';' && !quoted) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// A section is a date format as soon as one code letter stands outside quotes, escapes and
// brackets: "0.00" is not, nor is 0 "days", whose letters are quoted.
bool IsDateFormat(std::string_view s) {
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\\') {
      ++i;
      continue;
    }
    // Brackets are jumped over whole, otherwise the 'd' of "[Red]0" would turn a number format
    // into a date format.
    if (c == '[') {
      size_t close = s.find(']', i);
      if (close == std::string_view::npos) return false;
      i = close;
      continue;
    }
    char l = Lower(c);
    if (l == 'y' || l == 'd' || l == 'h' || l == 's' || l == 'm') return true;
  }
  return false;
}

std::string Pad(long v, size_t width) {
  std::string s = std::to_string(v);
  while (s.size() < width) s.insert(s.begin(), '0');
  return s;
}

bool FormatDate(double value, std::string_view s, std::string& out) {
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  if (value < 0 || value > 2958466) return false;
  // Rounding to whole seconds comes before the split into day and time, so a carry reaches the
  // day: 1.999999 becomes 172800 seconds, which is day 2 at 00:00:00 and not day 1 at 24:00:00.
  long totalSeconds = std::lround(value * 86400.0);
  long days = totalSeconds / 86400, secondsOfDay = totalSeconds % 86400;
  CivilDate d = SerialToDate(double(days));
  long hour = secondsOfDay / 3600, minute = secondsOfDay / 60 % 60, second = secondsOfDay % 60;
  // Found in a pass of its own because the hour code stands before the AM/PM that changes how it
  // is written.
  bool twelveHour = false;
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (Lower(s[i]) == 'a' && (Lower(s[i + 1]) == 'm' || s[i + 1] == '/')) twelveHour = true;
  bool lastWasHour = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i], l = Lower(c);
    size_t run = 1;
    while (i + run < s.size() && Lower(s[i + run]) == l) ++run;
    if (c == '"') {
      size_t close = s.find('"', i + 1);
      out += s.substr(i + 1, close - i - 1);
      i = close == std::string_view::npos ? s.size() : close + 1;
      continue;
    }
    if (c == '\\' && i + 1 < s.size()) {
      out += s[i + 1];
      i += 2;
      continue;
    }
    if (c == '[') {
      i = s.find(']', i) + 1;
      continue;
    }
    // All five characters are consumed at once; otherwise the 'M' would be read as a month or
    // minute code.
    if (l == 'a' && (s.substr(i, 5) == "AM/PM" || s.substr(i, 5) == "am/pm")) {
      out += hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    // Looks ahead to the next code letter: in "mm:ss" it is 's', so the 'm' run means minutes.
    // Together with `lastWasHour` this tells minutes from months.
    bool minuteNext = false;
    for (size_t k = i + run; k < s.size(); ++k) {
      char n = Lower(s[k]);
      if (n == 's') minuteNext = true;
      if (n == 'd' || n == 'y' || n == 'h' || n == 'm' || n == 's') break;
    }
    switch (l) {
      case 'y':
        out += run <= 2 ? Pad(d.year % 100, 2) : Pad(d.year, 4);
        break;
      case 'd':
        if (run <= 2) {
          out += Pad(d.day, run);
        } else {
          long weekday = (days + 6) % 7;  // serial 1 (1900-01-01) counts as a Sunday in this calendar
          std::string name = kDays[weekday];
          out += run == 3 ? name.substr(0, 3) : name;
        }
        break;
      case 'm':
        // Only runs of one or two letters can be minutes; "mmm" and longer are month names even
        // right after an hour.
        if ((lastWasHour || minuteNext) && run <= 2) {
          out += Pad(minute, run);
        } else if (run <= 2) {
          out += Pad(d.month, run);
        } else {
          std::string name = kMonths[d.month - 1];
          out += run == 3 ? name.substr(0, 3) : run == 4 ? name : name.substr(0, 1);
        }
        break;
      case 'h': {
        // On the twelve-hour clock 0 and 12 are both written 12, and 13 becomes 1.
        long h = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
        out += Pad(h, std::min<size_t>(run, 2));
        break;
      }
      case 's':
        out += Pad(second, std::min<size_t>(run, 2));
        break;
      default:
        out.append(run, c);
    }
    if (l == 'h') lastWasHour = true;
    // Separators leave the flag alone, so the ':' in "hh:mm" does not break the link between hour
    // and minutes. Any other code ends it.
    if (l == 'd' || l == 'y' || l == 's' || l == 'm') lastWasHour = false;
    i += run;
  }
  return true;
}

// What one number section asks for. `decimals` counts the placeholders after the point and
// `decimalZeros` is the position of the last '0' among them: "0.0##" gives 3 and 1, so one to
// three decimals are written.
struct NumberPattern {
  std::string prefix, suffix;
  int integerZeros = 0, decimals = 0, decimalZeros = 0, percents = 0, exponentZeros = 0;
  bool thousands = false, point = false, exponent = false, exponentPlus = false, anyDigit = false;
};

NumberPattern ReadNumberPattern(std::string_view s) {
  NumberPattern p;
  bool afterDigits = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Literals go to the prefix until the first digit placeholder or point, and to the suffix from
    // then on.
    std::string& literal = p.anyDigit ? p.suffix : p.prefix;
    if (c == '"') {
      size_t close = s.find('"', i + 1);
      literal += s.substr(i + 1, close - i - 1);
      i = close == std::string_view::npos ? s.size() : close;
    } else if (c == '\\' && i + 1 < s.size()) {
      literal += s[++i];
    } else if (c == '_' && i + 1 < s.size()) {
      literal += ' ';
      ++i;
    } else if (c == '*' && i + 1 < s.size()) {
      ++i;
    } else if (c == '[') {
      i = s.find(']', i);
      if (i == std::string_view::npos) i = s.size();
    } else if (p.exponent && (c == '0' || c == '#')) {
      ++p.exponentZeros;
    } else if (c == '0' || c == '#' || c == '?') {
      p.anyDigit = afterDigits = true;
      if (p.point) {
        ++p.decimals;
        if (c == '0') p.decimalZeros = p.decimals;
      } else if (c == '0') {
        ++p.integerZeros;
      }
    } else if (c == '.') {
      p.point = true;
      p.anyDigit = true;
    } else if (c == ',' && afterDigits && !p.point) {
      p.thousands = true;
    } else if (c == '%') {
      ++p.percents;
      literal += '%';
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      p.exponent = true;
      p.exponentPlus = s[++i] == '+';
    } else {
      literal += c;
    }
  }
  return p;
}

// Expects bare digits without a sign. A comma goes in wherever the number of digits left is a
// multiple of three: "1234567" gets one with 6 left and one with 3 left, giving "1,234,567".
std::string GroupThousands(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// `value` must not be negative, since its logarithm is taken and the sign is added by
// FormatNumber. 12345 with "0.00E+00" gets exponent 4, is scaled to 1.2345 and comes out as
// "1.23E+04".
void FormatWithPattern(double value, const NumberPattern& p, std::string& out) {
  for (int i = 0; i < p.percents; ++i) value *= 100;
  int exponent = 0;
  // Zero keeps exponent 0, because its logarithm is not finite.
  if (p.exponent && value != 0) {
    int integerDigits = std::max(1, p.integerZeros);
    exponent = int(std::floor(std::log10(value))) - (integerDigits - 1);
    value /= std::pow(10.0, exponent);
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", p.decimals, value);
  std::string text = buf;
  // Rounding can add a digit: 9.996 with two decimals prints as "10.00". The exponent is then
  // raised and the value printed again a tenth as large, as "1.00".
  if (p.exponent && text.find('.') != std::string::npos &&
      std::stod(text) >= std::pow(10.0, std::max(1, p.integerZeros))) {
    ++exponent;
    std::snprintf(buf, sizeof buf, "%.*f", p.decimals, value / 10);
    text = buf;
  }
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Zeros that stand only for '#' or '?' are dropped: 1.5 with "0.0##" prints as "1.500" and is
  // cut to "1.5".
  while (int(fraction.size()) > p.decimalZeros && !fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  // Without a '0' before the point a zero whole part vanishes, so 0.5 with "#.##" gives ".5".
  if (whole == "0" && p.integerZeros == 0) whole.clear();
  while (int(whole.size()) < p.integerZeros) whole.insert(whole.begin(), '0');
  if (p.thousands) whole = GroupThousands(whole);
  out += p.prefix + whole;
  // 5 with "0.##" has no fraction left and loses the point too, while "0." has no decimal
  // placeholders and keeps it.
  if (p.point && (!fraction.empty() || p.decimals == 0)) out += "." + fraction;
  if (p.exponent) {
    out += 'E';
    out += exponent < 0 ? "-" : p.exponentPlus ? "+" : "";
    std::string e = std::to_string(std::abs(exponent));
    while (int(e.size()) < p.exponentZeros) e.insert(e.begin(), '0');
    out += e;
  }
  out += p.suffix;
}

}  // namespace

bool FormatNumber(double value, std::string_view format, std::string& out) {
  out.clear();
  std::vector<std::string> sections = Sections(format);
  size_t pick = 0;
  bool dropSign = false;
  // A negative section brings its own sign, so the minus is dropped: -5 with "0;(0)" gives "(5)".
  // If that section is empty, the first one is used and the minus stays.
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    pick = 1;
    dropSign = true;
  } else if (value == 0 && sections.size() >= 3) {
    pick = 2;
  }
  std::string section = sections[pick];
  std::string lowered;
  for (char c : section) lowered += Lower(c);
  if (lowered == "general" || section.empty()) {
    out = NumberToText(dropSign ? -value : value);
    return true;
  }
  // The signed value is passed on, so a negative number fails in FormatDate whichever section was
  // picked.
  if (IsDateFormat(section)) return FormatDate(value, section, out);
  NumberPattern p = ReadNumberPattern(section);
  // Without a placeholder all literals were collected in the prefix, and the section stands for
  // the number without any sign.
  if (!p.anyDigit) {
    out = p.prefix;
    return true;
  }
  double magnitude = std::fabs(value);
  std::string number;
  FormatWithPattern(magnitude, p, number);
  bool negative = value < 0 && !dropSign;
  if (negative) {
    // No minus sign when the value rounds to zero in this format.
    bool allZero = true;
    for (char c : number) allZero &= !(c >= '1' && c <= '9');
    negative = !allZero;
  }
  // The minus goes before the prefix: -5 with "$0" gives "-$5".
  out = (negative ? "-" : "") + number;
  return true;
}

}  // namespace spreadsheet::calc
