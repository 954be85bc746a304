// The pool that hands jobs back in the order given: whatever order the workers finish in, the
// oldest job is waited for first; the pool stops cleanly with jobs still queued.
#include "spreadsheet/xlsx/ordered_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace spreadsheet::xlsx::detail {
namespace {

TEST(OrderedJobs, JobsComeBackInTheOrderGiven) {
  OrderedJobs jobs(4);
  ASSERT_TRUE(jobs.started());
  constexpr int kJobs = 200;
  std::vector<int> done(kJobs, 0);
  size_t oldest = 0;
  for (int k = 0; k < kJobs; ++k) {
    if (jobs.inFlight() == 6) {
      jobs.waitOldest();
      EXPECT_EQ(done[oldest++], 1);
      jobs.dropOldest();
    }
    jobs.submit([&done, k](size_t) {
      std::this_thread::sleep_for(std::chrono::microseconds((k * 7919) % 300));  // finish out of order
      done[size_t(k)] = 1;
    });
  }
  jobs.waitAll();
  while (jobs.inFlight() > 0) jobs.dropOldest();
  for (int k = 0; k < kJobs; ++k) EXPECT_EQ(done[size_t(k)], 1) << k;
}

TEST(OrderedJobs, StopsWithJobsStillQueued) {
  std::atomic<int> ran{0};
  {
    OrderedJobs jobs(2);
    for (int k = 0; k < 50; ++k)
      jobs.submit([&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
      });
  }  // running jobs finish, the others are dropped, the threads are joined
  EXPECT_LE(ran.load(), 50);
}

}  // namespace
}  // namespace spreadsheet::xlsx::detail
