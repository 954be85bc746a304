// Date serials to and from text in a locale's short date and time forms, written and read from
// the locale's ICU patterns (see locale_impl.h) on the proleptic Gregorian calendar.
//
// Invariants:
//  - A serial counts days from 1899-12-30; its fraction is the time of day, counted forward from
//    the day also for negative serials (-1.25 is 1899-12-29 06:00). Valid days run from
//    100-01-01 (-657434) to 9999-12-31 (2958465); times are rounded to the second.
//  - Reading is strict: one parse form must match the whole text (less surrounding blanks);
//    day, month and hour take one or two digits, minutes and seconds two, the year two (read as
//    1930 to 2029) or four; the date must exist.
#include <unicode/ustring.h>

#include <cmath>

#include "automation/conversion.h"
#include "automation/locale_impl.h"

namespace automation {
namespace {

constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958465.0;
constexpr int64_t kEpochDay = 25569;  // 1970-01-01, where the civil-day arithmetic counts from
constexpr size_t kLongestDateText = 64;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x202F; }

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

struct Moment {
  int year = -1, month = -1, day = -1;
  int hour = 0, minute = 0, second = 0;
};

// ---- Writing --------------------------------------------------------------------------------

void AppendNumber(std::u16string& out, int value, int width) {
  char16_t digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width; ++i) out += u'0';
  while (n) out += digits[--n];
}

void Write(std::u16string& out, const std::vector<DatePatternToken>& tokens, const Moment& m,
           const std::u16string (&amPm)[2]) {
  for (const DatePatternToken& t : tokens) {
    if (!t.field) {
      out += t.text;
      continue;
    }
    int width = t.count >= 2 ? 2 : 1;
    switch (t.letter) {
      case u'y':
        AppendNumber(out, t.count == 2 ? m.year % 100 : m.year, t.count == 2 ? 2 : 4);
        break;
      case u'M':
      case u'L':
        AppendNumber(out, m.month, width);
        break;
      case u'd':
        AppendNumber(out, m.day, width);
        break;
      case u'H':
        AppendNumber(out, m.hour, width);
        break;
      case u'k':
        AppendNumber(out, m.hour == 0 ? 24 : m.hour, width);
        break;
      case u'h':
        AppendNumber(out, m.hour % 12 == 0 ? 12 : m.hour % 12, width);
        break;
      case u'K':
        AppendNumber(out, m.hour % 12, width);
        break;
      case u'm':
        AppendNumber(out, m.minute, width);
        break;
      case u's':
        AppendNumber(out, m.second, width);
        break;
      case u'a':
        out += amPm[m.hour >= 12 ? 1 : 0];
        break;
      default:
        break;  // no other field is in the locales' numeric patterns
    }
  }
}

// ---- Reading --------------------------------------------------------------------------------

bool MatchMarker(std::u16string_view text, size_t& pos, const std::u16string (&amPm)[2], bool* pm) {
  // The longer marker first, so that one that begins the other cannot take its place.
  int first = amPm[0].size() >= amPm[1].size() ? 0 : 1;
  for (int i : {first, 1 - first}) {
    const std::u16string& marker = amPm[i];
    if (marker.empty() || text.size() - pos < marker.size()) continue;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = static_cast<int32_t>(marker.size());
    if (u_strCaseCompare(text.data() + pos, length, marker.data(), length, U_FOLD_CASE_DEFAULT, &status) ==
            0 &&
        U_SUCCESS(status)) {
      pos += marker.size();
      *pm = i == 1;
      return true;
    }
  }
  return false;
}

// Reads the fields of one form; the values are checked by Validate.
bool Read(std::u16string_view text, const DateParseForm& form, const std::u16string (&amPm)[2], Moment* m,
          int* yearDigits, char16_t* hourLetter, bool* pm) {
  size_t pos = 0;
  const std::vector<DatePatternToken>& tokens = form.tokens;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const DatePatternToken& t = tokens[k];
    if (!t.field) {
      if (text.substr(pos, t.text.size()) != t.text) return false;
      pos += t.text.size();
      continue;
    }
    if (t.letter == u'a') {
      if (!MatchMarker(text, pos, amPm, pm)) return false;
      continue;
    }
    // Digits of fields that follow each other without a separator are counted by the pattern.
    bool packed = k + 1 < tokens.size() && tokens[k + 1].field && tokens[k + 1].letter != u'a';
    bool twoDigits = t.letter == u'm' || t.letter == u's';
    int most = packed ? t.count : t.letter == u'y' ? 4 : 2;
    int value = 0, digits = 0;
    for (; pos < text.size() && digits < most && IsDigit(text[pos]); ++pos, ++digits)
      value = value * 10 + (text[pos] - u'0');
    if (digits == 0 || (twoDigits && t.count == 2 && digits != 2)) return false;
    switch (t.letter) {
      case u'y':
        m->year = value;
        *yearDigits = digits;
        break;
      case u'M':
      case u'L':
        if (t.count > 2) return false;  // month names: not in any numeric pattern
        m->month = value;
        break;
      case u'd':
        m->day = value;
        break;
      case u'H':
      case u'h':
      case u'k':
      case u'K':
        m->hour = value;
        *hourLetter = t.letter;
        break;
      case u'm':
        m->minute = value;
        break;
      case u's':
        m->second = value;
        break;
      default:
        return false;
    }
  }
  return pos == text.size();
}

bool Validate(const DateParseForm& form, Moment& m, int yearDigits, char16_t hourLetter, bool pm,
              double* serial) {
  switch (hourLetter) {
    case u'H':
      if (m.hour > 23) return false;
      break;
    case u'k':
      if (m.hour < 1 || m.hour > 24) return false;
      m.hour %= 24;
      break;
    case u'K':
      if (m.hour > 11) return false;
      m.hour += pm ? 12 : 0;
      break;
    case u'h':
      if (m.hour < 1 || m.hour > 12) return false;
      m.hour = m.hour % 12 + (pm ? 12 : 0);
      break;
    default:
      break;
  }
  if (m.minute > 59 || m.second > 59) return false;
  double day = 0;
  if (!form.timeOnly) {
    if (yearDigits == 2 && !form.fourDigitYear)
      m.year += m.year < 30 ? 2000 : 1900;
    else if (yearDigits != 4)
      return false;
    if (m.month < 1 || m.month > 12 || m.day < 1 || m.day > DaysInMonth(m.year, m.month)) return false;
    day = static_cast<double>(DaysFromCivil(m.year, m.month, m.day) + kEpochDay);
    if (day < kFirstDay || day > kLastDay) return false;
  }
  double time = (m.hour * 3600 + m.minute * 60 + m.second) / 86400.0;
  *serial = day >= 0 ? day + time : day - time;
  return true;
}

}  // namespace

HRESULT DateToText(double serial, String* out, const Locale& locale) {
  if (!std::isfinite(serial)) return DISP_E_OVERFLOW;
  double day = std::trunc(serial);
  if (day < kFirstDay || day > kLastDay) return DISP_E_OVERFLOW;
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(serial - day) * 86400.0));
  if (seconds >= 86400) {
    if (day == kLastDay) {
      seconds = 86399;
    } else {
      seconds -= 86400;
      day += 1;
    }
  }
  const Locale::Impl& impl = locale.impl();
  Moment m;
  CivilFromDays(static_cast<int64_t>(day) - kEpochDay, &m.year, &m.month, &m.day);
  m.hour = static_cast<int>(seconds / 3600);
  m.minute = static_cast<int>(seconds / 60 % 60);
  m.second = static_cast<int>(seconds % 60);
  std::u16string text;
  if (day != 0) Write(text, impl.shortDateTokens, m, impl.amPm);
  if (seconds != 0 || day == 0) {
    if (day != 0) text += u' ';
    Write(text, impl.timeTokens, m, impl.amPm);
  }
  *out = String(text);
  return S_OK;
}

HRESULT TextToDate(std::u16string_view text, double* out, const Locale& locale) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  const Locale::Impl& impl = locale.impl();
  if (text.empty() || text.size() > kLongestDateText) return DISP_E_TYPEMISMATCH;
  if (impl.datesStartWithDigit && !IsDigit(text[0])) return DISP_E_TYPEMISMATCH;

  // Patterns hold plain spaces; so does the text then.
  char16_t buffer[kLongestDateText];
  for (size_t i = 0; i < text.size(); ++i)
    buffer[i] = text[i] == 0x00A0 || text[i] == 0x202F ? u' ' : text[i];
  std::u16string_view input(buffer, text.size());

  for (const DateParseForm& form : impl.parseForms) {
    Moment m;
    int yearDigits = 0;
    char16_t hourLetter = 0;
    bool pm = false;
    double serial = 0;
    if (Read(input, form, impl.amPm, &m, &yearDigits, &hourLetter, &pm) &&
        Validate(form, m, yearDigits, hourLetter, pm, &serial)) {
      *out = serial;
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace automation
