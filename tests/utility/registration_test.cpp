// Registration of the built module with the register tool in a private registry: the keys of
// every class, the type library, registering again from scratch, unregistering, a module path
// with a single quote; then a client creating FenString by ProgID, early- and late-bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/component.h"
#include "automation/registry.h"
#include "automation/typelib.h"
#include "tests/support/support.h"
#include "utility/corvid.h"

namespace corvid {
namespace {

namespace ah = automation;
namespace fs = std::filesystem;

// An empty name reads the key's default value. A failed read becomes the text "<missing>", so an
// absent key shows up in the failure message and differs from a value that is present but empty.
std::string Value(const std::string& key, const std::string& name = "") {
  std::string value;
  return ah::Succeeded(ah::RegGetValue(key, name, &value)) ? value : "<missing>";
}

// Runs the register tool on `module`; its exit status.
int RunRegister(const fs::path& module, bool unregister = false) {
  std::string command = (tarpan::test::BinaryDir() / "bin" / "register").string() + " " + module.string() +
                        (unregister ? " --unregister" : "");
  // On Linux this is a wait status, not the plain exit code: a tool that exits with 1 yields 256.
  // Callers should therefore compare with 0 and nothing else.
  return std::system(command.c_str());
}

class Registration : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so keys written by one test do not reach the
  // next. Being declared first, the registry is also destroyed last.
  tarpan::test::ScopedRegistry registry_;
  // The expected paths are compared as text, so the module path is resolved to its canonical form
  // once. This throws if the module does not exist.
  fs::path module_ = fs::canonical(tarpan::test::ModulePath("corvid"));
  std::string clsid_ = kClsidFenString.ToString();
  std::string libid_ = kLibIdCorvidLib.ToString();
};

TEST_F(Registration, WritesProgIdsClassKeyAndTypeLibrary) {
  // Planted before registration so that the check for its absence further down proves the old
  // class key was removed, not merely overwritten value by value.
  ah::RegSetValue("CLSID\\" + clsid_ + "\\Stale", "", "left from an older version");
  ASSERT_EQ(RunRegister(module_), 0);

  // The versioned and the version-independent ProgID must both lead to the same class id.
  for (std::string progId : {"Corvid.FenString.1", "Corvid.FenString"}) {
    EXPECT_EQ(Value(progId), "FenString Class") << progId;
    EXPECT_EQ(Value(progId + "\\CLSID"), clsid_) << progId;
  }
  std::string key = "CLSID\\" + clsid_;
  EXPECT_EQ(Value(key), "FenString Class");
  EXPECT_EQ(Value(key + "\\ProgID"), "Corvid.FenString.1");
  EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), "Corvid.FenString");
  EXPECT_EQ(Value(key + "\\InprocServer32"), module_.string());
  EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Value(key + "\\TypeLib"), libid_);
  EXPECT_FALSE(ah::RegKeyExists(key + "\\Stale")) << "the class key is recreated from scratch";

  // The path is built from the library version 1.0, the language id 0x409 in hexadecimal without
  // its prefix, and the platform name.
  EXPECT_EQ(Value("TypeLib\\" + libid_ + "\\1.0\\409\\linux64"), module_.string());
  EXPECT_EQ(Value("TypeLib\\" + libid_ + "\\1.0\\HELPDIR"), module_.parent_path().string());
  EXPECT_EQ(Value("Interface\\" + kIidFenString.ToString()), "IFenString");
}

TEST_F(Registration, RegistersEveryClassOfTheBuild) {
  ASSERT_EQ(RunRegister(module_), 0);
  const ah::TypeLib* lib = nullptr;
  // The class list comes from the module itself, so the loop fits whichever classes the build
  // contains.
  ASSERT_EQ(ah::LoadTypeLibFromModule(module_, &lib), ah::S_OK);
  for (const ah::CoClassInfo& c : lib->classes) {
    // Declared inside the loop so that a failed lookup cannot pass with the id found for the
    // previous class.
    Guid clsid;
    EXPECT_EQ(ah::CLSIDFromProgID(ah::Utf8ToUtf16("Corvid." + c.name + ".1"), &clsid), ah::S_OK);
    EXPECT_EQ(clsid, c.clsid) << c.name;
    EXPECT_EQ(Value("CLSID\\" + c.clsid.ToString() + "\\InprocServer32", "ThreadingModel"), "Apartment");
  }
}

TEST_F(Registration, UnregisterRemovesTheClassesAndLibraryButKeepsTheClsidKey) {
  // Registration must succeed first, or the absent keys below would prove nothing.
  ASSERT_EQ(RunRegister(module_), 0);
  ASSERT_EQ(RunRegister(module_, /*unregister=*/true), 0);
  for (const std::string& key :
       {std::string("Corvid.FenString.1"), std::string("Corvid.FenString"),
        std::string("Corvid.FenCollection"), "CLSID\\" + clsid_, "TypeLib\\" + libid_})
    EXPECT_FALSE(ah::RegKeyExists(key)) << key;
  // The parent key is shared by the classes of other servers, so removing one server must leave it
  // in place.
  EXPECT_TRUE(ah::RegKeyExists("CLSID"));
  EXPECT_EQ(RunRegister(module_, /*unregister=*/true), 0) << "unregistering twice still succeeds";
}

TEST_F(Registration, StoresAModulePathWithASingleQuoteExactly) {
  tarpan::test::TempDir dir;
  fs::path folder = dir / "O'Brien's reports";
  fs::create_directory(folder);
  fs::path copy = folder / "libcorvid.so";
  fs::copy_file(module_, copy);
  // Registration runs in this process instead of through the tool, so the quotes and spaces of the
  // path never pass through a shell command line.
  ASSERT_EQ(ah::RegisterServerModule(copy, false), ah::S_OK);
  // The temporary folder may itself lie behind a symbolic link, so the expected path is made
  // canonical too.
  EXPECT_EQ(Value("CLSID\\" + clsid_ + "\\InprocServer32"), fs::canonical(copy).string());
  EXPECT_EQ(Value("TypeLib\\" + libid_ + "\\1.0\\HELPDIR"), fs::canonical(folder).string());
}

TEST_F(Registration, ReportsARegistryThatCannotBeReadAndLeavesItAlone) {
  { std::ofstream(registry_.File()) << "this is not a registry\n"; }
  // The temporary stream above is already closed, so the text is in the file before registration
  // reads it.
  EXPECT_EQ(ah::RegisterServerModule(module_, false), ah::REGDB_E_READREGDB);
  std::ifstream in(registry_.File());
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "this is not a registry");
}

TEST_F(Registration, ClientCreatesFenStringByProgIdEarlyAndLateBound) {
  ASSERT_EQ(RunRegister(module_), 0);

  ah::ComPtr<IFenString> fen;
  ASSERT_EQ(ah::CreateInstance(u"Corvid.FenString", &fen), ah::S_OK);
  String left;
  // The first flag moves the cut to the last delimiter, so "a.b.c" gives "a.b" and not "a".
  ASSERT_EQ(fen->Left(String(u"a.b.c"), String(u"."), true, false, false, corvidBinaryCompare, &left),
            ah::S_OK);
  EXPECT_EQ(left, String(u"a.b"));

  ah::LateBound late = ah::CreateLateBound(u"Corvid.FenString.1");
  EXPECT_EQ(late.Call(u"Right", String(u"a.b.c"), String(u".")).Str(), String(u"c"));
  // The lower-case name shows that late-bound member lookup ignores case. "abb" first becomes
  // "ab", which matches again and leaves "a".
  EXPECT_EQ(late.Call(u"repl", String(u"abb"), String(u"ab"), String(u"a")).Str(), String(u"a"));
  // The caret starts behind the sixth character. Two leading characters go, which makes it 4, and
  // the remaining text "ab" limits it to 2. The reference carries that back into this variable.
  Variant caret(int32_t{6});
  EXPECT_EQ(
      late.Call(u"Trim", String(u"xxabxx"), String(u"x"), int32_t{corvidTrim}, Variant::Reference(&caret))
          .Str(),
      String(u"ab"));
  EXPECT_EQ(caret.I4(), 2);
}

}  // namespace
}  // namespace corvid
