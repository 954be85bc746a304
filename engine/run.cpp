// The report run. The template scan, the grouping and the output are still to come: until they
// are, a run fails with a clear error after the checks every run makes first.
#include "engine/run.h"

#include "engine/gannet.h"
#include "engine/state.h"

namespace plover {

namespace {
HRESULT NotYetAvailable(const char16_t* operation, const char16_t* what) {
  SetLastError(automation::E_NOTIMPL, String(what));
  Shared().LastErrSource = String(operation);
  return RaiseLastError();
}
}  // namespace

HRESULT RunReport(Gannet& component, Variant&, const ploverFilesStruct&, Variant&) {
  SharedState& s = Shared();
  s.RunDepth += 1;
  component.RaiseCreating(0);
  HRESULT hr;
  if (s.CancelRequested) {
    SetLastError(ploverErrUserCancel, String(u"Process canceled by user."));
    s.LastErrSource = String(u"Create");
    hr = RaiseLastError();
  } else {
    hr = NotYetAvailable(u"Create", u"Creating reports is not available in this build yet.");
  }
  s.RunDepth -= 1;
  return hr;
}

}  // namespace plover
