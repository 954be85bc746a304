// Work spread over the machine's cores: the data readers cut a large input into pieces, treat
// the pieces on several threads, and put the results together in input order, so that what
// they produce never depends on the number of threads.
//
// Invariants: ForEachPiece calls the work once for every piece, each on one thread; the calling
// thread is one of the workers; it returns when every piece is done. A worker number is below
// the worker count, and one worker's calls never overlap, so per-worker scratch needs no lock.
//
// Example:
//   size_t pieces = PieceCount(bytes.size(), {});
//   std::vector<size_t> sums(pieces);
//   ForEachPiece(pieces, WorkerCount(0), [&](size_t piece, unsigned) { sums[piece] = Sum(piece); });
#pragma once

#include <cstddef>
#include <functional>

namespace tarpan::cli {

/// How a reader cuts its input for the workers; tests set small pieces and a fixed worker
/// count to reach the piece boundaries with small inputs. Zero: chosen by input size and cores.
struct WorkSplit {
  size_t pieceBytes = 0;
  unsigned workers = 0;
};

/// `requested`, or the machine's hardware threads when 0 (at least 1).
unsigned WorkerCount(unsigned requested);

/// The pieces `bytes` of input are cut into: by split.pieceBytes when set; otherwise one for a
/// small input or a single worker, else a few per worker of at least a quarter of a MiB each.
size_t PieceCount(size_t bytes, const WorkSplit& split);

/// Calls work(piece, worker) for every piece in [0, pieces) on up to `workers` threads. When
/// pieces throw, the exception of the first such piece is rethrown after all are done.
void ForEachPiece(size_t pieces, unsigned workers, const std::function<void(size_t, unsigned)>& work);

}  // namespace tarpan::cli
