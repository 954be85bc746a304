// The workers start jobs in the order given; a job's slot stays in the queue until the caller
// drops it, so a finished job's flag is there for the caller to wait on.
#include "spreadsheet/xlsx/ordered_jobs.h"

#include <cassert>
#include <system_error>
#include <utility>

namespace spreadsheet::xlsx::detail {

OrderedJobs::OrderedJobs(size_t workers) {
  threads_.reserve(workers);
  try {
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this, i] { workerLoop(i); });
  } catch (const std::system_error&) {
    // the threads started do the work
  }
}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void OrderedJobs::submit(std::function<void(size_t worker)> job) {
  {
    std::lock_guard lock(m_);
    jobs_.push_back({std::move(job), false});
  }
  work_.notify_one();
}

bool OrderedJobs::oldestDone() {
  std::lock_guard lock(m_);
  return !jobs_.empty() && jobs_.front().done;
}

void OrderedJobs::waitOldest() {
  assert(!jobs_.empty());
  std::unique_lock lock(m_);
  done_.wait(lock, [&] { return jobs_.front().done; });
}

void OrderedJobs::waitAll() {
  std::unique_lock lock(m_);
  done_.wait(lock, [&] {
    for (const Job& j : jobs_)
      if (!j.done) return false;
    return true;
  });
}

void OrderedJobs::dropOldest() {
  std::lock_guard lock(m_);
  assert(!jobs_.empty() && jobs_.front().done);
  jobs_.pop_front();
  ++dropped_;
}

void OrderedJobs::workerLoop(size_t worker) {
  std::unique_lock lock(m_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || next_ < dropped_ + jobs_.size(); });
    if (stop_) return;
    Job& job = jobs_[next_++ - dropped_];  // deque references survive pushes at the back
    lock.unlock();
    job.run(worker);
    lock.lock();
    job.done = true;
    done_.notify_all();
  }
}

}  // namespace spreadsheet::xlsx::detail
