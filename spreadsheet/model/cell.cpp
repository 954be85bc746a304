/*
 * Converts error values to text and back through one table.
 */
#include "spreadsheet/model/cell.h"

namespace spreadsheet {

namespace {
// Must keep the order of ErrorValue, with "#N/A" at index 6, the fallback for values past the end.
constexpr std::string_view kErrorTexts[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                            "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};
}

std::string_view errorText(ErrorValue e) {
  size_t i = size_t(e);
  return i < std::size(kErrorTexts) ? kErrorTexts[i] : kErrorTexts[6];
}

std::optional<ErrorValue> parseErrorText(std::string_view text) {
  for (size_t i = 0; i < std::size(kErrorTexts); ++i)
    if (kErrorTexts[i] == text) return ErrorValue(i);
  return std::nullopt;
}

}  // namespace spreadsheet
