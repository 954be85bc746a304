// The LibreOffice conversion behind PendingPdf: a scratch folder, one headless soffice process
// group watched for its time limit and for cancellation, and a checked PDF copied beside the
// target.
#include "cli/pdf_export.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/errors.h"

// The parent's environment, handed to posix_spawn so that soffice inherits it.
extern char** environ;

namespace tarpan::cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPackage = "libreoffice-calc-nogui";

// A folder of its own in the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec)
      throw InputError("no temporary folder for the PDF conversion (" + ec.message() + "): TMPDIR names " +
                       (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "none"));
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string, and
    // `pattern` holds the real folder afterwards.
    std::string pattern = (temporary / "tarpan-pdf-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw InputError("cannot make a scratch folder for the PDF conversion (" +
                       std::string(std::strerror(errno)) + ")");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code form does not throw on a file that cannot be removed, which matters in a
    // destructor that may run while another exception is under way.
    fs::remove_all(path_, ignored);
  }
  // A copy would be a second owner and delete the folder while the first still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the first executable match in PATH order, or an empty path when there is none. Empty
// PATH entries, which a shell would read as the current folder, are skipped.
fs::path OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The file URL of a local folder, as LibreOffice's -env:UserInstallation takes it.
std::string FileUrl(const fs::path& folder) {
  std::string url = "file://";
  for (unsigned char c : folder.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// Made to be appended to an error message: it brings its own ": " and is empty when the log is
// missing or blank. Long logs keep their last 400 bytes, where the final error usually stands.
std::string LogTail(const fs::path& log) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.size() > 400) text = "..." + text.substr(text.size() - 400);
  return text.empty() ? "" : ": " + text;
}

// One soffice run in a process group of its own, in the folder `folder` (so that the paths it
// is given can be relative: LibreOffice reads some characters of a full path, such as "%20",
// as URL escapes), its output going to `log`.
class OfficeProcess {
 public:
  OfficeProcess(const std::vector<std::string>& arguments, const fs::path& folder, const fs::path& log) {
    std::vector<char*> argv;
    // The pointers refer into `arguments`, which has to stay unchanged until posix_spawn returns.
    // The cast only fits the C signature; the strings are not written to.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added: stdout must already be the log when stderr is
    // duplicated from it. The log is also opened before the change of folder below.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group whose id is its own pid, which is what lets
    // the destructor signal the whole group through -pid_. A Ctrl-C at the terminal therefore does
    // not reach it; stopping goes through Wait.
    posix_spawnattr_setpgroup(&attributes, 0);
    int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. Throwing from the constructor
    // means the destructor does not run, so its kill never sees a pid_ that was not started.
    if (error != 0) throw InputError(arguments[0] + ": cannot be started (" + std::strerror(error) + ")");
  }
  // Whatever the group left behind (LibreOffice's own helper processes) ends with it.
  ~OfficeProcess() {
    kill(-pid_, SIGKILL);
    // Collects the killed leader so that it does not remain a zombie. After Wait has seen the exit
    // this must be skipped, since the pid has been given up already.
    if (running_) waitpid(pid_, nullptr, 0);
  }
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  /// Waits for the exit; false when `stop` said to stop first (the group is killed then).
  bool Wait(const std::function<bool()>& stop, int* status) {
    while (true) {
      pid_t done = waitpid(pid_, status, WNOHANG);
      // The exit is looked at before `stop`, so a run that has just finished is not reported as
      // timed out. A waitpid error other than EINTR also ends the wait and leaves *status as the
      // caller set it.
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        running_ = false;
        return true;
      }
      // running_ stays true here, and the destructor does the killing and collecting.
      if (stop()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t pid_ = -1;
  bool running_ = true;
};

// A whole PDF: its header first and its end-of-file marker in the last kilobyte, so a
// conversion that stopped writing half way is not taken for a PDF.
bool IsWholePdf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[5] = {};
  in.read(head, sizeof head);
  if (in.gcount() != 5 || std::memcmp(head, "%PDF-", 5) != 0) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // A file under 1024 bytes is searched whole; without the minimum the seek below would go before
  // its start.
  std::streamoff tail = std::min<std::streamoff>(size, 1024);
  std::string end(static_cast<size_t>(tail), '\0');
  in.seekg(size - tail);
  in.read(end.data(), tail);
  return in.gcount() == tail && end.find("%%EOF") != std::string::npos;
}

// A new file beside `target` under a name nobody else can have taken; its descriptor is closed.
fs::path CreateWorkFileBeside(const fs::path& target) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path work =
        target.parent_path() / ("." + target.stem().string() + ".tarpan-" + std::to_string(getpid()) + "-" +
                                std::to_string(random()) + ".pdf");
    // O_EXCL makes the open fail with EEXIST when anything has the name, even a symlink, so no
    // existing file is opened. The kernel takes the umask off 0666.
    int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return work;
    }
    // Only a taken name is worth another try; a missing folder or a lack of permission would fail
    // the same way each time.
    if (errno != EEXIST)
      throw InputError(target.string() + ": cannot be written (" + std::strerror(errno) + ")");
  }
  throw InputError(target.string() + ": no free name for its work file");
}

void CopyInto(const fs::path& from, const fs::path& to, const fs::path& target) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  // Pushes the buffered bytes out before the check, so that a full disk shows up as an error here
  // and not unnoticed at close.
  out.flush();
  if (!in || !out) throw InputError(target.string() + ": the PDF could not be written");
}

}  // namespace

PdfSettings PdfSettings::FromEnvironment() {
  PdfSettings settings;
  if (const char* office = std::getenv("TARPAN_SOFFICE"); office && *office) settings.office = office;
  if (const char* limit = std::getenv("TARPAN_PDF_TIMEOUT"); limit && *limit) {
    char* end = nullptr;
    double seconds = std::strtod(limit, &end);
    // The whole text must be a positive number: "1.5" gives 1500 ms, while "90s", "0" and "-3"
    // leave the default in place without a message.
    if (end && *end == '\0' && seconds > 0)
      settings.timeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  }
  return settings;
}

fs::path FindOffice(const PdfSettings& settings) {
  if (!settings.office.empty()) {
    // A name with a folder part is taken as it is, a bare name is looked up in PATH. A configured
    // program that is not found is an error; the search below is not used as a fallback.
    fs::path office = settings.office.has_parent_path() ? settings.office : OnPath(settings.office);
    if (!office.empty() && access(office.c_str(), X_OK) == 0) return office;
    throw InputError("PDF output: LibreOffice program '" + settings.office.string() +
                     "' (TARPAN_SOFFICE) is not an executable file");
  }
  for (const char* name : {"soffice", "libreoffice"})
    if (fs::path office = OnPath(name); !office.empty()) return office;
  throw InputError(std::string("PDF output needs LibreOffice, which is not installed: install the package ") +
                   kPackage + " (scripts/install-deps --pdf)");
}

void CheckPdfTarget(const fs::path& target) {
  std::error_code ec;
  if (fs::is_directory(target, ec))
    throw InputError(target.string() + ": is a folder; the PDF needs a file name");
  fs::path folder = target.parent_path();
  // A folder that does not exist passes this check; only something other than a folder in its
  // place is refused.
  if (!folder.empty() && fs::exists(folder, ec) && !fs::is_directory(folder, ec))
    throw InputError(target.string() + ": " + folder.string() + " is not a folder");
}

// "a.PDF" counts as a PDF path; a file named just ".pdf" does not, because std::filesystem sees no
// extension in it.
bool IsPdfPath(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".pdf";
}

PendingPdf::PendingPdf(fs::path target) : target_(std::move(target)) {}

PendingPdf::~PendingPdf() {
  // work_ is empty until Convert has made the file, and after Commit it names a file that has
  // become the target.
  if (committed_ || work_.empty()) return;
  std::error_code ignored;
  fs::remove(work_, ignored);
}

void PendingPdf::Convert(const std::function<void(const fs::path&)>& writeWorkbook,
                         const PdfSettings& settings, const std::function<bool()>& cancelled) {
  fs::path office = fs::absolute(FindOffice(settings));  // the process starts in the scratch folder
  // Declared before the process, so it is destroyed after it: soffice is gone by the time its
  // folder is removed, on errors too.
  ScratchFolder scratch;
  fs::path input = scratch.Path() / "report.xlsx";
  fs::path outFolder = scratch.Path() / "out";
  fs::create_directory(outFolder);
  writeWorkbook(input);
  // The profile inside the scratch folder keeps this run apart from a LibreOffice the user has
  // open, which holds a lock on its own profile. The last two names are relative because the
  // process starts in the scratch folder.
  std::vector<std::string> arguments = {office.string(),
                                        "-env:UserInstallation=" + FileUrl(scratch.Path() / "profile"),
                                        "--headless",
                                        "--invisible",
                                        "--norestore",
                                        "--nologo",
                                        "--nodefault",
                                        "--nolockcheck",
                                        "--convert-to",
                                        "pdf:calc_pdf_Export",
                                        "--outdir",
                                        outFolder.filename().string(),
                                        input.filename().string()};
  fs::path log = scratch.Path() / "soffice.log";
  // Taken after the workbook has been written, so the limit covers the conversion alone.
  auto deadline = Clock::now() + settings.timeout;
  bool timedOut = false, stopped = false;
  int status = 0;
  {
    OfficeProcess process(arguments, scratch.Path(), log);
    // Each return assigns the flag and yields true, so the code after the block can tell the two
    // reasons apart. Cancellation is asked first and wins when both apply; an empty `cancelled`
    // means the run cannot be cancelled.
    auto stop = [&] {
      if (cancelled && cancelled()) return stopped = true;
      if (Clock::now() >= deadline) return timedOut = true;
      return false;
    };
    // The result is not needed, as the flags tell why it ended. Leaving the block ends the whole
    // group before the PDF is read.
    process.Wait(stop, &status);
  }
  if (stopped) throw Cancelled{};
  if (timedOut)
    throw InputError(target_.string() + ": the PDF conversion took longer than " +
                     std::to_string(settings.timeout.count() / 1000) + " s and was stopped");
  // LibreOffice names its output after the input, so report.xlsx becomes report.pdf.
  fs::path pdf = outFolder / "report.pdf";
  std::error_code ec;
  bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // An exit code of 0 is not enough: soffice can end that way without having written a file, so
  // the PDF itself is checked as well.
  if (!exited || !fs::is_regular_file(pdf, ec) || !IsWholePdf(pdf))
    throw InputError(target_.string() + ": LibreOffice wrote no PDF" + LogTail(log));
  // work_ is set before the copy, so a copy that fails half way is still removed by the
  // destructor. A second Convert writes into the same work file.
  if (work_.empty()) work_ = CreateWorkFileBeside(target_);
  CopyInto(pdf, work_, target_);
}

void PendingPdf::Commit() {
  std::error_code ec;
  if (work_.empty() || !fs::exists(work_, ec)) throw InputError(target_.string() + ": no PDF was converted");
  // Both names are in one folder, so the rename replaces an existing target in one step, with no
  // moment at which it is half written. On failure committed_ stays false and the destructor
  // removes the work file.
  fs::rename(work_, target_, ec);
  if (ec) throw InputError(target_.string() + ": cannot be written (" + ec.message() + ")");
  committed_ = true;
}

}  // namespace tarpan::cli
