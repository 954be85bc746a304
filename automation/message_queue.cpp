// Thread message queues and signal-triggered calls.
//
// The queue table and the slot table are never destroyed, so threads ending during process
// exit still find them. The trigger flags are plain lock-free atomics at namespace scope
// (constant-initialised), the only state a signal handler touches.
#include "automation/message_queue.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace automation {

namespace {

// Shared by the table and the owning thread, so a poster that fetched it before the thread ended
// can still lock it.
struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  // Set once, under mutex, when the owning thread ends. It turns away a PostCall that found the
  // queue just before it was unlisted.
  bool closed = false;
};

struct QueueTable {
  std::mutex mutex;
  std::unordered_map<ThreadQueueId, std::shared_ptr<Queue>> queues;
};

QueueTable& Queues() {
  static QueueTable* table = new QueueTable;
  return *table;
}

// Starts at 1 because owner 0 marks a free signal slot.
std::atomic<ThreadQueueId> g_nextQueueId{1};

// An atomic built on a hidden lock could deadlock when the signal interrupts the thread holding
// that lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> g_triggered[kSignalCallSlots];
std::atomic<int> g_interruptSlot{-1};

struct SignalSlot {
  ThreadQueueId owner = 0;
  std::function<void()> call;
};

struct SlotTable {
  std::mutex mutex;
  SignalSlot slots[kSignalCallSlots];
};

SlotTable& Slots() {
  static SlotTable* table = new SlotTable;
  return *table;
}

void ReleaseSlotsOf(ThreadQueueId owner) {
  std::vector<std::function<void()>> dropped;  // destroyed outside the lock
  SlotTable& t = Slots();
  // Declared after dropped, so the mutex is released before the calls are destroyed, and
  // destructors of their captures may use this module.
  std::lock_guard lock(t.mutex);
  for (int i = 0; i < kSignalCallSlots; ++i) {
    if (t.slots[i].owner != owner) continue;
    t.slots[i].owner = 0;
    dropped.push_back(std::move(t.slots[i].call));
    g_triggered[i].store(false);
  }
}

// The calling thread's queue; closed and unlisted when the thread ends.
struct ThreadQueue {
  ThreadQueueId id = g_nextQueueId.fetch_add(1);
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();

  ThreadQueue() {
    QueueTable& t = Queues();
    std::lock_guard lock(t.mutex);
    t.queues.emplace(id, queue);
  }
  ~ThreadQueue() {
    {
      // Unlisting comes first so that new posters fail the lookup. Closing the queue then stops
      // those already holding a pointer to it.
      QueueTable& t = Queues();
      std::lock_guard lock(t.mutex);
      t.queues.erase(id);
    }
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(queue->mutex);
      queue->closed = true;
      dropped.swap(queue->calls);
    }
    ReleaseSlotsOf(id);
  }
};

ThreadQueue& Current() {
  thread_local ThreadQueue queue;
  return queue;
}

// The calls of this thread's triggered slots, flags cleared.
std::vector<std::function<void()>> TakeTriggered(ThreadQueueId owner) {
  std::vector<std::function<void()>> calls;
  SlotTable& t = Slots();
  std::lock_guard lock(t.mutex);
  // The owner is tested first, so other threads' flags stay set. The exchange reads and clears in
  // one step, so a signal arriving later sets the flag again for the next round. The call is
  // copied because the slot stays registered.
  for (int i = 0; i < kSignalCallSlots; ++i)
    if (t.slots[i].owner == owner && g_triggered[i].exchange(false)) calls.push_back(t.slots[i].call);
  return calls;
}

// Runs `calls` in order; when one throws, the ones after it go back to the front of the queue.
size_t RunAll(std::deque<std::function<void()>>& calls, Queue& queue) {
  size_t ran = 0;
  try {
    // The pop happens only after a call returns, so a call that throws is still at the front for
    // the handler below.
    for (; !calls.empty(); calls.pop_front(), ++ran) calls.front()();
  } catch (...) {
    calls.pop_front();
    std::lock_guard lock(queue.mutex);
    // With A, B, C waiting, if B throws after D was posted, the queue becomes C, D: B is not
    // repeated and posting order holds.
    queue.calls.insert(queue.calls.begin(), std::make_move_iterator(calls.begin()),
                       std::make_move_iterator(calls.end()));
    throw;
  }
  return ran;
}

void OnInterrupt(int) {
  // The signal may land between a failed call and the interrupted code's reading of errno.
  int savedErrno = errno;
  TriggerSignalCall(g_interruptSlot.load());
  errno = savedErrno;
}

}  // namespace

ThreadQueueId CurrentThreadQueue() { return Current().id; }

bool PostCall(ThreadQueueId id, std::function<void()> call) {
  std::shared_ptr<Queue> queue;
  {
    QueueTable& t = Queues();
    std::lock_guard lock(t.mutex);
    auto it = t.queues.find(id);
    if (it == t.queues.end()) return false;
    // The copied pointer lets the table lock go before the queue's is taken, so the two are not
    // held together here.
    queue = it->second;
  }
  std::lock_guard lock(queue->mutex);
  if (queue->closed) return false;
  queue->calls.push_back(std::move(call));
  return true;
}

size_t ProcessMessages() {
  ThreadQueue& current = Current();
  // Taken before the posted calls run, so a trigger raised by one of them waits for the next
  // ProcessMessages.
  std::vector<std::function<void()>> signalled = TakeTriggered(current.id);
  std::deque<std::function<void()>> waiting;
  {
    std::lock_guard lock(current.queue->mutex);
    // Swapping the calls out lets them run unlocked, so they may post to this same thread without
    // deadlock.
    waiting.swap(current.queue->calls);
  }
  size_t ran = RunAll(waiting, *current.queue);
  for (auto& call : signalled) call();
  return ran + signalled.size();
}

int RegisterSignalCall(std::function<void()> call) {
  ThreadQueueId owner = CurrentThreadQueue();
  SlotTable& t = Slots();
  std::lock_guard lock(t.mutex);
  for (int i = 0; i < kSignalCallSlots; ++i) {
    if (t.slots[i].owner != 0) continue;
    t.slots[i] = SignalSlot{owner, std::move(call)};
    // TriggerSignalCall does not look at the owner, so a flag may have been set while the slot was
    // free.
    g_triggered[i].store(false);
    return i;
  }
  return -1;
}

void UnregisterSignalCall(int slot) {
  if (slot < 0 || slot >= kSignalCallSlots) return;
  std::function<void()> dropped;
  SlotTable& t = Slots();
  std::lock_guard lock(t.mutex);
  t.slots[slot].owner = 0;
  dropped = std::move(t.slots[slot].call);
  g_triggered[slot].store(false);
}

void TriggerSignalCall(int slot) noexcept {
  if (slot >= 0 && slot < kSignalCallSlots) g_triggered[slot].store(true);
}

bool InstallInterruptHandler(int slot) { return InstallStopHandler(SIGINT, slot); }

bool InstallStopHandler(int signal, int slot) {
  if (slot < 0 || slot >= kSignalCallSlots) return false;
  // Stored before the handler goes in, so the first signal already finds its slot.
  g_interruptSlot.store(slot);
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Lets system calls that support it resume after the signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace automation
