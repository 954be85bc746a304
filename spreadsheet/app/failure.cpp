// Turning exceptions into automation errors for the application's members.
#include "spreadsheet/app/failure.h"

#include <new>

#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/model/errors.h"

namespace spreadsheet::app {

using automation::HRESULT;
using automation::String;

// Turns a failed member into the error text and HRESULT its client receives. FailFromException
// rethrows the exception in flight, sorts it by type and passes its text to Fail, which installs
// the error information and returns the number. It needs an active exception, as inside Guarded's
// catch block.
HRESULT Fail(const char* member, const std::string& why, HRESULT number) {
  std::string text = std::string(member) + ": " + why;
  if (!text.empty() && text.back() != '.') text += '.';
  return automation::ReportError(number, String(kErrorSource), String::FromUtf8(text));
}

HRESULT FailFromException(const char* member) {
  try {
    throw;
  } catch (const AppError& e) {
    // Must come before std::exception, from which AppError derives, or its own number would be
    // replaced by the general one.
    return Fail(member, e.what(), e.Number());
  } catch (const formula::FormulaError& e) {
    return Fail(member, std::string("the formula cannot be read: ") + e.what(), kApplicationError);
  } catch (const ModelError& e) {
    return Fail(member, e.what(), kApplicationError);
  } catch (const FileError& e) {
    return Fail(member, e.what(), kApplicationError);
  } catch (const std::bad_alloc&) {
    return Fail(member, "not enough memory", automation::E_OUTOFMEMORY);
  } catch (const std::exception& e) {
    return Fail(member, e.what(), kApplicationError);
  } catch (...) {
    return Fail(member, "unexpected failure", automation::E_UNEXPECTED);
  }
}

}  // namespace spreadsheet::app
