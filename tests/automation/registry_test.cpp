// The class registry file: values of every kind round-trip, key names ignore case, trees are
// removed whole, transactions batch their writes, concurrent writers keep each other's changes,
// and a corrupt file is reported (and left alone) instead of crashing.
#include "automation/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "automation/error.h"
#include "tests/support/support.h"

namespace automation {
namespace {

// Drives the registry calls against a file that belongs to the test: ScopedRegistry names it,
// while ReadFile and WriteFile reach its raw bytes without the registry code, to check the format
// or to plant a text. Get is the shortcut for reads that have to succeed. Transactions sit in
// block scopes because leaving the scope without a commit is what drops their changes.
// RegistryFileTest stands apart: it changes environment variables and checks which path results,
// without touching a file.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are in place before the next registry call.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A failed read marks the test as failed but does not stop it, so loops over many values report
// each bad one.
std::string Get(std::string_view key, std::string_view name = "") {
  std::string value;
  EXPECT_EQ(RegGetValue(key, name, &value), S_OK) << key << " / " << name;
  return value;
}

class RegistryTest : public ::testing::Test {
 protected:
  tarpan::test::ScopedRegistry registry_;
};

TEST_F(RegistryTest, ValuesOfAnyTextRoundTripThroughTheFile) {
  // The zero byte is added as a char because a literal converted to std::string would end at it.
  const std::pair<std::string, std::string> cases[] = {
      {"", "default value"},
      {"Plain", "Apartment"},
      {"Quote", "it's \"quoted\""},
      {"Backslash", "C:\\Program Files\\x\\"},
      {"Newlines", "line one\nline two\r\n"},
      {"Controls", std::string("tab\t bell\a nul") + '\0' + " del\x7F"},
      {"Empty", ""},
      {"Unicode", "Köln – 東京"},
      {"Looks like syntax", "[Key]\n@=\"x\"\n; comment"},
      {"name \"with\" quotes\\ and\nbreak", "value"},
  };
  // All values are written before the first is read, so a write that harms its neighbours in the
  // same key shows up too.
  for (const auto& [name, value] : cases) ASSERT_EQ(RegSetValue("Test\\Values", name, value), S_OK);
  for (const auto& [name, value] : cases) EXPECT_EQ(Get("Test\\Values", name), value) << name;
}

TEST_F(RegistryTest, FileIsReadableTextWithOneSectionPerKey) {
  ASSERT_EQ(RegSetValue("CLSID\\{1}\\InprocServer32", "ThreadingModel", "Apartment"), S_OK);
  std::string text = ReadFile(registry_.File());
  // The header and its value line are searched as one piece, which also fixes their order and the
  // lack of escaping for backslashes in key names.
  EXPECT_NE(text.find("[CLSID\\{1}\\InprocServer32]\n\"ThreadingModel\"=\"Apartment\"\n"), std::string::npos)
      << text;
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
  std::string value;
  EXPECT_EQ(RegGetValue("CLSID", "", &value), REGDB_E_KEYMISSING);
  EXPECT_FALSE(RegKeyExists("CLSID"));
  EXPECT_TRUE(RegSubkeys("").empty());
  // Reading must not create the file.
  EXPECT_FALSE(std::filesystem::exists(registry_.File()));
}

TEST_F(RegistryTest, AbsentValuesAndKeysAreMissing) {
  ASSERT_EQ(RegSetValue("A\\B", "Named", "x"), S_OK);
  std::string value;
  EXPECT_EQ(RegGetValue("A\\B", "", &value), REGDB_E_KEYMISSING);  // no default value
  EXPECT_EQ(RegGetValue("A\\B", "Other", &value), REGDB_E_KEYMISSING);
  EXPECT_EQ(RegGetValue("A\\C", "Named", &value), REGDB_E_KEYMISSING);
  EXPECT_TRUE(RegKeyExists("A"));  // parents are created on the way
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(RegSetValue("Tarpan.Thing\\CLSID", "Name", "one"), S_OK);
  ASSERT_EQ(RegSetValue("TARPAN.THING\\clsid", "NAME", "two"), S_OK);
  EXPECT_EQ(Get("tarpan.thing\\Clsid", "name"), "two");
  // One subkey in the first spelling shows that the second write landed in the same key instead of
  // adding a twin.
  EXPECT_EQ(RegSubkeys(""), std::vector<std::string>{"Tarpan.Thing"});
}

TEST_F(RegistryTest, EmptyKeysPersist) {
  ASSERT_EQ(RegCreateKey("CLSID"), S_OK);
  EXPECT_TRUE(RegKeyExists("CLSID"));
  EXPECT_TRUE(RegSubkeys("CLSID").empty());
}

TEST_F(RegistryTest, MalformedKeyPathsAreRejected) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of "A\0B" at three; taken as a plain C string it would end at
  // "A", which is a valid key.
  for (std::string_view key : {""sv, "\\A"sv, "A\\"sv, "A\\\\B"sv, "A\nB"sv, "A\0B"sv}) {
    EXPECT_EQ(RegSetValue(key, "", "x"), E_INVALIDARG) << key;
    EXPECT_EQ(RegDeleteTree(key), E_INVALIDARG) << key;
  }
  // A refused path must fail before anything is written, so no file may have appeared.
  EXPECT_FALSE(std::filesystem::exists(registry_.File()));
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyWithItsSubkeysOnly) {
  ASSERT_EQ(RegSetValue("CLSID\\{1}\\InprocServer32", "", "a.so"), S_OK);
  ASSERT_EQ(RegSetValue("CLSID\\{1}", "", "One"), S_OK);
  ASSERT_EQ(RegSetValue("CLSID\\{2}", "", "Two"), S_OK);
  ASSERT_EQ(RegDeleteTree("clsid\\{1}"), S_OK);
  EXPECT_FALSE(RegKeyExists("CLSID\\{1}"));
  EXPECT_FALSE(RegKeyExists("CLSID\\{1}\\InprocServer32"));
  EXPECT_EQ(RegSubkeys("CLSID"), std::vector<std::string>{"{2}"});
  // Deleting a key that does not exist counts as success.
  EXPECT_EQ(RegDeleteTree("CLSID\\{absent}"), S_OK);
}

TEST_F(RegistryTest, DeleteValueKeepsTheKey) {
  ASSERT_EQ(RegSetValue("K", "V", "x"), S_OK);
  ASSERT_EQ(RegDeleteValue("K", "v"), S_OK);
  std::string value;
  EXPECT_EQ(RegGetValue("K", "V", &value), REGDB_E_KEYMISSING);
  EXPECT_TRUE(RegKeyExists("K"));
}

TEST_F(RegistryTest, TransactionWritesOnceOnCommitAndSeesItsOwnChanges) {
  {
    RegistryTransaction tx;
    ASSERT_EQ(tx.Status(), S_OK);
    ASSERT_EQ(RegSetValue("A", "", "1"), S_OK);
    ASSERT_EQ(RegSetValue("B", "", "2"), S_OK);
    {
      RegistryTransaction inner;  // joins the outer one
      ASSERT_EQ(RegSetValue("C", "", "3"), S_OK);
      // The inner commit succeeds but writes nothing yet: C is visible through Get below while the
      // file is still absent. The write waits for the outer commit.
      EXPECT_EQ(inner.Commit(), S_OK);
    }
    EXPECT_EQ(Get("C"), "3");
    EXPECT_FALSE(std::filesystem::exists(registry_.File()));
    EXPECT_EQ(tx.Commit(), S_OK);
  }
  EXPECT_EQ(Get("A"), "1");
  EXPECT_EQ(Get("C"), "3");
}

TEST_F(RegistryTest, TransactionWithoutCommitDiscardsItsChanges) {
  ASSERT_EQ(RegSetValue("Kept", "", "1"), S_OK);
  {
    // Holds one addition and one removal, so that the end of the scope has to undo both kinds of
    // change.
    RegistryTransaction tx;
    ASSERT_EQ(RegSetValue("Dropped", "", "2"), S_OK);
    ASSERT_EQ(RegDeleteTree("Kept"), S_OK);
  }
  EXPECT_TRUE(RegKeyExists("Kept"));
  EXPECT_FALSE(RegKeyExists("Dropped"));
}

TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersChanges) {
  // Eight threads with 20 names each make 160 values in one file. A writer that saved over a state
  // read before another's write would lose some of them, and the reads after the joins would miss
  // those.
  constexpr int kThreads = 8, kWrites = 20;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kWrites; ++i) RegSetValue("Writers\\" + std::to_string(t), std::to_string(i), "x");
    });
  for (std::thread& w : writers) w.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWrites; ++i) EXPECT_EQ(Get("Writers\\" + std::to_string(t), std::to_string(i)), "x");
}

TEST_F(RegistryTest, CorruptFileIsReportedAndNeverOverwritten) {
  struct Case {
    const char* what;
    const char* text;
    // Line where reading has to stop, counted from 1 with comment lines included: "; header\n[A\n"
    // fails at 2.
    int line;
  };
  const Case cases[] = {
      {"value before any key", "@=\"x\"\n", 1},        {"stray text", "[A]\n@=\"ok\"\nnot a value\n", 3},
      {"unterminated text", "[A]\n@=\"open\n", 2},     {"unknown escape", "[A]\n@=\"\\q\"\n", 2},
      {"short hex escape", "[A]\n@=\"\\x4\"\n", 2},    {"empty value name", "[A]\n\"\"=\"x\"\n", 2},
      {"text after the value", "[A]\n@=\"x\" y\n", 2}, {"empty key name", "[A]\n[A\\\\B]\n", 2},
      {"unclosed key", "; header\n[A\n", 2},
  };
  for (const Case& c : cases) {
    WriteFile(registry_.File(), c.text);
    // Drops what an earlier case left, so the error taken below belongs to this read.
    ClearErrorInfo();
    std::string value;
    EXPECT_EQ(RegGetValue("A", "", &value), REGDB_E_READREGDB) << c.what;
    std::optional<ErrorInfo> info = TakeErrorInfo();
    ASSERT_TRUE(info) << c.what;
    std::string expected = "corrupt at line " + std::to_string(c.line) + ".";
    EXPECT_NE(info->description.ToUtf8().find(expected), std::string::npos)
        << c.what << ": " << info->description.ToUtf8();
    // A write fails as well, with the same code, because saving over a file that could not be read
    // would destroy what is in it.
    EXPECT_EQ(RegSetValue("Other", "", "x"), REGDB_E_READREGDB) << c.what;
    EXPECT_EQ(ReadFile(registry_.File()), c.text) << c.what;
  }
}

TEST_F(RegistryTest, AKeptViewIgnoresOtherProcessesWritesUntilItsOwnCommit) {
  ASSERT_EQ(RegSetValue("CLSID\\{A}\\InprocServer32", "", "/build-a/lib.so"), S_OK);
  {
    RegistryTransaction tx;
    // The transaction changes nothing; committing it this way only fixes what this process sees
    // from here on.
    ASSERT_EQ(tx.CommitAsProcessView(), S_OK);
  }
  // Another build registers its own module: the file changes under this process.
  WriteFile(registry_.File(), "[CLSID\\{A}\\InprocServer32]\n@=\"/build-b/lib.so\"\n");
  EXPECT_EQ(Get("CLSID\\{A}\\InprocServer32"), "/build-a/lib.so");
  // A commit of this process reads the file anew; the view follows what it wrote.
  ASSERT_EQ(RegSetValue("Other", "", "x"), S_OK);
  EXPECT_EQ(Get("Other"), "x");
  EXPECT_EQ(Get("CLSID\\{A}\\InprocServer32"), "/build-b/lib.so");
  {
    RegistryTransaction outer;
    // Opened while outer is alive, so it joins that one and may not keep a view.
    RegistryTransaction inner;
    EXPECT_EQ(inner.CommitAsProcessView(), E_UNEXPECTED) << "only the outermost transaction keeps a view";
  }
}

TEST_F(RegistryTest, CommentsBlankLinesAndCarriageReturnsAreAccepted) {
  // The second line holds nothing but a carriage return, and the value must come back as "x"
  // without one.
  WriteFile(registry_.File(), "; made by hand\r\n\r\n[A]\r\n@=\"x\"\r\n");
  EXPECT_EQ(Get("A"), "x");
}

// The registry file's place follows the environment.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable that is not set is left out of saved_, which is how TearDown knows to leave it
    // unset.
    for (const char* name : {"TARPAN_REGISTRY", "XDG_CONFIG_HOME", "HOME"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
  }
  void TearDown() override {
    // Clearing all three first removes what the test set; the loop after it then puts back those
    // that existed before.
    for (const char* name : {"TARPAN_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RegistryFileTest, VariableThenXdgConfigThenHome) {
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/r/file", "/x", "/h", "/r/file"},
      {"", "/x", "/h", "/x/tarpan/registry"},
      {nullptr, "/x", "/h", "/x/tarpan/registry"},
      {nullptr, "", "/h", "/h/.config/tarpan/registry"},
      {nullptr, nullptr, "/h", "/h/.config/tarpan/registry"},
  };
  // A null pointer unsets the variable and "" sets it to nothing. The cases hold both forms, since
  // an empty variable has to be passed over just like a missing one.
  auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    set("TARPAN_REGISTRY", c.registry);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(RegistryFile(), std::filesystem::path(c.expected));
  }
}

}  // namespace
}  // namespace automation
