// The workers take block indexes in increasing order, each into the slot of a ring that the
// caller has emptied; the caller waits for the slots in the same order and hands them on.
#include "spreadsheet/xlsx/ordered_blocks.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace spreadsheet::xlsx::detail {

namespace {

constexpr size_t kMaxWorkers = 32;

class OrderedBlocks {
 public:
  OrderedBlocks(size_t count, const BlockText& write, size_t workers)
      : count_(count), write_(write), slots_(std::min(count, 2 * workers + 2)) {
    threads_.reserve(workers);  // from here on only a thread's start can fail
    try {
      for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      // the threads started do the work; with none, the caller does
    }
  }
  ~OrderedBlocks() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    space_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  OrderedBlocks(const OrderedBlocks&) = delete;
  OrderedBlocks& operator=(const OrderedBlocks&) = delete;

  bool started() const { return !threads_.empty(); }

  void run(const TextSink& sink) {
    for (size_t k = 0; k < count_; ++k) {
      Slot& s = slots_[k % slots_.size()];
      {
        std::unique_lock lock(m_);
        ready_.wait(lock, [&] { return s.done; });
      }
      if (s.error) std::rethrow_exception(s.error);
      sink(s.text);
      s.text.clear();
      {
        std::lock_guard lock(m_);
        s.done = false;
        ++emitted_;
      }
      space_.notify_one();
    }
  }

 private:
  struct Slot {
    std::string text;
    bool done = false;
    std::exception_ptr error;
  };

  // Block k goes into slot k % slots: free once block k - slots has been handed on. Two slots a
  // worker: one worker held up (on a busy machine) leaves the others blocks to write.
  void workerLoop() {
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(m_);
        space_.wait(lock, [&] { return stop_ || next_ == count_ || next_ < emitted_ + slots_.size(); });
        if (stop_ || next_ == count_) return;
        k = next_++;
      }
      Slot& s = slots_[k % slots_.size()];
      try {
        write_(k, s.text);
      } catch (...) {
        s.error = std::current_exception();
      }
      {
        std::lock_guard lock(m_);
        s.done = true;
      }
      ready_.notify_one();
    }
  }

  const size_t count_;
  const BlockText& write_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable ready_, space_;  // the caller waits on ready_, the workers on space_
  size_t next_ = 0, emitted_ = 0;
  bool stop_ = false;
};

void writeOnCaller(size_t count, const BlockText& write, const TextSink& sink) {
  std::string text;
  for (size_t k = 0; k < count; ++k) {
    text.clear();
    write(k, text);
    sink(text);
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
  OrderedBlocks blocks(blockCount, write, workers);
  if (!blocks.started()) return writeOnCaller(blockCount, write, sink);
  blocks.run(sink);
}

}  // namespace spreadsheet::xlsx::detail
