// The thread message queue: calls posted from other threads run inside ProcessMessages on the
// target thread, in order, only those waiting when it starts; ended threads refuse calls; and
// signal calls, triggered by a real SIGINT, run at the next ProcessMessages.
#include "automation/message_queue.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace automation {
namespace {

// Posts calls to a thread's queue or triggers signal slots, then checks both the count that
// ProcessMessages returns and what the calls did to captured variables. The test bodies run on one
// thread and share its queue, so each test has to drain what it posted before it ends. Helper
// threads are joined before the variables they write are read, which is why plain bools and
// strings will do. The SignalCallTest fixture registers a slot whose call counts into runs_, and
// its tests trigger that slot in different ways.
TEST(MessageQueue, CallPostedFromAnotherThreadRunsInsideProcessMessages) {
  ThreadQueueId self = CurrentThreadQueue();
  std::thread::id ranOn;
  bool ran = false;
  std::thread poster([&] {
    EXPECT_TRUE(PostCall(self, [&] {
      ran = true;
      ranOn = std::this_thread::get_id();
    }));
  });
  // After the join the call has surely been posted, so the false checked next means that it waits,
  // not that it is yet to arrive.
  poster.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(ProcessMessages(), 0u);
}

TEST(MessageQueue, RunsWaitingCallsInOrderAndLeavesNewOnesForNextTime) {
  ThreadQueueId self = CurrentThreadQueue();
  std::string log;
  PostCall(self, [&] { log += "a"; });
  PostCall(self, [&] {
    log += "b";
    PostCall(self, [&] { log += "c"; });  // posted while processing
  });
  EXPECT_EQ(ProcessMessages(), 2u);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_EQ(log, "abc");
}

TEST(MessageQueue, EachThreadRunsOnlyItsOwnCalls) {
  ThreadQueueId self = CurrentThreadQueue();
  bool ran = false;
  PostCall(self, [&] { ran = true; });
  std::thread other([] { EXPECT_EQ(ProcessMessages(), 0u); });
  other.join();
  EXPECT_FALSE(ran);
  // Also empties the queue: the call refers to the local `ran` and must not be left for a later
  // test to run.
  EXPECT_EQ(ProcessMessages(), 1u);
}

TEST(MessageQueue, EndedThreadRefusesCallsAndDropsTheWaitingOnes) {
  ThreadQueueId workerQueue = 0;
  // The posted lambda keeps a copy of token. Once the local one is reset, watch can expire only if
  // the lambda itself has been destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::thread worker([&] {
    workerQueue = CurrentThreadQueue();
    EXPECT_TRUE(PostCall(workerQueue, [token] { ADD_FAILURE() << "ran after its thread ended"; }));
  });
  worker.join();
  token.reset();
  EXPECT_TRUE(watch.expired());  // the waiting call was destroyed with the queue
  EXPECT_FALSE(PostCall(workerQueue, [] {}));
  EXPECT_FALSE(PostCall(0, [] {}));
  EXPECT_NE(workerQueue, CurrentThreadQueue());
}

TEST(MessageQueue, ThrowingCallLeavesTheRestQueued) {
  ThreadQueueId self = CurrentThreadQueue();
  bool later = false;
  PostCall(self, [] { throw std::runtime_error("call failed"); });
  PostCall(self, [&] { later = true; });
  // The exception passes through to the caller. The failed call is already off the queue, since
  // the next pass counts 1 and does not throw again.
  EXPECT_THROW(ProcessMessages(), std::runtime_error);
  EXPECT_FALSE(later);
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_TRUE(later);
}

// Signal calls: a slot registered on this thread; released at the end of each test.
class SignalCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call captures this, so the slot must be given back before the fixture is destroyed;
    // TearDown does that.
    slot_ = RegisterSignalCall([this] { ++runs_; });
    ASSERT_GE(slot_, 0);
  }
  void TearDown() override { UnregisterSignalCall(slot_); }
  int slot_ = -1;
  int runs_ = 0;
};

TEST_F(SignalCallTest, TriggeredCallRunsOnceAtTheNextProcessMessages) {
  TriggerSignalCall(slot_);
  // Two triggers before a pass fold into one run.
  TriggerSignalCall(slot_);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(ProcessMessages(), 0u);
  TriggerSignalCall(-1);
  TriggerSignalCall(kSignalCallSlots);  // out of range: ignored
  EXPECT_EQ(ProcessMessages(), 0u);
}

TEST_F(SignalCallTest, RealInterruptRunsTheCallAtTheNextProcessMessages) {
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &previous), 0);
  ASSERT_TRUE(InstallInterruptHandler(slot_));
  // raise returns after the handler has run on this thread, so runs_ still at 0 shows that the
  // handler itself does not make the call.
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(runs_, 0);
  ProcessMessages();
  EXPECT_EQ(runs_, 1);
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_FALSE(InstallInterruptHandler(kSignalCallSlots));
}

TEST_F(SignalCallTest, TriggerFromAnotherThreadRunsOnTheOwningThread) {
  std::thread other([this] {
    TriggerSignalCall(slot_);
    EXPECT_EQ(ProcessMessages(), 0u);  // not this thread's slot
  });
  other.join();
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_EQ(runs_, 1);
}

TEST_F(SignalCallTest, UnregisteredSlotNeverRunsAndIsReused) {
  TriggerSignalCall(slot_);
  UnregisterSignalCall(slot_);
  EXPECT_EQ(ProcessMessages(), 0u);
  // Adding 10 tells the calls apart: a leftover run of the first would make 11.
  slot_ = RegisterSignalCall([this] { runs_ += 10; });
  TriggerSignalCall(slot_);
  ProcessMessages();
  EXPECT_EQ(runs_, 10);
}

TEST(SignalCalls, SlotsRunOutAndComeBackWhenTheirThreadEnds) {
  // The holder never unregisters its slots, so the registration after the join succeeds only if
  // the thread's end freed them.
  std::thread holder([] {
    int taken = 0;
    while (RegisterSignalCall([] {}) >= 0) ++taken;
    EXPECT_GT(taken, 0);
    EXPECT_EQ(RegisterSignalCall([] {}), -1);
  });
  holder.join();
  int slot = RegisterSignalCall([] {});
  EXPECT_GE(slot, 0);
  UnregisterSignalCall(slot);
}

}  // namespace
}  // namespace automation
