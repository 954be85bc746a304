// Calls into the spreadsheet application by member name, the engine's only way to reach it.
//
// Every call is made one by one; a failed call leaves its number and text as the pending
// failure (see engine/state.h) and returns an empty result, so a caller can test HasPending()
// or commit the failure and leave. XlTry returns its failure instead, for a call whose failure
// the caller may ignore. A call on an empty object fails like any other call.
//
// Example:
//   LateBound books = XlObject(app, u"Workbooks");
//   Variant count = XlGet(books, u"Count");
//   if (HasPending()) { CommitPending(); return; }
#pragma once

#include <string_view>
#include <vector>

#include "automation/latebound.h"
#include "engine/state.h"

namespace plover {

/// The outcome of a call made with XlTry: its result, or its failure.
struct [[nodiscard]] XlOutcome {
  Variant value;
  int32_t number = 0;  // 0: the call succeeded
  String description;
  bool Ok() const { return number == 0; }
};

namespace xl_detail {
XlOutcome TryInvoke(const LateBound& object, std::u16string_view name, automation::InvokeKind kind,
                    std::vector<Variant>& args);
Variant Invoke(const LateBound& object, std::u16string_view name, automation::InvokeKind kind,
               std::vector<Variant>& args);
}  // namespace xl_detail

/// A property get or method call whose failure the caller deals with itself: the failure is
/// returned, never left pending, and a failure pending from earlier calls stays as it was.
///   XlOutcome brk = XlTry(row, u"PageBreak");  // a row whose break cannot be read has none
template <class... A>
XlOutcome XlTry(const LateBound& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> v{Variant(std::forward<A>(args))...};
  return xl_detail::TryInvoke(object, name,
                              automation::InvokeKind::PropertyGet | automation::InvokeKind::Method, v);
}

/// Property get or method call with a result.
template <class... A>
Variant XlGet(const LateBound& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> v{Variant(std::forward<A>(args))...};
  return xl_detail::Invoke(object, name, automation::InvokeKind::PropertyGet | automation::InvokeKind::Method,
                           v);
}

/// A property get or method call whose result is an object.
template <class... A>
LateBound XlObject(const LateBound& object, std::u16string_view name, A&&... args) {
  return LateBound(XlGet(object, name, std::forward<A>(args)...));
}

/// A method call.
template <class... A>
void XlCall(const LateBound& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> v{Variant(std::forward<A>(args))...};
  xl_detail::Invoke(object, name, automation::InvokeKind::Method | automation::InvokeKind::PropertyGet, v);
}

/// A property put; the last argument is the new value.
template <class... A>
void XlPut(const LateBound& object, std::u16string_view name, A&&... argsThenValue) {
  std::vector<Variant> v{Variant(std::forward<A>(argsThenValue))...};
  xl_detail::Invoke(object, name, automation::InvokeKind::PropertyPut, v);
}

/// Readers of results: a failed conversion gives the fallback.
int32_t XlInt(const Variant& v, int32_t fallback = 0);
bool XlBool(const Variant& v);
String XlText(const Variant& v);

}  // namespace plover
