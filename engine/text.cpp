// Text helpers over the shared FenString.
#include "engine/text.h"

#include "automation/component.h"
#include "automation/error.h"
#include "engine/collection.h"

namespace plover {

// Wraps the text calls of one FenString object, held in the shared state and created on first use,
// so that each helper returns a Result instead of an HRESULT. Every helper calls this function
// first and passes on its failure. What comes back beside a failure differs: Repl and Trim return
// their input unchanged, LeftOf and RightOf an empty text, and ContainsText false.
Failure EnsureSharedString() {
  SharedState& s = Shared();
  if (s.SharedString) return {};
  HRESULT hr = automation::CreateInstance(corvid::kClsidFenString, &s.SharedString);
  if (automation::Failed(hr)) return CorvidFailure(hr);
  return {};
}

Result<String> Repl(const String& expression, const String& search, const String& with,
                    corvid::corvidCompareMethod compare) {
  // Falling back to the input keeps a message usable, though with its placeholder still in it,
  // when the replacement fails.
  if (Failure f = EnsureSharedString(); f.Failed()) return {expression, std::move(f)};
  String result;
  HRESULT hr = Shared().SharedString->Repl(expression, search, with, compare, &result);
  if (automation::Failed(hr)) return {expression, CorvidFailure(hr)};
  return {std::move(result), {}};
}

Result<String> Trim(const String& expression, const String& chars, corvid::corvidTrimType side) {
  if (Failure f = EnsureSharedString(); f.Failed()) return {expression, std::move(f)};
  String result;
  // Missing is the automation value for an optional argument that is not given.
  Variant noCaret = Variant::Missing();
  HRESULT hr = Shared().SharedString->Trim(expression, chars, side, &noCaret, &result);
  if (automation::Failed(hr)) return {expression, CorvidFailure(hr)};
  return {std::move(result), {}};
}

Result<String> LeftOf(const String& expression, const String& delimiter, bool fromRight, bool wholeIfNotFound,
                      corvid::corvidCompareMethod compare) {
  // An empty text comes back with the failure, so only the failure tells an error from a left part
  // that is really empty.
  if (Failure f = EnsureSharedString(); f.Failed()) return {String(), std::move(f)};
  String result;
  HRESULT hr =
      Shared().SharedString->Left(expression, delimiter, fromRight, false, wholeIfNotFound, compare, &result);
  if (automation::Failed(hr)) return {String(), CorvidFailure(hr)};
  return {std::move(result), {}};
}

Result<bool> ContainsText(const String& text, const String& part, corvid::corvidCompareMethod compare) {
  if (Failure f = EnsureSharedString(); f.Failed()) return {false, std::move(f)};
  String result;
  // With the delimiter included, the left part is empty only when the part is not found.
  HRESULT hr = Shared().SharedString->Left(text, part, false, true, false, compare, &result);
  if (automation::Failed(hr)) return {false, CorvidFailure(hr)};
  // Looking for ",level0," in ",level0,level1," gives ",level0,". Without the delimiter the left
  // part would be empty and a match at the very start would look like none. The whole-text option
  // must stay false too, or a text without the part would come back whole and count as a match.
  return {!result.IsEmpty(), {}};
}

Result<String> RightOf(const String& expression, const String& delimiter, bool fromLeft, bool wholeIfNotFound,
                       corvid::corvidCompareMethod compare) {
  // Mirrors LeftOf for the part behind the delimiter, with the same empty text on failure. The
  // fixed false in the call leaves the delimiter itself out of the result.
  if (Failure f = EnsureSharedString(); f.Failed()) return {String(), std::move(f)};
  String result;
  HRESULT hr =
      Shared().SharedString->Right(expression, delimiter, fromLeft, false, wholeIfNotFound, compare, &result);
  if (automation::Failed(hr)) return {String(), CorvidFailure(hr)};
  return {std::move(result), {}};
}

}  // namespace plover
