// The engine's per-thread shared state and its last-error record.
//
// Invariants:
//  - One SharedState exists per thread (thread_local) and is shared by every Gannet of that
//    thread and by the engine's procedures; nothing locks it, re-entry happens only through the
//    component's events and the message processing after a progress step.
//  - Internal procedures never raise. A failed call returns its failure (engine/failure.h: the
//    number and text of the spreadsheet application's or corvid's error, or the engine's own);
//    callers hand it on to the step that records it into the last-error record
//    (LastErrNumber, LastErrDescription, RecordFailure) and leave at the first non-zero
//    LastErrNumber. Calls that may fail harmlessly ignore their failure in words (Ignore()).
//  - Only the public operations raise, through RaiseLastError.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "automation/latebound.h"
#include "automation/string.h"
#include "engine/failure.h"
#include "engine/plover.h"
#include "engine/status.h"
#include "utility/corvid.h"

namespace plover {

using automation::ComPtr;
using automation::LateBound;

struct SharedState {
  int32_t RunDepth = 0;          // CreateReport calls in progress; 1: the outermost run
  int32_t ChainHandlers = 0;     // CreateNextReport events being raised (chained runs nest in them)
  bool CancelRequested = false;  // CancelCreateReport was called; cleared by RaiseLastError
  int32_t LastErrNumber = 0;     // the last-error record: its number (0: none),
  String LastErrDescription;     // its text
  String LastErrSource;          // and the operation that failed
  String ProductTitle;           // "Tarpan (v.4.0)", set at start-up
  String DecimalSeparator;       // the user's decimal separator, set at start-up
  ComPtr<corvid::IFenString> SharedString;  // the engine's FenString
  ComPtr<corvid::IFenArray> SharedArray;    // the engine's FenArray, created by the first run
  bool SessionActive = false;               // a spreadsheet session is attached
  LateBound SessionApplication;             // the session's application (from XLApp or the session)
  LateBound ReportSheet;                    // the outermost run's report sheet; chained runs write into it
  int32_t SharedOutputRow = 0;              // the next report row, handed from run to run (ReportWriter)
  int32_t CellTextLimit = 1820;             // the longest text written into one cell: 910 or 1820
};

/// This thread's shared state.
SharedState& Shared();

/// Stores a failure directly in the last-error record.
void SetLastError(int32_t number, const String& description);
/// LastErrNumber != 0.
bool LastFailed();
/// Stores `failure` in the last-error record when it is one, then the outcome the record holds:
/// the end of a step that leaves at the failure of its calls.
Status RecordFailure(const Failure& failure);
/// Clears the last-error record.
void ClearLastError();

/// Raises the last-error record to the caller as an automation error: source
/// ProductTitle + " - " + LastErrSource; the engine's own numbers (10000 and up) carry the help
/// file beside the component and context 4010. Clears the record and CancelRequested.
/// Returns the HRESULT the public member returns.
HRESULT RaiseLastError();

}  // namespace plover
