// Failure and Result: the failure of one call into the spreadsheet application, corvid or the
// automation layer, handed back to the caller as a value. A caller passes it on, records it in
// the last-error record at the end of its step (RecordFailure, engine/state.h) or says that it
// ignores it; nothing else keeps a failure.
//
// Invariants:
//  - A Failure with number 0 is none; its description is then the null string, so a call that
//    succeeds builds no text and allocates nothing.
//  - Keep is "the latest failure wins": a run of calls that goes on after a failure ends with
//    the failure of its last failed call, as an error object would hold it.
//  - Both types are [[nodiscard]] and the engine is built with -Werror=unused-result: a call
//    whose failure is dropped without a word does not compile. Ignore() says it in words.
//
// Example:
//   Failure latest;
//   LateBound rows = latest.Keep(XlObject(range, u"Rows"));
//   latest.Keep(XlPut(rows, u"RowHeight", 12));
//   XlCall(sheet, u"Select").Ignore();  // a sheet that cannot be selected is written all the same
//   return latest;
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "automation/string.h"

namespace plover {

using automation::String;

template <class T>
struct Result;

struct [[nodiscard]] Failure {
  int32_t number = 0;  // 0: no failure
  String description;

  bool Failed() const noexcept { return number != 0; }
  bool Ok() const noexcept { return number == 0; }
  /// The caller goes on as if the call had succeeded.
  void Ignore() const noexcept {}
  /// Takes `later` in place of this failure when it is one (the latest failure wins).
  void Keep(Failure&& later) noexcept {
    if (later.number != 0) *this = std::move(later);
  }
  /// Keeps the result's failure and hands on its value.
  template <class T>
  T Keep(Result<T>&& later) noexcept(std::is_nothrow_move_constructible_v<T>);
};

/// A value with the failure of the call that gave it (the value is then the call's fallback).
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Failure failure;

  bool Ok() const noexcept { return failure.Ok(); }
  bool Failed() const noexcept { return failure.Failed(); }
  /// The value, the failure ignored: the fallback stands for a failed call.
  T Ignore() && { return std::move(value); }
};

template <class T>
T Failure::Keep(Result<T>&& later) noexcept(std::is_nothrow_move_constructible_v<T>) {
  Keep(std::move(later.failure));
  return std::move(later.value);
}

}  // namespace plover
