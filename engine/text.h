// Text surgery through the thread's shared FenString: placeholders, trimming, cutting.
//
// Each helper calls SharedString early-bound and returns its failure with its text; a failed
// helper's text is the expression unchanged (or an empty text for the cutting helpers).
#pragma once

#include "engine/state.h"

namespace plover {

/// Every `search` in `expression` replaced by `with` (binary comparison).
/// Example: Repl(u"Sheets '|1' not found.", u"|1", name).value
Result<String> Repl(const String& expression, const String& search, const String& with,
                    corvid::corvidCompareMethod compare = corvid::corvidBinaryCompare);
/// `expression` without leading/trailing characters of `chars`.
Result<String> Trim(const String& expression, const String& chars,
                    corvid::corvidTrimType side = corvid::corvidTrim);
/// The part before the first (fromRight: last) `delimiter`; empty when not found, or the whole
/// expression with `wholeIfNotFound`.
Result<String> LeftOf(const String& expression, const String& delimiter, bool fromRight = false,
                      bool wholeIfNotFound = false,
                      corvid::corvidCompareMethod compare = corvid::corvidBinaryCompare);
/// The part after the last (fromLeft: first) `delimiter`.
Result<String> RightOf(const String& expression, const String& delimiter, bool fromLeft = false,
                       bool wholeIfNotFound = false,
                       corvid::corvidCompareMethod compare = corvid::corvidBinaryCompare);

/// True when `text` contains `part` (case-insensitively unless binary).
Result<bool> ContainsText(const String& text, const String& part,
                          corvid::corvidCompareMethod compare = corvid::corvidTextCompare);

/// Makes sure SharedString exists (creating FenString by class id); the failure when it cannot
/// be created.
Failure EnsureSharedString();

}  // namespace plover
