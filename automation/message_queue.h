// The thread message queue: calls posted to a thread from any thread, run by that thread when
// it processes its messages (after each progress step of a long operation), and a signal-safe
// way to request such a call from a signal handler (Ctrl-C becoming a cancel request).
//
// Invariants:
//  - A thread's queue exists from its first CurrentThreadQueue() (or RegisterSignalCall) until
//    the thread ends; calls posted to it afterwards are refused (PostCall returns false) and
//    calls still waiting then are dropped without running.
//  - ProcessMessages() runs, in posting order, the calls waiting when it starts, then the
//    triggered signal calls of the thread; calls posted while they run wait for the next one.
//  - TriggerSignalCall only stores to a lock-free atomic flag: no lock, no allocation, callable
//    from a signal handler. A call triggered several times before the next ProcessMessages
//    runs once.
//
// Example:
//   ThreadQueueId ui = CurrentThreadQueue();
//   std::thread worker([ui] { PostCall(ui, [] { std::puts("on the ui thread"); }); });
//   worker.join();
//   ProcessMessages();                                   // prints
//
//   int slot = RegisterSignalCall([&] { cancelRequested = true; });
//   InstallInterruptHandler(slot);                       // Ctrl-C sets the flag at the next
//                                                        // ProcessMessages()
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "automation/export.h"

namespace automation {

/// Identifies a thread's queue; 0 is no queue. Ids are never reused within a process.
using ThreadQueueId = uint64_t;

/// The calling thread's queue (created on first use).
AUTOMATION_API ThreadQueueId CurrentThreadQueue();
/// Posts a call to run on the queue's thread; false when that thread has ended (or the id is
/// unknown), in which case the call is dropped.
AUTOMATION_API bool PostCall(ThreadQueueId queue, std::function<void()> call);
/// Runs the calls waiting for this thread now; returns how many ran.
AUTOMATION_API size_t ProcessMessages();

/// The number of signal call slots in a process.
inline constexpr int kSignalCallSlots = 32;
/// Reserves a slot whose call runs on the calling thread at its next ProcessMessages() after
/// TriggerSignalCall(slot); -1 when every slot is taken.
AUTOMATION_API int RegisterSignalCall(std::function<void()> call);
/// Frees a slot (from its thread); a pending trigger is dropped.
AUTOMATION_API void UnregisterSignalCall(int slot);
/// Async-signal-safe: marks the slot's call to run. Out-of-range slots are ignored.
AUTOMATION_API void TriggerSignalCall(int slot) noexcept;
/// Installs a SIGINT handler that triggers `slot` (replacing the previous SIGINT handler).
/// Returns false when the handler cannot be installed or the slot is out of range.
AUTOMATION_API bool InstallInterruptHandler(int slot);
/// The same for another signal that asks a program to stop (SIGTERM, SIGHUP): it triggers the
/// slot of the interrupt handler, whichever of the two was installed last.
AUTOMATION_API bool InstallStopHandler(int signal, int slot);

}  // namespace automation
