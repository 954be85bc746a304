// Subprocess runs with fork/exec; read-back through "Excel.Application".
#include "tests/cli/run_tarpan.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "automation/component.h"
#include "automation/conversion.h"
#include "tests/support/support.h"

namespace tarpan::cli::test {

namespace {

namespace fs = std::filesystem;
using automation::LateBound;
using automation::String;

// A file that cannot be opened yields an empty string, because the stream iterator starts out
// equal to the end. Output the child never got to create therefore reads as "".
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs in the forked child and ends only through execv or _exit. Status 126 means the setup failed
// and 127 that the binary could not be executed; the parent sees both as ordinary exit statuses.
// _exit skips the exit handlers and stream buffers copied from the test process, which must not
// run twice.
[[noreturn]] void ExecChild(const std::vector<std::string>& args, const RunOptions& o, const fs::path& io) {
  // The pointers refer to the characters of `binary` and `args`, so both must stay alive and
  // unchanged until execv.
  std::vector<char*> argv;
  std::string binary = (tarpan::test::BinaryDir() / "bin" / "tarpan").string();
  argv.push_back(binary.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // An empty folder makes chdir fail, so a caller that leaves RunOptions::folder unset gets status
  // 126.
  if (chdir(o.folder.c_str()) != 0) _exit(126);
  int in = open((io / "stdin").c_str(), O_RDONLY);
  int out = open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Polls every 5 ms without blocking, so that the callback and the time limit are checked while the
// child runs. A child ended by a signal gives -1.
int WaitFor(pid_t pid, const std::function<bool()>& interruptWhen) {
  auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!interrupted && interruptWhen && interruptWhen()) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    // The loop goes on after the kill: the next waitpid must still reap the child, and it then
    // returns -1.
    if (elapsed > std::chrono::minutes(2)) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

RunResult RunTarpan(const std::vector<std::string>& args, const RunOptions& options) {
  tarpan::test::TempDir io;
  // The temporary stream is closed at the end of this statement, so the whole input is on disk
  // before the fork.
  std::ofstream(io / "stdin", std::ios::binary) << options.input;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecChild(args, options, io.Path());
  RunResult r;
  r.status = WaitFor(pid, options.interruptWhen);
  r.out = ReadFile(io / "stdout");
  r.err = ReadFile(io / "stderr");
  return r;
}

Cells SheetCells(const fs::path& file, const std::string& sheet, int rows, int columns) {
  LateBound app = automation::CreateLateBound(u"Excel.Application");
  LateBound book = app.Object(u"Workbooks").Object(u"Open", String::FromUtf8(file.string()));
  LateBound ws = book.Object(u"Sheets", String::FromUtf8(sheet));
  Cells cells;
  for (int r = 1; r <= rows; ++r) {
    std::vector<std::string> line;
    for (int c = 1; c <= columns; ++c) {
      String text;
      automation::ToText(ws.Object(u"Cells", r, c).Get(u"Value"), &text);
      line.push_back(text.ToUtf8());
    }
    cells.push_back(line);
  }
  // False discards changes, so closing neither saves the workbook nor asks about it.
  book.Call(u"Close", false);
  app.Call(u"Quit");
  return cells;
}

std::vector<std::string> SheetNames(const fs::path& file) {
  LateBound app = automation::CreateLateBound(u"Excel.Application");
  LateBound book = app.Object(u"Workbooks").Object(u"Open", String::FromUtf8(file.string()));
  LateBound sheets = book.Object(u"Sheets");
  std::vector<std::string> names;
  int32_t count = sheets.Get(u"Count").I4();
  for (int32_t i = 1; i <= count; ++i) names.push_back(sheets.Object(u"Item", i).Get(u"Name").Str().ToUtf8());
  book.Call(u"Close", false);
  app.Call(u"Quit");
  return names;
}

}  // namespace tarpan::cli::test
