// Key text conversion.
#include "engine/grouping/key_text.h"

#include <cmath>
#include <cstdio>

#include "automation/conversion.h"
#include "automation/error.h"
#include "automation/locale.h"
#include "engine/text.h"

namespace plover {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The parse status is dropped, so callers pass text that already passed IsNumberText, or a
// fraction with "0" put before it.
double ValueOf(const String& text) {
  double v = 0;
  automation::TextToNumber(text.View(), &v);
  return v;
}

String TextOf(double v) { return automation::NumberToText(v); }

// "#0." followed by fifteen zeros, with the locale's separator.
String FixedPoint(double v) {
  // The point that snprintf writes is swapped for the shared separator because NumberKeyText
  // searches the result for that separator to split off the fraction.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15f", v);
  std::u16string out;
  for (const char* p = buf; *p; ++p) {
    if (*p == '.')
      out += Shared().DecimalSeparator.View();
    else
      out += static_cast<char16_t>(*p);
  }
  return String(out);
}

void CivilFromSerial(double serial, int& y, int& m, int& d, int& hh, int& mm, int& ss) {
  double days = std::floor(serial);
  long long seconds = std::llround((serial - days) * 86400.0);
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which must carry
  // into the next date or the hour would read 24.
  if (seconds >= 86400) days += 1, seconds -= 86400;
  // Days since 1970-01-01, then the civil calendar (proleptic Gregorian).
  long long z = static_cast<long long>(days) - 25569 + 719468;
  // Eras are 400-year blocks of 146097 days, with years starting in March so that a leap day falls
  // last. The subtraction makes the division round down for negative day counts. Serial 25569
  // gives z 719468, era 4, yoe 369, doy 306 and mp 10, hence 1970-01-01; January and February add
  // one to the year.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
  hh = static_cast<int>(seconds / 3600);
  mm = static_cast<int>(seconds / 60 % 60);
  ss = static_cast<int>(seconds % 60);
}

String DateKey(double serial) {
  int y, m, d, hh, mm, ss;
  CivilFromSerial(serial, y, m, d, hh, mm, ss);
  const automation::Locale& locale = automation::Locale::User();
  char16_t ds = locale.DateSeparator(), ts = locale.TimeSeparator();
  char buf[48];
  // Bytes 1 and 2 stand in for the separators, which are UTF-16 units that a narrow format cannot
  // carry; the loop below swaps them in.
  std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d%c%02d%c%02d", y, 1, m, 1, d, hh, 2, mm, 2, ss);
  std::u16string out;
  for (const char* p = buf; *p; ++p) out += *p == 1 ? ds : *p == 2 ? ts : static_cast<char16_t>(*p);
  return String(out);
}

bool ContainsDigit(std::u16string_view v) {
  for (char16_t c : v)
    if (IsDigit(c)) return true;
  return false;
}

// The date serial of a date value or of a text the locale reads as a date.
bool AsDate(const Variant& value, double* serial) {
  // A text without a digit is never offered to the date parser, so it stays plain text whatever
  // the locale makes of it.
  const Variant& v = value.Resolved();
  if (v.Type() == automation::VarType::Date) return *serial = v.DateValue(), true;
  if (v.Type() != automation::VarType::String || !ContainsDigit(v.Str().View())) return false;
  return automation::Succeeded(automation::TextToDate(v.Str().View(), serial));
}

}  // namespace

// Only ever sets hasExponent to true, even on some texts it then rejects, so callers must
// initialise it to false.
bool IsNumberText(const String& text, bool& hasExponent) {
  std::u16string_view t = text.View();
  const std::u16string_view sep = Shared().DecimalSeparator.View();
  size_t start = !t.empty() && t[0] == u'-' ? 1 : 0;
  size_t last = t.size();  // one past the last mantissa unit
  if (last <= start) return false;
  // Just a signed two-digit exponent is recognised; "1E5" fails in the loop below, at the "E".
  if (last >= 4 && (t[last - 4] == u'E' || t[last - 4] == u'e') &&
      (t[last - 3] == u'+' || t[last - 3] == u'-') && IsDigit(t[last - 2]) && IsDigit(t[last - 1])) {
    last -= 4;
    hasExponent = true;
    if (last <= start) return false;  // a sign and an exponent alone
  }
  // Kept 1-based so that 0 can mean "none seen": ".5" gives 1, and a limit of 16 allows 15 integer
  // digits.
  size_t separatorPlace = 0;
  for (size_t i = start; i < last; ++i) {
    if (IsDigit(t[i])) continue;
    if (separatorPlace != 0 || sep.empty() || t.substr(i, sep.size()) != sep) return false;
    separatorPlace = i - start + 1;
    if (i + sep.size() >= last) return false;  // a separator as the mantissa's last unit
    i += sep.size() - 1;
  }
  if (separatorPlace == 0) return last - start <= 15;
  return separatorPlace <= 16;
}

void NumberKeyText(String& text) {
  bool hasExponent = false;
  if (!IsNumberText(text, hasExponent)) return;
  // Expanding first gives the split below real digits: "1.5E+03" becomes 1500 with fifteen
  // decimals.
  if (hasExponent) text = FixedPoint(ValueOf(text));
  const String& sep = Shared().DecimalSeparator;
  size_t at = text.View().find(sep.View());
  String fraction = at == std::u16string_view::npos ? String() : text.Substr(at);
  double value = ValueOf(text);
  if (fraction.IsEmpty()) {
    text = TextOf(value + KeyNumberOffset);
  } else if (value >= 0) {
    // The fraction is appended as text because a double near 5.5 x 10^12 resolves only about
    // 0.001.
    text = TextOf(std::trunc(value) + KeyNumberOffset) + fraction;
  } else {
    // Below zero a larger fraction must sort lower, so the floor is paired with the complement:
    // -12.75 gives floor -13 and 1 - 0.75, ending in 987.25, below the 987.75 of -12.25.
    String intpart = TextOf(std::floor(value) + KeyNumberOffset);
    double f = ValueOf(String(u"0") + fraction);
    String complement = TextOf(1 - f).Substr(1);
    text = intpart + complement;
  }
}

Result<String> KeyText(const Variant& value) {
  const Variant& v = value.Resolved();
  if (v.IsNull()) return {String::EmptyString(), {}};
  double serial = 0;
  // A text that reads both as a date and as a plain number is keyed as a number. If the conversion
  // fails here, the one below reports it.
  if (AsDate(v, &serial)) {
    String asText;
    bool hasExponent = false;
    if (automation::Succeeded(automation::ToText(v, &asText)) && !IsNumberText(asText, hasExponent))
      return {DateKey(serial), {}};
  }
  String text;
  HRESULT hr = automation::ToText(v, &text);
  if (automation::Failed(hr))
    return {String(), {automation::ErrorNumberOf(hr), automation::DescribeHResult(hr)}};
  NumberKeyText(text);
  return {std::move(text), {}};
}

}  // namespace plover
