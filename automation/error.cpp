// Per-thread error information and the standard error texts.
#include "automation/error.h"

#include <cstdio>

namespace automation {

namespace {
// Each thread has its own slot, so no lock is needed and a record set on one thread is invisible
// to another. An empty optional means that nothing was reported, which differs from a record whose
// fields are blank.
thread_local std::optional<ErrorInfo> t_errorInfo;

// Builds the what() text. Number 0x80004005, source "MyLib.Thing" and description "Bad index."
// give "Error 0x80004005 (MyLib.Thing): Bad index."; with an empty source the parenthesised part
// drops out.
std::string Compose(HRESULT number, const ErrorInfo& info) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(number));
  std::string text = "Error " + std::string(hex);
  if (!info.source.IsEmpty()) text += " (" + info.source.ToUtf8() + ")";
  text += ": " + info.description.ToUtf8();
  return text;
}
}  // namespace

void SetErrorInfo(ErrorInfo info) { t_errorInfo = std::move(info); }
void ClearErrorInfo() { t_errorInfo.reset(); }

std::optional<ErrorInfo> TakeErrorInfo() {
  std::optional<ErrorInfo> info = std::move(t_errorInfo);
  // Moving from an optional leaves it engaged with a moved-from record, so without this reset the
  // next call would return a hollow record instead of nullopt.
  t_errorInfo.reset();
  return info;
}

HRESULT ReportError(HRESULT hr, const String& source, const String& description, const String& helpFile,
                    uint32_t helpContext) {
  // The interface id stays null here, so the record does not tell its reader which interface
  // failed.
  SetErrorInfo(ErrorInfo{Guid{}, source, description, helpFile, helpContext});
  return hr;
}

bool SupportsErrorInfo(IUnknown* object, const Guid& iid) {
  if (!object) return false;
  ComPtr<ISupportErrorInfo> support;
  // A failed query means that the object makes no promise about error records, so the answer is
  // no. The null test covers a query that succeeds without giving a pointer.
  if (Failed(object->QueryInterface(ISupportErrorInfo::kIID, support.PutVoid())) || !support) return false;
  // S_FALSE is a success code too, so testing with Succeeded would turn a "no" into a yes.
  return support->InterfaceSupportsErrorInfo(iid) == S_OK;
}

// Known codes map to fixed texts; for other codes text stays null, which selects the numeric form
// after the switch.
String DescribeHResult(HRESULT hr) {
  const char16_t* text = nullptr;
  switch (hr) {
    case E_NOTIMPL:
      text = u"Not implemented.";
      break;
    case E_NOINTERFACE:
      text = u"No such interface supported.";
      break;
    case E_POINTER:
      text = u"Invalid pointer.";
      break;
    case E_ABORT:
      text = u"Operation aborted.";
      break;
    case E_FAIL:
      text = u"Unspecified error.";
      break;
    case E_UNEXPECTED:
      text = u"Catastrophic failure.";
      break;
    case E_ACCESSDENIED:
      text = u"Access denied.";
      break;
    case E_OUTOFMEMORY:
      text = u"Out of memory.";
      break;
    case E_INVALIDARG:
      text = u"The parameter is incorrect.";
      break;
    case CLASS_E_NOAGGREGATION:
      text = u"Class does not support aggregation.";
      break;
    case CLASS_E_CLASSNOTAVAILABLE:
      text = u"Class not available.";
      break;
    case REGDB_E_CLASSNOTREG:
      text = u"Class not registered.";
      break;
    case CO_E_CLASSSTRING:
      text = u"Invalid class string.";
      break;
    case CO_E_DLLNOTFOUND:
      text = u"The component's module could not be loaded.";
      break;
    case CO_E_ERRORINDLL:
      text = u"The component's module lacks an entry point.";
      break;
    case CO_E_WRONG_THREAD:
      text = u"The object was called from another thread than its own.";
      break;
    case MK_E_UNAVAILABLE:
      text = u"Operation unavailable.";
      break;
    case TYPE_E_ELEMENTNOTFOUND:
      text = u"Element not found.";
      break;
    case TYPE_E_AMBIGUOUSNAME:
      text = u"Ambiguous name.";
      break;
    case TYPE_E_LIBNOTREGISTERED:
      text = u"Library not registered.";
      break;
    case DISP_E_MEMBERNOTFOUND:
      text = u"Member not found.";
      break;
    case DISP_E_PARAMNOTFOUND:
      text = u"Parameter not found.";
      break;
    case DISP_E_TYPEMISMATCH:
      text = u"Type mismatch.";
      break;
    case DISP_E_UNKNOWNNAME:
      text = u"Unknown name.";
      break;
    case DISP_E_BADVARTYPE:
      text = u"Bad variable type.";
      break;
    case DISP_E_EXCEPTION:
      text = u"Exception occurred.";
      break;
    case DISP_E_OVERFLOW:
      text = u"Overflow.";
      break;
    case DISP_E_BADINDEX:
      text = u"Subscript out of range.";
      break;
    case DISP_E_ARRAYISLOCKED:
      text = u"This array is fixed or temporarily locked.";
      break;
    case DISP_E_BADPARAMCOUNT:
      text = u"Invalid number of parameters.";
      break;
    case DISP_E_PARAMNOTOPTIONAL:
      text = u"Parameter not optional.";
      break;
    case DISP_E_DIVBYZERO:
      text = u"Division by zero.";
      break;
    case E_FILE_NOT_FOUND:
      text = u"File not found.";
      break;
    case E_PATH_NOT_FOUND:
      text = u"Path not found.";
      break;
    default:
      break;
  }
  if (text) return String(text);
  char buf[32];
  std::snprintf(buf, sizeof buf, "Error 0x%08X.", static_cast<uint32_t>(hr));
  return String::FromUtf8(buf);
}

// The base class is initialised before the members, so Compose reads info while it is still whole;
// only then is it moved into info_.
AutomationError::AutomationError(HRESULT number, ErrorInfo info)
    : std::runtime_error(Compose(number, info)), number_(number), info_(std::move(info)) {}

// Taking the record empties the thread's slot, so a second call for the same failure falls back to
// the standard text.
AutomationError AutomationError::FromLastCall(HRESULT number) {
  std::optional<ErrorInfo> info = TakeErrorInfo();
  // The fallback has no source, so what() for E_FAIL reads "Error 0x80004005: Unspecified error."
  if (!info) info = ErrorInfo{Guid{}, String(), DescribeHResult(number), String(), 0};
  return AutomationError(number, std::move(*info));
}

}  // namespace automation
