// Failures of the application's members: AppError carries an automation error number and a
// text that says what failed and why; Guarded runs a member body and turns every exception
// (AppError, the model's and the formula library's errors, allocation failures) into the
// member's HRESULT with error information on the thread.
//
// Example:
//   HRESULT Worksheet::put_Name(const String& v) {
//     return Guarded("Worksheet.Name", [&] { book().renameSheet(sheet(), v.ToUtf8()); });
//   }
#pragma once

#include <stdexcept>
#include <string>

#include "automation/error.h"
#include "automation/hresult.h"

namespace spreadsheet::app {

/// The number of the application's own failures (a refused operation, a bad argument).
inline constexpr automation::HRESULT kApplicationError = automation::HResultFromErrorNumber(1004);

class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& what, automation::HRESULT number = kApplicationError)
      : std::runtime_error(what), number_(number) {}
  automation::HRESULT Number() const { return number_; }

 private:
  automation::HRESULT number_;
};

/// The error source every failure of the application carries.
inline constexpr const char16_t* kErrorSource = u"Microsoft Excel";

/// Installs the error information "<member>: <why>" and returns `number`.
automation::HRESULT Fail(const char* member, const std::string& why, automation::HRESULT number);
/// Runs the current exception through the rules above (call inside a catch block).
automation::HRESULT FailFromException(const char* member);

template <class F>
automation::HRESULT Guarded(const char* member, F&& body) {
  try {
    body();
    return automation::S_OK;
  } catch (...) {
    return FailFromException(member);
  }
}

}  // namespace spreadsheet::app
