// The one error type of the formula library: a formula text that cannot be read (or cannot
// be written in the asked notation), with the byte offset where reading stopped.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace spreadsheet::formula {

class FormulaError : public std::runtime_error {
 public:
  FormulaError(const std::string& message, std::size_t offset)
      : std::runtime_error(message + " (at offset " + std::to_string(offset) + ")"), offset_(offset) {}

  /// Byte offset into the formula text where the problem was found.
  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

}  // namespace spreadsheet::formula
