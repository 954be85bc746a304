// Exceptions of the spreadsheet model and its file formats.
#pragma once

#include <stdexcept>
#include <string>

namespace spreadsheet {

// A file could not be read or written. The message names the file and what is wrong with it.
class FileError : public std::runtime_error {
 public:
  FileError(std::string file, const std::string& what)
      : std::runtime_error(file + ": " + what), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// An operation on the model was refused (a bad or taken sheet name, an address beyond the sheet,
// deleting the last visible sheet ...). The message says why.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace spreadsheet
