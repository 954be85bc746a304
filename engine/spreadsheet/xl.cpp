// Late-bound calls into the spreadsheet application with the engine's pending-failure rule.
#include "engine/spreadsheet/xl.h"

#include "automation/conversion.h"

namespace plover {

namespace xl_detail {
Variant Invoke(const LateBound& object, std::u16string_view name, automation::InvokeKind kind,
               std::vector<Variant>& args) {
  Variant result;
  automation::ErrorInfo error;
  HRESULT hr = object.TryInvoke(name, kind, args, &result, &error);
  if (automation::Failed(hr)) {
    SetPending(automation::ErrorNumberOf(hr), error.description);
    return Variant();
  }
  return result;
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
