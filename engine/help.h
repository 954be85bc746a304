// Help: shows a context of the help file "plover.chm" beside the component.
//
// The help viewer is an external program: the command named by TARPAN_HELP_VIEWER, else the
// desktop's opener (xdg-open), run without a shell and given the page's address
// "file://<folder>/plover.chm#context-<number>". Showing fails, and the next fall-back applies,
// when there is no display (neither DISPLAY nor WAYLAND_DISPLAY), no help file, no such context
// in it, or the viewer cannot be started or reports failure. The fall-back order: the
// requested context, then the main page 1000, then a warning through the message service.
#pragma once

#include <cstdint>
#include <filesystem>

namespace plover {

/// Tries to show `context` of `helpFile`; true when the viewer took it.
bool ShowHelpContext(const std::filesystem::path& helpFile, int32_t context);

/// The whole Help member: context, then 1000, then the message. True when help is showing.
bool ShowHelp(int32_t hWnd, int32_t contextId);

/// Closes the help windows of the process. The external viewer runs on its own, so there is
/// nothing to close on this platform; kept as the tear-down's step.
void CloseHelpWindows();

}  // namespace plover
