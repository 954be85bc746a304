// Table to SafeArray: moves each cell into its element (first index varies fastest), a large
// table by pieces of rows on several threads.
#include "cli/table.h"

#include <algorithm>

#include "automation/safearray.h"
#include "cli/large_pages.h"

namespace tarpan::cli {

using automation::SafeArray;
using automation::Variant;

Variant ToArray(Table&& table, const WorkSplit& split) {
  SafeArray array(automation::VarType::Variant,
                  {{1, static_cast<uint32_t>(table.rows)}, {1, static_cast<uint32_t>(table.columns)}});
  Variant* elements = array.Data<Variant>();
  PrepareLargeBuffer(elements, table.cells.size() * sizeof(Variant), WorkerCount(split.workers));
  const size_t pieces = std::min(table.rows, PieceCount(table.cells.size() * sizeof(Variant), split));
  ForEachPiece(pieces, WorkerCount(split.workers), [&](size_t k, unsigned) {
    const size_t from = table.rows * k / pieces, to = table.rows * (k + 1) / pieces;
    for (size_t c = 0; c < table.columns; ++c)
      for (size_t r = from; r < to; ++r) elements[r + table.rows * c] = std::move(table.At(r, c));
  });
  return Variant(std::move(array));
}

}  // namespace tarpan::cli
