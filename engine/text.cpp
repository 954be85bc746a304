// Text helpers over the shared FenString.
#include "engine/text.h"

#include "automation/component.h"
#include "automation/error.h"

namespace plover {

namespace {
void PendFrom(HRESULT hr) {
  std::optional<automation::ErrorInfo> info = automation::TakeErrorInfo();
  SetPending(automation::ErrorNumberOf(hr), info ? info->description : automation::DescribeHResult(hr));
}
}  // namespace

bool EnsureSharedString() {
  SharedState& s = Shared();
  if (s.SharedString) return true;
  HRESULT hr = automation::CreateInstance(corvid::kClsidFenString, &s.SharedString);
  if (automation::Failed(hr)) {
    PendFrom(hr);
    return false;
  }
  return true;
}

String Repl(const String& expression, const String& search, const String& with,
            corvid::corvidCompareMethod compare) {
  if (!EnsureSharedString()) return expression;
  String result;
  HRESULT hr = Shared().SharedString->Repl(expression, search, with, compare, &result);
  if (automation::Failed(hr)) return PendFrom(hr), expression;
  return result;
}

String Trim(const String& expression, const String& chars, corvid::corvidTrimType side) {
  if (!EnsureSharedString()) return expression;
  String result;
  Variant noCaret = Variant::Missing();
  HRESULT hr = Shared().SharedString->Trim(expression, chars, side, &noCaret, &result);
  if (automation::Failed(hr)) return PendFrom(hr), expression;
  return result;
}

String LeftOf(const String& expression, const String& delimiter, bool fromRight, bool wholeIfNotFound,
              corvid::corvidCompareMethod compare) {
  if (!EnsureSharedString()) return String();
  String result;
  HRESULT hr =
      Shared().SharedString->Left(expression, delimiter, fromRight, false, wholeIfNotFound, compare, &result);
  if (automation::Failed(hr)) return PendFrom(hr), String();
  return result;
}

bool ContainsText(const String& text, const String& part, corvid::corvidCompareMethod compare) {
  if (!EnsureSharedString()) return false;
  String result;
  // With the delimiter included, the left part is empty only when the part is not found.
  HRESULT hr = Shared().SharedString->Left(text, part, false, true, false, compare, &result);
  if (automation::Failed(hr)) return PendFrom(hr), false;
  return !result.IsEmpty();
}

String RightOf(const String& expression, const String& delimiter, bool fromLeft, bool wholeIfNotFound,
               corvid::corvidCompareMethod compare) {
  if (!EnsureSharedString()) return String();
  String result;
  HRESULT hr =
      Shared().SharedString->Right(expression, delimiter, fromLeft, false, wholeIfNotFound, compare, &result);
  if (automation::Failed(hr)) return PendFrom(hr), String();
  return result;
}

}  // namespace plover
