// Printing through CUPS and headless LibreOffice (see printing.h).
#include "spreadsheet/app/printing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "spreadsheet/app/failure.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/xlsx/xlsx.h"

// Prints a sheet by running external programs one after another and judging each by its exit
// status. PrintSheet first checks the printer, the copies and the tools, then writes a one-sheet
// workbook into a ScratchFolder, has it converted there and queues the result. DefaultPrinter
// supplies the Printer that it expects, by parsing captured output. Both start their programs
// through RunProgram, which gives the child this process's environment. The scratch folder must
// outlive the last program, because the files passed between the steps lie in it.
extern char** environ;

namespace spreadsheet::app {

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  // The condition is <= so that an empty last entry is tried as well. With "/usr/bin:/bin" (13
  // characters) start takes the values 0 and 9, and 14 ends the loop.
  for (size_t start = 0; start <= p.size();) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A temporary folder removed with its files when the object goes.
struct ScratchFolder {
  ScratchFolder() {
    // mkdtemp replaces the X characters in place, so the pattern is a mutable string and path is
    // set only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarpan-print-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw AppError("cannot print: no temporary folder can be made");
    path = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // may run while an AppError is already on its way.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace

// Reads the child's output through a pipe until end of file or the deadline, then reaps the child.
// argv needs at least the program name, since args[0] is what gets looked up. A child ended by a
// signal also gives -1.
int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds) {
  int fds[2];
  // Close-on-exec keeps the child from inheriting the two raw pipe ends; the copy that adddup2
  // makes as descriptor 1 stays open in it.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout and an interrupted wait both go back to the top, where the time left is computed
    // anew.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // Past 1 MiB (1,048,576 bytes) output is still read but dropped, so the child does not block
    // on a full pipe. The size is tested before appending, so the text may exceed the limit by
    // less than one buffer.
    if (output && output->size() < (1u << 20)) output->append(buffer, size_t(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  // Waiting is needed after a kill too, or the ended child would remain as a zombie; a wait broken
  // by a signal is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Printer DefaultPrinter() {
  Printer p;
  if (!OnPath("lpstat")) {
    p.why = "no printer is set up: the CUPS tools (lpstat) are not installed";
    return p;
  }
  std::string out;
  int rc = RunProgram({"lpstat", "-d"}, &out, 10);
  const std::string marker = "system default destination: ";
  size_t at = out.find(marker);
  if (rc != 0 || at == std::string::npos) {
    p.why = "no printer is set up: the system has no default print queue";
    return p;
  }
  size_t end = out.find_first_of("\r\n", at);
  // For "system default destination: office" and a newline, at is 0, the marker has 28 characters
  // and end is 34, which leaves 6 characters: "office".
  p.name =
      out.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
  p.available = !p.name.empty();
  if (!p.available) p.why = "no printer is set up: the system has no default print queue";
  return p;
}

void PrintSheet(const Worksheet& sheet, int copies, const Printer& printer) {
  if (!printer.available) throw AppError("cannot print: " + printer.why);
  if (copies < 1 || copies > 999)
    throw AppError("cannot print " + std::to_string(copies) + " copies (1 to 999)");
  std::string office = OnPath("soffice") ? "soffice" : OnPath("libreoffice") ? "libreoffice" : "";
  if (office.empty())
    throw AppError("cannot print: LibreOffice (soffice), which renders the pages, is not installed");
  if (!OnPath("lp")) throw AppError("cannot print: the CUPS tool lp is not installed");
  ScratchFolder scratch;
  Workbook copy("Print", 1);
  // The copy goes in front of the sheet the new workbook starts with, which then moves to index 1
  // and is deleted. In this order the workbook is never without a sheet.
  copy.copySheet(sheet, 0);
  copy.deleteSheet(1);
  std::string book = (scratch.path / "sheet.xlsx").string();
  xlsx::save(copy, book);
  std::string out;
  if (RunProgram({office, "--headless", "--convert-to", "pdf", "--outdir", scratch.path.string(), book}, &out,
                 180) != 0)
    throw AppError("cannot print: LibreOffice could not render the sheet");
  // The converter names its result after the input, so sheet.xlsx becomes sheet.pdf; renaming one
  // means renaming the other.
  std::string pdf = (scratch.path / "sheet.pdf").string();
  if (!std::filesystem::exists(pdf)) throw AppError("cannot print: LibreOffice made no PDF of the sheet");
  if (RunProgram({"lp", "-d", printer.name, "-n", std::to_string(copies), pdf}, &out, 60) != 0)
    throw AppError("cannot print: the print queue '" + printer.name + "' refused the job");
}

}  // namespace spreadsheet::app
