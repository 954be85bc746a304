// The blocks go to the ordered job pool in index order, at most two per worker ahead of the
// one the sink waits for; each writes into a buffer kept from a block handed on before.
#include "spreadsheet/xlsx/ordered_blocks.h"

#include <sched.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>

#include "spreadsheet/xlsx/ordered_jobs.h"

namespace spreadsheet::xlsx::detail {

namespace {

constexpr size_t kMaxWorkers = 32;

struct Block {
  std::string text;
  std::exception_ptr error;
};

void writeOnCaller(size_t count, const BlockText& write, const TextSink& sink) {
  std::string text;
  for (size_t k = 0; k < count; ++k) {
    text.clear();
    write(k, text);
    sink(text);
  }
}

// Hands the blocks to `sink` in order as `workers` threads write them.
void writeOnWorkers(size_t workers, size_t count, const BlockText& write, const TextSink& sink) {
  std::deque<Block> inFlight;  // oldest first; references stay valid while blocks are added
  std::vector<std::string> spare;
  OrderedJobs jobs(workers);  // goes first: the blocks being written finish before their buffers
  if (!jobs.started()) return writeOnCaller(count, write, sink);
  size_t next = 0;
  auto submit = [&] {
    Block& b = inFlight.emplace_back();
    if (!spare.empty()) {
      b.text = std::move(spare.back());
      spare.pop_back();
    }
    jobs.submit([&b, &write, k = next++](size_t) {
      try {
        write(k, b.text);
      } catch (...) {
        b.error = std::current_exception();
      }
    });
  };
  // Two blocks a worker: one worker held up (on a busy machine) leaves the others blocks to write.
  const size_t ahead = 2 * jobs.workers() + 2;
  while (next < count && inFlight.size() < ahead) submit();
  while (!inFlight.empty()) {
    jobs.waitOldest();
    Block& b = inFlight.front();
    if (b.error) std::rethrow_exception(b.error);
    sink(b.text);
    b.text.clear();
    spare.push_back(std::move(b.text));
    inFlight.pop_front();
    jobs.dropOldest();
    if (next < count) submit();
  }
}

}  // namespace

BlockWriting& blockWriting() {
  static BlockWriting tuning;
  return tuning;
}

size_t usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return size_t(std::max(CPU_COUNT(&set), 1));
}

void writeInOrder(size_t blockCount, size_t itemCount, const BlockText& write, const TextSink& sink) {
  const BlockWriting& tuning = blockWriting();
  size_t workers = std::min({tuning.workers ? tuning.workers : usableCores(), kMaxWorkers, blockCount});
  if (workers < 2 || itemCount < tuning.minParallelItems) return writeOnCaller(blockCount, write, sink);
  writeOnWorkers(workers, blockCount, write, sink);
}

}  // namespace spreadsheet::xlsx::detail
