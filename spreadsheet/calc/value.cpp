// Values of the evaluator: conversions between numbers, texts and booleans, and comparison.
#include "spreadsheet/calc/value.h"

#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "spreadsheet/calc/dates.h"

namespace spreadsheet::calc {

// Meaningful only for a Reference. `more` is null for a single area, and the result is a copy the
// caller may change.
std::vector<Area> Value::Areas() const {
  std::vector<Area> all{area};
  if (more) all.insert(all.end(), more->begin(), more->end());
  return all;
}

// `values` must hold rows * cols scalars, row by row; the count is not checked here, and Array::At
// indexes without a check. Copies of the returned value share this one block, which is constant
// once stored.
Value MakeArray(int32_t rows, int32_t cols, std::vector<Value> values) {
  auto a = std::make_shared<Array>();
  a->rows = rows;
  a->cols = cols;
  a->values = std::move(values);
  Value v;
  v.kind = Kind::Array;
  v.array = std::move(a);
  return v;
}

Value TextResult(std::string s) {
  // The byte count is a cheap first test, as a text never has more characters than bytes. Only a
  // longer one is counted by character, skipping the UTF-8 continuation bytes (10xxxxxx), so
  // accented letters do not count twice.
  if (s.size() > kMaxTextLength) {
    size_t chars = 0;
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars > kMaxTextLength) return Value::Error(ErrorValue::Value);
  }
  return Value::Text(std::move(s));
}

std::string NumberToText(double n) {
  // Catches negative zero as well, which would otherwise print with a sign.
  if (n == 0) return "0";
  char buf[40];
  double magnitude = std::fabs(n);
  if (magnitude >= 1e-9 && magnitude < 1e15) {
    // Fixed notation with 15 significant digits, trailing zeros dropped.
    int exponent = int(std::floor(std::log10(magnitude)));
    // Digits before the point plus decimals make 15: 1234.5 has exponent 3 and gets 11 decimals.
    // The lower bound of 0 matters just below 1e15, where the logarithm can round up to 15; printf
    // would take a negative precision as none given and write six decimals.
    int decimals = std::max(0, 14 - exponent);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
    std::string s = buf;
    // Without a point the trailing zeros belong to the number, as in 100000000000000.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    if (s != "0" && s != "-0") return s;
  }
  // One digit before the point and 14 after it again make 15: 1.5e-10 prints as
  // "1.50000000000000E-10" and is shortened to "1.5E-10".
  std::snprintf(buf, sizeof buf, "%.14E", n);
  std::string s = buf;
  size_t e = s.find('E');
  std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  // Exponent as sign and at least two digits: E+15, E-10.
  char sign = exponent[0];
  std::string digits = exponent.substr(1);
  while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
  return mantissa + "E" + sign + digits;
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An empty text is not a number, so a missing part such as the hours of ":30" is refused.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int ToInt(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// "12:30" or "12:30:15" as a fraction of a day.
bool ReadTime(std::string_view s, double& out) {
  size_t c1 = s.find(':');
  if (c1 == std::string_view::npos) return false;
  size_t c2 = s.find(':', c1 + 1);
  std::string_view h = s.substr(0, c1);
  std::string_view m = s.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
  std::string_view sec = c2 == std::string_view::npos ? std::string_view("0") : s.substr(c2 + 1);
  // Minutes need exactly two digits, but hours are not limited to a day: "36:00" reads as 1.5.
  if (!AllDigits(h) || !AllDigits(m) || m.size() != 2) return false;
  double seconds = 0;
  auto r = std::from_chars(sec.data(), sec.data() + sec.size(), seconds);
  if (r.ec != std::errc() || r.ptr != sec.data() + sec.size() || seconds >= 60) return false;
  int minutes = ToInt(m);
  if (minutes >= 60) return false;
  out = (ToInt(h) * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
  return true;
}

// "2024-01-31", optionally followed by a blank and a time.
bool ReadIsoDate(std::string_view s, double& out) {
  // The date is everything up to the first blank, or the whole text when there is none.
  std::string_view date = s.substr(0, s.find(' '));
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  std::string_view y = date.substr(0, 4), m = date.substr(5, 2), d = date.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
  int month = ToInt(m), day = ToInt(d), year = ToInt(y);
  // The month is checked first, so DaysInMonth is asked only about months 1 to 12.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = DateSerial(year, month, day);
  // `out` already holds the date if the time then fails to read, so callers may use it only after
  // a true result.
  if (date.size() < s.size()) {
    double time = 0;
    if (!ReadTime(TrimBlanks(s.substr(date.size())), time)) return false;
    out += time;
  }
  return true;
}

// Digits with thousands separators in groups of three ("1,234,567.5"): the separators go.
bool DropThousands(std::string_view s, std::string& out) {
  // Commas are checked only before the decimal point or exponent. One further on stays in the text
  // and makes the number parser in TextToNumber stop early, which refuses the text.
  size_t end = s.find_first_of(".eE");
  std::string_view whole = s.substr(0, end);
  if (whole.find(',') == std::string_view::npos) {
    out = s;
    return true;
  }
  size_t first = whole.find(',');
  if (first == 0 || first > 3) return false;
  // Each step covers a comma and its three digits. "1,234,567" is checked at positions 1 and 5;
  // "1,23" fails because the last group is too short.
  for (size_t i = first; i < whole.size(); i += 4)
    if (whole[i] != ',' || i + 4 > whole.size() || !AllDigits(whole.substr(i + 1, 3))) return false;
  out.clear();
  for (char c : whole)
    if (c != ',') out += c;
  if (end != std::string_view::npos) out += s.substr(end);
  return true;
}

}  // namespace

// Dates and times are tried on the unsigned text only, so "-12:30" is no number. Then sign,
// percent and separators are peeled off in that order, leaving plain digits for from_chars.
bool TextToNumber(std::string_view text, double& out) {
  std::string_view s = TrimBlanks(text);
  if (s.empty()) return false;
  if (ReadIsoDate(s, out) || ReadTime(s, out)) return true;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading '+'.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool percent = !s.empty() && s.back() == '%';
  if (percent) s = TrimBlanks(s.substr(0, s.size() - 1));
  std::string plain;
  if (s.empty() || !DropThousands(s, plain)) return false;
  // Refuses a second sign as in "--5", and words like "inf" and "nan", which from_chars would
  // read.
  if (plain[0] != '.' && (plain[0] < '0' || plain[0] > '9')) return false;
  double v = 0;
  auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // The whole text must be used up, and a number too large for a double, such as "1e999", is
  // refused.
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v)) return false;
  if (percent) v /= 100;
  out = negative ? -v : v;
  return true;
}

// References and arrays end in the default branch as #VALUE!, so they have to be reduced to a
// scalar beforehand.
bool ToNumber(const Value& v, double& out, ErrorValue& error) {
  switch (v.kind) {
    case Kind::Empty:
    case Kind::Missing:
      out = 0;
      return true;
    case Kind::Number:
      out = v.number;
      return true;
    case Kind::Boolean:
      out = v.boolean ? 1 : 0;
      return true;
    case Kind::Text:
      if (TextToNumber(v.text, out)) return true;
      error = ErrorValue::Value;
      return false;
    case Kind::Error:
      error = v.error;
      return false;
    default:
      error = ErrorValue::Value;
      return false;
  }
}

bool ToBoolean(const Value& v, bool& out, ErrorValue& error) {
  switch (v.kind) {
    // Only the words true and false convert, in any case. The text "1" gives #VALUE! here,
    // although ToNumber would read it.
    case Kind::Text: {
      std::string folded = FoldCase(v.text);
      if (folded == "true" || folded == "false") {
        out = folded == "true";
        return true;
      }
      error = ErrorValue::Value;
      return false;
    }
    case Kind::Error:
      error = v.error;
      return false;
    default: {
      double n = 0;
      if (!ToNumber(v, n, error)) return false;
      out = n != 0;
      return true;
    }
  }
}

bool ToText(const Value& v, std::string& out, ErrorValue& error) {
  switch (v.kind) {
    case Kind::Empty:
    case Kind::Missing:
      out.clear();
      return true;
    case Kind::Number:
      out = NumberToText(v.number);
      return true;
    case Kind::Boolean:
      out = v.boolean ? "TRUE" : "FALSE";
      return true;
    case Kind::Text:
      out = v.text;
      return true;
    case Kind::Error:
      error = v.error;
      return false;
    default:
      error = ErrorValue::Value;
      return false;
  }
}

namespace {

// Ordering rank of a scalar kind: numbers, then texts, then booleans.
int Rank(Kind k) { return k == Kind::Number ? 0 : k == Kind::Text ? 1 : 2; }

}  // namespace

int CompareScalars(const Value& a, const Value& b) {
  bool aEmpty = a.kind == Kind::Empty || a.kind == Kind::Missing;
  bool bEmpty = b.kind == Kind::Empty || b.kind == Kind::Missing;
  if (aEmpty && bEmpty) return 0;
  // The blank takes the kind of the other side, so the recursion goes one level deep: an empty
  // cell equals 0, "" and FALSE alike.
  if (aEmpty || bEmpty) {
    const Value& other = aEmpty ? b : a;
    Value blank = other.kind == Kind::Text      ? Value::Text("")
                  : other.kind == Kind::Boolean ? Value::Boolean(false)
                                                : Value::Number(0);
    return aEmpty ? CompareScalars(blank, b) : CompareScalars(a, blank);
  }
  // Different kinds are ordered by rank without conversion, so the text "5" is greater than the
  // number 100.
  if (a.kind != b.kind) return Rank(a.kind) - Rank(b.kind);
  switch (a.kind) {
    case Kind::Number:
      return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case Kind::Boolean:
      return int(a.boolean) - int(b.boolean);
    case Kind::Text: {
      // Folded texts compare byte by byte, which is code point order and not the alphabetical
      // order of a language.
      std::string x = FoldCase(a.text), y = FoldCase(b.text);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Plain ASCII is folded directly; a text with any other character goes through ICU's full case
// folding. That can change the length: "ß" becomes "ss", so "Straße" equals "STRASSE".
std::string FoldCase(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.reserve(s.size());
    for (char c : s) out += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  u.foldCase();
  u.toUTF8String(out);
  return out;
}

}  // namespace spreadsheet::calc
