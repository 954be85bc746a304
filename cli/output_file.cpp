// The temporary work file beside the report: created with mkstemps (O_EXCL, a random name),
// filled by copying OUTPUT through its descriptor, and given OUTPUT's mode before the rename.
#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cli/errors.h"

namespace tarpan::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = ".tarpan-";

std::string WorkPrefix(const fs::path& output) { return "." + output.stem().string() + kMarker; }

/// Closes a descriptor on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

/// Creates the work file exclusively; returns its descriptor and sets `path`.
int CreateWorkFile(const fs::path& output, fs::path& path) {
  std::string suffix = output.extension().string();
  std::string name =
      (output.parent_path() / (WorkPrefix(output) + std::to_string(getpid()) + "-XXXXXX")).string() + suffix;
  int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0)
    throw InputError(output.string() + ": cannot create a work file beside it (" + std::strerror(errno) +
                     ")");
  path = name;
  return fd;
}

void CopyInto(int to, const fs::path& from, const fs::path& output) {
  Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  auto fail = [&] {
    throw InputError(output.string() + ": cannot be copied for the report (" + std::strerror(errno) + ")");
  };
  if (in.fd < 0) fail();
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail();
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) fail();
      done += w;
    }
  }
}

/// The process's umask, read without changing it.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

/// The mode OUTPUT is to have: that of the file it replaces, else what the umask allows.
mode_t OutputMode(const fs::path& output) {
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

/// The process id in a work file name with `prefix` (0 when the name is not one).
pid_t WorkFileProcess(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || !std::isdigit(static_cast<unsigned char>(name[prefix.size()]))) return 0;
  const char* digits = name.c_str() + prefix.size();
  char* end = nullptr;
  long pid = std::strtol(digits, &end, 10);
  if (*end != '-' || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int RemoveStaleWorkFiles(const fs::path& output) {
  const std::string prefix = WorkPrefix(output);
  fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  std::error_code ec;
  int removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    pid_t pid = WorkFileProcess(name, prefix);
    if (pid == 0 || pid == getpid() || !ProcessEnded(pid)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

PendingOutput::PendingOutput(const fs::path& output, bool overwrite) : output_(output) {
  RemoveStaleWorkFiles(output);
  Descriptor work{CreateWorkFile(output, work_)};
  std::error_code ec;
  if (overwrite || !fs::is_regular_file(output, ec)) {
    // A new workbook: the engine's save creates the file under this random name.
    ::unlink(work_.c_str());
    return;
  }
  try {
    CopyInto(work.fd, output, output);
  } catch (...) {
    ::unlink(work_.c_str());
    throw;
  }
}

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() {
  if (committed_) return;
  ::unlink(work_.c_str());
  committed_ = true;  // nothing is left to remove
}

void PendingOutput::Commit() {
  struct stat st {};
  if (::lstat(work_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw InputError(output_.string() + ": the engine wrote no report file");
  if (::chmod(work_.c_str(), OutputMode(output_)) != 0 || ::rename(work_.c_str(), output_.c_str()) != 0)
    throw InputError(output_.string() + ": cannot be written (" + std::strerror(errno) + ")");
  committed_ = true;
}

}  // namespace tarpan::cli
