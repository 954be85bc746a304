// The two kinds of failure the command reports itself (the engine's own failures arrive as
// automation::AutomationError): a usage error (exit status 2, with a hint) and an input error
// such as a missing file or malformed CSV or JSON (exit status 1).
#pragma once

#include <stdexcept>
#include <string>

namespace tarpan::cli {

/// Wrong options or arguments: the message and a hint to --help, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A file that cannot be read or does not have the expected form, exit status 1. The message
/// names the file and, where it helps, the line or record:  "sales.csv:4: unterminated quote".
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tarpan::cli
