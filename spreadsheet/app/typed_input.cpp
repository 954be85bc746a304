// Typed input (see typed_input.h). Numbers are read without ICU: the texts are short and a
// block of a million cells passes through here, so each is scanned once and converted with
// std::from_chars.
#include "spreadsheet/app/typed_input.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "spreadsheet/calc/dates.h"

namespace spreadsheet::app {

namespace {

// Turns a text as a user types it into a number, date, boolean, error, formula or plain text, and
// turns stored values back into such a text. Read decides by the first character, then tries
// ReadNumber and after it ReadDateTime, and falls back to plain text when neither accepts the
// whole input. Both fill the result only once everything has been checked, so a failed attempt
// leaves nothing behind. NumberText and TextForText go the other way, with the same separators and
// date order, which the constructor takes from the locale. The remaining functions compute date
// serials and tell whether a number format shows dates.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The no-break space (0xA0) counts as a blank, so it is trimmed at the ends and may stand between
// a date and a time.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }

// Returns a view into the caller's characters, not a copy; a text of blanks only becomes empty,
// which Read has to check before it looks at t[0].
std::u16string_view Trim(std::u16string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

// Folds only a to z, whatever the locale; other characters must match exactly.
bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
    if (x != char16_t(y)) return false;
  }
  return true;
}

// Reads a run of digits as an integer (at most 9 digits); the count of digits read.
size_t ReadInt(std::u16string_view t, size_t pos, int* value) {
  // Nine digits keep the value at 999999999 or less, within an int. In a longer run the tenth
  // digit stays unread, and the callers refuse the text because no separator follows.
  size_t n = 0;
  int v = 0;
  while (pos + n < t.size() && IsDigit(t[pos + n]) && n < 9) v = v * 10 + (t[pos + n++] - u'0');
  *value = v;
  return n;
}

// DateSerial subtracts this offset and NumberText adds it back, so the two must use the same one.
constexpr int64_t kSerialEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01

// Asks the clock at each call, in local time: a date typed without a year gets another serial once
// the year changes.
int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Expects 0 to 99: 7 gives "07", while 100 would give a character that is no digit.
void AppendTwoDigits(std::u16string& out, int v) {
  out += char16_t(u'0' + v / 10);
  out += char16_t(u'0' + v % 10);
}

}  // namespace

// The month is checked before DaysInMonth is called with it, and `serial` is left untouched on
// failure. 2000-01-01 is 10957 days after 1970-01-01 and gives 10957 + 25569 = 36526.
bool DateSerial(int year, int month, int day, double* serial) {
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > calc::DaysInMonth(year, month))
    return false;
  *serial = double(calc::DaysFromCivil(year, month, day) - kSerialEpochDays);
  return true;
}

TypedInputReader::TypedInputReader(const automation::Locale& locale)
    : decimal_(locale.DecimalSeparator()),
      thousands_(locale.ThousandsSeparator()),
      dateSeparator_(locale.DateSeparator()),
      timeSeparator_(locale.TimeSeparator()),
      order_(locale.Order()) {}

TypedInput TypedInputReader::Read(std::u16string_view text) const {
  TypedInput in;
  if (text.empty()) return in;
  // The apostrophe forces text and is dropped: "'12" gives the text "12". This test and the next
  // look at the untrimmed input, so " =A1" with a leading blank is text, not a formula.
  if (text[0] == u'\'') {
    in.kind = TypedInput::Kind::Text;
    in.text = text.substr(1);
    return in;
  }
  if (text[0] == u'=') {
    in.kind = TypedInput::Kind::Formula;
    in.text = text;
    return in;
  }
  std::u16string_view t = Trim(text);
  // Numbers go first because a separator can serve both forms. With "." for thousands, "1.234" is
  // the number 1234, while "1.3" fails as a number for its short last group and is then tried as a
  // date.
  if (!t.empty() && (IsDigit(t[0]) || t[0] == u'-' || t[0] == u'+' || t[0] == decimal_)) {
    if (ReadNumber(t, in) || ReadDateTime(t, in)) return in;
  } else if (EqualsAsciiNoCase(t, "TRUE") || EqualsAsciiNoCase(t, "FALSE")) {
    in.kind = TypedInput::Kind::Boolean;
    // Only the two words get here, so the length tells them apart: "TRUE" has four letters.
    in.boolean = t.size() == 4;
    return in;
  } else if (!t.empty() && t[0] == u'#' && t.size() < 16) {
    // A text that starts with "#" but is no known error falls through and stays text.
    std::string ascii(t.begin(), t.end());
    if (auto e = parseErrorText(ascii)) {
      in.kind = TypedInput::Kind::Error;
      in.error = *e;
      return in;
    }
  }
  // Plain text keeps the blanks at its ends; trimming serves only the recognition of the other
  // kinds.
  in.kind = TypedInput::Kind::Text;
  in.text = text;
  return in;
}

// Expects a text that is not empty. Collects the digits twice in one pass: as an integer for the
// quick exact conversion and in `buffer`, with "." as the decimal point, for std::from_chars.
bool TypedInputReader::ReadNumber(std::u16string_view t, TypedInput& out) const {
  char buffer[64];
  size_t n = 0;
  size_t i = 0;
  // A plus sign is skipped and not copied, since std::from_chars does not accept one in front of a
  // number.
  if (t[i] == u'-' || t[i] == u'+') {
    if (t[i] == u'-') buffer[n++] = '-';
    ++i;
  }
  size_t digits = 0, group = 0, fraction = 0;
  uint64_t mantissa = 0;  // exact while digits <= 15
  bool grouped = false, decimals = false, exponent = false, percent = false;
  for (; i < t.size() && n < 40; ++i) {
    char16_t c = t[i];
    if (IsDigit(c)) {
      buffer[n++] = char(c);
      mantissa = mantissa * 10 + uint64_t(c - u'0');
      ++digits;
      ++group;
    } else if (c == thousands_ && digits > 0 && (grouped ? group == 3 : group <= 3)) {
      // The first group has one to three digits, later ones exactly three: "1,234,567" passes, but
      // "1234,567" stops at the comma.
      grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  // The loop checks a group only when the next separator arrives, so the last one is checked here:
  // "1,23" and "1,2345" are refused.
  if (grouped && group != 3) return false;
  if (i < t.size() && t[i] == decimal_) {
    buffer[n++] = '.';
    for (++i; i < t.size() && IsDigit(t[i]) && n < 60; ++i, ++digits, ++fraction) {
      buffer[n++] = char(t[i]);
      mantissa = mantissa * 10 + uint64_t(t[i] - u'0');
    }
    decimals = fraction > 0;
  }
  // Refuses a lone sign or decimal separator; ".5" passes with one digit.
  if (digits == 0) return false;
  if (i + 1 < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    size_t j = i + 1;
    char sign = '+';
    if (t[j] == u'+' || t[j] == u'-') sign = char(t[j++]);
    size_t first = j;
    char exp[8];
    size_t m = 0;
    while (j < t.size() && IsDigit(t[j]) && m < 4) exp[m++] = char(t[j++]);
    if (j == first) return false;
    buffer[n++] = 'e';
    buffer[n++] = sign;
    for (size_t k = 0; k < m; ++k) buffer[n++] = exp[k];
    exponent = true;
    i = j;
  }
  if (i < t.size() && t[i] == u'%') {
    percent = true;
    ++i;
  }
  // Whatever is left over refuses the text: "3/4" stops at the slash and goes on to ReadDateTime.
  if (i != t.size()) return false;
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double value = 0;
  // "12.75" has mantissa 1275 and fraction 2, so it becomes 1275 / 100. `fraction` never exceeds
  // `digits`, which keeps the index within the table.
  if (!exponent && digits <= 15) {
    // Exact: the digits fit in 2^53 and 10^fraction is exact, so one division rounds right.
    value = double(mantissa) / kPow10[fraction];
    if (buffer[0] == '-') value = -value;
  } else {
    auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    // An exponent out of range, as in "1e999", is refused, so the input stays text.
    if (ec != std::errc() || end != buffer + n || !std::isfinite(value)) return false;
  }
  out.kind = TypedInput::Kind::Number;
  // "50%" is stored as 0.5. One format is picked, percent before exponent before grouping; a plain
  // number sets none.
  out.number = percent ? value / 100 : value;
  if (percent)
    out.numberFormat = decimals ? kFormatPercentDecimals : kFormatPercent;
  else if (exponent)
    out.numberFormat = kFormatScientific;
  else if (grouped)
    out.numberFormat = decimals ? kFormatThousandsDecimals : kFormatThousands;
  return true;
}

// Accepts a date, a time, or a date and a time with blanks between them.
bool TypedInputReader::ReadDateTime(std::u16string_view t, TypedInput& out) const {
  // Date part: two or three numbers with one kind of separator.
  int parts[3] = {0, 0, 0};
  // The widths tell "06" from "2006", which the parsed values alone cannot always do.
  size_t widths[3] = {0, 0, 0};
  size_t count = 0, i = 0;
  char16_t separator = 0;
  bool hasDate = false;
  size_t timeStart = 0;
  {
    size_t j = 0;
    int v = 0;
    size_t w = ReadInt(t, j, &v);
    // Looks ahead without moving `i`: in "12:30" the first number is followed by the time
    // separator, so the date part is skipped and the time starts at 0.
    bool looksLikeTime = w > 0 && j + w < t.size() && t[j + w] == timeSeparator_;
    if (!looksLikeTime) {
      while (count < 3) {
        w = ReadInt(t, i, &v);
        if (w == 0) return false;
        parts[count] = v;
        widths[count++] = w;
        i += w;
        if (i == t.size() || IsBlank(t[i])) break;
        char16_t c = t[i];
        bool dateSep = c == dateSeparator_ || c == u'/' || c == u'-';
        // "/" and "-" work in every locale, but the first separator found binds the rest:
        // "1/2-2006" is refused.
        if (!dateSep || (separator && c != separator)) return false;
        separator = c;
        ++i;
        if (count == 2 && (i == t.size() || IsBlank(t[i]))) break;  // "1.3." reads as 1.3.
      }
      if (count < 2) return false;
      hasDate = true;
      while (i < t.size() && IsBlank(t[i])) ++i;
      timeStart = i;
    }
  }
  // Time part.
  double fraction = 0;
  bool hasTime = false, seconds = false;
  if (timeStart < t.size()) {
    size_t j = timeStart;
    int h = 0, m = 0, s = 0;
    size_t w = ReadInt(t, j, &h);
    if (w == 0 || w > 2) return false;
    j += w;
    if (j >= t.size() || t[j] != timeSeparator_) return false;
    w = ReadInt(t, ++j, &m);
    if (w != 2) return false;
    j += w;
    if (j < t.size() && t[j] == timeSeparator_) {
      w = ReadInt(t, ++j, &s);
      if (w != 2) return false;
      j += w;
      seconds = true;
    }
    while (j < t.size() && IsBlank(t[j])) ++j;
    if (j < t.size()) {
      std::u16string_view suffix = t.substr(j);
      bool pm = EqualsAsciiNoCase(suffix, "PM") || EqualsAsciiNoCase(suffix, "P");
      bool am = EqualsAsciiNoCase(suffix, "AM") || EqualsAsciiNoCase(suffix, "A");
      if ((!pm && !am) || h < 1 || h > 12) return false;
      // The remainder sends 12 to 0 first: 12 AM is hour 0, 12 PM is 12 and 3 PM is 15.
      h = h % 12 + (pm ? 12 : 0);
    }
    if (h > 23 || m > 59 || s > 59) return false;
    fraction = (h * 3600 + m * 60 + s) / 86400.0;
    hasTime = true;
  }
  double serial = 0;
  if (hasDate) {
    int year = 0, month = 0, day = 0;
    // Two-digit years split at 30: "29" is 2029 and "30" is 1930. Wider ones are taken as written.
    auto fullYear = [](int y, size_t width) { return width <= 2 ? (y < 30 ? 2000 + y : 1900 + y) : y; };
    if (count == 3) {
      // Four digits in front mean the year comes first in any locale, so "2006-03-01" reads the
      // same everywhere.
      if (widths[0] == 4 || order_ == automation::DateOrder::YearMonthDay) {
        year = fullYear(parts[0], widths[0]), month = parts[1], day = parts[2];
      } else if (order_ == automation::DateOrder::DayMonthYear) {
        day = parts[0], month = parts[1], year = fullYear(parts[2], widths[2]);
      } else {
        month = parts[0], day = parts[1], year = fullYear(parts[2], widths[2]);
      }
      if (widths[0] > 4 || widths[1] > 2 || widths[2] > 4) return false;
    } else {
      if (widths[0] > 2 || widths[1] > 4) return false;
      if (widths[1] == 4) {
        month = parts[0], day = 1, year = parts[1];  // "3/2006": the first of the month
      } else if (order_ == automation::DateOrder::DayMonthYear) {
        day = parts[0], month = parts[1], year = CurrentYear();
      } else {
        month = parts[0], day = parts[1], year = CurrentYear();
      }
    }
    // Catches days the month does not have, such as April 31; the input then stays text.
    if (!DateSerial(year, month, day, &serial)) return false;
  }
  out.kind = TypedInput::Kind::Number;
  // Days are the whole part and time the fraction: noon on 2006-03-01 is 38777 + 0.5.
  out.number = serial + fraction;
  out.numberFormat = hasDate && hasTime ? kFormatDateTime
                     : hasDate          ? kFormatDate
                     : seconds          ? kFormatTimeSeconds
                                        : kFormatTime;
  return true;
}

std::u16string TypedInputReader::NumberText(double value, bool dateFormat) const {
  std::u16string out;
  double whole = std::floor(value);
  double seconds = (value - whole) * 86400;
  // Near serial 40000 a double is exact only to some 3e-7 seconds, hence the tolerance. A real
  // fraction of a second is written as a plain number, as the time text could not hold it.
  bool wholeSeconds = std::fabs(seconds - std::round(seconds)) < 1e-6;
  if (dateFormat && value >= 0 && value < 2958466 && wholeSeconds) {
    int64_t secs = int64_t(std::llround(seconds));
    // Rounding can reach a full day; the carry prevents "24:00:00".
    if (secs == 86400) secs = 0, whole += 1;
    const calc::CivilDate date = calc::CivilFromDays(long(whole) + kSerialEpochDays);
    const int y = date.year, m = date.month, d = date.day;
    bool hasDate = whole >= 1 && y >= 1900;
    if (hasDate) {
      std::u16string year;
      AppendTwoDigits(year, y / 100);
      AppendTwoDigits(year, y % 100);
      auto part = [&](int v) {
        std::u16string s;
        AppendTwoDigits(s, v);
        return s;
      };
      if (order_ == automation::DateOrder::YearMonthDay)
        out = year + dateSeparator_ + part(m) + dateSeparator_ + part(d);
      else if (order_ == automation::DateOrder::DayMonthYear)
        out = part(d) + dateSeparator_ + part(m) + dateSeparator_ + year;
      else
        out = part(m) + dateSeparator_ + part(d) + dateSeparator_ + year;
    }
    // Midnight on a date shows the date alone; without a date the time is written even when it is
    // zero.
    if (secs != 0 || !hasDate) {
      if (!out.empty()) out += u' ';
      AppendTwoDigits(out, int(secs / 3600));
      out += timeSeparator_;
      AppendTwoDigits(out, int(secs / 60 % 60));
      out += timeSeparator_;
      AppendTwoDigits(out, int(secs % 60));
    }
    if (hasDate || whole == 0) return out;
    out.clear();
  }
  char buffer[64];
  // Gives the shortest digits that read back as the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  for (char* p = buffer; p != end; ++p) out += *p == '.' ? decimal_ : char16_t(*p);
  return out;
}

std::u16string TypedInputReader::TextForText(std::u16string_view text) const {
  TypedInput back = Read(text);
  // Comparing sizes is enough, since Read returns a text either whole or without its apostrophe.
  // "12" would come back as a number and gets an apostrophe; "'a" would lose its own and becomes
  // "''a".
  bool same = back.kind == TypedInput::Kind::Text && back.text.size() == text.size();
  std::u16string out;
  if (!same) out += u'\'';
  out.append(text);
  return out;
}

// Looks for a date or time letter outside quotes and escapes: 0 "days" is no date format, although
// the quoted word has a d.
bool IsDateFormatCode(std::string_view code) {
  bool quoted = false, bracket = false, escaped = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (quoted) {
      quoted = c != '"';
      continue;
    }
    if (bracket) {
      if (c == ']')
        bracket = false;
      else if ((c == 'h' || c == 'H' || c == 'm' || c == 'M' || c == 's' || c == 'S') && code[i - 1] == '[')
        return true;  // [h]:mm elapsed time
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case '\\':
        escaped = true;
        break;
      case '[':
        bracket = true;
        break;
      case ';':
        return false;  // only the first section decides
      case 'd':
      case 'D':
      case 'y':
      case 'Y':
      case 'h':
      case 'H':
      case 's':
      case 'S':
        return true;
      case 'm':
      case 'M':
        return true;
      default:
        break;
    }
  }
  return false;
}

bool IsDateFormat(const StyleSheet& styles, uint32_t numFmtId) {
  // These built-in ids of the spreadsheet format are dates and times. Custom formats start at 164,
  // and only their code text is examined.
  if ((numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 45 && numFmtId <= 47)) return true;
  if (numFmtId < 164) return false;
  return IsDateFormatCode(styles.numberFormatCode(numFmtId));
}

}  // namespace spreadsheet::app
