// Per-thread shared state and the last-error record.
#include "engine/state.h"

#include "automation/error.h"
#include "engine/module.h"

namespace plover {

// Keeps one state object per thread, built on the first call there, with the last-error record
// inside it. SetLastError and RecordFailure fill the record, Status reads it, and RaiseLastError
// empties it into an automation error.
SharedState& Shared() {
  static thread_local SharedState state;
  return state;
}

void SetLastError(int32_t number, const String& description) {
  Shared().LastErrNumber = number;
  Shared().LastErrDescription = description;
}

bool LastFailed() { return Shared().LastErrNumber != 0; }

Status Status::OfLastError() { return Status(Shared().LastErrNumber); }

Status RecordFailure(const Failure& failure) {
  // A success does not erase an earlier failure, so the returned Status can be failed although
  // `failure` is not.
  if (failure.Failed()) SetLastError(failure.number, failure.description);
  return Status::OfLastError();
}

void ClearLastError() {
  SharedState& s = Shared();
  s.LastErrNumber = 0;
  s.LastErrDescription = String();
  s.LastErrSource = String();
}

HRESULT RaiseLastError() {
  SharedState& s = Shared();
  int32_t number = s.LastErrNumber;
  automation::ErrorInfo info;
  info.iid = IID_Gannet;
  info.source = s.ProductTitle + String(u" - ") + s.LastErrSource;
  info.description = s.LastErrDescription;
  if (number >= 10000) {
    info.helpFile = String::FromUtf8(HelpFilePath().string());
    info.helpContext = ploverContextIdErrors;
  }
  // Must come after number and texts are copied out above, since it wipes them.
  ClearLastError();
  s.CancelRequested = false;
  if (number == 0) return automation::S_OK;
  automation::SetErrorInfo(std::move(info));
  return automation::HResultFromErrorNumber(number);
}

}  // namespace plover
