// The message service's default handler and the installed one.
#include "automation/message_service.h"

#include <cstdio>
#include <mutex>

namespace automation {

namespace {
std::mutex g_mutex;
MessageHandler g_handler;

void WriteToStandardError(const Message& m) {
  std::string line = m.title.ToUtf8() + ": " + m.text.ToUtf8() + "\n";
  std::fputs(line.c_str(), stderr);
}
}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
  std::lock_guard lock(g_mutex);
  // After the swap the parameter holds the previous handler, which is returned rather than
  // destroyed under the lock.
  std::swap(g_handler, handler);
  return handler;
}

void ShowMessage(const Message& message) {
  MessageHandler handler;
  {
    std::lock_guard lock(g_mutex);
    // Calling a copy after unlocking lets the handler itself call ShowMessage or SetMessageHandler
    // without deadlock.
    handler = g_handler;
  }
  if (handler)
    handler(message);
  else
    WriteToStandardError(message);
}

}  // namespace automation
