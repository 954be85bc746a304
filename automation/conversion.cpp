// Variant conversions and addition, as automation clients do them (see conversion.h).
//
// Invariants:
//  - Every conversion first reduces its input to a scalar: references followed, an object
//    replaced by its default member's value. Outputs are written only on success.
//  - Numeric conversions go through Number, which keeps integers, doubles and scaled currency
//    apart so that no value passes through a double without need.
//  - Doubles round half to even when they become integers or currency.
#include "automation/conversion.h"

#include <cmath>
#include <limits>

#include "automation/dispatch.h"
#include "automation/number_text.h"

namespace automation {
namespace {

// Converts variants from one type to another and adds them. An input passes through Referenced and
// Scalar, NumberOf turns the scalar into a Number, and IntegerOf, RealOf or CurrencyOf brings that
// to the target. ChangeType chooses the conversion by target type, while Add derives the result
// type from both operand types, after a short path for plain numbers. The helpers share no state,
// but the holder variant a caller passes to Scalar must outlive the pointer it gets back.
constexpr double kFirstDay = -657434.0;  // 100-01-01
constexpr double kLastDay = 2958465.0;   // 9999-12-31
// Currency is an int64 count of ten-thousandths: 1.5 is stored as 15000.
constexpr int64_t kCurrencyScale = 10000;

// `in` with references followed; a typed reference's value is copied into `holder`.
const Variant& Referenced(const Variant& in, Variant& holder) {
  const Variant& r = in.Resolved();
  // Arrays are returned as they are, even behind a reference, which avoids copying their elements.
  if (!r.IsByRef() || r.IsArray()) return r;
  holder = r.CopyResolved();
  return holder;
}

bool IsObject(const Variant& v) { return v.Type() == VarType::Object || v.Type() == VarType::Unknown; }

// The value of an object's default member; a nested object or array is no value.
HRESULT DefaultValue(const Variant& object, Variant* out) {
  ComPtr<IDispatch> dispatch;
  if (object.Type() == VarType::Object)
    dispatch = ComPtr<IDispatch>(object.ObjectValue());
  else if (object.UnknownValue())
    object.UnknownValue()->QueryInterface(IDispatch::kIID, dispatch.PutVoid());
  // Reached for a null object pointer as well as for an object that does not offer IDispatch.
  if (!dispatch) return DISP_E_TYPEMISMATCH;
  Variant result;
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, InvokeKind::PropertyGet, {}, &result);
  // An object without a default member simply has no value, which is a type mismatch to the
  // caller. Errors raised by the member itself are passed on unchanged.
  if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) return DISP_E_TYPEMISMATCH;
  if (Failed(hr)) return hr;
  // The member may answer with a reference, so the value is copied out before `result` goes away.
  // The check below looks one level deep only: a default member that yields another object is
  // refused, not followed.
  Variant value = result.CopyResolved();
  if (IsObject(value) || value.IsArray()) return DISP_E_TYPEMISMATCH;
  *out = std::move(value);
  return S_OK;
}

// `in` as a scalar (see the invariants); the result refers to `in` or to `holder`.
HRESULT Scalar(const Variant& in, Variant& holder, const Variant** out) {
  const Variant& v = Referenced(in, holder);
  if (!IsObject(v)) {
    *out = &v;
    return S_OK;
  }
  // `v` may live in `holder`, when the input was a typed reference to an object. The value is
  // therefore fetched into a separate variant, and `holder` is overwritten only once the object is
  // no longer needed.
  Variant value;
  HRESULT hr = DefaultValue(v, &value);
  if (Failed(hr)) return hr;
  holder = std::move(value);
  *out = &holder;
  return S_OK;
}

// Works from the floor, so negative numbers follow the same rule: 2.5 has floor 2, which is even,
// and stays 2; 3.5 becomes 4; -2.5 has floor -3, which is odd, and becomes -2.
double RoundHalfEven(double x) {
  double floor = std::floor(x);
  double rest = x - floor;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(floor, 2.0) != 0)) floor += 1;
  return floor;
}

// Only the field that belongs to `kind` is meaningful. A default Number is the integer 0, which is
// also what an Empty variant converts to.
struct Number {
  enum Kind { Integer, Real, Scaled } kind = Integer;
  int64_t integer = 0;  // Integer, and Scaled (currency times 10,000)
  double real = 0;
};

HRESULT NumberOf(const Variant& v, const Locale& locale, Number* n) {
  switch (v.Type()) {
    case VarType::Empty:
      *n = {};
      return S_OK;
    case VarType::I1:
      *n = {Number::Integer, v.I1()};
      return S_OK;
    case VarType::UI1:
      *n = {Number::Integer, v.UI1()};
      return S_OK;
    case VarType::I2:
      *n = {Number::Integer, v.I2()};
      return S_OK;
    case VarType::I4:
      *n = {Number::Integer, v.I4()};
      return S_OK;
    // True counts as -1 in arithmetic, so True + True gives -2.
    case VarType::Bool:
      *n = {Number::Integer, v.BoolValue() ? -1 : 0};
      return S_OK;
    case VarType::R4:
      *n = {Number::Real, 0, v.R4()};
      return S_OK;
    case VarType::R8:
      *n = {Number::Real, 0, v.R8()};
      return S_OK;
    case VarType::Date:
      *n = {Number::Real, 0, v.DateValue()};
      return S_OK;
    case VarType::Currency:
      *n = {Number::Scaled, v.CurrencyValue()};
      return S_OK;
    case VarType::String: {
      double d = 0;
      HRESULT hr = TextToNumber(v.Str().View(), &d, locale);
      if (Failed(hr)) return hr;
      *n = {Number::Real, 0, d};
      return S_OK;
    }
    default:
      // Null lands here too: it has no numeric value, and Add deals with it before asking for one.
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT NumberFor(const Variant& in, const Locale& locale, Number* n) {
  // The holder dies on return. That is fine because a Number holds plain values and refers to
  // nothing in the variant.
  Variant holder;
  const Variant* v = nullptr;
  HRESULT hr = Scalar(in, holder, &v);
  return Failed(hr) ? hr : NumberOf(*v, locale, n);
}

HRESULT IntegerOf(const Number& n, int64_t min, int64_t max, int64_t* out) {
  int64_t value = 0;
  switch (n.kind) {
    case Number::Integer:
      value = n.integer;
      break;
    case Number::Real: {
      // The bounds test first keeps NaN and huge values away from the cast.
      if (!(n.real > static_cast<double>(min) - 1.0 && n.real < static_cast<double>(max) + 1.0))
        return DISP_E_OVERFLOW;
      double rounded = RoundHalfEven(n.real);
      if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max)) return DISP_E_OVERFLOW;
      value = static_cast<int64_t>(rounded);
      break;
    }
    case Number::Scaled: {
      // Division truncates toward zero and the remainder takes the sign of the amount, hence the
      // two mirrored tests. 25000 (2.5) gives 2 with rest 5000 and stays 2; -35000 (-3.5) gives -3
      // with rest -5000 and becomes -4.
      value = n.integer / kCurrencyScale;
      int64_t rest = n.integer % kCurrencyScale;
      int64_t half = kCurrencyScale / 2;
      if (rest > half || (rest == half && value % 2 != 0)) ++value;
      if (rest < -half || (rest == -half && value % 2 != 0)) --value;
      break;
    }
  }
  if (value < min || value > max) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

double RealOf(const Number& n) {
  switch (n.kind) {
    case Number::Integer:
      return static_cast<double>(n.integer);
    case Number::Scaled:
      return static_cast<double>(n.integer) / kCurrencyScale;
    default:
      return n.real;
  }
}

HRESULT CurrencyOf(const Number& n, int64_t* out) {
  // The largest whole amount whose scaled form still fits int64: 922337203685477.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kCurrencyScale;
  switch (n.kind) {
    case Number::Integer:
      if (n.integer > kLimit || n.integer < -kLimit) return DISP_E_OVERFLOW;
      *out = n.integer * kCurrencyScale;
      return S_OK;
    case Number::Scaled:
      *out = n.integer;
      return S_OK;
    default: {
      double scaled = n.real * kCurrencyScale;
      // The bounds are 2^63 as a double. Both comparisons are strict and the test is negated, so
      // NaN fails it as well and never reaches the cast.
      if (!(scaled > -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(RoundHalfEven(scaled));
      return S_OK;
    }
  }
}

bool IsValidDate(double serial) {
  if (!std::isfinite(serial)) return false;
  // The fraction is cut toward zero because it is the time of day, also for negative serials.
  // 2958465.75 is thus still the last day, and -657434.75 still the first.
  double day = std::trunc(serial);
  return day >= kFirstDay && day <= kLastDay;
}

// Only `text` is folded, so `word` must be given in lower case.
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? text[i] + 32 : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

HRESULT ToInteger(const Variant& in, int64_t min, int64_t max, int64_t* out, const Locale& locale) {
  Number n;
  HRESULT hr = NumberFor(in, locale, &n);
  return Failed(hr) ? hr : IntegerOf(n, min, max, out);
}

HRESULT ToDate(const Variant& in, double* out, const Locale& locale) {
  Variant holder;
  const Variant* v = nullptr;
  HRESULT hr = Scalar(in, holder, &v);
  if (Failed(hr)) return hr;
  double serial = 0;
  // Text is read as a date by TextToDate; every other type goes through its numeric value, taken
  // as a day serial.
  if (v->Type() == VarType::String) {
    hr = TextToDate(v->Str().View(), &serial, locale);
  } else {
    Number n;
    hr = NumberOf(*v, locale, &n);
    // After a failed NumberOf this converts the default Number, 0, and the check below discards
    // it.
    serial = RealOf(n);
  }
  if (Failed(hr)) return hr;
  if (!IsValidDate(serial)) return DISP_E_OVERFLOW;
  *out = serial;
  return S_OK;
}

HRESULT ToObject(const Variant& v, VarType to, Variant* out) {
  if (!IsObject(v)) return DISP_E_TYPEMISMATCH;
  if (v.Type() == to) {
    *out = v;
    return S_OK;
  }
  // May be null. A null object converts to a null object of the other type, which is why the
  // queries below are skipped for it.
  IUnknown* object = v.Type() == VarType::Object ? v.ObjectValue() : v.UnknownValue();
  if (to == VarType::Object) {
    ComPtr<IDispatch> dispatch;
    if (object && Failed(object->QueryInterface(IDispatch::kIID, dispatch.PutVoid())))
      return DISP_E_TYPEMISMATCH;
    *out = Variant(dispatch.Get());
  } else {
    ComPtr<IUnknown> unknown;
    // Queried even though any interface pointer is already an IUnknown: COM guarantees one
    // identity pointer per object only through QueryInterface.
    if (object && Failed(object->QueryInterface(IUnknown::kIID, unknown.PutVoid())))
      return DISP_E_TYPEMISMATCH;
    *out = Variant::UnknownObject(unknown.Get());
  }
  return S_OK;
}

// Takes the range from T, so the cast cannot lose bits: for int8_t, 127 passes and 128 is
// DISP_E_OVERFLOW.
template <class T>
HRESULT ToIntegerVariant(const Variant& in, const Locale& locale, Variant* out) {
  int64_t value = 0;
  HRESULT hr = ToInteger(in, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &value, locale);
  if (Succeeded(hr)) *out = Variant(static_cast<T>(value));
  return hr;
}

}  // namespace

HRESULT ToInt32(const Variant& in, int32_t* out, const Locale& locale) {
  int64_t value = 0;
  HRESULT hr = ToInteger(in, INT32_MIN, INT32_MAX, &value, locale);
  if (Succeeded(hr)) *out = static_cast<int32_t>(value);
  return hr;
}

HRESULT ToInt16(const Variant& in, int16_t* out, const Locale& locale) {
  int64_t value = 0;
  HRESULT hr = ToInteger(in, INT16_MIN, INT16_MAX, &value, locale);
  if (Succeeded(hr)) *out = static_cast<int16_t>(value);
  return hr;
}

HRESULT ToDouble(const Variant& in, double* out, const Locale& locale) {
  Number n;
  HRESULT hr = NumberFor(in, locale, &n);
  if (Succeeded(hr)) *out = RealOf(n);
  return hr;
}

HRESULT ToBool(const Variant& in, bool* out, const Locale& locale) {
  Variant holder;
  const Variant* v = nullptr;
  HRESULT hr = Scalar(in, holder, &v);
  if (Failed(hr)) return hr;
  // The words are tried first, with blanks around them and in either case. Other text must parse
  // as a number, so "2" is true, "0" is false and "yes" returns the parser's error.
  if (v->Type() == VarType::String) {
    std::u16string_view text = TrimBlanks(v->Str().View());
    if (EqualsIgnoringAsciiCase(text, u"true")) return *out = true, S_OK;
    if (EqualsIgnoringAsciiCase(text, u"false")) return *out = false, S_OK;
  }
  // For currency the scaled integer is tested directly, so even 0.0001, stored as 1, is true.
  Number n;
  hr = NumberOf(*v, locale, &n);
  if (Failed(hr)) return hr;
  *out = n.kind == Number::Real ? n.real != 0 : n.integer != 0;
  return S_OK;
}

HRESULT ToText(const Variant& in, String* out, const Locale& locale) {
  Variant holder;
  const Variant* v = nullptr;
  HRESULT hr = Scalar(in, holder, &v);
  if (Failed(hr)) return hr;
  char16_t decimal = locale.DecimalSeparator();
  switch (v->Type()) {
    case VarType::Empty:
      *out = String::EmptyString();
      return S_OK;
    case VarType::String:
      *out = v->Str();
      return S_OK;
    case VarType::Bool:
      *out = String(v->BoolValue() ? u"True" : u"False");
      return S_OK;
    case VarType::I1:
      *out = FormatInteger(v->I1());
      return S_OK;
    case VarType::UI1:
      *out = FormatInteger(v->UI1());
      return S_OK;
    case VarType::I2:
      *out = FormatInteger(v->I2());
      return S_OK;
    case VarType::I4:
      *out = FormatInteger(v->I4());
      return S_OK;
    case VarType::R4:
      *out = FormatDouble(v->R4(), 7, decimal);
      return S_OK;
    case VarType::R8:
      *out = FormatDouble(v->R8(), 15, decimal);
      return S_OK;
    case VarType::Currency:
      *out = FormatCurrency(v->CurrencyValue(), decimal);
      return S_OK;
    case VarType::Date:
      return DateToText(v->DateValue(), out, locale);
    default:
      // Null and Error have no text form here; only Empty becomes the empty string.
      return DISP_E_TYPEMISMATCH;
  }
}

bool IsNumeric(const Variant& in, const Locale& locale) {
  Variant holder;
  const Variant& v = Referenced(in, holder);
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::I1:
    case VarType::UI1:
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::Date:
    case VarType::Bool:
      return true;
    case VarType::String: {
      double d;
      return Succeeded(TextToNumber(v.Str().View(), &d, locale));
    }
    default:
      return false;
  }
}

String NumberToText(double value, const Locale& locale) {
  return FormatDouble(value, 15, locale.DecimalSeparator());
}

HRESULT TextToNumber(std::u16string_view text, double* out, const Locale& locale) {
  return ParseNumber(text, SymbolsOf(locale), out);
}

// Every case builds `result` first and `out` is assigned last, so a failure leaves `out` untouched
// and it may be the same variant as `in`. A reference is followed once here; the helpers called
// below then see the plain value.
HRESULT ChangeType(const Variant& in, VarType to, Variant* out, const Locale& locale) {
  if (!out) return E_POINTER;
  if (to == VarType::Variant) {
    *out = in.CopyResolved();
    return S_OK;
  }
  Variant holder;
  const Variant& v = Referenced(in, holder);
  Variant result;
  HRESULT hr = S_OK;
  switch (to) {
    case VarType::Empty:
      break;
    case VarType::Null:
      // Null converts only to itself and, in the next case, so does Error. No other value can be
      // turned into either.
      if (!v.IsNull()) return DISP_E_TYPEMISMATCH;
      result = Variant::Null();
      break;
    case VarType::Error:
      if (v.Type() != VarType::Error) return DISP_E_TYPEMISMATCH;
      result = v;
      break;
    case VarType::Object:
    case VarType::Unknown:
      hr = ToObject(v, to, &result);
      break;
    case VarType::String: {
      String text;
      hr = ToText(v, &text, locale);
      result = Variant(std::move(text));
      break;
    }
    case VarType::Bool: {
      bool b = false;
      hr = ToBool(v, &b, locale);
      result = Variant(b);
      break;
    }
    case VarType::I1:
      hr = ToIntegerVariant<int8_t>(v, locale, &result);
      break;
    case VarType::UI1:
      // True is 255 as a byte (its 16-bit pattern cut to 8 bits), as automation has it.
      if (v.Type() == VarType::Bool) {
        result = Variant(static_cast<uint8_t>(v.BoolValue() ? 255 : 0));
        break;
      }
      hr = ToIntegerVariant<uint8_t>(v, locale, &result);
      break;
    case VarType::I2:
      hr = ToIntegerVariant<int16_t>(v, locale, &result);
      break;
    case VarType::I4:
      hr = ToIntegerVariant<int32_t>(v, locale, &result);
      break;
    case VarType::R4: {
      double d = 0;
      hr = ToDouble(v, &d, locale);
      // Only finite values are checked against the float range; an infinity or NaN has a float
      // counterpart and is no overflow.
      if (Succeeded(hr) && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        hr = DISP_E_OVERFLOW;
      result = Variant(static_cast<float>(d));
      break;
    }
    case VarType::R8: {
      double d = 0;
      hr = ToDouble(v, &d, locale);
      result = Variant(d);
      break;
    }
    case VarType::Currency: {
      Number n;
      int64_t scaled = 0;
      hr = NumberFor(v, locale, &n);
      if (Succeeded(hr)) hr = CurrencyOf(n, &scaled);
      result = Variant::Currency(scaled);
      break;
    }
    case VarType::Date: {
      double serial = 0;
      hr = ToDate(v, &serial, locale);
      result = Variant::Date(serial);
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (Failed(hr)) return hr;
  *out = std::move(result);
  return S_OK;
}

// ---- Addition -------------------------------------------------------------------------------

namespace {

bool IsAddable(VarType t) {
  switch (t) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::I1:
    case VarType::UI1:
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::Date:
    case VarType::String:
    case VarType::Bool:
      return true;
    default:
      return false;
  }
}

// Treats any non-finite sum as overflow, including one caused by an operand that was already
// infinite or NaN.
HRESULT AddReals(const Number& x, const Number& y, double* sum) {
  *sum = RealOf(x) + RealOf(y);
  return std::isfinite(*sum) ? S_OK : DISP_E_OVERFLOW;
}

// Integers of the narrowest class either operand has (UI1, I2 or I4), widened on overflow.
Variant AddIntegers(int64_t x, int64_t y, VarType kind) {
  // Cannot overflow, since the operands come from types of at most 32 bits. `kind` sets the
  // narrowest result allowed: bytes 200 + 100 give 300 as I2, I2 values 32767 + 1 give 32768 as
  // I4, and 2147483647 + 1 becomes a double. With kind I4, 2 + 3 stays I4.
  int64_t sum = x + y;
  if (kind == VarType::UI1 && sum >= 0 && sum <= UINT8_MAX) return Variant(static_cast<uint8_t>(sum));
  if (kind != VarType::I4 && sum >= INT16_MIN && sum <= INT16_MAX) return Variant(static_cast<int16_t>(sum));
  if (sum >= INT32_MIN && sum <= INT32_MAX) return Variant(static_cast<int32_t>(sum));
  return Variant(static_cast<double>(sum));
}

bool IsPlainInteger(VarType t) { return t == VarType::I2 || t == VarType::I4; }
// Callers must have checked IsPlainInteger first: whatever is not I2 is read as I4.
int64_t PlainInteger(const Variant& v) { return v.Type() == VarType::I2 ? v.I2() : v.I4(); }
double PlainReal(const Variant& v) {
  return v.Type() == VarType::R8 ? v.R8() : static_cast<double>(PlainInteger(v));
}

// The sum of two plain numbers (Integer, Long or Double values, no references), formed as the
// general path forms it, without reducing the operands or reading the locale: the usual case
// of running totals. False for any other pair.
bool AddPlainNumbers(const Variant& a, const Variant& b, Variant* out, HRESULT* hr) {
  VarType tx = a.Type(), ty = b.Type();
  bool realX = tx == VarType::R8, realY = ty == VarType::R8;
  if (!(realX || IsPlainInteger(tx)) || !(realY || IsPlainInteger(ty))) return false;
  if (realX || realY) {
    double sum = PlainReal(a) + PlainReal(b);
    *hr = std::isfinite(sum) ? S_OK : DISP_E_OVERFLOW;
    if (Succeeded(*hr)) *out = Variant(sum);
    return true;
  }
  VarType kind = tx == VarType::I4 || ty == VarType::I4 ? VarType::I4 : VarType::I2;
  *out = AddIntegers(PlainInteger(a), PlainInteger(b), kind);
  *hr = S_OK;
  return true;
}

}  // namespace

HRESULT Add(const Variant& a, const Variant& b, Variant* out, const Locale& locale) {
  if (!out) return E_POINTER;
  HRESULT plain = S_OK;
  if (AddPlainNumbers(a, b, out, &plain)) return plain;
  // The holders own any copied or fetched values that `x` and `y` point to, so they must live
  // until the end of the function. If reducing `a` fails, the default member of `b` is not
  // invoked.
  Variant holderA, holderB;
  const Variant *x = nullptr, *y = nullptr;
  HRESULT hr = Scalar(a, holderA, &x);
  if (Succeeded(hr)) hr = Scalar(b, holderB, &y);
  if (Failed(hr)) return hr;
  VarType tx = x->Type(), ty = y->Type();
  // Comes before the Null rule, so Null plus an Error value is a type mismatch and not Null.
  if (!IsAddable(tx) || !IsAddable(ty)) return DISP_E_TYPEMISMATCH;
  auto either = [tx, ty](VarType t) { return tx == t || ty == t; };

  if (either(VarType::Null)) return *out = Variant::Null(), S_OK;
  // Two strings are joined, never added as numbers: "1" + "2" is "12". Empty next to a string
  // counts as empty text, whereas a string next to a number is parsed below, so "2" + 3 is 5.
  if (tx == VarType::String && ty == VarType::String) return *out = Variant(x->Str() + y->Str()), S_OK;
  if (tx == VarType::String && ty == VarType::Empty) return *out = Variant(x->Str()), S_OK;
  if (tx == VarType::Empty && ty == VarType::String) return *out = Variant(y->Str()), S_OK;

  Number nx, ny;
  hr = NumberOf(*x, locale, &nx);
  if (Succeeded(hr)) hr = NumberOf(*y, locale, &ny);
  if (Failed(hr)) return hr;

  Variant result;
  // The order of these branches is the precedence of result types: Date wins over Currency,
  // Currency over the floating types, and those over integers. Currency plus a double is therefore
  // currency.
  if (either(VarType::Date)) {
    double sum = 0;
    hr = AddReals(nx, ny, &sum);
    if (Succeeded(hr) && !IsValidDate(sum)) hr = DISP_E_OVERFLOW;
    result = Variant::Date(sum);
  } else if (either(VarType::Currency)) {
    int64_t cx = 0, cy = 0, sum = 0;
    // Both sides are scaled before adding, so the sum is exact in ten-thousandths: 1.5 + 2 is
    // 15000 + 20000 = 35000. A double operand is rounded to four decimals first.
    hr = CurrencyOf(nx, &cx);
    if (Succeeded(hr)) hr = CurrencyOf(ny, &cy);
    if (Succeeded(hr) && __builtin_add_overflow(cx, cy, &sum)) hr = DISP_E_OVERFLOW;
    result = Variant::Currency(sum);
  } else if (either(VarType::R8) || either(VarType::String) ||
             (either(VarType::R4) && (either(VarType::I4) || either(VarType::I1)))) {
    // A float joined with I4 also lands here, since its 24-bit mantissa cannot hold every 32-bit
    // integer. With I2, UI1, Bool or Empty the sum stays a float in the next branch.
    double sum = 0;
    hr = AddReals(nx, ny, &sum);
    result = Variant(sum);
  } else if (either(VarType::R4)) {
    // Added in float precision, and repeated in double only when that overflows: 3e38 + 3e38 is
    // beyond float and comes back as the double 6e38.
    auto sum = static_cast<float>(RealOf(nx)) + static_cast<float>(RealOf(ny));
    if (std::isfinite(sum)) {
      result = Variant(sum);
    } else {
      double wide = 0;
      hr = AddReals(nx, ny, &wide);
      result = Variant(wide);
    }
  } else {
    // Only two bytes add up as UI1. Bool and Empty count as I2, so Empty + Empty is the I2 value
    // 0, and I1 is widened straight to I4.
    VarType kind = either(VarType::I4) || either(VarType::I1)                               ? VarType::I4
                   : either(VarType::I2) || either(VarType::Bool) || either(VarType::Empty) ? VarType::I2
                                                                                            : VarType::UI1;
    result = AddIntegers(nx.integer, ny.integer, kind);
  }
  if (Failed(hr)) return hr;
  *out = std::move(result);
  return S_OK;
}

}  // namespace automation
