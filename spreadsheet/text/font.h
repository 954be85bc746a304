// The font of a piece of text as cell formats give it: family name, size in points, bold
// and italic. A view type: the name must outlive the call it is passed to.
#pragma once

#include <string_view>

namespace spreadsheet::text {

struct Font {
  std::string_view name = "Calibri";
  double sizePt = 11;
  bool bold = false;
  bool italic = false;
};

}  // namespace spreadsheet::text
