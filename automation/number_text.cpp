// Numbers to and from text with explicit separators (see number_text.h).
//
// Invariants:
//  - Formatting rounds once, to the requested significant digits (std::to_chars is exact), and
//    only then decides between the fixed and the scientific form, as "%G" does.
//  - Parsing checks the shape of the text itself (sign, groups, separator, exponent), then
//    hands a plain ASCII form to std::from_chars; nothing is accepted that is not consumed.
#include "automation/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "automation/locale_impl.h"

namespace automation {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x202F; }
// The blanks that may stand for one another as group separators. Unlike IsBlank it leaves out the
// tab, which is only trimmed at the ends.
bool IsSpaceLike(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F; }

String FromAscii(const char* begin, const char* end, char16_t decimal) {
  String out = String::WithLength(end - begin);
  char16_t* p = out.MutableData();
  for (const char* c = begin; c != end; ++c) *p++ = *c == '.' ? decimal : static_cast<char16_t>(*c);
  return out;
}

}  // namespace

NumberSymbols SymbolsOf(const Locale& locale) {
  const Locale::Impl& impl = locale.impl();
  return {impl.decimal, impl.grouping, impl.groupSize, impl.secondaryGroupSize};
}

// Needs significantDigits from 1 to 24, the room in digits. The value is rounded once into
// scientific form, then its digits are laid out again: 1234.5 at 15 digits gives digits 12345 and
// exponent 3, hence "1234.5".
String FormatDouble(double value, int significantDigits, char16_t decimal) {
  if (std::isnan(value)) return String(u"NaN");
  if (std::isinf(value)) return String(value > 0 ? u"Infinity" : u"-Infinity");
  if (value == 0) return String(u"0");  // -0 too

  char sci[48];
  // The precision counts digits after the point, so it is one less than the significant digits.
  // Rounding may raise the exponent: 9.996 at 3 digits becomes 1.00e+01 and ends as "10".
  auto [end, ec] =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, significantDigits - 1);
  (void)ec;  // 48 characters always suffice
  // sci is [-]d[.ddd]e(+|-)dd
  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = 0;
  // std::from_chars rejects a leading plus but reads a minus, so only the plus is skipped.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;

  char out[64];
  char* o = out;
  if (negative) *o++ = '-';
  // At 15 digits, 1e15 has exponent 15 and prints as "1E+15", while 0.00015 has exponent -4 and
  // stays fixed.
  if (exponent < -4 || exponent >= significantDigits) {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      for (int i = 1; i < count; ++i) *o++ = digits[i];
    }
    *o++ = 'E';
    *o++ = exponent < 0 ? '-' : '+';
    int magnitude = std::abs(exponent);
    if (magnitude < 10) *o++ = '0';
    o = std::to_chars(o, out + sizeof out, magnitude).ptr;
  } else if (exponent < 0) {
    *o++ = '0';
    *o++ = '.';
    // The point is followed by one zero fewer than the exponent's size: for 0.00015, three zeros
    // and then 15.
    for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
    for (int i = 0; i < count; ++i) *o++ = digits[i];
  } else {
    // Trailing zeros were stripped, so they are put back up to the units place: 100 is digit 1
    // with exponent 2.
    for (int i = 0; i <= exponent; ++i) *o++ = i < count ? digits[i] : '0';
    if (count > exponent + 1) {
      *o++ = '.';
      for (int i = exponent + 1; i < count; ++i) *o++ = digits[i];
    }
  }
  return FromAscii(out, o, decimal);
}

String FormatInteger(int64_t value) {
  char out[24];
  char* end = std::to_chars(out, out + sizeof out, value).ptr;
  return FromAscii(out, end, u'.');
}

String FormatCurrency(int64_t scaled, char16_t decimal) {
  bool negative = scaled < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // signed form.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char out[32];
  char* o = out;
  if (negative) *o++ = '-';
  o = std::to_chars(o, out + sizeof out, magnitude / 10000).ptr;
  if (uint64_t fraction = magnitude % 10000) {
    *o++ = '.';
    // Stops once the remainder is zero, which drops trailing zeros: 125000 leaves fraction 5000
    // and gives "12.5", while 10001 gives "1.0001".
    for (uint64_t unit = 1000; fraction; unit /= 10) {
      *o++ = static_cast<char>('0' + fraction / unit);
      fraction %= unit;
    }
  }
  return FromAscii(out, o, decimal);
}

// Writes *out only on success. Empty or blank text has no digits and is a type mismatch.
HRESULT ParseNumber(std::u16string_view text, const NumberSymbols& symbols, double* out) {
  size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;

  // The ASCII form for from_chars: at most the text's length plus an exponent sign.
  char stack[128];
  std::string heap;
  char* buffer = stack;
  // The 16 spare characters cover the 12 offered to std::to_chars for the exponent, since n never
  // exceeds the trimmed text's length.
  if (end - i + 16 > sizeof stack) {
    heap.resize(end - i + 16);
    buffer = heap.data();
  }
  size_t n = 0;

  bool negative = false;
  // A plus is consumed but not copied, because std::from_chars does not accept it.
  if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (negative) buffer[n++] = '-';

  // Integer part, with groups: the first of 1 to secondaryGroupSize digits, then groups of
  // secondaryGroupSize, the last one before the separator of groupSize.
  const bool spaceGrouping = IsSpaceLike(symbols.grouping);
  // When the locale groups with one kind of space, a plain, no-break or narrow no-break space all
  // match. A grouping of 0 matches nothing.
  auto isGroupSeparator = [&](char16_t c) {
    return symbols.grouping && (c == symbols.grouping || (spaceGrouping && IsSpaceLike(c)));
  };
  int64_t integerDigits = 0, significantIntegerDigits = 0, group = 0, groups = 0;
  for (; i < end; ++i) {
    char16_t c = text[i];
    if (IsDigit(c)) {
      buffer[n++] = static_cast<char>(c);
      ++integerDigits;
      // Leading zeros are not counted, so "0012" has two significant digits. The count serves only
      // to tell overflow from underflow below.
      if (significantIntegerDigits || c != u'0') ++significantIntegerDigits;
      ++group;
    } else if (isGroupSeparator(c)) {
      // With sizes 3 and 2, "12,34,567" passes: 12 is a short enough first group, 34 is exactly
      // two digits, and 567 is checked after the loop.
      bool valid = groups == 0 ? group >= 1 && group <= symbols.secondaryGroupSize
                               : group == symbols.secondaryGroupSize;
      if (!valid) return DISP_E_TYPEMISMATCH;
      ++groups;
      group = 0;
    } else {
      break;
    }
  }
  // Rejects "1,5" and "1," where the comma groups. Text without separators may have a digit run of
  // any length.
  if (groups > 0 && group != symbols.groupSize) return DISP_E_TYPEMISMATCH;

  int64_t fractionDigits = 0, leadingFractionZeros = 0;
  bool fractionSignificant = false;
  if (i < end && text[i] == symbols.decimal) {
    buffer[n++] = '.';
    for (++i; i < end && IsDigit(text[i]); ++i) {
      buffer[n++] = static_cast<char>(text[i]);
      ++fractionDigits;
      if (text[i] != u'0') fractionSignificant = true;
      if (!fractionSignificant) ++leadingFractionZeros;
    }
  }
  // Accepts "5." and ".5" but not a lone sign or separator.
  if (integerDigits + fractionDigits == 0) return DISP_E_TYPEMISMATCH;

  int64_t exponent = 0;
  if (i < end && (text[i] == u'E' || text[i] == u'e')) {
    bool exponentNegative = false;
    if (++i < end && (text[i] == u'+' || text[i] == u'-')) exponentNegative = text[i++] == u'-';
    size_t start = i;
    for (; i < end && IsDigit(text[i]); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - u'0'), 1000000);
    // An exponent letter must be followed by at least one digit, so "1E" and "1E+" fail.
    if (i == start) return DISP_E_TYPEMISMATCH;
    if (exponentNegative) exponent = -exponent;
    buffer[n++] = 'e';
    n = std::to_chars(buffer + n, buffer + n + 12, exponent).ptr - buffer;
  }
  if (i != end) return DISP_E_TYPEMISMATCH;

  double value = 0;
  auto result = std::from_chars(buffer, buffer + n, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal magnitude.
    int64_t magnitude = significantIntegerDigits ? significantIntegerDigits : -leadingFractionZeros;
    // "1E400" has magnitude 1 and exponent 400, so it overflows. "0.001E-400" gives -2 and -400,
    // so it becomes zero with the sign kept.
    if (magnitude + exponent > 0) return DISP_E_OVERFLOW;
    value = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || result.ptr != buffer + n) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = value;
  return S_OK;
}

}  // namespace automation
