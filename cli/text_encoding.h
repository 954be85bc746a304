// Text encodings of data files. Readers work on UTF-8; these turn a file's bytes into UTF-8 or
// say clearly why they cannot.
//
// Without a named encoding a file is UTF-8 (a UTF-8 byte-order mark is dropped), or UTF-16 or
// UTF-32 when it opens with that byte-order mark. Bytes that are not valid in the encoding are
// an InputError naming the file and the line of the first such byte, never replaced by U+FFFD. A named
// encoding
// ("windows-1252", "latin1", "Shift_JIS", ...) is converted with the ICU converter of that
// name; an unknown name is a UsageError.
//
// Example:
//   std::string text = DecodeText(bytes, "", "sales.csv");          // UTF-8 or UTF-16 with BOM
//   std::string old = DecodeText(bytes, "windows-1252", "old.csv");  // "\xE9" becomes "é"
#pragma once

#include <string>

#include "cli/parallel_work.h"

namespace tarpan::cli {

/// The bytes as UTF-8 without a byte-order mark. `encoding` empty: UTF-8, or UTF-16/UTF-32 by
/// byte-order mark. `name` is the file name used in messages. A large UTF-8 text is checked in
/// pieces on several threads as `split` says; the result and the error do not depend on it.
std::string DecodeText(std::string bytes, const std::string& encoding, const std::string& name,
                       const WorkSplit& split = {});

/// DecodeText with no named encoding (JSON is always Unicode).
inline std::string DecodeUnicodeText(std::string bytes, const std::string& name) {
  return DecodeText(std::move(bytes), "", name);
}

/// Throws UsageError when ICU has no converter of this name.
void CheckEncodingName(const std::string& encoding);

}  // namespace tarpan::cli
