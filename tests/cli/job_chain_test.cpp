// CheckChainCycles on chains given as sheet -> listed keys: the walk from the main template
// reports a chain that leads back to one of its entries, and only such a chain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "cli/errors.h"
#include "cli/job.h"

namespace tarpan::cli {
namespace {

using ::testing::HasSubstr;

// Entries whose template sheet is named after their key; the sheet "Main" is the main template.
std::vector<JobEntry> Job(std::initializer_list<const char*> keys) {
  std::vector<JobEntry> job;
  for (const char* key : keys) job.push_back(JobEntry{key, std::nullopt, key, {}, {}});
  return job;
}

// The error CheckChainCycles throws for `sheets` (each sheet's listed keys), or "" when none.
std::string CycleError(const std::vector<JobEntry>& job,
                       std::map<std::string, std::vector<std::string>> sheets, int* lookups = nullptr) {
  ListedKeys keysOf = [&](const TemplateSheet& sheet) {
    if (lookups) ++*lookups;
    return sheets[sheet.sheet];
  };
  try {
    CheckChainCycles("job.json", job, TemplateSheet{"t.xlsx", "Main"}, keysOf);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

TEST(JobChain, ACycleReachedFromTheMainTemplateIsNamedWithItsKeys) {
  struct Case {
    const char* name;
    std::map<std::string, std::vector<std::string>> sheets;
    const char* error;  // "" when the chain ends
  } cases[] = {
      {"a chain that ends", {{"Main", {"A", "B"}}, {"A", {"B"}}, {"B", {}}}, ""},
      {"two ways to one entry", {{"Main", {"A", "B"}}, {"A", {"C"}}, {"B", {"C"}}, {"C", {}}}, ""},
      {"keys without entries", {{"Main", {"X", "", "A"}}, {"A", {"Y"}}}, ""},
      {"a cycle the main template never reaches", {{"Main", {"A"}}, {"B", {"C"}}, {"C", {"B"}}}, ""},
      {"an entry that lists itself",
       {{"Main", {"A"}}, {"A", {"A"}}},
       "key \"A\" chains back to itself (A -> A)"},
      {"two entries naming each other", {{"Main", {"A"}}, {"A", {"B"}}, {"B", {"A"}}}, "(A -> B -> A)"},
      {"a cycle below the chain's start",
       {{"Main", {"A"}}, {"A", {"B"}}, {"B", {"C"}}, {"C", {"B"}}},
       "key \"B\" chains back to itself (B -> C -> B)"},
      {"keys in other case", {{"Main", {"a"}}, {"A", {"b"}}, {"B", {"a"}}}, "(A -> B -> A)"},
  };
  for (const Case& c : cases) {
    std::string error = CycleError(Job({"A", "B", "C"}), c.sheets);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_THAT(error, HasSubstr("job.json: ")) << c.name;
      EXPECT_THAT(error, HasSubstr(c.error)) << c.name << ": " << error;
    }
  }
}

TEST(JobChain, EachTemplateSheetIsAskedOnce) {
  int lookups = 0;
  // A and B share the sheet "S" (other case); C uses the main sheet through its own name.
  std::vector<JobEntry> job = Job({"A", "B", "C"});
  job[0].templateSheet = "S";
  job[1].templateSheet = "s";
  job[2].templateSheet = "Other";
  EXPECT_EQ(CycleError(job, {{"Main", {"A", "B", "C"}}, {"S", {}}, {"Other", {}}}, &lookups), "");
  EXPECT_EQ(lookups, 3) << "Main, S and Other";
}

}  // namespace
}  // namespace tarpan::cli
