// The message service: how a component shows a message box on this platform.
//
// By default a message goes to standard error as "<title>: <text>"; a client (a GUI, a test)
// installs its own handler for the calling process. The handler runs on the caller's thread.
//
// Example:
//   SetMessageHandler([](const Message& m) { log(m.title, m.text); });
//   ShowMessage({u"plover(v.4.0) - HelpShow", u"Help file not accessible", MessageIcon::Warning});
#pragma once

#include <functional>

#include "automation/export.h"
#include "automation/string.h"

namespace automation {

enum class MessageIcon { None, Information, Warning, Error };

struct Message {
  String title;
  String text;
  MessageIcon icon = MessageIcon::None;
};

using MessageHandler = std::function<void(const Message&)>;

/// Installs `handler` (an empty one restores the default) and returns the previous one.
AUTOMATION_API MessageHandler SetMessageHandler(MessageHandler handler);
/// Shows a message with an OK button and waits until it is dismissed.
AUTOMATION_API void ShowMessage(const Message& message);

}  // namespace automation
