// Jobs handed to a pool of threads as they come, and taken back in the order they were given:
// the reader of a long part has each piece of it parsed on a worker, the writer each block of a
// sheet written and each chunk of a part deflated, and each hands the results on in order on
// its own thread.
//
// Invariants:
//  - A job runs exactly once, on a worker; `waitOldest` returns when the oldest job not yet
//    dropped has run, whatever the order in which the workers finish.
//  - The caller bounds the jobs in flight itself (see `inFlight`); the pool never blocks `submit`.
//  - A job must not throw: it records its own failure for the caller to read.
//  - The destructor lets the running jobs finish, drops the ones not started and joins the threads.
//
// Example:
//   OrderedJobs jobs(4);
//   for (auto& piece : pieces) {
//     if (jobs.inFlight() == 8) { jobs.waitOldest(); deliver(done.front()); jobs.dropOldest(); }
//     jobs.submit([&piece](size_t worker) { parse(piece, scratch[worker]); });
//   }
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace spreadsheet::xlsx::detail {

class OrderedJobs {
 public:
  // Starts up to `workers` threads; `started()` is false when none could be started.
  explicit OrderedJobs(size_t workers);
  ~OrderedJobs();
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  bool started() const { return !threads_.empty(); }
  // The threads started; a job is told which of them (0 .. workers()-1) runs it, for
  // per-worker state that needs no lock.
  size_t workers() const { return threads_.size(); }
  void submit(std::function<void(size_t worker)> job);
  // Jobs submitted and not yet dropped.
  size_t inFlight() const { return jobs_.size(); }
  bool oldestDone();
  void waitOldest();
  void waitAll();
  void dropOldest();

 private:
  struct Job {
    std::function<void(size_t worker)> run;
    bool done = false;
  };
  void workerLoop(size_t worker);

  std::deque<Job> jobs_;  // the oldest not dropped first
  size_t dropped_ = 0;    // jobs dropped before jobs_.front()
  size_t next_ = 0;       // index (counted from the first job ever) of the next job to start
  bool stop_ = false;
  std::mutex m_;
  std::condition_variable work_, done_;
  std::vector<std::thread> threads_;
};

}  // namespace spreadsheet::xlsx::detail
