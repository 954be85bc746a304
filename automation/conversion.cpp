// PLACEHOLDER: minimal conversions without locale support; replaced by the full implementation.
#include "automation/conversion.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace automation {

HRESULT ToDouble(const Variant& in, double* out) {
  const Variant& v = in.Resolved();
  switch (v.Type()) {
    case VarType::Empty: *out = 0; return S_OK;
    case VarType::I1: *out = v.I1(); return S_OK;
    case VarType::UI1: *out = v.UI1(); return S_OK;
    case VarType::I2: *out = v.I2(); return S_OK;
    case VarType::I4: *out = v.I4(); return S_OK;
    case VarType::R4: *out = v.R4(); return S_OK;
    case VarType::R8: *out = v.R8(); return S_OK;
    case VarType::Date: *out = v.DateValue(); return S_OK;
    case VarType::Currency: *out = static_cast<double>(v.CurrencyValue()) / 10000.0; return S_OK;
    case VarType::Bool: *out = v.BoolValue() ? -1 : 0; return S_OK;
    case VarType::String: return TextToNumber(v.Str().View(), out, Locale::User());
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToInt32(const Variant& in, int32_t* out) {
  double d = 0;
  HRESULT hr = ToDouble(in, &d);
  if (Failed(hr)) return hr;
  double r = std::nearbyint(d);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
  *out = static_cast<int32_t>(r);
  return S_OK;
}

HRESULT ToInt16(const Variant& in, int16_t* out) {
  int32_t v = 0;
  HRESULT hr = ToInt32(in, &v);
  if (Failed(hr)) return hr;
  if (v < -32768 || v > 32767) return DISP_E_OVERFLOW;
  *out = static_cast<int16_t>(v);
  return S_OK;
}

HRESULT ToBool(const Variant& in, bool* out) {
  double d = 0;
  HRESULT hr = ToDouble(in, &d);
  if (Failed(hr)) return hr;
  *out = d != 0;
  return S_OK;
}

HRESULT ToText(const Variant& in, String* out) {
  const Variant& v = in.Resolved();
  if (v.Type() == VarType::String) return *out = v.Str(), S_OK;
  if (v.IsEmpty()) return *out = String::EmptyString(), S_OK;
  if (v.Type() == VarType::Bool) return *out = String(v.BoolValue() ? u"True" : u"False"), S_OK;
  double d = 0;
  HRESULT hr = ToDouble(v, &d);
  if (Failed(hr)) return hr;
  *out = NumberToText(d, Locale::User());
  return S_OK;
}

bool IsNumeric(const Variant& v) {
  double d;
  return Succeeded(ToDouble(v, &d)) && v.Resolved().Type() != VarType::Null;
}

String NumberToText(double value, const Locale&) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return String::FromUtf8(buf);
}

HRESULT TextToNumber(std::u16string_view text, double* out, const Locale&) {
  std::string s = Utf16ToUtf8(text);
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0 ? S_OK : DISP_E_TYPEMISMATCH;
}

String DateToText(double serial, const Locale& l) { return NumberToText(serial, l); }
HRESULT TextToDate(std::u16string_view, double*, const Locale&) { return DISP_E_TYPEMISMATCH; }

HRESULT ChangeType(const Variant& in, VarType to, Variant* out, const Locale&) {
  HRESULT hr = S_OK;
  switch (to) {
    case VarType::Variant: *out = in.CopyResolved(); return S_OK;
    case VarType::String: { String s; hr = ToText(in, &s); if (Succeeded(hr)) *out = Variant(s); return hr; }
    case VarType::I4: { int32_t v; hr = ToInt32(in, &v); if (Succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::I2: { int16_t v; hr = ToInt16(in, &v); if (Succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::R8: { double v; hr = ToDouble(in, &v); if (Succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::Bool: { bool v; hr = ToBool(in, &v); if (Succeeded(hr)) *out = Variant(v); return hr; }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT Add(const Variant& a, const Variant& b, Variant* out) {
  double x = 0, y = 0;
  HRESULT hr = ToDouble(a, &x);
  if (Succeeded(hr)) hr = ToDouble(b, &y);
  if (Succeeded(hr)) *out = Variant(x + y);
  return hr;
}

}  // namespace automation
