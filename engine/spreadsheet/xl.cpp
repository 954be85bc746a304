// Late-bound calls into the spreadsheet application, each with its failure returned.
#include "engine/spreadsheet/xl.h"

#include "automation/conversion.h"

namespace plover {

namespace xl_detail {
// Funnels a call by member name through TryInvoke and turns its HRESULT into a Failure. The
// readers below then convert a returned Variant without failing themselves: XlInt falls back to
// its fallback, XlBool to false, XlText to an empty string.
XlOutcome Invoke(const LateBound& object, std::u16string_view name, automation::InvokeKind kind,
                 std::vector<Variant>& args) {
  XlOutcome outcome;
  automation::ErrorInfo error;
  HRESULT hr = object.TryInvoke(name, kind, args, &outcome.value, &error);
  if (automation::Succeeded(hr)) return outcome;
  // Drops whatever a failed call left behind, so a caller that ignores the failure reads an empty
  // Variant.
  outcome.value = Variant();
  outcome.failure = Failure{automation::ErrorNumberOf(hr), std::move(error.description)};
  return outcome;
}
}  // namespace xl_detail

int32_t XlInt(const Variant& v, int32_t fallback) {
  int32_t out = fallback;
  return automation::Succeeded(automation::ToInt32(v, &out)) ? out : fallback;
}

bool XlBool(const Variant& v) {
  bool out = false;
  return automation::Succeeded(automation::ToBool(v, &out)) && out;
}

String XlText(const Variant& v) {
  String out;
  return automation::Succeeded(automation::ToText(v, &out)) ? out : String();
}

}  // namespace plover
