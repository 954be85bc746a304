// The system registry under the per-user one: reads fall back to it, the per-user file hides
// its keys and values, writes never reach it, "$ORIGIN" in its values becomes the runtime's
// folder, and a damaged system file is reported without hiding the per-user entries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "automation/component.h"
#include "automation/registry.h"
#include "tests/support/support.h"

namespace automation {
namespace {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string Get(std::string_view key, std::string_view name = "") {
  std::string value;
  HRESULT hr = RegGetValue(key, name, &value);
  return hr == S_OK ? value : "<" + std::to_string(hr) + ">";
}

const std::string kMissing = "<" + std::to_string(REGDB_E_KEYMISSING) + ">";

class SystemRegistryTest : public ::testing::Test {
 protected:
  // A system registry file with `text`, in effect for the test.
  void System(const std::string& text) { WriteFile(systemFile_, text); }

  tarpan::test::ScopedRegistry user_;
  tarpan::test::TempDir dir_;
  std::filesystem::path systemFile_ = dir_ / "registry";
  tarpan::test::ScopedEnv variable_{"TARPAN_SYSTEM_REGISTRY", systemFile_.string()};
};

TEST_F(SystemRegistryTest, ReadsFallBackToTheSystemFileAndThePerUserFileHidesIt) {
  System(
      "[Tarpan.Thing]\n@=\"system thing\"\n\"Extra\"=\"from the system\"\n"
      "[Tarpan.Thing\\CLSID]\n@=\"{1}\"\n[Tarpan.Other]\n@=\"other\"\n");
  EXPECT_EQ(SystemRegistryFile(), systemFile_);
  EXPECT_EQ(Get("Tarpan.Thing"), "system thing");
  EXPECT_EQ(Get("TARPAN.THING\\clsid"), "{1}");  // names ignore case in the system file too
  EXPECT_TRUE(RegKeyExists("Tarpan.Other"));

  ASSERT_EQ(RegSetValue("tarpan.thing", "", "user thing"), S_OK);
  EXPECT_EQ(Get("Tarpan.Thing"), "user thing");                // the user's value hides the system's
  EXPECT_EQ(Get("Tarpan.Thing", "Extra"), "from the system");  // values it lacks still show
  EXPECT_EQ(Get("Tarpan.Nothing"), kMissing);
  EXPECT_FALSE(RegKeyExists("Tarpan.Nothing"));
  {
    RegistryTransaction tx;  // reads inside a transaction fall back as well
    EXPECT_EQ(Get("Tarpan.Other"), "other");
  }
}

TEST_F(SystemRegistryTest, SubkeysAreTheUnionInTheRegistrysOrder) {
  System("[CLSID\\{B}]\n[CLSID\\{C}]\n[CLSID\\{a}]\n");
  ASSERT_EQ(RegCreateKey("CLSID\\{A}"), S_OK);
  ASSERT_EQ(RegCreateKey("CLSID\\{D}"), S_OK);
  EXPECT_EQ(RegSubkeys("CLSID"), (std::vector<std::string>{"{A}", "{B}", "{C}", "{D}"}));
}

TEST_F(SystemRegistryTest, WritesAndRemovalsTouchOnlyThePerUserFile) {
  const std::string text = "[Tarpan.Thing]\n@=\"system\"\n";
  System(text);
  ASSERT_EQ(RegSetValue("Tarpan.Thing", "Mine", "1"), S_OK);
  ASSERT_EQ(RegDeleteTree("Tarpan.Thing"), S_OK);
  EXPECT_EQ(ReadFile(systemFile_), text);
  EXPECT_EQ(Get("Tarpan.Thing"), "system");  // removing the user's key shows the system's again
  EXPECT_EQ(Get("Tarpan.Thing", "Mine"), kMissing);
}

TEST_F(SystemRegistryTest, OriginStandsForTheRuntimeFolderAtTheStartOfAValue) {
  System(
      "[K]\n@=\"$ORIGIN/libcorvid.so.4\"\n\"Folder\"=\"$ORIGIN\"\n\"Inside\"=\"a$ORIGIN/b\"\n"
      "\"Longer\"=\"$ORIGINAL\"\n");
  std::string folder = ModulePathOf(reinterpret_cast<const void*>(&RegistryFile)).parent_path().string();
  EXPECT_EQ(Get("K"), folder + "/libcorvid.so.4");
  EXPECT_EQ(Get("K", "Folder"), folder);
  EXPECT_EQ(Get("K", "Inside"), "a$ORIGIN/b");
  EXPECT_EQ(Get("K", "Longer"), "$ORIGINAL");
  ASSERT_EQ(RegSetValue("U", "", "$ORIGIN/x"), S_OK);  // the per-user file keeps it literal
  EXPECT_EQ(Get("U"), "$ORIGIN/x");
}

TEST_F(SystemRegistryTest, ADamagedSystemFileFailsOnlyTheLookupsThatReachIt) {
  System("[K]\nnot a value line\n");
  ASSERT_EQ(RegSetValue("Mine", "", "kept"), S_OK);
  EXPECT_EQ(Get("Mine"), "kept");
  EXPECT_EQ(Get("Other"), "<" + std::to_string(REGDB_E_READREGDB) + ">");
}

TEST_F(SystemRegistryTest, NoSystemFileOrAnEmptyNameMeansNoSystemEntries) {
  EXPECT_EQ(Get("Tarpan.Thing"), kMissing);  // the file does not exist
  tarpan::test::ScopedEnv none("TARPAN_SYSTEM_REGISTRY", "");
  EXPECT_TRUE(SystemRegistryFile().empty());
  System("[Tarpan.Thing]\n@=\"system\"\n");
  EXPECT_EQ(Get("Tarpan.Thing"), kMissing);
}

}  // namespace
}  // namespace automation
