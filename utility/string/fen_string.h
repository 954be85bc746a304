// IFenString: the dual interface of FenString, six stateless string functions (trim a set of
// characters, cut at a delimiter, replace a substring, filter characters in or out).
//
// Invariants:
//  - Every member returns a new string and leaves its arguments unchanged, except SelStart (a
//    caret position, optional, in/out) which Trim, Filter and Filter1 carry over to the result.
//  - Early-bound callers pass nullptr for an omitted SelStart; late-bound callers omit it or pass
//    a reference to their variant (Variant::Reference) to receive the new position.
//  - Compare is corvidCompareMethod: 0 matches exactly, any other value ignores case.
//
// Example:
//   String out;
//   fen->Left(String(u"a.b.c"), String(u"."), true, false, false, corvidBinaryCompare, &out);
//   // out == u"a.b"
#pragma once

#include "automation/dispatch.h"
#include "automation/string.h"
#include "automation/variant.h"
#include "utility/corvid.h"

namespace corvid {

using automation::HRESULT;
using automation::String;
using automation::Variant;

struct IFenString : automation::IDispatch {
  using Base = automation::IDispatch;
  static constexpr Guid kIID = kIidFenString;

  /// Removes leading and/or trailing characters that occur in Wchars.
  virtual HRESULT Trim(const String& Expression, const String& Wchars, corvidTrimType TrimType,
                       Variant* SelStart, String* result) = 0;
  /// The part before the first (InstrRight: last) Delimeter.
  virtual HRESULT Left(const String& Expression, const String& Delimeter, bool InstrRight,
                       bool IncludeDelimeter, bool ReturnExpressionIfNotFound, corvidCompareMethod Compare,
                       String* result) = 0;
  /// The part after the last (InstrLeft: first) Delimeter.
  virtual HRESULT Right(const String& Expression, const String& Delimeter, bool InstrLeft,
                        bool IncludeDelimeter, bool ReturnExpressionIfNotFound, corvidCompareMethod Compare,
                        String* result) = 0;
  /// Every occurrence of Search replaced by ReplaceWith (empty: deleted).
  virtual HRESULT Repl(const String& Expression, const String& Search, const String& ReplaceWith,
                       corvidCompareMethod Compare, String* result) = 0;
  /// Drops the characters that occur in Wchars (Include: keeps only those).
  virtual HRESULT Filter(const String& Expression, const String& Wchars, bool Include, Variant* SelStart,
                         String* result) = 0;
  /// Like Filter, but each character of Wchars removes (Include: admits) one occurrence only.
  virtual HRESULT Filter1(const String& Expression, const String& Wchars, bool Include, bool InstrRight,
                          corvidCompareMethod Compare, Variant* SelStart, String* result) = 0;
};

}  // namespace corvid
