// Type libraries: read from a module's DllGetTypeLib, registered under TypeLib and Interface,
// loaded back through the registered path, and unregistered locale by locale.
#include "automation/typelib.h"

#include <gtest/gtest.h>

#include "automation/registry.h"
#include "tests/automation/component/greeter.h"
#include "tests/support/support.h"

namespace automation {
namespace {

// Checks a type library from both ends: what LoadTypeLibFromModule reads out of a module, and
// which keys registering and unregistering write and remove. SetUp fills lib_, a pointer that the
// fixture does not own, and the tests hand it to RegisterTypeLib together with the module's path.
// registry_ takes the keys, and LoadRegTypeLib follows them back to the library.
class TypeLibTest : public ::testing::Test {
 protected:
  // A private copy of the greeter: a module whose library is loaded stays loaded, and the
  // component tests want to see the original unload.
  void SetUp() override {
    module_ = dir_ / "libgreeter_copy.so";
    std::filesystem::copy_file(tarpan::test::ModulePath("tarpan_test_component"), module_);
    ASSERT_EQ(LoadTypeLibFromModule(module_, &lib_), S_OK);
  }
  // Ends at the version; each locale is a subkey below it. Needs lib_ to be loaded.
  std::string VersionKey() const { return "TypeLib\\" + lib_->id.ToString() + "\\1.0"; }

  tarpan::test::ScopedRegistry registry_;
  tarpan::test::TempDir dir_;
  std::filesystem::path module_;
  const TypeLib* lib_ = nullptr;
};

TEST_F(TypeLibTest, ModuleLibraryDescribesItsInterfacesClassesAndEnums) {
  EXPECT_EQ(lib_->id, greeter::kGreeterLibId);
  EXPECT_EQ(lib_->name, "GreeterLib");
  const TypeInfo* greeter = lib_->FindInterface(greeter::IGreeter::kIID);
  ASSERT_NE(greeter, nullptr);
  DispId id = 0;
  EXPECT_EQ(greeter->IdOfName(u"greet", &id), S_OK);
  EXPECT_EQ(id, 1);
  const CoClassInfo* coclass = lib_->FindClass(greeter::kGreeterClsid);
  ASSERT_NE(coclass, nullptr);
  // Compares addresses: the class must point at the very TypeInfo that FindInterface returns, not
  // at an equal copy.
  EXPECT_EQ(coclass->defaultInterface, greeter);
  EXPECT_EQ(coclass->eventInterface, lib_->FindInterface(greeter::kGreeterEventsIid));
  ASSERT_EQ(lib_->enums.size(), 1u);
  EXPECT_EQ(lib_->enums[0].members[1], (std::pair<std::string, int32_t>{"greeterCheerful", 1}));
  EXPECT_EQ(lib_->FindInterface(Guid::Generate()), nullptr);
}

TEST_F(TypeLibTest, ModulesThatCannotGiveALibrary) {
  const TypeLib* lib = nullptr;
  // A missing file, an empty path and an existing module without a library all give the same
  // error.
  for (std::filesystem::path module :
       {dir_ / "missing.so", std::filesystem::path(), tarpan::test::ModulePath("automation")}) {
    EXPECT_EQ(LoadTypeLibFromModule(module, &lib), TYPE_E_CANTLOADLIBRARY) << module;
    EXPECT_EQ(lib, nullptr);
  }
}

TEST_F(TypeLibTest, RegisteredLibraryLoadsThroughItsPath) {
  ASSERT_EQ(RegisterTypeLib(*lib_, module_, dir_.Path()), S_OK);
  std::string value;
  ASSERT_EQ(RegGetValue(VersionKey() + "\\0\\linux64", "", &value), S_OK);
  EXPECT_EQ(value, module_.string());
  ASSERT_EQ(RegGetValue(VersionKey() + "\\HELPDIR", "", &value), S_OK);
  EXPECT_EQ(value, dir_.Path().string());
  ASSERT_EQ(
      RegGetValue("Interface\\" + greeter::kGreeterEventsIid.ToString() + "\\TypeLib", "Version", &value),
      S_OK);
  EXPECT_EQ(value, "1.0");
  const TypeLib* loaded = nullptr;
  ASSERT_EQ(LoadRegTypeLib(lib_->id, 1, 0, &loaded), S_OK);
  // Loading by way of the registry gives back the object already read, not a second one.
  EXPECT_EQ(loaded, lib_);
  EXPECT_EQ(LoadRegTypeLib(lib_->id, 2, 0, &loaded), TYPE_E_LIBNOTREGISTERED);
  // The pointer held a library from the call before, so a failed load has to clear it.
  EXPECT_EQ(loaded, nullptr);
}

TEST_F(TypeLibTest, UnregistrationRemovesOneLocaleAndTheRestWithTheLast) {
  // A second locale of the same library and module. Its number appears in hex as the key name, so
  // 0x409 becomes "409".
  TypeLib english = *lib_;
  english.lcid = 0x409;
  ASSERT_EQ(RegisterTypeLib(*lib_, module_, dir_.Path()), S_OK);
  ASSERT_EQ(RegisterTypeLib(english, module_, dir_.Path()), S_OK);
  // An interface that does not belong to this library, there to show that the final cleanup leaves
  // it alone.
  ASSERT_EQ(RegSetValue("Interface\\{00000000-0000-0000-0000-0000000000BB}", "", "Other"), S_OK);
  std::string interfaceKey = "Interface\\" + greeter::IGreeter::kIID.ToString();

  ASSERT_EQ(UnRegisterTypeLib(lib_->id, 1, 0, 0), S_OK);
  EXPECT_FALSE(RegKeyExists(VersionKey() + "\\0"));
  EXPECT_TRUE(RegKeyExists(VersionKey() + "\\409\\linux64"));
  // The interface entries stay while another locale of the library is still registered.
  EXPECT_TRUE(RegKeyExists(interfaceKey));
  const TypeLib* loaded = nullptr;
  EXPECT_EQ(LoadRegTypeLib(lib_->id, 1, 0, &loaded), S_OK);  // through the remaining locale

  ASSERT_EQ(UnRegisterTypeLib(lib_->id, 1, 0, 0x409), S_OK);
  // With the last locale gone the whole library key goes, not just its version.
  EXPECT_FALSE(RegKeyExists("TypeLib\\" + lib_->id.ToString()));
  EXPECT_FALSE(RegKeyExists(interfaceKey));
  EXPECT_TRUE(RegKeyExists("Interface\\{00000000-0000-0000-0000-0000000000BB}"));
  EXPECT_EQ(UnRegisterTypeLib(lib_->id, 1, 0, 0x409), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
}  // namespace automation
