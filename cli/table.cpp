// Table to SafeArray: moves each cell into its element (first index varies fastest).
#include "cli/table.h"

#include "automation/safearray.h"

namespace tarpan::cli {

using automation::SafeArray;
using automation::Variant;

Variant ToArray(Table&& table) {
  SafeArray array(automation::VarType::Variant,
                  {{1, static_cast<uint32_t>(table.rows)}, {1, static_cast<uint32_t>(table.columns)}});
  Variant* elements = array.Data<Variant>();
  for (size_t r = 0; r < table.rows; ++r)
    for (size_t c = 0; c < table.columns; ++c) elements[r + table.rows * c] = std::move(table.At(r, c));
  return Variant(std::move(array));
}

}  // namespace tarpan::cli
