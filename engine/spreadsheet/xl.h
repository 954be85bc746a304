// Calls into the spreadsheet application by member name, the engine's only way to reach it.
//
// Every call is made one by one and hands back its failure (engine/failure.h): XlGet a value
// with it (XlOutcome), XlObject an object with it, XlCall and XlPut the failure alone. A failed
// call's value is empty. A call on an empty object fails like any other call. Nothing is kept
// anywhere else: a caller passes the failure on, or ignores it in words.
//
// Example:
//   Failure latest;
//   LateBound books = latest.Keep(XlObject(app, u"Workbooks"));
//   int32_t count = XlInt(latest.Keep(XlGet(books, u"Count")));
//   if (latest.Failed()) return RecordFailure(latest);
#pragma once

#include <string_view>
#include <vector>

#include "automation/latebound.h"
#include "engine/failure.h"
#include "engine/state.h"

namespace plover {

/// The outcome of a property get or method call: its result, or its failure.
using XlOutcome = Result<Variant>;

namespace xl_detail {
XlOutcome Invoke(const LateBound& object, std::u16string_view name, automation::InvokeKind kind,
                 std::vector<Variant>& args);
}  // namespace xl_detail

/// Property get or method call with a result.
///   XlOutcome brk = XlGet(row, u"PageBreak");  // a row whose break cannot be read has none
template <class... A>
XlOutcome XlGet(const LateBound& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> v{Variant(std::forward<A>(args))...};
  return xl_detail::Invoke(object, name, automation::InvokeKind::PropertyGet | automation::InvokeKind::Method,
                           v);
}

/// A property get or method call whose result is an object.
template <class... A>
Result<LateBound> XlObject(const LateBound& object, std::u16string_view name, A&&... args) {
  XlOutcome got = XlGet(object, name, std::forward<A>(args)...);
  return {LateBound(got.value), std::move(got.failure)};
}

/// A method call.
template <class... A>
Failure XlCall(const LateBound& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> v{Variant(std::forward<A>(args))...};
  return xl_detail::Invoke(object, name, automation::InvokeKind::Method | automation::InvokeKind::PropertyGet,
                           v)
      .failure;
}

/// A property put; the last argument is the new value.
template <class... A>
Failure XlPut(const LateBound& object, std::u16string_view name, A&&... argsThenValue) {
  std::vector<Variant> v{Variant(std::forward<A>(argsThenValue))...};
  return xl_detail::Invoke(object, name, automation::InvokeKind::PropertyPut, v).failure;
}

/// Readers of results: a failed conversion gives the fallback.
int32_t XlInt(const Variant& v, int32_t fallback = 0);
bool XlBool(const Variant& v);
String XlText(const Variant& v);

}  // namespace plover
