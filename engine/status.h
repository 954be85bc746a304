// Status: the outcome of one of the engine's steps, returned so that a caller cannot leave it
// untested. The engine is built with -Werror=unused-result: a step's Status that is dropped
// without a word is a compile error, not a report written wrong.
//
// Invariants:
//  - A Status is the state of the last-error record when the step returned: Failed() exactly
//    when LastErrNumber != 0. The record itself (LastErrNumber, LastErrDescription,
//    RaiseLastError) stays the one place failures are kept; a Status only says whether to leave.
//  - Where a step's failure is recorded and the caller deliberately goes on, the caller says so
//    with GoOn().
//
// Example:
//   if (TemplateScan(component, files, list).Failed()) return ErrorExit();
//   WriteLevel(...).GoOn();  // the first failure stays recorded; the walk goes on
#pragma once

#include <cstdint>

namespace plover {

class [[nodiscard]] Status {
 public:
  /// The outcome the last-error record holds now.
  static Status OfLastError();

  bool Ok() const noexcept { return number_ == 0; }
  bool Failed() const noexcept { return number_ != 0; }
  /// LastErrNumber when the step returned (0: none).
  int32_t Number() const noexcept { return number_; }
  /// The caller goes on after the step; a failure stays in the last-error record.
  void GoOn() const noexcept {}

 private:
  explicit Status(int32_t number) noexcept : number_(number) {}
  int32_t number_ = 0;
};

}  // namespace plover
