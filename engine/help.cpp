// The help viewer and its fall-backs.
#include "engine/help.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "automation/message_service.h"
#include "engine/module.h"

// Turns a context number into a page address and hands it to an external viewer, but only after a
// plain text search has found the matching anchor in the help file. ShowHelp tries its contexts in
// turn and ends in a warning message. No state is kept between calls, so environment changes take
// effect at the next one.
extern char** environ;

namespace plover {

namespace {

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x && *x) || (w && *w);
}

std::string Anchor(int32_t context) { return "context-" + std::to_string(context); }

bool FileHasContext(const std::filesystem::path& file, int32_t context) {
  std::ifstream in(file);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  // The closing quote is part of the search, so context 100 does not match id="context-1000".
  return text.str().find("id=\"" + Anchor(context) + "\"") != std::string::npos;
}

bool RunViewer(const std::string& address) {
  const char* configured = std::getenv("TARPAN_HELP_VIEWER");
  std::string viewer = configured && *configured ? configured : "xdg-open";
  char* argv[] = {viewer.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  // Returns an error number directly, not -1 with errno.
  if (posix_spawnp(&pid, viewer.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // Blocks until the viewer process ends and reaps it, so no zombie is left.
  if (waitpid(pid, &status, 0) != pid) return false;
  // A viewer ended by a signal counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool ShowHelpContext(const std::filesystem::path& helpFile, int32_t context) {
  if (!HasDisplay() || !FileHasContext(helpFile, context)) return false;
  return RunViewer("file://" + helpFile.string() + "#" + Anchor(context));
}

bool ShowHelp(int32_t /*hWnd: no window handles on this platform*/, int32_t contextId) {
  std::filesystem::path file = HelpFilePath();
  if (ShowHelpContext(file, contextId) || ShowHelpContext(file, 1000)) return true;
  const VersionData& v = ModuleVersion();
  std::string title = "plover(v." + std::to_string(v.major) + "." + std::to_string(v.minor) + ") - HelpShow";
  std::string text = "Help file:\r\t'" + file.string() + "'\r\tnot accessible";
  automation::ShowMessage({automation::String::FromUtf8(title), automation::String::FromUtf8(text),
                           automation::MessageIcon::Warning});
  return false;
}

void CloseHelpWindows() {}

}  // namespace plover
