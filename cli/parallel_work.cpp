// The workers: plain threads taking the next piece from a shared counter, started per call
// (a call treats megabytes, so starting threads is a small part of it).
#include "cli/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tarpan::cli {

unsigned WorkerCount(unsigned requested) {
  if (requested != 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t PieceCount(size_t bytes, const WorkSplit& split) {
  if (split.pieceBytes != 0) return std::max<size_t>(1, (bytes + split.pieceBytes - 1) / split.pieceBytes);
  constexpr size_t kLeastPiece = size_t(1) << 18;
  const unsigned workers = WorkerCount(split.workers);
  if (workers == 1 || bytes < 2 * kLeastPiece) return 1;
  return std::min<size_t>(bytes / kLeastPiece, size_t(workers) * 4);
}

void ForEachPiece(size_t pieces, unsigned workers, const std::function<void(size_t, unsigned)>& work) {
  std::vector<std::exception_ptr> failures(pieces);
  std::atomic<size_t> next{0};
  const auto run = [&](unsigned worker) {
    for (size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      try {
        work(piece, worker);
      } catch (...) {
        failures[piece] = std::current_exception();
      }
    }
  };
  const unsigned count = static_cast<unsigned>(std::min<size_t>(std::max(1u, workers), pieces));
  std::vector<std::thread> threads;
  threads.reserve(count > 0 ? count - 1 : 0);
  for (unsigned w = 1; w < count; ++w) {
    try {
      threads.emplace_back(run, w);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones started take the rest
    }
  }
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarpan::cli
