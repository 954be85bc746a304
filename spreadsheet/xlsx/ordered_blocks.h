// Writing a long part (a sheet's rows, the shared strings) in blocks on a pool of threads: each
// block's text is written by a worker into a buffer of its own, and the buffers are handed on in
// block order, so the part's bytes are those a single thread writes.
//
// Invariants:
//  - The sink sees the blocks' texts in block order, whatever the number of threads or their
//    timing; a block's text must depend on its index alone (anything carried from one block to
//    the next is computed beforehand).
//  - The sink is called on the caller's thread only; an exception of a block (rethrown on the
//    caller's thread when its turn comes) or of the sink stops the workers before it leaves.
//  - At most a bounded number of blocks (two per worker) is held at once, so memory stays flat
//    however long the part is.
//  - A part of few items, or a single worker, is written on the caller's thread, block after
//    block, without starting a thread.
//
// Example:
//   writeInOrder(blockCount, itemCount, [&](size_t k, std::string& out) { rows(k, out); },
//                [&](std::string_view text) { zip.write(text); });
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace spreadsheet::xlsx::detail {

using TextSink = std::function<void(std::string_view text)>;
// Writes block `k`'s text into `out` (empty, with the capacity of an earlier block).
using BlockText = std::function<void(size_t k, std::string& out)>;

// How parts are cut into blocks and shared among threads. Process-wide; tests change it to
// reach block edges and thread counts (the bytes written never depend on it).
struct BlockWriting {
  size_t workers = 0;                         // 0: one per core the process may run on
  size_t itemsPerBlock = 16384;               // cells of a sheet, entries of the shared strings
  size_t minParallelItems = size_t(1) << 17;  // fewer are written on the caller's thread
};
BlockWriting& blockWriting();

// The cores this process may run on (its affinity mask, not the machine's core count).
size_t usableCores();

// Hands the texts of blocks 0 .. blockCount-1 to `sink` in order; `itemCount` (the items of all
// blocks) decides whether threads are worth starting.
void writeInOrder(size_t blockCount, size_t itemCount, const BlockText& write, const TextSink& sink);

}  // namespace spreadsheet::xlsx::detail
