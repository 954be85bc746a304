// PendingOutput: the mode OUTPUT gets (the umask for a new file, the old mode for a replaced
// one), the exclusive random work file, and the removal of work files left by ended runs.
#include "cli/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/support/support.h"

namespace tarpan::cli {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

/// What the engine's save does: a new file at the work path, mode 0644.
void SaveAt(const fs::path& file, const std::string& text) {
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), 0644);
}

/// A process id that has ended (a child waited for).
pid_t EndedProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(PendingOutput, ANewOutputHasTheModeTheUmaskGives) {
  tarpan::test::TempDir dir;
  for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(002)}) {
    ScopedUmask umask(mask);
    fs::remove(dir / "out.xlsx");
    PendingOutput out(dir / "out.xlsx", false);
    SaveAt(out.WorkPath(), "report");
    out.Commit();
    EXPECT_EQ(ModeOf(dir / "out.xlsx"), 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST(PendingOutput, AReplacedOutputKeepsItsModeAndItsCopyIsExclusive) {
  tarpan::test::TempDir dir;
  std::ofstream(dir / "out.xlsx") << "old";
  ::chmod((dir / "out.xlsx").c_str(), 0600);
  PendingOutput first(dir / "out.xlsx", false);
  PendingOutput second(dir / "out.xlsx", false);
  EXPECT_NE(first.WorkPath(), second.WorkPath());
  const std::regex form("\\.out\\.tarpan-" + std::to_string(getpid()) + "-[A-Za-z0-9]{6}\\.xlsx");
  EXPECT_TRUE(std::regex_match(first.WorkPath().filename().string(), form)) << first.WorkPath();
  EXPECT_EQ(ModeOf(first.WorkPath()), 0600u) << "the copy is private until the rename";
  SaveAt(first.WorkPath(), "new");
  first.Commit();
  EXPECT_EQ(ModeOf(dir / "out.xlsx"), 0600u);
}

TEST(PendingOutput, WorkFilesOfEndedRunsAreRemoved) {
  tarpan::test::TempDir dir;
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(getppid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".out.tarpan-" + ended + "-123456.xlsx", true},
      {".out.tarpan-" + ended + "-abcDEF.xlsx.tmp-Xy12zz", true},  // the save's own temporary file
      {".out.tarpan-" + running + "-123456.xlsx", false},          // a run still going
      {".other.tarpan-" + ended + "-123456.xlsx", false},          // another report's
      {".out.tarpan-x-123456.xlsx", false},
      {"out.tarpan-" + ended + "-123456.xlsx", false},
  };
  for (const Case& c : cases) std::ofstream(dir / c.name) << "left";
  fs::create_symlink("/nonexistent", dir / (".out.tarpan-" + ended + "-link00.xlsx"));
  { PendingOutput out(dir / "out.xlsx", false); }
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(dir / (".out.tarpan-" + ended + "-link00.xlsx"))) << "only regular files go";
}

}  // namespace
}  // namespace tarpan::cli
