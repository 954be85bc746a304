// A second test module that holds only a type library: no DllGetClassObject and no
// registration entry points, so loading classes from it fails while its library loads.
#include "automation/component.h"
#include "automation/typelib.h"

namespace {

const automation::TypeLib& Library() {
  static const automation::TypeLib lib{automation::Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E10}"),
                                       2,
                                       1,
                                       0x409,
                                       "TypeLibOnly",
                                       "",
                                       "",
                                       {},
                                       {},
                                       {automation::EnumInfo{"onlyColour", {{"onlyRed", 3}}}}};
  return lib;
}

}  // namespace

COMPONENT_ENTRY automation::HRESULT DllGetTypeLib(const automation::TypeLib** out) {
  if (!out) return automation::E_POINTER;
  *out = &Library();
  return automation::S_OK;
}
